// The ppdev ioctls, read and write, the claim and the emulated interrupts.
#include "engine.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "clock.h"
#include "error.h"
#include "pins.h"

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

TVirtualPort::TVirtualPort(TIoSpace& Space, TVirtualPortSetup Setup)
    : Io(Space), Config(std::move(Setup)), Locker(Config.Lock ? Config.Lock : &OwnLock),
      Claim(Space.ClaimWord(Config.Base)) {
  if (!Config.Modes) Config.Modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE;
  if (!Config.Owner) Config.Owner = ::getpid();
  if (!Claim) Claim = &LocalClaim;
}

void TVirtualPort::InitFile(TPpdevFileState& State, std::uint32_t Id) const {
  State = TPpdevFileState{};
  State.Id = Id;
  State.Mode = IEEE1284_MODE_COMPAT;
  State.Phase = InitPhase(IEEE1284_MODE_COMPAT);
  State.TimeoutJiffies = DefaultTimeoutJiffies;
  State.Control = static_cast<std::uint8_t>(0x0C | (Config.HasIrq ? IrqEnable : 0));
}

void TVirtualPort::CloseFile(TPpdevFileState& State) {
  Lock();
  CloseFileLocked(State);
  Unlock();
}

void TVirtualPort::CloseFileLocked(TPpdevFileState& State) {
  if (State.Claimed) {
    State.Claimed = 0;
    GiveClaim(State);
  }
}

std::uint64_t TVirtualPort::OwnerWord(const TPpdevFileState& State) const {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(Config.Owner)) << 32 | State.Id;
}

bool TVirtualPort::TryClaim(const TPpdevFileState& State) {
  std::atomic_ref<std::uint64_t> Word(*Claim);
  const std::uint64_t Mine = OwnerWord(State);
  std::uint64_t Held = 0;
  if (Word.compare_exchange_strong(Held, Mine)) return true;
  // A claim whose owning process has gone (killed with the port held) is
  // free: the kernel would have released it at that process's last close.
  // So is a word that names no process (a file written under the port).
  const auto Pid = static_cast<pid_t>(Held >> 32);
  const int Errno = errno;
  const bool Free = Pid <= 0 || (Pid != Config.Owner && ::kill(Pid, 0) != 0 && errno == ESRCH);
  errno = Errno;
  return Free && Word.compare_exchange_strong(Held, Mine);
}

void TVirtualPort::GiveClaim(const TPpdevFileState& State) {
  std::uint64_t Mine = OwnerWord(State);
  std::atomic_ref<std::uint64_t>(*Claim).compare_exchange_strong(Mine, 0);
}

std::uint8_t TVirtualPort::ReadStatus() {
  const std::uint8_t S = Io.In(RegisterAddress(Config.Base, TRegister::Status));
  if (Events) Events->Event(TRegister::Status, S, MonotonicNs());
  return S;
}

std::uint8_t TVirtualPort::ReadStatusQuiet() { return Io.In(RegisterAddress(Config.Base, TRegister::Status)); }

std::uint8_t TVirtualPort::ReadData() { return Io.In(RegisterAddress(Config.Base, TRegister::Data)); }

void TVirtualPort::WriteData(std::uint8_t Value) {
  Io.Out(RegisterAddress(Config.Base, TRegister::Data), Value);
  if (Events) Events->Event(TRegister::Data, Value, MonotonicNs());
}

void TVirtualPort::WriteControl(std::uint8_t Value) {
  Io.Out(RegisterAddress(Config.Base, TRegister::Control), Value);
  if (Events) Events->Event(TRegister::Control, Value, MonotonicNs());
}

TPpdevFile::TPpdevFile(TVirtualPort& P) : Port(P), Own(std::make_unique<TPpdevFileState>()), S(Own.get()) {
  // Numbers of this process's own descriptions; shared ones come from the
  // way in, which numbers them from 1 up.
  static std::atomic<std::uint32_t> Next{0x80000000u};
  P.InitFile(*S, Next.fetch_add(1));
}

TPpdevFile::TPpdevFile(TVirtualPort& P, TPpdevFileState& State) : Port(P), S(&State) {}

TPpdevFile::~TPpdevFile() {
  if (Own) Port.CloseFile(*S);
}

