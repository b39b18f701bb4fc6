// Direct x86 port I/O: ioperm on the 3-byte register range of each base
// address (never iopl), then one inb/outb per access. ioperm needs
// CAP_SYS_RAWIO, so Acquire runs in OpenIo (open.h), before any thread
// starts and before privileges are dropped, and only at the bases that
// confine.h lets through. Addresses outside the granted
// ranges are an empty bus, never an instruction the kernel would fault.
//
// An Update holds an advisory lock on a file per port under /run/lock
// (flock), so Dalvo processes take turns at a read-modify-write of one port;
// nothing outside Dalvo takes part in that lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iospace.h"

class TDirectIoSpace : public TIoSpace {
public:
  // Asks for port I/O on every base. On refusal returns null and sets Why to
  // the reason with what fixes it; permission already granted is given back.
  static std::unique_ptr<TDirectIoSpace> Acquire(const std::vector<std::uint16_t>& Bases, std::string& Why);
  ~TDirectIoSpace() override;

  std::uint8_t In(std::uint16_t Address) override;
  void Out(std::uint16_t Address, std::uint8_t Value) override;
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override;

  static bool Available();  // built for a processor with an I/O space

private:
  explicit TDirectIoSpace(std::vector<std::uint16_t> Bases) : Bases(std::move(Bases)), LockFds(this->Bases.size(), -1) {}
  int Granted(std::uint16_t Address) const;  // the index of its base, or -1
  std::vector<std::uint16_t> Bases;
  std::vector<int> LockFds;  // per base, opened at its first Update
};

// The lock file of the port at Base in Dir ("dalvo-port-0x378.lock"),
// opened for flock: an existing one as it is, else created readable by
// everyone. A link, or anything but a plain file, is refused. Throws
// Exception saying what to do.
int OpenPortLock(const std::string& Dir, std::uint16_t Base);

// The kernel's lockdown mode from /sys/kernel/security/lockdown ("none",
// "integrity", "confidentiality"), or empty when it can't be read.
std::string LockdownMode(const std::string& SysRoot = "/sys");
