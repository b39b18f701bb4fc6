// The ppdev ioctls, read and write, the claim and the emulated interrupts.
#include "engine.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "clock.h"
#include "error.h"
#include "pins.h"
#include "pinrecord.h"
#include "sim.h"

namespace {

// The request numbers as the kernel sees them: 32 bits, whatever width the
// client's C library passed.
constexpr unsigned Req(unsigned long R) { return static_cast<unsigned>(R); }
// Both widths of the timeout ioctls (ppdev.c's PPGETTIME32/64).
constexpr unsigned GetTime32 = _IOR(PP_IOCTL, 0x95, std::int32_t[2]);
constexpr unsigned SetTime32 = _IOW(PP_IOCTL, 0x96, std::int32_t[2]);
constexpr unsigned GetTime64 = _IOR(PP_IOCTL, 0x95, std::int64_t[2]);
constexpr unsigned SetTime64 = _IOW(PP_IOCTL, 0x96, std::int64_t[2]);

// Debian's kernels tick at 250 Hz; the device timeout is kept in ticks, so
// PPGETTIME gives back what the kernel would, rounded up to a tick.
constexpr long Hz = 250;
constexpr long DefaultTimeoutJiffies = 5 * Hz;  // a new device's timeout

// parport_pc's control register: the four pins, the IRQ enable and the
// direction bit.
constexpr std::uint8_t ControlPins = 0x0F;
constexpr std::uint8_t IrqEnable = 0x10;
constexpr std::uint8_t Strobe = 0x01;
// Status bits of the compatibility handshake (parport.h's PARPORT_STATUS_*).
constexpr std::uint8_t StatusBusy = 0x80;  // set: the Busy pin is low, the peripheral is ready
constexpr std::uint8_t StatusUpsetMask = 0x38;  // PError, Select, nFault
constexpr std::uint8_t StatusHappy = 0x18;      // Select and nFault high, PError low

constexpr const TInputPin& AckPin() {
  for (const TInputPin& P : InputPins)
    if (P.Pin == 10) return P;
  return InputPins[0];
}

// The kernel's IEEE 1284 phases (enum ieee1284_phase, not in its uapi).
constexpr int PhaseForwardIdle = 1;
constexpr int PhaseReverseIdle = 5;

int InitPhase(int Mode) {
  switch (Mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR)) {
    case IEEE1284_MODE_NIBBLE:
    case IEEE1284_MODE_BYTE: return PhaseReverseIdle;
  }
  return PhaseForwardIdle;
}

