// The preload library's table of the client's descriptors that are the
// device's: for each descriptor number, the description it stands for. It
// follows the client's own calls that close, copy and hand out descriptors,
// so that a number the client reuses for a file of its own is never taken
// for the device.
#pragma once

#include <sys/types.h>

namespace preload {

inline constexpr int MaxFd = 1 << 16;

// Called once, at the library's start: this process is the table's owner.
void StartFdTable();
// The description's slot behind Fd, or -1 when Fd is not the device's.
int SlotOf(int Fd);
// Fd stands for Slot from now on.
void Mark(int Fd, int Slot);
// Fd was just handed out by the C library: it is not the device's (the
// device's was closed behind the library's back). Returns Fd.
int Fresh(int Fd);
// Descriptors First to Last are closed.
void Unmark(unsigned First, unsigned Last);
// dup2 or dup3 made New a copy of Fd; R is their result.
int DupTo(int Fd, int New, int R);

}  // namespace preload
