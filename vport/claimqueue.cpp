// The line of parked claims: first come, first served.
#include "claimqueue.h"

#include <cerrno>

#include "engine.h"

TClaimQueue::TClaimQueue(TTry TryClaim, TAnswer AnswerRequest)
    : Try(std::move(TryClaim)), Answer(std::move(AnswerRequest)) {}

bool TClaimQueue::Enter(TPpdevFile& File, TToken Token, const std::function<bool()>& GivenUp) {
  std::lock_guard Hold(Lock);
  // "You've already got it", at once, as the kernel says it: not a wait.
  if (File.Claimed()) {
    Answer(Token, -EINVAL);
    return false;
  }
  if (Line.empty()) {
    const int R = Try(File);
    if (R != ClaimBusy) {
      Answer(Token, R);
      return false;
    }
  }
  if (GivenUp()) {
    Answer(Token, -EINTR);
    return false;
  }
  // Behind those that came first, even when the port has just been freed:
  // the retry below gives it to the first of them.
  Line.push_back({&File, Token});
  RetryLocked();
  return true;
}

void TClaimQueue::Retry() noexcept {
  std::lock_guard Hold(Lock);
  RetryLocked();
}

void TClaimQueue::RetryLocked() noexcept {
  while (!Line.empty()) {
    const int R = Try(*Line.front().File);
    if (R == ClaimBusy) return;
    const TToken Token = Line.front().Token;
    Line.pop_front();
    // A refusal (the description got the claim meanwhile through another
    // process, the port failed) ends that request only; the next may go.
    Answer(Token, R);
  }
}

bool TClaimQueue::Cancel(TToken Token, int Result) noexcept {
  std::lock_guard Hold(Lock);
  for (auto It = Line.begin(); It != Line.end(); ++It)
    if (It->Token == Token) {
      Line.erase(It);
      Answer(Token, Result);
      return true;
    }
  return false;
}

void TClaimQueue::CancelAll(int Result) noexcept {
  std::lock_guard Hold(Lock);
  while (!Line.empty()) {
    const TToken Token = Line.front().Token;
    Line.pop_front();
    Answer(Token, Result);
  }
}

std::size_t TClaimQueue::Parked() const {
  std::lock_guard Hold(Lock);
  return Line.size();
}
