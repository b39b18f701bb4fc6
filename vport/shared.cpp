// The run's shared lock, the check of the run's memory, the clients' side
// of the event ring, and the addresses of the server and of each
// description.
#include "shared.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "clock.h"

namespace {
// How deep this thread is inside the run's lock beyond its first taking:
// the preload library never takes it twice on one thread (a signal
// handler's access inside another is refused before it gets here), but
// should anything do so, it goes on inside the holding it already has
// instead of hanging, and gives back only the outermost.
thread_local unsigned Deeper __attribute__((tls_model("initial-exec"))) = 0;
}  // namespace

void TSharedLock::Lock() {
  if (RobustLock(Shared) == TLockTaken::HeldHere) ++Deeper;
}

void TSharedLock::Unlock() {
  if (Deeper) --Deeper;
  else RobustUnlock(Shared);
}

bool RunSharedSound(const TRunShared& S) {
  const auto Ends = [](const char* Text, std::size_t Bytes) { return std::memchr(Text, 0, Bytes) != nullptr; };
  if (!Ends(S.Address, sizeof S.Address) || !Ends(S.SimPath, sizeof S.SimPath) ||
      !Ends(S.DevicePath, sizeof S.DevicePath) || S.ServerPid <= 0 || S.Base == 0)
    return false;
  for (const TSharedFile& F : S.Files)
    if (F.Use > static_cast<std::uint32_t>(TFileUse::Open)) return false;
  return S.Head - S.Tail <= RunRingEvents;
}

void TRingSink::Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs) noexcept {
  std::atomic_ref<std::uint64_t> Head(S.Head), Tail(S.Tail);
  const std::uint64_t H = Head.load(std::memory_order_relaxed);
  // A full ring waits for the server to take events: nothing is dropped
  // while it lives.
  while (H - Tail.load(std::memory_order_acquire) >= RunRingEvents) {
    if (::kill(S.ServerPid, 0) != 0 && errno == ESRCH) {
      std::atomic_ref<std::uint64_t>(S.Lost).fetch_add(1, std::memory_order_relaxed);
      return;
    }
    const std::uint32_t Seen = std::atomic_ref<std::uint32_t>(S.TailWake).load();
    std::atomic_ref<std::uint32_t>(S.HeadWake).fetch_add(1);
    FutexWake(&S.HeadWake);
    if (H - Tail.load(std::memory_order_acquire) >= RunRingEvents) FutexWait(&S.TailWake, Seen, 50'000'000);
  }
  TRingEvent& E = S.Ring[H % RunRingEvents];
  E.TimeNs = TimeNs;
  E.Register = static_cast<std::uint8_t>(Register);
  E.Value = Value;
  Head.store(H + 1, std::memory_order_release);
  // The server takes the events every few milliseconds on its own; it is
  // woken only when the ring is half full, so that an event costs no
  // system call.
  if (H + 1 - Tail.load(std::memory_order_relaxed) >= RunRingEvents / 2 &&
      std::atomic_ref<std::uint32_t>(S.ServerWaits).load()) {
    std::atomic_ref<std::uint32_t>(S.HeadWake).fetch_add(1);
    FutexWake(&S.HeadWake);
  }
}

std::string FileAddress(const char* Server, int Slot, std::uint64_t Nonce) {
  return std::string(Server) + "-f" + std::to_string(Slot) + "-" + std::to_string(Nonce);
}

bool ParseFileAddress(const char* Server, const char* Name, std::size_t Bytes, int& Slot, std::uint64_t& Nonce) {
  const std::string_view N(Name, Bytes);
  const std::string Prefix = std::string(Server) + "-f";
  if (N.size() <= Prefix.size() || N.substr(0, Prefix.size()) != Prefix) return false;
  const char* P = N.data() + Prefix.size();
  const char* End = N.data() + N.size();
  auto R = std::from_chars(P, End, Slot);
  if (R.ec != std::errc() || R.ptr == End || *R.ptr != '-' || Slot < 0 || Slot >= RunFiles) return false;
  R = std::from_chars(R.ptr + 1, End, Nonce);
  return R.ec == std::errc() && R.ptr == End;
}
