// The lock of memory that processes share (a simulated port's register
// file, a run of the virtual port), and the futex calls on its other
// words: the one home of the futex system call.
//
// Every user of such memory is a process of the user, but any of them may
// be killed at any moment, and the memory is a file anyone of the user can
// write. So the lock trusts nothing it finds: a holder killed mid-step
// leaves it to the next locker, who is told the owner died (and finishes
// what it left half done); a lock word that names no live thread, or holds
// garbage, or names a thread of a process that does not map the memory, is
// taken over and told as damage, never waited on forever; a thread that
// asks again for a lock it holds or is taking (a signal handler that
// interrupted its own thread's access) is refused instead of hanging.
//
// It lives inside other people's programs too (the preload library): it
// allocates nothing, throws nothing, and takes, waits and gives back with
// atomics, futex and kill only, all async-signal-safe. Only a waiter that
// has found the same owner for seconds reads /proc to see whether that
// owner maps the memory at all.
#pragma once

#include <cstdint>

// In the shared memory; all zero is a free lock.
struct TRobustLock {
  // 0: free; else the owner's thread id, with LockWaiters while someone
  // sleeps on it. The futex word.
  std::uint32_t Word;
  // The owner's thread id again, stored once it holds the lock and cleared
  // before it lets go: a word that disagrees with it for long was written
  // by no locker.
  std::uint32_t Holder;
};
static_assert(sizeof(TRobustLock) == 8, "the lock is part of layouts shared between builds");

inline constexpr std::uint32_t LockWaiters = 0x80000000u;
// How long a waiter watches one live owner before it looks whether that
// owner is a user of the memory at all.
inline constexpr std::int64_t LockStuckNs = 2'000'000'000;

enum class TLockTaken {
  Free,       // taken from nobody
  OwnerDied,  // taken over from an owner that died holding it
  Damaged,    // taken over: the word named no holder (garbage, or a thread not using the memory)
  HeldHere,   // refused: this thread holds it, or is taking it (a signal handler inside its access)
};

// Takes the lock (all but HeldHere: then the caller owns it and must
// RobustUnlock it). Waits while a live user of the memory holds it.
TLockTaken RobustLock(TRobustLock& Lock) noexcept;
// Gives it back; a lock this thread does not own is left alone.
void RobustUnlock(TRobustLock& Lock) noexcept;

// Sleeps while *Word is Seen, TimeoutNs at most (woken, interrupted or
// timed out: the caller looks again). Private: a word in this process's
// own memory only.
void FutexWait(std::uint32_t* Word, std::uint32_t Seen, std::int64_t TimeoutNs, bool Private = false) noexcept;
// Wakes every sleeper on Word.
void FutexWake(std::uint32_t* Word, bool Private = false) noexcept;
