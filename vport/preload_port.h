// The preload library's way in to the engine (preload_port.cpp). Device
// calls return the engine's result: non-negative, or -errno.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pins.h"

namespace preload {

// Whether Path is the device path this run serves.
bool IsDevice(const char* Path);
// A new description of the device, open with Flags (O_CLOEXEC, O_NONBLOCK
// as open's): its descriptor, or -1 with errno set.
int OpenDevice(int Flags);
// ioctl, read and write on Fd, the description in Slot.
long DeviceIoctl(int Fd, int Slot, unsigned long Request, void* Arg);
long DeviceRead(int Fd, int Slot, void* Buffer, std::size_t Bytes);
long DeviceWrite(int Fd, int Slot, const void* Buffer, std::size_t Bytes);
// The minor number the device's node shows.
unsigned DeviceMinor();

// The port as the program's own I/O instructions reach it (preload_trap.h).
// Whether this process is served a port, and why not (said once, with
// What, the addresses asked for) when it is not.
bool PortServed();
void SayPortNotServed(const char* What) noexcept;
// The port's lock for one instruction's accesses. A thread inside a device
// call (the instruction is its signal handler's) may hold it already: then
// the accesses go on without it, and their record events wait for the end
// of that call. Returns what UnlockForInstruction needs.
bool LockForInstruction();
void UnlockForInstruction(bool Locked);
// One access to a register of the port, recorded as the engine records a
// ppdev client's: the data and control bytes written, the status read.
// Never throws: an access the port fails (its file vanished) reads 0xFF or
// is lost, said once.
std::uint8_t RegisterIn(TRegister Register, bool Locked) noexcept;
void RegisterOut(TRegister Register, std::uint8_t Value, bool Locked) noexcept;

}  // namespace preload
