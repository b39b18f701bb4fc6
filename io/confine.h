// Direct port I/O reaches parallel ports and nothing else. CAP_SYS_RAWIO
// lets ioperm open any I/O port (the keyboard controller's reset command,
// the RTC's CMOS, the PCI configuration ports); a binary given that file
// capability must not hand it on to whoever runs it. So ioperm is asked for
// only at the registers of a port the system shows to be a parallel port:
// a standard address, a base the kernel lists in /proc/sys/dev/parport, or
// a range inside an I/O BAR of a PCI parallel controller. Real root may go
// further when it says so (--any-address); a process that has its
// privilege from file capabilities or setuid (AT_SECURE) never.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An I/O range of a PCI device, from /sys/bus/pci/devices/*/resource.
struct TPciIoRange {
  std::string Device;   // "0000:05:00.0"
  std::uint32_t Class;  // 0x070102: the class, subclass and programming interface
  std::uint16_t First, Last;
};

// Every I/O range of every PCI device under SysRoot/bus/pci/devices.
std::vector<TPciIoRange> ScanPciIoRanges(const std::string& SysRoot);

// Why direct port I/O may not reach the registers of the port at Base, with
// how to find a card's real address; empty when it may.
std::string DirectRefusal(std::uint16_t Base, const std::string& ProcRoot, const std::string& SysRoot);

// Why --any-address is refused to this process; empty for real root.
// RealUid: getuid(); Secure: getauxval(AT_SECURE).
std::string AnyAddressRefusal(unsigned RealUid, bool Secure);

// The warning for real root's --any-address reaching Bases, which are no
// parallel port's addresses.
std::string AnyAddressWarning(const std::vector<std::uint16_t>& Bases);
