// Claims that wait for a busy port without a thread each. A way in that
// serves many clients from a few threads (CUSE) parks each PPCLAIM that
// finds the port held, keeps the request to answer it later, and asks the
// queue again whenever a claim may have been freed: the parked claims are
// granted first come, first served, each answered from whichever thread
// freed the port. A caller that gives up (a signal, a killed client) is
// taken out of the line and answered at once.
//
// Every answer is given exactly once, with the queue's lock held, so that
// a give-up and a grant racing for the same request can't both answer it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class TPpdevFile;

class TClaimQueue {
public:
  // A parked request, as the way in knows it (a fuse_req_t); never null.
  using TToken = void*;
  // One try at the claim for File: ClaimBusy while another opener holds
  // the port, else the claim's result (0, or -errno). Must not throw: a
  // fault of the port is the way in's to tell, and comes back as -EIO.
  using TTry = std::function<int(TPpdevFile& File)>;
  // The request's answer: 0 (the claim is the caller's) or -errno. Must
  // not throw, and must not call back into the queue.
  using TAnswer = std::function<void(TToken Token, int Result)>;

  TClaimQueue(TTry Try, TAnswer Answer);
  TClaimQueue(const TClaimQueue&) = delete;
  TClaimQueue& operator=(const TClaimQueue&) = delete;

  // PPCLAIM of File for the request Token (PPYIELD too, once the way in
  // has released the claim): tried at once when nobody waits, answered
  // unless the port is busy; else parked behind the claims that came
  // first. GivenUp is asked with the queue's lock held just before Token
  // is parked: true (the caller has already gone) answers -EINTR instead.
  // Returns true when Token was parked. Throws only when out of memory,
  // before Token was parked or answered.
  bool Enter(TPpdevFile& File, TToken Token, const std::function<bool()>& GivenUp);
  // The parked claims granted in their order for as long as the port is
  // free: called whenever a claim may have been freed.
  void Retry() noexcept;
  // Token's caller gave up: answered with Result if it is still parked
  // (true), else nothing happens (it was answered already).
  bool Cancel(TToken Token, int Result) noexcept;
  // Every parked claim answered with Result, first to last (the server
  // stopping).
  void CancelAll(int Result) noexcept;
  std::size_t Parked() const;

private:
  void RetryLocked() noexcept;

  struct TEntry {
    TPpdevFile* File;
    TToken Token;
  };
  const TTry Try;
  const TAnswer Answer;
  mutable std::mutex Lock;
  std::deque<TEntry> Line;
};
