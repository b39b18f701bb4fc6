// The shared memory's robust lock and its futex calls. A taker marks the
// lock as its thread's before it tries for it, so a signal handler of the
// same thread finds it marked whether the thread holds it or is still
// waiting, and is refused. A waiter judges the owner at every look: a word
// no locker can have written, or a thread that is gone, is taken over at
// once; a live thread is waited for, but one whose word disagrees with the
// holder's for seconds, or whose process does not map the memory at all,
// wrote nothing of the lock and is taken over too.
#include "robustlock.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "clock.h"

namespace {

constexpr std::uint32_t TidMask = 0x3FFFFFFF;        // FUTEX_TID_MASK: the bits a thread id may have
constexpr std::uint32_t NoTidAbove = 1u << 22;       // PID_MAX_LIMIT: no thread id is this high
constexpr std::int64_t SleepNs = 100'000'000;        // a waiter's longest sleep between looks

static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free, "the lock is shared between processes");

// What a thread knows of its locks: its id (read once), and the locks it
// holds or is taking. Plain data, set up with the thread's own memory: no
// constructor runs, nothing is allocated.
constexpr int MostHeld = 8;
struct TThreadLocks {
  std::uint32_t Tid;
  std::atomic<TRobustLock*> Held[MostHeld];
};
thread_local TThreadLocks Mine __attribute__((tls_model("initial-exec")));

// A forked child is one thread with another id, holding none of its
// parent's locks (what it does after the fork gives back nothing of them).
void ForgetInChild() {
  Mine.Tid = 0;
  for (auto& H : Mine.Held) H.store(nullptr, std::memory_order_relaxed);
}
[[maybe_unused]] const int ForkWatched = ::pthread_atfork(nullptr, nullptr, ForgetInChild);

std::uint32_t OwnTid() {
  if (!Mine.Tid) Mine.Tid = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  return Mine.Tid;
}

// The thread's place for Lock, or null.
std::atomic<TRobustLock*>* PlaceOf(const TRobustLock* Lock) {
  for (auto& H : Mine.Held)
    if (H.load(std::memory_order_relaxed) == Lock) return &H;
  return nullptr;
}

