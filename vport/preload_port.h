// The preload library's way in to the engine (preload_port.cpp). Device
// calls return the engine's result: non-negative, or -errno.
#pragma once

#include <cstddef>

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

}  // namespace preload
