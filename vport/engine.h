// The virtual parallel port: the kernel's ppdev character device, served
// in user space over any back end (TIoSpace). A TVirtualPort is the port
// with everything its openers share (back end, lock, claim, record); a
// TPpdevFile works on one open file description, whose state
// (TPpdevFileState: claim, mode and phase, timeout, flags, interrupt count)
// is plain data, so that it can live in memory that every process sharing
// the description maps. The ioctls keep the kernel's semantics
// (drivers/char/ppdev.c on an SPP port, parport_pc): the register,
// direction, IRQ and timeout ioctls fail with EINVAL before PPCLAIM; a claim
// by a second opener waits for the first to release; the control ioctls act
// on the low four bits; a claim restores the opener's saved control byte
// (0x0C, 0x1C with the IRQ enabled, at the first claim).
//
// Interrupts: while a description holds the claim of a port that has an
// IRQ, every rising edge of nAck counts one interrupt, as parport_pc's
// handler does. Where the back end counts the edges as they are made
// (the simulated port, whichever process makes them), the count is taken
// from there; elsewhere nAck is looked at after every access and whenever
// the way in calls Sample(). The ways in (LD_PRELOAD, CUSE) only move
// arguments between the client and these calls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "iospace.h"
#include "pins.h"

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

// The lock that makes each ioctl one step for every opener of the port: a
// mutex of this process, or a robust one in memory shared between processes.
class TPortLock {
public:
  virtual ~TPortLock() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Where the port's register events go: every register write and every
// status value a client read, in the order they happened. Never throws.
class TEventSink {
public:
  virtual ~TEventSink() = default;
  virtual void Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs) noexcept = 0;
};

struct TVirtualPortSetup {
  std::uint16_t Base = 0x378;      // the port's data register in the back end
  bool HasIrq = true;              // nAck interrupts: the claim enables them (a tap: where the port has an IRQ)
  unsigned Modes = 0;              // what PPGETMODES reports (PARPORT_MODE_*); 0: PCSPP|TRISTATE
  // The process whose life the claims of this port's descriptions depend
  // on (0: this one). A claim left by a process that is gone is free.
  pid_t Owner = 0;
  TPortLock* Lock = nullptr;       // null: a mutex of this process
};

// One open file description, as plain data. Zeroed, then InitFile().
struct TPpdevFileState {
  std::uint32_t Id;            // the description's number, unique among the port's openers here (not 0)
  std::uint8_t Claimed;
  std::uint8_t Exclusive;
  std::uint8_t Registered;     // the first claim was made (PPEXCL too late after it)
  std::uint8_t IrqArmed;       // PPWCTLONIRQ waiting for the next interrupt
  std::uint8_t IrqControl;
  std::uint8_t Control;        // the soft copy: bits 0-3 as written, 4 IRQ enable, 5 direction
  std::uint8_t LastAck;        // nAck when last looked at (back ends that don't count edges)
  std::uint8_t Notice;         // for the way in: the client has been told of pending interrupts
  std::int32_t Mode;           // IEEE1284_MODE_*
  std::int32_t Phase;
  std::int32_t Flags;          // PP_FASTWRITE, PP_FASTREAD, PP_W91284PIC
  std::int32_t Irqs;           // interrupts counted and not yet taken by PPCLRIRQ
  std::uint32_t AckSeen;       // the back end's count of nAck edges when last looked at
  std::int64_t TimeoutJiffies; // the device timeout, in the kernel's ticks
};

// PPCLAIM's result when the port is held by another opener and the file has
// no way to wait (KeepWaiting unset): the way in waits itself and tries again.
inline constexpr int ClaimBusy = -1000;

class TVirtualPort {
public:
  TVirtualPort(TIoSpace& Io, TVirtualPortSetup Setup);
  TVirtualPort(const TVirtualPort&) = delete;
  TVirtualPort& operator=(const TVirtualPort&) = delete;

