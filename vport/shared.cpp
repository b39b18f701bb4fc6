// The run's shared lock, the clients' side of the event ring, and the
// addresses of the server and of each description.
#include "shared.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "clock.h"

void TSharedLock::Init(pthread_mutex_t* M) {
  pthread_mutexattr_t A;
  pthread_mutexattr_init(&A);
  pthread_mutexattr_setpshared(&A, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&A, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(M, &A);
  pthread_mutexattr_destroy(&A);
}

void TSharedLock::Lock() {
  // A holder killed inside its step: what it left is the port's state as it
  // stands (every field is written whole), so the next holder goes on.
  if (pthread_mutex_lock(Mutex) == EOWNERDEAD) pthread_mutex_consistent(Mutex);
}

void TSharedLock::Unlock() { pthread_mutex_unlock(Mutex); }

void FutexWait(std::uint32_t* Word, std::uint32_t Seen, std::int64_t TimeoutNs) {
  const timespec T{static_cast<time_t>(TimeoutNs / 1'000'000'000), static_cast<long>(TimeoutNs % 1'000'000'000)};
  ::syscall(SYS_futex, Word, FUTEX_WAIT, Seen, &T, nullptr, 0);
}

void FutexWake(std::uint32_t* Word) { ::syscall(SYS_futex, Word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0); }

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