// Marks Lock as the thread's, unless it is already (or there is no room).
// A handler that interrupts the thread between finding a free place and
// taking it leaves the place free again before the thread goes on.
bool Mark(TRobustLock* Lock) {
  std::atomic<TRobustLock*>* Free = nullptr;
  for (auto& H : Mine.Held) {
    TRobustLock* In = H.load(std::memory_order_relaxed);
    if (In == Lock) return false;
    if (!In && !Free) Free = &H;
  }
  if (!Free) return false;
  Free->store(Lock, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return true;
}

long Futex(std::uint32_t* Word, int Op, std::uint32_t Value, const timespec* Timeout) {
  return ::syscall(SYS_futex, Word, Op, Value, Timeout, nullptr, 0);
}

// The lines of a file under /proc, each cut to the buffer, to Line until it
// says it found what it looked for. -1: the file can't be read (errno).
template <class TLine>
int FindLine(const char* Path, TLine&& Line) {
  const int Fd = ::open(Path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) return -1;
  char Buffer[512];
  std::size_t Have = 0;
  bool Skipping = false;  // the rest of a line longer than the buffer
  int Found = 0;
  while (!Found) {
    const ssize_t N = ::read(Fd, Buffer + Have, sizeof Buffer - Have);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Have += static_cast<std::size_t>(N);
    std::size_t Start = 0;
    for (std::size_t I = 0; I < Have && !Found; ++I) {
      if (Buffer[I] != '\n') continue;
      if (!Skipping && Line(Buffer + Start, Buffer + I)) Found = 1;
      Skipping = false;
      Start = I + 1;
    }
    if (Start == 0 && Have == sizeof Buffer) {  // a line fills the buffer: its start is enough
      if (!Skipping && Line(Buffer, Buffer + Have)) Found = 1;
      Skipping = true;
      Have = 0;
    } else {
      std::memmove(Buffer, Buffer + Start, Have - Start);
      Have -= Start;
    }
  }
  const int E = errno;
  ::close(Fd);
  errno = E;
  return Found;
}

// One line of a maps file: "start-end perms offset major:minor inode path".
struct TMapsLine {
  std::uint64_t Start = 0, End = 0, Inode = 0;
  char Device[24] = {};  // "major:minor", as the file gives it
};

bool ParseMapsLine(const char* P, const char* End, TMapsLine& L) {
  const auto Hex = [&](std::uint64_t& V) {
    const char* From = P;
    for (V = 0; P < End; ++P) {
      const int D = *P >= '0' && *P <= '9' ? *P - '0' : *P >= 'a' && *P <= 'f' ? *P - 'a' + 10 : -1;
      if (D < 0) break;
      V = V << 4 | static_cast<unsigned>(D);
    }
    return P > From;
  };
  const auto Skip = [&](char C) {
    if (P >= End || *P != C) return false;
    ++P;
    return true;
  };
  const auto Field = [&] {  // past a field and the spaces after it
    while (P < End && *P != ' ') ++P;
    while (P < End && *P == ' ') ++P;
  };
  if (!Hex(L.Start) || !Skip('-') || !Hex(L.End) || !Skip(' ')) return false;
  Field();  // perms
  Field();  // offset
  std::size_t D = 0;
  for (; P < End && *P != ' ' && D + 1 < sizeof L.Device; ++P) L.Device[D++] = *P;
  L.Device[D] = 0;
  Field();
  L.Inode = 0;
  for (; P < End && *P >= '0' && *P <= '9'; ++P) L.Inode = L.Inode * 10 + static_cast<unsigned>(*P - '0');
  return true;
}

// Whether thread Tid's process maps the memory that Lock lies in: it is one
// of the memory's users. True where that can't be told (memory of this
// process's own, a maps file another may not read).
bool UsesMemory(std::uint32_t Tid, const TRobustLock* Lock) {
  const auto At = reinterpret_cast<std::uint64_t>(Lock);
  TMapsLine Own;
  const int Found = FindLine("/proc/self/maps", [&](const char* B, const char* E) {
    return ParseMapsLine(B, E, Own) && At >= Own.Start && At < Own.End;
  });
  if (Found != 1 || Own.Inode == 0) return true;
  char Path[32] = "/proc/";
  char Digits[12];
  int N = 0;
  for (std::uint32_t T = Tid; T || N == 0; T /= 10) Digits[N++] = static_cast<char>('0' + T % 10);
  std::size_t P = 6;
  while (N) Path[P++] = Digits[--N];
  std::memcpy(Path + P, "/maps", 6);
  const int Theirs = FindLine(Path, [&](const char* B, const char* E) {
    TMapsLine L;
    return ParseMapsLine(B, E, L) && L.Inode == Own.Inode && std::strcmp(L.Device, Own.Device) == 0;
  });
  if (Theirs < 0) return errno != ENOENT && errno != ESRCH;  // gone meanwhile: no user
  return Theirs == 1;
}

enum class TOwner { Alive, Died, Damaged };

// What a waiter has watched of one owner: the word, since when, and since
// when the holder's id has disagreed with it without a break (0: it agrees).
struct TWatch {
  std::uint32_t Word = 0;
  std::int64_t Since = 0;
  std::int64_t Disagrees = 0;
};

TOwner Judge(TRobustLock& Lock, std::uint32_t Word, std::uint32_t Me, TWatch& Watch) {
  const std::uint32_t Owner = Word & TidMask;
  const std::uint32_t Holder = std::atomic_ref<std::uint32_t>(Lock.Holder).load(std::memory_order_relaxed);
  if ((Word & ~(TidMask | LockWaiters)) != 0 || Owner == 0 || Owner >= NoTidAbove) return TOwner::Damaged;
  // This thread's id, yet it holds nothing: a dead owner's id, now ours.
  if (Owner == Me) return Holder == Me ? TOwner::Died : TOwner::Damaged;
  if (::kill(static_cast<pid_t>(Owner), 0) != 0 && errno == ESRCH)
    return Holder == Owner ? TOwner::Died : TOwner::Damaged;
  const std::int64_t Now = MonotonicNs();
  if ((Word & ~LockWaiters) != Watch.Word) Watch = {Word & ~LockWaiters, Now, 0};
  if (Holder == Owner) Watch.Disagrees = 0;
  else if (!Watch.Disagrees) Watch.Disagrees = Now;
  // A locker stores its id as holder right after it takes the word: one
  // that disagrees at every look for seconds was written by no locker.
  if (Watch.Disagrees && Now - Watch.Disagrees >= LockStuckNs) return TOwner::Damaged;
  if (Now - Watch.Since >= LockStuckNs) {
    Watch.Since = Now;
    // The owner's id went to a thread that has nothing to do with the memory.
    if (Holder == Owner && !UsesMemory(Owner, &Lock)) return TOwner::Died;
  }
  return TOwner::Alive;
}

TLockTaken LockSlowly(TRobustLock& Lock, std::uint32_t Me) {
  std::atomic_ref<std::uint32_t> Word(Lock.Word);
  TWatch Watch;
  for (;;) {
    std::uint32_t W = Word.load(std::memory_order_relaxed);
    // Taken after a wait with the waiters' bit: others may sleep on it still.
    if (W == 0) {
      if (Word.compare_exchange_strong(W, Me | LockWaiters, std::memory_order_acquire)) return TLockTaken::Free;
      continue;
    }
    const TOwner Owner = Judge(Lock, W, Me, Watch);
    if (Owner != TOwner::Alive) {
      if (Word.compare_exchange_strong(W, Me | LockWaiters, std::memory_order_acquire))
        return Owner == TOwner::Died ? TLockTaken::OwnerDied : TLockTaken::Damaged;
      continue;
    }
    if (!(W & LockWaiters) && !Word.compare_exchange_strong(W, W | LockWaiters, std::memory_order_relaxed)) continue;
    FutexWait(&Lock.Word, W | LockWaiters, SleepNs);
  }
}

}  // namespace