  // Every output change and every status value read from now on goes to
  // Sink too (not owned; null: none). Set it before any opener comes.
  void SetEvents(TEventSink* Sink) { Events = Sink; }

  const TVirtualPortSetup& Setup() const { return Config; }
  std::uint16_t Base() const { return Config.Base; }
  TIoSpace& Space() { return Io; }
  void InitFile(TPpdevFileState& State, std::uint32_t Id) const;
  // The last descriptor of a description went: its claim, if it holds one,
  // is released. Takes the port's lock.
  void CloseFile(TPpdevFileState& State);
  void CloseFileLocked(TPpdevFileState& State);  // the same, with the lock held
  // The port's lock, for a way in that keeps state of its own in step.
  void Lock() { Locker->Lock(); }
  void Unlock() { Locker->Unlock(); }

private:
  friend class TPpdevFile;
  std::uint8_t ReadStatus();       // recorded: the client read it
  std::uint8_t ReadStatusQuiet();  // for the interrupt logic only
  std::uint8_t ReadData();
  void WriteData(std::uint8_t Value);     // recorded
  void WriteControl(std::uint8_t Value);  // recorded; the whole byte the back end gets
  std::uint64_t OwnerWord(const TPpdevFileState& State) const;
  bool TryClaim(const TPpdevFileState& State);  // lock held
  void GiveClaim(const TPpdevFileState& State); // lock held

  struct TOwnLock : TPortLock {
    std::mutex M;
    void Lock() override { M.lock(); }
    void Unlock() override { M.unlock(); }
  };

  TIoSpace& Io;
  TVirtualPortSetup Config;
  TOwnLock OwnLock;
  TPortLock* Locker;
  std::uint64_t* Claim;            // the back end's shared claim word, else LocalClaim
  std::uint64_t LocalClaim = 0;
  TEventSink* Events = nullptr;
};

class TPpdevFile {
public:
  // A description of its own (CUSE, tests), released when this goes.
  explicit TPpdevFile(TVirtualPort& Port);
  // A description whose state lives elsewhere (shared between processes):
  // nothing is released when this handle goes.
  TPpdevFile(TVirtualPort& Port, TPpdevFileState& State);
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

  // Looks for interrupts now; the interrupts pending after it.
  int Sample();
  // Interrupts counted and not yet taken by PPCLRIRQ (poll's POLLIN).
  int Pending();
  bool Claimed();
  TPpdevFileState& State() { return *S; }
  // Looks for interrupts; where some are pending and the client has not been
  // told (State().Notice clear), Tell is called with the port's lock held,
  // and a true return marks the client told. PPCLRIRQ's way in clears the
  // mark, with the lock held, when it takes the count (OnPending(0)).
  void TellPending(const std::function<bool()>& Tell);

  // While a claim or a write waits: asked every few milliseconds, without
  // the port's lock, whether to go on waiting (false: the call ends with
  // EINTR, or with what a write has done). Its own sleep is the wait; one
  // that returns at once makes a busy loop. Unset, PPCLAIM on a busy port
  // returns ClaimBusy and a write waits in 1 ms steps.
  std::function<bool()> KeepWaiting;

  // Called with the port's lock held whenever the pending count goes from
  // zero to non-zero or back, so that a way in can make its descriptor
  // readable or quiet in step with the count.
  std::function<void(int Pending)> OnPending;

private:
  int Claim();
  void Release();
  void Look(std::uint8_t Status);  // the interrupt logic after an access
  void LookQuiet();
  // PPWCTLONIRQ's byte at an interrupt, once: whether there was one.
  bool WriteArmedControl();
  void WriteControlLocked(std::uint8_t Low4);
  void SetPending(int Value);
  int IoctlLocked(unsigned long Request, void* Arg, TClientMemory& Memory);
  bool Wait();  // one step of a wait, the lock given up meanwhile

  TVirtualPort& Port;
  std::unique_ptr<TPpdevFileState> Own;
  TPpdevFileState* S;
};
