// Direct x86 port I/O: ioperm on the 3-byte register range of each base
// address (never iopl), then one inb/outb per access. ioperm needs
// CAP_SYS_RAWIO, so Acquire runs in OpenIo (open.h), before any thread
// starts and before privileges are dropped, and only at the bases that
// confine.h lets through. Addresses outside the granted
// ranges are an empty bus, never an instruction the kernel would fault.
//
// An Update holds an advisory lock on a file per port (flock, TPortLocks),
// so Dalvo processes take turns at a read-modify-write of one port; nothing
// outside Dalvo takes part in that lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iospace.h"

class TPortLocks;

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

  // Opens the ports' lock files under Root (TPortLocks), once privileges
  // are given up, so that they belong to the user. Returns what stops the
  // programs from taking turns, for stderr; empty when nothing does. An
  // Update before this opens them under the system's own root.
  std::string OpenLocks(const std::string& Root = "");

private:
  explicit TDirectIoSpace(std::vector<std::uint16_t> Bases) : Bases(std::move(Bases)) {}
  int Granted(std::uint16_t Address) const;  // the index of its base, or -1
  std::vector<std::uint16_t> Bases;
  std::unique_ptr<TPortLocks> Locks;
};

// The locks by which Dalvo programs take turns at a read-modify-write of a
// port: a file per port, locked with flock. The files are in the first of
// /run/lock, /var/lock and /tmp that is a folder, looked for in that order
// by every Dalvo program, so that all of them meet in the same one (a
// system without /run/lock still has /tmp). Where no lock can be had the
// program goes on without taking turns, and Warning says so with what
// would let it.
class TPortLocks {
public:
  // Root: the tree that holds those folders; "" for the system's own.
  // Throws Exception where a port's lock file is a link or not a plain
  // file: something put there that only removing lets the programs past.
  explicit TPortLocks(const std::vector<std::uint16_t>& Bases, const std::string& Root = "");
  TPortLocks(const TPortLocks&) = delete;
  TPortLocks& operator=(const TPortLocks&) = delete;

  // Holds the lock of the port Index (of Bases) until Unlock; nothing
  // where there is no lock. Throws Exception when flock fails.
  void Lock(std::size_t Index);
  void Unlock(std::size_t Index);

  const std::string& Folder() const { return Where; }   // empty: none was found
  const std::string& Warning() const { return Said; }   // empty: every port has its lock

private:
  struct TFiles {
    std::vector<int> Fds;  // per base; -1: no lock
    ~TFiles();
  } Files;
  std::string Where, Said;
};

// Where the port locks go under Root: the first of /run/lock, /var/lock and
// /tmp that is a folder (a link to one counts); empty when none is.
std::string PortLockFolder(const std::string& Root = "");

// The lock file of the port at Base in Dir ("dalvo-port-0x378.lock"),
// opened for flock: an existing one as it is, else created readable by
// everyone. A link, or anything but a plain file, is refused: throws
// Exception saying what to do. Where the file can't be opened or created,
// returns -1 with errno set.
int OpenPortLock(const std::string& Dir, std::uint16_t Base);

// The warning for a lock file at Path in Folder that could not be opened
// or created for Error (an errno), with the advice for that cause.
std::string PortLockProblem(int Error, const std::string& Path, const std::string& Folder);

// The kernel's lockdown mode from /sys/kernel/security/lockdown ("none",
// "integrity", "confidentiality"), or empty when it can't be read.
std::string LockdownMode(const std::string& SysRoot = "/sys");
