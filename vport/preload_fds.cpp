// The descriptor table. A child made by vfork runs in its parent's memory
// with a descriptor table of its own: only the process that owns the table
// changes it.
#include "preload_fds.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace preload {
namespace {

// Which descriptors are the device's: the description's slot + 1 for each,
// 0 for every other descriptor.
std::atomic<std::int16_t> FdSlot[MaxFd];  // slot + 1; 0: not the device's

// The process whose descriptor table FdSlot describes. A child made by
// vfork (Python's subprocess, posix_spawn) runs in its parent's memory with
// a table of its own: what it closes and opens must not change the
// parent's marks, so marks change only where getpid() is this.
pid_t OwnPid = 0;

void ForkedChild() { OwnPid = ::getpid(); }

}  // namespace

void StartFdTable() {
  OwnPid = ::getpid();
  ::pthread_atfork(nullptr, nullptr, ForkedChild);
}

int SlotOf(int Fd) {
  return Fd >= 0 && Fd < MaxFd ? FdSlot[Fd].load(std::memory_order_relaxed) - 1 : -1;
}
void Mark(int Fd, int Slot) {
  if (Fd >= 0 && Fd < MaxFd && ::getpid() == OwnPid)
    FdSlot[Fd].store(static_cast<std::int16_t>(Slot + 1), std::memory_order_relaxed);
}
// A descriptor the C library just handed out can't be a device's any
// more: the device's was closed behind the library's back (a raw system
// call), and the number went to a file of the client's.
int Fresh(int Fd) {
  if (SlotOf(Fd) >= 0 && ::getpid() == OwnPid) FdSlot[Fd].store(0, std::memory_order_relaxed);
  return Fd;
}

void Unmark(unsigned First, unsigned Last) {
  if (::getpid() != OwnPid) return;
  for (unsigned Fd = First; Fd <= Last && Fd < static_cast<unsigned>(MaxFd); ++Fd)
    FdSlot[Fd].store(0, std::memory_order_relaxed);
}

int DupTo(int Fd, int New, int R) {
  if (R < 0 || Fd == New) return R;
  Fresh(R);
  if (const int Slot = SlotOf(Fd); Slot >= 0) Mark(R, Slot);
  return R;
}


}  // namespace preload
