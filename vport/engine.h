// The virtual parallel port: the kernel's ppdev character device, served
// in user space over any back end (TIoSpace). A TVirtualPort is the port
// with everything its openers share (back end, pin record, claim lock); a
// TPpdevFile is one open file description of it, with ppdev's per-open state
// (claim, mode and phase, timeout, flags, interrupt count). The ioctls keep
// the kernel's semantics (drivers/char/ppdev.c on an SPP port, parport_pc):
// the register, direction, IRQ and timeout ioctls fail with EINVAL before
// PPCLAIM; a claim by a second opener waits for the first to release; the
// control ioctls act on the low four bits; a claim restores the opener's
// saved control byte (0x0C, 0x1C with the IRQ enabled, at the first claim).
//
// Interrupts are emulated: while a file holds the claim of a port that has
// an IRQ, every rising edge of nAck that it sees counts one interrupt, as
// parport_pc's handler does. Edges are looked for after every register
// access of the file and whenever its owner calls Sample() (the ways in call
// it while a client waits in poll). The ways in (LD_PRELOAD, CUSE) only
// move arguments between the client and these calls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "iospace.h"

class TPinRecord;

// The claim lock of a port, beside the user's shared simulated ports, so
// that openers in every process wait for each other: Name is the simulated
// port's name (empty: the user's own), or "hw" for a real port.
std::string ClaimLockPathFor(const std::string& SimDir, const std::string& Name, std::uint16_t Base);

// How the engine reaches the client's memory for an ioctl's argument. A
// false return means the address is not the client's to read or write, and
// the ioctl fails with EFAULT.
class TClientMemory {
public:
  virtual ~TClientMemory() = default;
  virtual bool CopyIn(void* To, const void* ClientFrom, std::size_t Bytes) = 0;
  virtual bool CopyOut(void* ClientTo, const void* From, std::size_t Bytes) = 0;
};

// Memory that the engine may touch directly (a CUSE request's buffers, tests).
class TPlainMemory : public TClientMemory {
public:
  bool CopyIn(void* To, const void* From, std::size_t Bytes) override;
  bool CopyOut(void* To, const void* From, std::size_t Bytes) override;
};

struct TVirtualPortSetup {
  std::uint16_t Base = 0x378;      // the port's data register in the back end
  bool HasIrq = true;              // nAck interrupts: the claim enables them (a tap: where the port has an IRQ)
  unsigned Modes = 0;              // what PPGETMODES reports (PARPORT_MODE_*); 0: PCSPP|TRISTATE
  // The claim is a lock on this file (flock), so that openers in other
  // processes wait too and a client that dies frees it. Empty: a lock file of
  // this process only.
  std::string ClaimLockPath;
};

class TVirtualPort {
public:
  TVirtualPort(TIoSpace& Io, TVirtualPortSetup Setup);
  ~TVirtualPort();
  TVirtualPort(const TVirtualPort&) = delete;
  TVirtualPort& operator=(const TVirtualPort&) = delete;

  // Every output change and every status value read from now on goes to
  // Record too (not owned; null: none).
  void SetRecord(TPinRecord* Record);
  TPinRecord* Record() const { return PinRecord; }

  const TVirtualPortSetup& Setup() const { return Config; }
  std::uint16_t Base() const { return Config.Base; }
  const std::string& ClaimLockPath() const { return LockPath; }
  // The record's buffered events go to its file (Exception on failure).
  void FlushRecord();

private:
  friend class TPpdevFile;
  std::uint8_t ReadStatus();       // recorded: the client read it
  std::uint8_t ReadStatusQuiet();  // for the interrupt logic only
  std::uint8_t ReadData();
  void WriteData(std::uint8_t Value);     // recorded
  void WriteControl(std::uint8_t Value);  // recorded; the whole byte the back end gets

  TIoSpace& Io;
  TVirtualPortSetup Config;
  std::string LockPath;
  int OwnLockFd = -1;  // keeps this process's own lock file alive
  std::mutex Mutex;    // one register access at a time, record in step
  TPinRecord* PinRecord = nullptr;
};

class TPpdevFile {
public:
  explicit TPpdevFile(TVirtualPort& Port);
  // Releases a claim the client forgot, as the kernel does on the last close.
  ~TPpdevFile();
  TPpdevFile(const TPpdevFile&) = delete;
  TPpdevFile& operator=(const TPpdevFile&) = delete;

  // One ioctl: 0 (or a non-negative result) or -errno. Arg is the client's
  // pointer, reached through Memory. PPCLAIM may wait for another opener.
  int Ioctl(unsigned long Request, void* Arg, TClientMemory& Memory);
  // read(2) and write(2): IEEE 1284 transfers. In compatibility mode a read
  // negotiates a reverse mode, which no peripheral on this port answers
  // (EIO); a write is the compatibility handshake, byte by byte.
  ssize_t Read(void* Buffer, std::size_t Bytes, TClientMemory& Memory, bool NonBlocking);
  ssize_t Write(const void* Buffer, std::size_t Bytes, TClientMemory& Memory, bool NonBlocking);

  // Looks at nAck for an interrupt now; the interrupts pending after it
  // (0 when the file is busy in another call, which looks itself).
  int Sample();
  // Interrupts counted and not yet taken by PPCLRIRQ (poll's POLLIN).
  int Pending() const;
  bool Claimed() const;

  // While a claim waits for another opener: asked every few milliseconds
  // whether to go on waiting (false: the claim fails with EINTR). Unset, the
  // claim waits until the port is free or a signal comes.
  std::function<bool()> KeepWaiting;

  // Called with the new pending count whenever it goes from zero to
  // non-zero or back, so that a way in can make its descriptor readable.
  std::function<void(int Pending)> OnPending;

private:
  int Claim();
  void Release();
  void AfterAccess(std::uint8_t Status);  // the interrupt logic on a status value
  void WriteControlLocked(std::uint8_t Low4);
  void SetPending(int Value);

  TVirtualPort& Port;
  mutable std::mutex Mutex;
  int LockFd = -1;
  bool IsClaimed = false;
  bool Exclusive = false;
  bool Registered = false;      // the first claim was made (PPEXCL too late after it)
  int Mode;                     // IEEE1284_MODE_*
  int Phase;
  int Flags = 0;                // PP_FASTWRITE, PP_FASTREAD, PP_W91284PIC
  long TimeoutJiffies;          // the device timeout, in the kernel's ticks
  std::uint8_t Control;         // the soft copy: bits 0-3 as written, 4 IRQ enable, 5 direction
  bool IrqArmed = false;        // PPWCTLONIRQ waiting for the next interrupt
  std::uint8_t IrqControl = 0;
  int Irqs = 0;
  bool LastAck = false;
};
