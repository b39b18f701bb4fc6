// The mailboxes between the run's clients and the server that owns the
// port: the client's requests and the server's mail thread.
#include "remote.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "clock.h"
#include "error.h"
#include "messages.h"

namespace {

// How long each side spins before it sleeps.
constexpr std::int64_t ClientSpinNs = 30'000;
constexpr std::int64_t ServerSpinNs = 100'000;

std::atomic_ref<std::uint32_t> Word(std::uint32_t& W) { return std::atomic_ref<std::uint32_t>(W); }

void Relax() { __builtin_ia32_pause(); }

bool Gone(pid_t Pid) { return ::kill(Pid, 0) != 0 && errno == ESRCH; }

}  // namespace

bool TRemoteIoSpace::Ask(TMailAccess* Accesses, unsigned Count) noexcept {
  const int Errno = errno;
  const auto Me = static_cast<std::uint32_t>(::getpid()) << 2;
  bool Ok = true;
  for (unsigned Done = 0; Ok && Done < Count;) {
    const unsigned N = std::min(Count - Done, MailAccesses);
    // A free box, taken in the taker's name.
    TMailbox* Box = nullptr;
    while (!Box) {
      for (TMailbox& B : S.Mail) {
        std::uint32_t Free = MailFree;
        if (Word(B.State).compare_exchange_strong(Free, Me | MailFilling)) {
          Box = &B;
          break;
        }
      }
      if (Box) break;
      if (Gone(S.ServerPid)) {
        errno = Errno;
        return false;
      }
      const timespec T{0, 50'000};
      ::nanosleep(&T, nullptr);
    }
    Box->Count = N;
    Box->Failed = 0;
    Box->Sleeping = 0;
    std::memcpy(Box->Access, Accesses + Done, N * sizeof(TMailAccess));
    Word(Box->State).store(Me | MailAsked);
    Word(S.MailWake).fetch_add(1);
    if (Word(S.MailServerWaits).load()) FutexWake(&S.MailWake);
    // The answer: a few microseconds of looking, then sleep.
    const std::int64_t Start = MonotonicNs();
    for (;;) {
      if ((Word(Box->State).load() & MailStateBits) == MailAnswered) break;
      if (MonotonicNs() - Start < ClientSpinNs) {
        Relax();
        continue;
      }
      Word(Box->Sleeping).store(1);
      if ((Word(Box->State).load() & MailStateBits) != MailAnswered) FutexWait(&Box->State, Me | MailAsked, 100'000'000);
      Word(Box->Sleeping).store(0);
      if ((Word(Box->State).load() & MailStateBits) != MailAnswered && Gone(S.ServerPid)) {
        Word(Box->State).store(MailFree);
        errno = Errno;
        return false;
      }
    }
    std::memcpy(Accesses + Done, Box->Access, N * sizeof(TMailAccess));
    Ok = !Box->Failed;
    Word(Box->State).store(MailFree);
    Done += N;
  }
  errno = Errno;
  return Ok;
}

std::uint8_t TRemoteIoSpace::In(std::uint16_t Address) {
  TMailAccess A{Address, 0, 0};
  if (!Ask(&A, 1)) throw Exception(MessageText<TMessage::RemoteAccessFailed>());
  return A.Value;
}

void TRemoteIoSpace::Out(std::uint16_t Address, std::uint8_t Value) {
  TMailAccess A{Address, 1, Value};
  if (!Ask(&A, 1)) throw Exception(MessageText<TMessage::RemoteAccessFailed>());
}

std::uint8_t TRemoteIoSpace::Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) {
  const std::uint8_t Old = In(Address);
  Out(Address, MergeBits(Old, Mask, Bits));
  return Old;
}

std::uint64_t* TRemoteIoSpace::ClaimWord(std::uint16_t) { return &S.Claim; }

bool TMailServer::Answer(TMailbox& Box, std::string& Why) {
  const unsigned N = std::min(Box.Count, MailAccesses);
  bool Ok = true;
  for (unsigned I = 0; I < N; ++I) {
    TMailAccess& A = Box.Access[I];
    if (!Ok) {
      if (!A.Write) A.Value = 0xFF;
      continue;
    }
    try {
      if (A.Write) Io.Out(A.Address, A.Value);
      else A.Value = Io.In(A.Address);
    } catch (const std::exception& E) {
      Why = E.what();
      Ok = false;
      if (!A.Write) A.Value = 0xFF;
    }
  }
  Box.Failed = !Ok;
  const std::uint32_t Taker = Word(Box.State).load() & ~MailStateBits;
  Word(Box.State).store(Taker | MailAnswered);
  if (Word(Box.Sleeping).load()) FutexWake(&Box.State);
  return Ok;
}

void TMailServer::Reclaim() {
  for (TMailbox& Box : S.Mail) {
    std::uint32_t State = Word(Box.State).load();
    const std::uint32_t Step = State & MailStateBits;
    // A box taken, or answered and never emptied, by a client that died.
    if ((Step == MailFilling || Step == MailAnswered) && Gone(static_cast<pid_t>(State >> 2)))
      Word(Box.State).compare_exchange_strong(State, MailFree);
  }
}

void TMailServer::Serve(const std::function<void(const std::string&)>& Fail) {
  bool Said = false;
  std::string Why;
  std::int64_t Busy = MonotonicNs();
  const auto Asked = [this] {
    for (TMailbox& Box : S.Mail)
      if ((Word(Box.State).load() & MailStateBits) == MailAsked) return true;
    return false;
  };
  while (!Stopping.load()) {
    bool Any = false;
    for (TMailbox& Box : S.Mail)
      if ((Word(Box.State).load() & MailStateBits) == MailAsked) {
        Any = true;
        if (!Answer(Box, Why) && !Said) {
          Said = true;
          Fail(Why);
        }
      }
    const std::int64_t Now = MonotonicNs();
    if (Any) Busy = Now;
    if (Any || Now - Busy < ServerSpinNs) {
      Relax();
      continue;
    }
    const std::uint32_t Seen = Word(S.MailWake).load();
    Word(S.MailServerWaits).store(1);
    if (!Asked() && !Stopping.load()) FutexWait(&S.MailWake, Seen, 100'000'000);
    Word(S.MailServerWaits).store(0);
    Reclaim();
    Busy = MonotonicNs();
  }
}

void TMailServer::Stop() {
  Stopping.store(true);
  Word(S.MailWake).fetch_add(1);
  FutexWake(&S.MailWake);
}