namespace {
// The port's lock for one call.
class TLocked {
public:
  explicit TLocked(TVirtualPort& P) : Port(P) { Port.Lock(); }
  ~TLocked() { Port.Unlock(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

private:
  TVirtualPort& Port;
};
}  // namespace

bool TPpdevFile::Claimed() {
  TLocked L(Port);
  return S->Claimed;
}

int TPpdevFile::Pending() {
  TLocked L(Port);
  return S->Irqs;
}

int TPpdevFile::Sample() {
  TLocked L(Port);
  LookQuiet();
  return S->Irqs;
}

void TPpdevFile::TellPending(const std::function<bool()>& Tell) {
  TLocked L(Port);
  LookQuiet();
  if (S->Irqs > 0 && !S->Notice && Tell()) S->Notice = 1;
}

void TPpdevFile::SetPending(int Value) {
  const bool Was = S->Irqs != 0;
  S->Irqs = Value;
  if (Was != (S->Irqs != 0) && OnPending) OnPending(S->Irqs);
  if (!S->Irqs) S->Notice = 0;  // the way in has taken back what it told
}

bool TPpdevFile::Wait() {
  Port.Unlock();
  bool Go = true;
  if (KeepWaiting) Go = KeepWaiting();
  else SleepNs(1'000'000);
  Port.Lock();
  return Go;
}

int TPpdevFile::Claim() {
  if (S->Claimed) return -EINVAL;  // "you've already got it"
  // parport_claim_or_block: wait while another opener holds the port.
  // A signal ends the wait, as it ends the kernel's.
  while (!Port.TryClaim(*S)) {
    if (!KeepWaiting) return ClaimBusy;
    if (!Wait()) return -EINTR;
    if (S->Claimed) return -EINVAL;  // another process of this description got it meanwhile
  }
  S->Registered = 1;
  S->Claimed = 1;
  // The claim restores this device's control byte (0x0C, 0x1C with the IRQ,
  // the first time) and enables the interrupt on a port that has one.
  // Edges before the claim were nobody's interrupts. A port that fails on
  // the way (its file vanished) is not left claimed by a client told EIO.
  try {
    if (Port.Setup().HasIrq) S->Control |= IrqEnable;
    Port.WriteControl(S->Control);
    std::uint32_t Rises = 0;
    if (Port.Io.AckRises(Port.Base(), Rises)) S->AckSeen = Rises;
    S->LastAck = LevelOf(InterruptPin(), Port.ReadStatus()) != 0;
  } catch (...) {
    Release();
    throw;
  }
  return 0;
}

void TPpdevFile::Release() {
  S->Claimed = 0;
  Port.GiveClaim(*S);
}

void TPpdevFile::WriteControlLocked(std::uint8_t Low4) {
  S->Control = static_cast<std::uint8_t>((S->Control & ~ControlPins) | (Low4 & ControlPins));
  Port.WriteControl(S->Control);
  LookQuiet();
}

bool TPpdevFile::WriteArmedControl() {
  if (!S->IrqArmed) return false;
  S->IrqArmed = 0;
  S->Control = static_cast<std::uint8_t>((S->Control & ~ControlPins) | (S->IrqControl & ControlPins));
  Port.WriteControl(S->Control);
  return true;
}

void TPpdevFile::LookQuiet() {
  if (!S->Claimed || !Port.Setup().HasIrq) return;
  std::uint32_t Rises = 0;
  if (Port.Io.AckRises(Port.Base(), Rises)) {
    // Counted at the edge, by whichever process made it.
    const std::uint32_t New = Rises - S->AckSeen;
    S->AckSeen = Rises;
    if (!New) return;
    WriteArmedControl();
    const std::int64_t Sum = static_cast<std::int64_t>(S->Irqs) + New;
    SetPending(static_cast<int>(std::min<std::int64_t>(Sum, INT32_MAX)));
    return;
  }
  Look(Port.ReadStatusQuiet());
}

void TPpdevFile::Look(std::uint8_t Status) {
  if (!S->Claimed || !Port.Setup().HasIrq) return;
  std::uint32_t Rises = 0;
  if (Port.Io.AckRises(Port.Base(), Rises)) {
    LookQuiet();
    return;
  }
  const bool Ack = LevelOf(InterruptPin(), Status) != 0;
  const bool Rising = Ack && !S->LastAck;
  S->LastAck = Ack;
  if (!Rising) return;
  // parport_pc's handler, then ppdev's pp_irq: the armed control byte
  // first, then the count.
  if (WriteArmedControl()) S->LastAck = LevelOf(InterruptPin(), Port.ReadStatusQuiet()) != 0;
  if (S->Irqs < INT32_MAX) SetPending(S->Irqs + 1);
}

int TPpdevFile::Ioctl(unsigned long Request, void* Arg, TClientMemory& M) {
  TLocked L(Port);
  return IoctlLocked(Request, Arg, M);
}

int TPpdevFile::IoctlLocked(unsigned long Request, void* Arg, TClientMemory& M) {
  const auto In = [&](auto& Value) { return M.CopyIn(&Value, Arg, sizeof Value); };
  const auto Out = [&](const auto& Value) { return M.CopyOut(Arg, &Value, sizeof Value); };

  // What works before the claim.
  switch (Req(Request)) {
    case Req(PPCLAIM): return Claim();
    case Req(PPEXCL):
      // Only before the first claim registers the device.
      if (S->Registered) return S->Exclusive ? 0 : -EINVAL;
      S->Exclusive = 1;
      return 0;
    case Req(PPSETMODE): {
      int V;
      if (!In(V)) return -EFAULT;
      S->Mode = V;
      S->Phase = InitPhase(V);
      return 0;
    }
    case Req(PPGETMODE): return Out(S->Mode) ? 0 : -EFAULT;
    case Req(PPSETPHASE): {
      int V;
      if (!In(V)) return -EFAULT;
      S->Phase = V;
      return 0;
    }
    case Req(PPGETPHASE): return Out(S->Phase) ? 0 : -EFAULT;
    case Req(PPGETMODES): {
      const unsigned Modes = Port.Setup().Modes;
      return Out(Modes) ? 0 : -EFAULT;
    }
    case Req(PPSETFLAGS): {
      int V;
      if (!In(V)) return -EFAULT;
      S->Flags = V & PP_FLAGMASK;
      return 0;
    }
    case Req(PPGETFLAGS): return Out(S->Flags) ? 0 : -EFAULT;
    case Req(PPRSTATUS): case Req(PPRDATA): case Req(PPRCONTROL): case Req(PPYIELD): case Req(PPRELEASE):
    case Req(PPWCONTROL): case Req(PPWDATA): case Req(PPFCONTROL): case Req(PPDATADIR): case Req(PPNEGOT):
    case Req(PPWCTLONIRQ): case Req(PPCLRIRQ): case SetTime32: case SetTime64: case GetTime32: case GetTime64:
      if (!S->Claimed) return -EINVAL;  // "claim the port first"
      break;
    // ppdev knows no other request: before the claim its "claim the port
    // first" answers it, after it its "What?"; EINVAL either way.
    default: return -EINVAL;
  }

  switch (Req(Request)) {
    case Req(PPRSTATUS): {
      const std::uint8_t St = Port.ReadStatus();
      Look(St);
      return Out(St) ? 0 : -EFAULT;
    }
    case Req(PPRDATA): {
      const std::uint8_t D = Port.ReadData();
      return Out(D) ? 0 : -EFAULT;
    }
    case Req(PPRCONTROL): {
      // The soft copy, as parport_pc reads it: the four pins' bits only.
      const std::uint8_t C = S->Control & ControlPins;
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
      if (V & DataInputBit) S->Control |= DataInputBit;
      WriteControlLocked(V);
      return 0;
    }
    case Req(PPFCONTROL): {
      struct ppdev_frob_struct F;
      if (!In(F)) return -EFAULT;
      if (F.mask & DataInputBit)
        S->Control = static_cast<std::uint8_t>((S->Control & ~DataInputBit) | (F.val & DataInputBit));
      const std::uint8_t Mask = F.mask & ControlPins;
      WriteControlLocked(static_cast<std::uint8_t>((S->Control & ~Mask) | (F.val & Mask)));
      return 0;
    }
    case Req(PPWDATA): {
      std::uint8_t V;
      if (!In(V)) return -EFAULT;
      Port.WriteData(V);
      LookQuiet();
      return 0;
    }
    case Req(PPDATADIR): {
      int V;
      if (!In(V)) return -EFAULT;
      S->Control = static_cast<std::uint8_t>(V ? (S->Control | DataInputBit) : (S->Control & ~DataInputBit));
      Port.WriteControl(S->Control);
      LookQuiet();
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
        S->Mode = V;
        S->Phase = InitPhase(V);
        return 0;
      }
      if (V == S->Mode) return 0;
      if ((S->Mode & ~IEEE1284_ADDR) == (V & ~IEEE1284_ADDR)) {
        S->Mode = V;
        return 0;
      }
      if (V == IEEE1284_MODE_BECP) return -ENOSYS;
      S->Mode = IEEE1284_MODE_COMPAT;
      S->Phase = PhaseForwardIdle;
      return -EIO;
    }
    case Req(PPWCTLONIRQ): {
      std::uint8_t V;
      if (!In(V)) return -EFAULT;
      S->IrqControl = V;
      S->IrqArmed = 1;
      return 0;
    }
    case Req(PPCLRIRQ): {
      LookQuiet();
      const int Count = S->Irqs;
      if (!Out(Count)) return -EFAULT;
      SetPending(S->Irqs - Count);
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
      // usecs_to_jiffies rounds up; a timeout of no tick, or of more ticks
      // than the kernel's long holds, is refused. Checked before it is
      // multiplied, so that no value overflows.
      constexpr std::int64_t MaxTicks = 0x7FFFFFFF;
      if (Sec > MaxTicks / Hz || Usec > (MaxTicks * 1'000'000) / Hz) return -EINVAL;
      const std::int64_t Ticks = (Usec * Hz + 999'999) / 1'000'000 + Sec * Hz;
      if (Ticks <= 0 || Ticks > MaxTicks) return -EINVAL;
      S->TimeoutJiffies = Ticks;
      return 0;
    }
    case GetTime32:
    case GetTime64: {
      const std::int64_t Sec = S->TimeoutJiffies / Hz;
      const std::int64_t Usec = (S->TimeoutJiffies % Hz) * (1'000'000 / Hz);
      if (Req(Request) == GetTime32) {
        const std::int32_t T[2] = {static_cast<std::int32_t>(Sec), static_cast<std::int32_t>(Usec)};
        return Out(T) ? 0 : -EFAULT;
      }
      const std::int64_t T[2] = {Sec, Usec};
      return Out(T) ? 0 : -EFAULT;
    }
  }
  return -EINVAL;
}

ssize_t TPpdevFile::Read(void*, std::size_t Bytes, TClientMemory&, bool NonBlocking) {
  TLocked L(Port);
  if (!S->Claimed) return -EINVAL;
  if (Bytes == 0) return 0;
  // Compatibility mode reads by negotiating byte or nibble mode first; no
  // peripheral here answers the negotiation. In a reverse mode set without
  // negotiation the kernel would retry until a signal: say so at once.
  if ((S->Mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR)) == IEEE1284_MODE_COMPAT) return -EIO;
  return NonBlocking ? -EAGAIN : -EIO;
}

// How long a write polls Busy before it sleeps between reads.
constexpr std::int64_t PollBusyNs = 50'000;

ssize_t TPpdevFile::Write(const void* Buffer, std::size_t Bytes, TClientMemory& M, bool NonBlocking) {
  TLocked L(Port);
  if (!S->Claimed) return -EINVAL;
  const int Base = S->Mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR);
  if (Base != IEEE1284_MODE_COMPAT && Base != IEEE1284_MODE_NIBBLE && Base != IEEE1284_MODE_BYTE) return -EIO;
  if (Base != IEEE1284_MODE_COMPAT) S->Mode = IEEE1284_MODE_COMPAT, S->Phase = PhaseForwardIdle;
  // The compatibility handshake (parport_ieee1284_write_compat): wait for
  // the peripheral to be ready (Busy low), stop when it is upset, the
  // device timeout runs out or a signal comes; then the byte, and a strobe
  // pulse. The port's lock is given up while it waits.
  const std::int64_t TimeoutNs = NonBlocking ? 1'000'000'000 / Hz : S->TimeoutJiffies * (1'000'000'000 / Hz);
  const auto* From = static_cast<const unsigned char*>(Buffer);
  std::size_t Done = 0;
  for (; Done < Bytes; ++Done) {
    unsigned char Byte;
    if (!M.CopyIn(&Byte, From + Done, 1)) return Done ? static_cast<ssize_t>(Done) : -EFAULT;
    const std::int64_t Start = MonotonicNs(), Deadline = Start + TimeoutNs;
    bool Ready = false, Interrupted = false;
    for (;;) {
      const std::uint8_t St = Port.ReadStatus();
      Look(St);
      if (St & StatusBusy) {
        Ready = true;
        break;
      }
      const std::int64_t Now = MonotonicNs();
      if ((St & StatusUpsetMask) != StatusHappy || Now >= Deadline) break;
      // As the kernel's parport_wait_peripheral: a peripheral that answers
      // within microseconds is polled for, before the wait that sleeps.
      if (Now - Start < PollBusyNs) continue;
      if (!Wait()) {
        Interrupted = true;
        break;
      }
      if (!S->Claimed) return Done ? static_cast<ssize_t>(Done) : -EINVAL;  // released by another process meanwhile
    }
    if (Interrupted && !Done) return -EINTR;
    if (!Ready) break;
    const std::uint8_t Ctl = S->Control & ControlPins & ~Strobe;
    Port.WriteData(Byte);
    WriteControlLocked(Ctl | Strobe);
    WriteControlLocked(Ctl);
  }
  return static_cast<ssize_t>(Done);
}