TLockTaken RobustLock(TRobustLock& Lock) noexcept {
  // More locks at once than any thread takes is refused as if held.
  if (!Mark(&Lock)) return TLockTaken::HeldHere;
  const std::uint32_t Me = OwnTid();
  std::uint32_t Free = 0;
  TLockTaken Taken = TLockTaken::Free;
  if (!std::atomic_ref<std::uint32_t>(Lock.Word).compare_exchange_strong(Free, Me, std::memory_order_acquire,
                                                                          std::memory_order_relaxed)) {
    const int Errno = errno;  // the program's own, whatever the wait calls
    Taken = LockSlowly(Lock, Me);
    errno = Errno;
  }
  std::atomic_ref<std::uint32_t>(Lock.Holder).store(Me, std::memory_order_relaxed);
  return Taken;
}

void RobustUnlock(TRobustLock& Lock) noexcept {
  std::atomic<TRobustLock*>* Place = PlaceOf(&Lock);
  if (!Place) return;
  const std::uint32_t Me = OwnTid();
  std::atomic_ref<std::uint32_t> Word(Lock.Word);
  std::uint32_t W = Word.load(std::memory_order_relaxed);
  if ((W & TidMask) == Me) std::atomic_ref<std::uint32_t>(Lock.Holder).store(0, std::memory_order_relaxed);
  while ((W & TidMask) == Me && (W & ~(TidMask | LockWaiters)) == 0) {
    if (!Word.compare_exchange_weak(W, 0, std::memory_order_release, std::memory_order_relaxed)) continue;
    if (W & LockWaiters) {
      const int Errno = errno;
      Futex(&Lock.Word, FUTEX_WAKE, 1, nullptr);
      errno = Errno;
    }
    break;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Place->store(nullptr, std::memory_order_relaxed);
}

void FutexWait(std::uint32_t* Word, std::uint32_t Seen, std::int64_t TimeoutNs, bool Private) noexcept {
  const int Errno = errno;
  const timespec T{static_cast<time_t>(TimeoutNs / 1'000'000'000), static_cast<long>(TimeoutNs % 1'000'000'000)};
  Futex(Word, FUTEX_WAIT | (Private ? FUTEX_PRIVATE_FLAG : 0), Seen, &T);
  errno = Errno;
}

void FutexWake(std::uint32_t* Word, bool Private) noexcept {
  const int Errno = errno;
  Futex(Word, FUTEX_WAKE | (Private ? FUTEX_PRIVATE_FLAG : 0), INT_MAX, nullptr);
  errno = Errno;
}