void SleepNs(std::int64_t Ns) {
  timespec T{static_cast<time_t>(Ns / 1'000'000'000), static_cast<long>(Ns % 1'000'000'000)};
  while (::nanosleep(&T, &T) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::string ClaimLockPathFor(const std::string& SimDir, const std::string& Name, std::uint16_t Base) {
  char Hex[8];
  std::snprintf(Hex, sizeof Hex, "%x", Base);
  return SimFilePath(SimDir.empty() ? DefaultSimDir() : SimDir, Name) + "-claim-" + Hex;
}

bool TPlainMemory::CopyIn(void* To, const void* From, std::size_t Bytes) {
  if (!From) return false;
  std::memcpy(To, From, Bytes);
  return true;
}

bool TPlainMemory::CopyOut(void* To, const void* From, std::size_t Bytes) {
  if (!To) return false;
  std::memcpy(To, From, Bytes);
  return true;
}

TVirtualPort::TVirtualPort(TIoSpace& Space, TVirtualPortSetup Setup) : Io(Space), Config(std::move(Setup)) {
  if (!Config.Modes) Config.Modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE;
  if (!Config.ClaimLockPath.empty()) {
    LockPath = Config.ClaimLockPath;
    const int Fd = ::open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd < 0) throw Exception("can't make the port's claim lock " + LockPath + ": " + std::strerror(errno));
    ::close(Fd);
    return;
  }
  // A lock of this process only: an unnamed file, which every opener opens
  // anew through /proc so that each has a lock of its own.
  OwnLockFd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (OwnLockFd < 0) throw Exception(std::string("can't make the port's claim lock: ") + std::strerror(errno));
  LockPath = "/proc/self/fd/" + std::to_string(OwnLockFd);
}

TVirtualPort::~TVirtualPort() {
  if (OwnLockFd >= 0) ::close(OwnLockFd);
}

void TVirtualPort::SetRecord(TPinRecord* Record) {
  std::lock_guard Lock(Mutex);
  PinRecord = Record;
}

void TVirtualPort::FlushRecord() {
  std::lock_guard Lock(Mutex);
  if (PinRecord) PinRecord->Flush();
}

std::uint8_t TVirtualPort::ReadStatus() {
  std::lock_guard Lock(Mutex);
  const std::uint8_t S = Io.In(RegisterAddress(Config.Base, TRegister::Status));
  if (PinRecord) PinRecord->Event(TRegister::Status, S, MonotonicNs());
  return S;
}

std::uint8_t TVirtualPort::ReadStatusQuiet() {
  std::lock_guard Lock(Mutex);
  return Io.In(RegisterAddress(Config.Base, TRegister::Status));
}

std::uint8_t TVirtualPort::ReadData() {
  std::lock_guard Lock(Mutex);
  return Io.In(RegisterAddress(Config.Base, TRegister::Data));
}

void TVirtualPort::WriteData(std::uint8_t Value) {
  std::lock_guard Lock(Mutex);
  Io.Out(RegisterAddress(Config.Base, TRegister::Data), Value);
  if (PinRecord) PinRecord->Event(TRegister::Data, Value, MonotonicNs());
}

void TVirtualPort::WriteControl(std::uint8_t Value) {
  std::lock_guard Lock(Mutex);
  Io.Out(RegisterAddress(Config.Base, TRegister::Control), Value);
  if (PinRecord) PinRecord->Event(TRegister::Control, Value, MonotonicNs());
}

TPpdevFile::TPpdevFile(TVirtualPort& P)
    : Port(P), Mode(IEEE1284_MODE_COMPAT), Phase(InitPhase(IEEE1284_MODE_COMPAT)),
      TimeoutJiffies(DefaultTimeoutJiffies),
      Control(static_cast<std::uint8_t>(0x0C | (P.Setup().HasIrq ? IrqEnable : 0))) {}

TPpdevFile::~TPpdevFile() {
  std::lock_guard Lock(Mutex);
  if (IsClaimed) Release();
  if (LockFd >= 0) ::close(LockFd);
}

bool TPpdevFile::Claimed() const {
  std::lock_guard Lock(Mutex);
  return IsClaimed;
}

int TPpdevFile::Pending() const {
  std::lock_guard Lock(Mutex);
  return Irqs;
}

void TPpdevFile::SetPending(int Value) {
  const bool Was = Irqs != 0;
  Irqs = Value;
  if (Was != (Irqs != 0) && OnPending) OnPending(Irqs);
}

int TPpdevFile::Claim() {
  if (IsClaimed) return -EINVAL;  // "you've already got it"
  if (LockFd < 0) {
    LockFd = ::open(Port.ClaimLockPath().c_str(), O_RDWR | O_CLOEXEC);
    if (LockFd < 0) return -ENXIO;
  }
  // parport_claim_or_block: wait while another opener holds the port.
  // A signal ends the wait, as it ends the kernel's.
  if (!KeepWaiting) {
    if (::flock(LockFd, LOCK_EX) != 0) return errno == EINTR ? -EINTR : -ENXIO;
  } else {
    while (::flock(LockFd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return -ENXIO;
      if (!KeepWaiting()) return -EINTR;
      SleepNs(5'000'000);
    }
  }
  Registered = true;
  IsClaimed = true;
  // The claim restores this device's control byte (0x0C, 0x1C with the IRQ,
  // the first time) and enables the interrupt on a port that has one.
  if (Port.Setup().HasIrq) Control |= IrqEnable;
  Port.WriteControl(Control);
  LastAck = DecodeInput(AckPin(), Port.ReadStatus()) != 0;
  return 0;
}

void TPpdevFile::Release() {
  IsClaimed = false;
  ::flock(LockFd, LOCK_UN);
}

void TPpdevFile::WriteControlLocked(std::uint8_t Low4) {
  Control = static_cast<std::uint8_t>((Control & ~ControlPins) | (Low4 & ControlPins));
  Port.WriteControl(Control);
  AfterAccess(Port.Setup().HasIrq ? Port.ReadStatusQuiet() : 0);
}

void TPpdevFile::AfterAccess(std::uint8_t Status) {
  if (!IsClaimed || !Port.Setup().HasIrq) return;
  const bool Ack = DecodeInput(AckPin(), Status) != 0;
  const bool Rising = Ack && !LastAck;
  LastAck = Ack;
  if (!Rising) return;
  // parport_pc's handler, then ppdev's pp_irq: the armed control byte
  // first, then the count.
  if (IrqArmed) {
    IrqArmed = false;
    Control = static_cast<std::uint8_t>((Control & ~ControlPins) | (IrqControl & ControlPins));
    Port.WriteControl(Control);
    LastAck = DecodeInput(AckPin(), Port.ReadStatusQuiet()) != 0;
  }
  SetPending(Irqs + 1);
}

int TPpdevFile::Sample() {
  // A file busy in an ioctl (a claim that waits, for one) is looked at next
  // time; the watcher of every file must not wait for it.
  std::unique_lock Lock(Mutex, std::try_to_lock);
  if (!Lock.owns_lock()) return 0;
  if (IsClaimed && Port.Setup().HasIrq) AfterAccess(Port.ReadStatusQuiet());
  return Irqs;
}

int TPpdevFile::Ioctl(unsigned long Request, void* Arg, TClientMemory& M) {
  std::lock_guard Lock(Mutex);
  const auto In = [&](auto& Value) { return M.CopyIn(&Value, Arg, sizeof Value); };
  const auto Out = [&](const auto& Value) { return M.CopyOut(Arg, &Value, sizeof Value); };

  // What works before the claim.
  switch (Req(Request)) {
    case Req(PPCLAIM): return Claim();
    case Req(PPEXCL):
      // Only before the first claim registers the device.
      if (Registered) return Exclusive ? 0 : -EINVAL;
      Exclusive = true;
      return 0;
    case Req(PPSETMODE): {
      int V;
      if (!In(V)) return -EFAULT;
      Mode = V;
      Phase = InitPhase(V);
      return 0;
    }
    case Req(PPGETMODE): return Out(Mode) ? 0 : -EFAULT;
    case Req(PPSETPHASE): {
      int V;
      if (!In(V)) return -EFAULT;
      Phase = V;
      return 0;
    }
    case Req(PPGETPHASE): return Out(Phase) ? 0 : -EFAULT;
    case Req(PPGETMODES): {
      const unsigned Modes = Port.Setup().Modes;
      return Out(Modes) ? 0 : -EFAULT;
    }
    case Req(PPSETFLAGS): {
      int V;
      if (!In(V)) return -EFAULT;
      Flags = V & PP_FLAGMASK;
      return 0;
    }
    case Req(PPGETFLAGS): return Out(Flags) ? 0 : -EFAULT;
    case Req(PPRSTATUS): case Req(PPRDATA): case Req(PPRCONTROL): case Req(PPYIELD): case Req(PPRELEASE):
    case Req(PPWCONTROL): case Req(PPWDATA): case Req(PPFCONTROL): case Req(PPDATADIR): case Req(PPNEGOT):
    case Req(PPWCTLONIRQ): case Req(PPCLRIRQ): case SetTime32: case SetTime64: case GetTime32: case GetTime64:
      if (!IsClaimed) return -EINVAL;  // "claim the port first"
      break;
    default: return -ENOTTY;
  }

  switch (Req(Request)) {
    case Req(PPRSTATUS): {
      const std::uint8_t S = Port.ReadStatus();
      AfterAccess(S);
      return Out(S) ? 0 : -EFAULT;
    }
    case Req(PPRDATA): {
      const std::uint8_t D = Port.ReadData();
      return Out(D) ? 0 : -EFAULT;
    }
    case Req(PPRCONTROL): {
      // The soft copy, as parport_pc reads it: the four pins' bits only.
      const std::uint8_t C = Control & ControlPins;
      return Out(C) ? 0 : -EFAULT;
    }
    case Req(PPYIELD): {
      // parport_yield_blocking: let a waiting opener in, then claim again.
      Release();
      const int R = Claim();
      return R;
    }
    case Req(PPRELEASE): Release(); return 0;
    case Req(PPWCONTROL): {
      std::uint8_t V;
      if (!In(V)) return -EFAULT;
      // Bit 5 set also turns the data lines around; clear, it does not
      // turn them back (parport_pc_write_control).
      if (V & DataInputBit) Control |= DataInputBit;
      WriteControlLocked(V);
      return 0;
    }
    case Req(PPFCONTROL): {
      struct ppdev_frob_struct F;
      if (!In(F)) return -EFAULT;
      if (F.mask & DataInputBit)
        Control = static_cast<std::uint8_t>((Control & ~DataInputBit) | (F.val & DataInputBit));
      const std::uint8_t Mask = F.mask & ControlPins;
      WriteControlLocked(static_cast<std::uint8_t>((Control & ~Mask) | (F.val & Mask)));
      return 0;
    }
    case Req(PPWDATA): {
      std::uint8_t V;
      if (!In(V)) return -EFAULT;
      Port.WriteData(V);
      if (Port.Setup().HasIrq) AfterAccess(Port.ReadStatusQuiet());
      return 0;
    }
    case Req(PPDATADIR): {
      int V;
      if (!In(V)) return -EFAULT;
      Control = static_cast<std::uint8_t>(V ? (Control | DataInputBit) : (Control & ~DataInputBit));
      Port.WriteControl(Control);
      return 0;
    }
    case Req(PPNEGOT): {
      int V;
      if (!In(V)) return -EFAULT;
      // Compatibility mode needs no negotiation. Every other mode's
      // handshake goes unanswered on this port (parport_negotiate's -1:
      // the peripheral is not IEEE 1284), except bounded ECP, which the
      // kernel does not implement.
      if (V == IEEE1284_MODE_COMPAT) {
        Mode = V;
        Phase = InitPhase(V);
        return 0;
      }
      if (V == Mode) return 0;
      if ((Mode & ~IEEE1284_ADDR) == (V & ~IEEE1284_ADDR)) {
        Mode = V;
        return 0;
      }
      if (V == IEEE1284_MODE_BECP) return -ENOSYS;
      Mode = IEEE1284_MODE_COMPAT;
      Phase = PhaseForwardIdle;
      return -EIO;
    }
    case Req(PPWCTLONIRQ): {
      std::uint8_t V;
      if (!In(V)) return -EFAULT;
      IrqControl = V;
      IrqArmed = true;
      return 0;
    }
    case Req(PPCLRIRQ): {
      const int Count = Irqs;
      if (!Out(Count)) return -EFAULT;
      SetPending(Irqs - Count);
      return 0;
    }
    case SetTime32:
    case SetTime64: {
      std::int64_t Sec, Usec;
      if (Req(Request) == SetTime32) {
        std::int32_t T[2];
        if (!In(T)) return -EFAULT;
        Sec = T[0], Usec = T[1];
      } else {
        std::int64_t T[2];
        if (!In(T)) return -EFAULT;
        Sec = T[0], Usec = T[1];
      }
      if (Sec < 0 || Usec < 0) return -EINVAL;
      // usecs_to_jiffies rounds up; a timeout of no tick is refused.
      const std::int64_t Ticks = (Usec * Hz + 999'999) / 1'000'000 + Sec * Hz;
      if (Ticks <= 0 || Ticks > 0x7FFFFFFF) return -EINVAL;
      TimeoutJiffies = static_cast<long>(Ticks);
      return 0;
    }
    case GetTime32:
    case GetTime64: {
      const std::int64_t Sec = TimeoutJiffies / Hz;
      const std::int64_t Usec = (TimeoutJiffies % Hz) * (1'000'000 / Hz);
      if (Req(Request) == GetTime32) {
        const std::int32_t T[2] = {static_cast<std::int32_t>(Sec), static_cast<std::int32_t>(Usec)};
        return Out(T) ? 0 : -EFAULT;
      }
      const std::int64_t T[2] = {Sec, Usec};
      return Out(T) ? 0 : -EFAULT;
    }
  }
  return -ENOTTY;
}

ssize_t TPpdevFile::Read(void*, std::size_t Bytes, TClientMemory&, bool NonBlocking) {
  std::lock_guard Lock(Mutex);
  if (!IsClaimed) return -EINVAL;
  if (Bytes == 0) return 0;
  // Compatibility mode reads by negotiating byte or nibble mode first; no
  // peripheral here answers the negotiation. In a reverse mode set without
  // negotiation the kernel would retry until a signal: say so at once.
  if ((Mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR)) == IEEE1284_MODE_COMPAT) return -EIO;
  return NonBlocking ? -EAGAIN : -EIO;
}

ssize_t TPpdevFile::Write(const void* Buffer, std::size_t Bytes, TClientMemory& M, bool NonBlocking) {
  std::lock_guard Lock(Mutex);
  if (!IsClaimed) return -EINVAL;
  const int Base = Mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR);
  if (Base != IEEE1284_MODE_COMPAT && Base != IEEE1284_MODE_NIBBLE && Base != IEEE1284_MODE_BYTE) return -EIO;
  if (Base != IEEE1284_MODE_COMPAT) Mode = IEEE1284_MODE_COMPAT, Phase = PhaseForwardIdle;
  // The compatibility handshake (parport_ieee1284_write_compat): wait for
  // the peripheral to be ready (Busy low), stop when it is upset or the
  // device timeout runs out; then the byte, and a strobe pulse.
  const std::int64_t TimeoutNs = NonBlocking ? 1'000'000'000 / Hz : TimeoutJiffies * (1'000'000'000 / Hz);
  const auto* From = static_cast<const unsigned char*>(Buffer);
  std::size_t Done = 0;
  for (; Done < Bytes; ++Done) {
    unsigned char Byte;
    if (!M.CopyIn(&Byte, From + Done, 1)) return Done ? static_cast<ssize_t>(Done) : -EFAULT;
    const std::int64_t Deadline = MonotonicNs() + TimeoutNs;
    bool Ready = false;
    for (;;) {
      const std::uint8_t S = Port.ReadStatus();
      AfterAccess(S);
      if (S & StatusBusy) {
        Ready = true;
        break;
      }
      if ((S & StatusUpsetMask) != StatusHappy || MonotonicNs() >= Deadline) break;
      SleepNs(1'000'000);
    }
    if (!Ready) break;
    const std::uint8_t Ctl = Control & ControlPins & ~Strobe;
    Port.WriteData(Byte);
    WriteControlLocked(Ctl | Strobe);
    WriteControlLocked(Ctl);
  }
  return static_cast<ssize_t>(Done);
}
