// A port that only the run's server can reach (a real port, through the
// kernel's ppdev, which the server opened and claimed), served to the
// run's clients through mailboxes in the memory they share (shared.h): the
// client puts its register accesses in a free mailbox and sleeps on it; the
// server's mail thread makes them on its port and wakes the client. No
// client holds a descriptor of the port, or gains one it could close.
//
// A client's register accesses are made under the port's lock, so one
// mailbox would do; the others are for the instructions of a signal
// handler that interrupted its thread's device call while that call waits
// on its mailbox. Both sides spin a little before they sleep: a program
// driving the port makes its next request within microseconds, and a
// futex wake-up costs more than that.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "iospace.h"
#include "shared.h"

// The client's side: the port as a TIoSpace whose accesses are the
// server's. Allocates nothing and takes no lock of its own (a mailbox is
// taken with one compare-and-swap), so that a signal handler may use it.
// An access the server's port failed, or that no server answered, throws
// Exception.
class TRemoteIoSpace : public TIoSpace {
public:
  explicit TRemoteIoSpace(TRunShared& Shared) : S(Shared) {}
  std::uint8_t In(std::uint16_t Address) override;
  void Out(std::uint16_t Address, std::uint8_t Value) override;
  // The client holds the port's lock: a read and a write make it.
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override;
  // The run's claim word, one for every process of the run.
  std::uint64_t* ClaimWord(std::uint16_t Base) override;

  // Count accesses (at most MailAccesses) at once, in order; what each read
  // gave is put in its Value. False when the server's port failed one, or
  // no server answered.
  bool Ask(TMailAccess* Accesses, unsigned Count) noexcept;

private:
  TRunShared& S;
};

// The server's side: answers the mailboxes on Port until Stop(). Each
// access the port fails is answered as failed; the first failure's reason
// goes to Fail.
class TMailServer {
public:
  TMailServer(TRunShared& Shared, TIoSpace& Port) : S(Shared), Io(Port) {}
  void Serve(const std::function<void(const std::string&)>& Fail);
  void Stop();

private:
  bool Answer(TMailbox& Box, std::string& Why);  // false: the port failed
  void Reclaim();                                // mailboxes of clients that died
  TRunShared& S;
  TIoSpace& Io;
  std::atomic<bool> Stopping{false};
};

// The server's port as its own engine sees it: the accesses go straight
// to the port, the claim word is the run's.
class TServedPort : public TIoSpace {
public:
  TServedPort(TIoSpace& Port, TRunShared& Shared) : Io(Port), S(Shared) {}
  std::uint8_t In(std::uint16_t Address) override { return Io.In(Address); }
  void Out(std::uint16_t Address, std::uint8_t Value) override { Io.Out(Address, Value); }
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override {
    return Io.Update(Address, Mask, Bits);
  }
  std::uint64_t* ClaimWord(std::uint16_t) override { return &S.Claim; }

private:
  TIoSpace& Io;
  TRunShared& S;
};
