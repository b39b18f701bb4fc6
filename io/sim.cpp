// The simulated interface: data register reads back the last write, the
// status register follows the loopback plug, the control register keeps the
// last write. With control bit 5 set the data lines are inputs that nothing
// drives: they float high, and so do the status pins the plug ties to them.
//
// nAck's rising edges are counted by the write that makes them, from the old
// and new byte of that write's own exchange or compare-and-swap, so writers
// in different processes each count exactly their own edges. Waiters sleep
// on the count as a futex; a writer makes the wake-up call only while one
// has said it waits, so with nobody waiting a write makes no system call.
// A data write racing a write of the direction bit judges the edge with the
// other register as it was just before or just after, so that pair of
// writes may count one edge too many or too few.
//
// The shared register file is created under a temporary name, filled in and
// then linked into place, so no process ever maps a half-written file. A
// file that is not ours, not a plain file, of the wrong size, with the
// wrong magic or version or a slot that no process can have written is
// refused, never replaced: the processes using it would go on with the old
// file while new ones met on the new, so the user is told to remove it
// once nothing uses it.
#include "sim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "clock.h"
#include "error.h"
#include "messages.h"
#include "options.h"
#include "ownfile.h"
#include "pins.h"
#include "say.h"

namespace {

// Status bits 0 to 2 are not connected on an SPP and read high.
constexpr std::uint8_t UnusedStatusBits = 0x07;
// What a data line that nothing drives reads: the pull-ups win.
constexpr std::uint8_t FloatingData = 0xFF;
// The last base at which an interface's three registers fit.
constexpr std::uint16_t MaxInterfaceBase = 0xFFFD;

static_assert(std::atomic_ref<std::uint8_t>::is_always_lock_free, "registers are shared between processes");
static_assert(std::atomic_ref<std::uint16_t>::is_always_lock_free, "slots are taken between processes");
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free, "changes are counted between processes");
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free, "counting is started between processes");
static_assert(alignof(TSimSlot) == alignof(std::uint64_t) && offsetof(TSimSlot, AckRises) % 4 == 0,
              "the futex word and the claim word are aligned");

constexpr std::uint8_t DataPinLevel(std::uint8_t Data, std::uint8_t Pin) {
  const TPin& P = PinOf(Pin);
  return P.Register == TRegister::Data ? LevelOf(P, Data) : 0;
}

constexpr std::uint8_t ComputeLoopbackStatus(std::uint8_t Data) {
  std::uint8_t Status = UnusedStatusBits;
  for (const TInputPin& In : InputPins) {
    std::uint8_t Level = 0;  // an input with no wire reads low
    for (const auto& [From, To] : LoopbackPlug)
      if (To == In.Pin) Level = DataPinLevel(Data, From);
    Status |= RegisterBit(PinOf(In.Pin), Level);
  }
  return Status;
}

// Every status byte the plug makes, by the data lines.
constexpr std::array<std::uint8_t, 256> LoopbackTable = [] {
  std::array<std::uint8_t, 256> T{};
  for (unsigned D = 0; D < T.size(); ++D) T[D] = ComputeLoopbackStatus(static_cast<std::uint8_t>(D));
  return T;
}();

// nAck's level through the plug, by the data lines: made here, so that a
// write looks it up instead of searching the pin table.
constexpr std::array<bool, 256> AckLevels = [] {
  std::array<bool, 256> T{};
  for (std::size_t D = 0; D < T.size(); ++D) T[D] = LevelOf(InterruptPin(), LoopbackTable[D]) != 0;
  return T;
}();
constexpr bool AckLevel(std::uint8_t DataLines) { return AckLevels[DataLines]; }

std::uint8_t Load(std::uint8_t& Byte) { return std::atomic_ref<std::uint8_t>(Byte).load(); }
// What the data lines read: the latch, or nothing driving them while they
// are turned around.
constexpr std::uint8_t Lines(std::uint8_t Data, std::uint8_t Control) {
  return (Control & DataInputBit) ? FloatingData : Data;
}

static_assert(!AckLevel(Lines(0x00, 0x00)) && AckLevel(Lines(0x00, DataInputBit)),
              "the floating lines raise nAck through the plug");

// The data line of a data pin: its bit in the data register.
constexpr int DataLineOf(std::uint8_t Pin) {
  for (const TOutputPin& P : OutputPins)
    if (P.Pin == Pin && P.Register == TRegister::Data) return std::countr_zero(P.Weight);
  return -1;
}

// A fresh register file: every slot free, every lock free (all zero).
std::unique_ptr<TSimFileImage> PowerOnImage() {
  auto Image = std::make_unique<TSimFileImage>();
  Image->Magic = SimFileMagic;
  Image->Version = SimFileVersion;
  return Image;
}

std::atomic<TSimPlugOpener> PlugOpener{nullptr};

void SayOnStderr(const std::string& Text) { PrintLines(stderr, Text); }
std::atomic<TSimNotice> Notice{SayOnStderr};

std::uint32_t LoadWord(std::uint32_t& Word) { return std::atomic_ref<std::uint32_t>(Word).load(); }

// Why a mapped register file can't be believed; empty when it can. Its
// slots are taken in order and never given back; a free one has had no
// plug, and a taken one names an interface's base, no other slot's, and a
// plug generation that was given.
std::string ImageDamage(TSimFileImage& Image) {
  if (LoadWord(Image.Magic) != SimFileMagic) return MessageText<TMessage::SimFileNotDalvos>();
  if (const std::uint32_t Version = LoadWord(Image.Version); Version != SimFileVersion)
    return MessageText<TMessage::SimFileOtherVersion>(std::to_string(Version), std::to_string(SimFileVersion));
  for (std::size_t N = 0; N < Image.Slots.size(); ++N) {
    TSimSlot& S = Image.Slots[N];
    const std::uint16_t Base = std::atomic_ref<std::uint16_t>(S.Base).load();
    const std::uint32_t Plug = LoadWord(S.Plug), Generations = LoadWord(S.Generations);
    bool Sound = Plug <= Generations;
    if (Base == 0) Sound = Sound && Generations == 0;
    else Sound = Sound && Base <= MaxInterfaceBase;
    for (std::size_t Before = 0; Before < N && Sound; ++Before)
      Sound = Base == 0 || std::atomic_ref<std::uint16_t>(Image.Slots[Before].Base).load() != Base;
    if (!Sound) return MessageText<TMessage::SimFileSlotDamaged>(std::to_string(N + 1));
  }
  return {};
}

// The level of nAck in a status byte.
bool AckInStatus(std::uint8_t Status) { return LevelOf(InterruptPin(), Status) != 0; }

// A failure on Path, with the system's reason for it.
template <TMessage Id>
Exception Failed(const std::string& Path) {
  return Exception(MessageText<Id>(Path, std::strerror(errno)));
}

Exception Refused(const std::string& Path, const std::string& Why) {
  return Exception(MessageText<TMessage::SimFileRefused>(Path, Why));
}

// A fresh register file under a temporary name next to Path; returns the
// temporary name.
std::string WriteFreshFile(const std::string& Path) {
  const std::string Dir = Path.substr(0, Path.rfind('/') + 1);
  std::string Temp = Dir + ".dalvo-sim-XXXXXX";
  const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0)
    throw Failed<TMessage::SimDirUnwritable>(Dir);
  const std::unique_ptr<TSimFileImage> Image = PowerOnImage();
  const bool Ok = ::fchmod(Fd, 0600) == 0 && ::write(Fd, Image.get(), sizeof *Image) == static_cast<ssize_t>(sizeof *Image);
  const int E = errno;
  ::close(Fd);
  if (!Ok) {
    ::unlink(Temp.c_str());
    errno = E;
    throw Failed<TMessage::SimFileWriteFailed>(Temp);
  }
  return Temp;
}

// The SIGBUS guard. An access to a shared file that was cut short under
// its mapping raises SIGBUS; the handler puts a zeroed private page in the
// mapping's place, so the access completes, and marks the mapping vanished
// for the access to report. A SIGBUS anywhere else gets the action that was
// there before.
constexpr int GuardSlots = 16;
std::atomic<char*> Guarded[GuardSlots];
std::atomic<bool> Vanished[GuardSlots];
struct sigaction PreviousBusAction;
std::once_flag GuardInstalled;
std::mutex GuardLock;

std::size_t MappingBytes() {
  const long Page = ::sysconf(_SC_PAGESIZE);
  const std::size_t P = Page > 0 ? static_cast<std::size_t>(Page) : 4096;
  return (sizeof(TSimFileImage) + P - 1) / P * P;
}

void OnBusError(int Signal, siginfo_t* Info, void*) {
  char* At = static_cast<char*>(Info->si_addr);
  for (int I = 0; I < GuardSlots; ++I) {
    char* Start = Guarded[I].load();
    if (Start && At >= Start && At < Start + sizeof(TSimFileImage)) {
      ::mmap(Start, MappingBytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      Vanished[I].store(true);
      return;
    }
  }
  // Not ours: the fault repeats under the earlier action.
  ::sigaction(Signal, &PreviousBusAction, nullptr);
}

int GuardMapping(void* Start) {
  std::call_once(GuardInstalled, [] {
    struct sigaction Action {};
    Action.sa_sigaction = OnBusError;
    Action.sa_flags = SA_SIGINFO;
    sigemptyset(&Action.sa_mask);
    ::sigaction(SIGBUS, &Action, &PreviousBusAction);
  });
  const std::lock_guard<std::mutex> Hold(GuardLock);
  for (int I = 0; I < GuardSlots; ++I)
    if (!Guarded[I].load()) {
      Vanished[I].store(false);
      Guarded[I].store(static_cast<char*>(Start));
      return I;
    }
  return -1;  // more shared ports than slots: this one goes unguarded
}

}  // namespace

std::string DefaultSimDir() {
  const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat St {};
  if (Runtime && Runtime[0] == '/' && ::stat(Runtime, &St) == 0 && S_ISDIR(St.st_mode) && St.st_uid == ::getuid() &&
      (St.st_mode & 022) == 0)
    return Runtime;
  return "/dev/shm";
}

std::string SimFilePath(const std::string& Dir, const std::string& Name) {
  std::string Path = Dir + "/dalvo-sim-" + std::to_string(::getuid());
  if (!Name.empty()) Path += "-" + Name;
  return Path;
}

void SetSimPlugOpener(TSimPlugOpener Opener) { PlugOpener.store(Opener); }

void SetSimNotice(TSimNotice Say) { Notice.store(Say ? Say : SayOnStderr); }

TSimIoSpace::TSimIoSpace(const std::vector<std::uint16_t>& Bases) : Own(PowerOnImage()) {
  Image = Own.get();
  Attach(Bases, "");
}

TSimIoSpace::TSimIoSpace(const std::vector<std::uint16_t>& Bases, const std::string& Path) {
  // A few rounds at most: another process may be creating the file at the
  // same moment, or removing it.
  for (int Round = 0; Round < 8 && !Image; ++Round) {
    const TOwnFile F = MapOwnFile(Path.c_str(), sizeof(TSimFileImage));
    if (F.Problem == TOwnFileProblem::Open && F.Error == ENOENT) {
      const std::string Temp = WriteFreshFile(Path);
      const bool Linked = ::link(Temp.c_str(), Path.c_str()) == 0;
      const int E = errno;
      ::unlink(Temp.c_str());
      if (!Linked && E != EEXIST) {
        errno = E;
        throw Failed<TMessage::SimFileCreateFailed>(Path);
      }
      continue;  // ours, or another process's that came first: open it
    }
    if (!F.Address) throw Refused(Path, OwnFileWhy(F));
    auto* Candidate = static_cast<TSimFileImage*>(F.Address);
    if (const std::string Damage = ImageDamage(*Candidate); !Damage.empty()) {
      ::munmap(F.Address, sizeof(TSimFileImage));
      throw Refused(Path, Damage);
    }
    Image = Candidate;
    Mapped = true;
  }
  if (!Image) throw Exception(MessageText<TMessage::SimFileUnsettled>(Path));
  // The file's own name, though it was opened through a process's
  // descriptor (/proc/PID/fd/N): the plug's files lie beside it.
  RealPath = Path;
  if (Path.starts_with("/proc/")) {
    char Own[PATH_MAX];
    const ssize_t N = ::readlink(Path.c_str(), Own, sizeof Own - 1);
    const std::string_view Deleted = " (deleted)";
    if (N > 0 && Own[0] == '/') RealPath.assign(Own, static_cast<std::size_t>(N));
    if (RealPath.ends_with(Deleted)) RealPath = Path;
  }
  this->Path = Path;
  Guard = GuardMapping(Image);
  Attach(Bases, Path);
}

TSimIoSpace::~TSimIoSpace() {
  for (TPort& P : Ports)
    if (P.Watching && !(Guard >= 0 && Vanished[Guard].load())) std::atomic_ref<std::uint32_t>(P.Slot->Watchers).fetch_sub(1);
  if (Guard >= 0) {
    const std::lock_guard<std::mutex> Hold(GuardLock);
    Guarded[Guard].store(nullptr);
  }
  if (Mapped) ::munmap(Image, sizeof(TSimFileImage));
}

void TSimIoSpace::CheckMapping() const {
  if (Guard >= 0 && Vanished[Guard].load(std::memory_order_relaxed))
    throw Exception(MessageText<TMessage::SimPortVanished>(Path));
}

void TSimIoSpace::Attach(const std::vector<std::uint16_t>& Bases, const std::string& Path) {
  for (std::uint16_t B : Bases) {
    // The first slot that holds B or is free; every process scans in the
    // same order, so two of them taking a slot for B at once agree on it.
    TSimSlot* Slot = nullptr;
    for (TSimSlot& S : Image->Slots) {
      std::uint16_t Expected = 0;
      if (std::atomic_ref<std::uint16_t>(S.Base).compare_exchange_strong(Expected, B) || Expected == B) {
        Slot = &S;
        break;
      }
    }
    if (!Slot)
      throw Exception(MessageText<TMessage::SimFileFull>(Path));
    TPort& P = Ports.emplace_back();
    P.Base = B, P.Slot = Slot;
  }
}

std::uint8_t TSimIoSpace::LoopbackStatus(std::uint8_t Data) { return LoopbackTable[Data]; }

std::uint8_t TSimIoSpace::In(std::uint16_t Address) {
  TRegister Register{};
  TPort* P = FindInterface(Ports, Address, Register);
  if (!P) return 0xFF;
  const std::uint8_t Control = Load(P->Slot->Control);
  std::uint8_t Data = Lines(Load(P->Slot->Data), Control);
  const bool Plugged = std::atomic_ref<std::uint32_t>(P->Slot->Plug).load(std::memory_order_acquire) != 0;
  CheckMapping();
  if (Plugged && (Control & DataInputBit)) {
    const std::uint8_t Driven = Load(P->Slot->PlugDriven);
    Data = static_cast<std::uint8_t>((Data & ~Driven) | (Load(P->Slot->PlugLines) & Driven));
  }
  switch (Register) {
    case TRegister::Data: return Data;
    case TRegister::Status: return Plugged ? PlugStatus(*P) : LoopbackStatus(Data);
    case TRegister::Control: return Control;
  }
  return 0xFF;
}

void TSimIoSpace::Wrote(TSimSlot& Slot, TRegister Register, std::uint8_t Old, std::uint8_t New) const {
  if (Old == New) return;
  // The data lines before and after: the latch changes them, or the
  // direction bit turns them around.
  std::uint8_t Before = 0, After = 0;
  if (Register == TRegister::Data) {
    const std::uint8_t Control = Load(Slot.Control);
    Before = Lines(Old, Control), After = Lines(New, Control);
  } else {
    const std::uint8_t Data = Load(Slot.Data);
    Before = Lines(Data, Old), After = Lines(Data, New);
  }
  if (!AckLevel(Before) && AckLevel(After)) {
    std::atomic_ref<std::uint32_t>(Slot.AckRises).fetch_add(1);
    // Sequentially consistent with the waiter's increment and its futex's
    // check of the count: either this sees the waiter or it sees the edge.
    if (std::atomic_ref<std::uint32_t>(Slot.AckWaiters).load() != 0) FutexWake(&Slot.AckRises, !Mapped);
  }
  if (std::atomic_ref<std::uint32_t>(Slot.Watchers).load(std::memory_order_relaxed) == 0) return;
  unsigned Changed = static_cast<unsigned>(Before ^ After);
  if (Register == TRegister::Control) Changed |= static_cast<unsigned>(Old ^ New) << 8;
  for (; Changed; Changed &= Changed - 1)
    std::atomic_ref<std::uint64_t>(Slot.Toggles[static_cast<std::size_t>(std::countr_zero(Changed))]).fetch_add(1, std::memory_order_relaxed);
}

TSimIoSpace::TPort* TSimIoSpace::PortAt(std::uint16_t Base) {
  TRegister Register{};
  TPort* P = FindInterface(Ports, Base, Register);
  return P && Register == TRegister::Data ? P : nullptr;
}

bool TSimIoSpace::AckRises(std::uint16_t Base, std::uint32_t& Count) {
  TPort* P = PortAt(Base);
  if (!P) return false;
  Count = std::atomic_ref<std::uint32_t>(P->Slot->AckRises).load();
  CheckMapping();
  return true;
}

bool TSimIoSpace::WaitAckRise(std::uint16_t Base, std::uint32_t Seen, std::int64_t TimeoutNs) {
  TPort* P = PortAt(Base);
  if (!P) return false;
  std::atomic_ref<std::uint32_t> Rises(P->Slot->AckRises), Waiters(P->Slot->AckWaiters);
  Waiters.fetch_add(1);
  // The futex sleeps only while the count is still Seen, checked in the
  // kernel; an edge before that check makes it return at once. Interrupted,
  // woken or timed out, the caller reads the count again.
  if (Rises.load() == Seen && TimeoutNs > 0) FutexWait(&P->Slot->AckRises, Seen, TimeoutNs, !Mapped);
  Waiters.fetch_sub(1);
  // A file cut short fails the futex with EFAULT rather than SIGBUS: this
  // access raises it, for the guard to report.
  (void)Rises.load();
  CheckMapping();
  return true;
}

void TSimIoSpace::WakeAckWaiters(std::uint16_t Base) {
  if (TPort* P = PortAt(Base)) FutexWake(&P->Slot->AckRises, !Mapped);
}

std::uint64_t* TSimIoSpace::ClaimWord(std::uint16_t Base) {
  TPort* P = PortAt(Base);
  return P ? &P->Slot->Claim : nullptr;
}

bool TSimIoSpace::CountToggles(std::uint16_t Base, TToggleCounts& Counts) {
  TPort* P = PortAt(Base);
  if (!P) return false;
  if (!P->Watching) {
    std::atomic_ref<std::uint32_t>(P->Slot->Watchers).fetch_add(1);
    P->Watching = true;
  }
  std::array<std::uint64_t, 16> T{};
  for (std::size_t Bit = 0; Bit < T.size(); ++Bit) T[Bit] = std::atomic_ref<std::uint64_t>(P->Slot->Toggles[Bit]).load();
  CheckMapping();
  Counts = {};
  for (int Bit = 0; Bit < 8; ++Bit) {
    Counts[static_cast<int>(TRegister::Data)][Bit] = T[Bit];
    Counts[static_cast<int>(TRegister::Control)][Bit] = T[8 + Bit];
  }
  if (std::atomic_ref<std::uint32_t>(P->Slot->Plug).load() != 0) {
    for (int Bit = 0; Bit < 8; ++Bit)
      Counts[static_cast<int>(TRegister::Status)][Bit] = std::atomic_ref<std::uint64_t>(P->Slot->StatusToggles[Bit]).load();
    return true;
  }
  for (const TInputPin& In : InputPins)
    for (const auto& [From, To] : LoopbackPlug)
      if (To == In.Pin) Counts[static_cast<int>(TRegister::Status)][In.Bit] = T[DataLineOf(From)];
  return true;
}

void TSimIoSpace::Out(std::uint16_t Address, std::uint8_t Value) {
  TRegister Register{};
  TPort* P = FindInterface(Ports, Address, Register);
  if (!P) return;
  if (Register != TRegister::Status) {
    if (std::atomic_ref<std::uint32_t>(P->Slot->Plug).load(std::memory_order_acquire) != 0) {
      PlugWrite(*P, Register, 0xFF, Value);
    } else {
      const std::uint8_t Old =
          std::atomic_ref<std::uint8_t>(Register == TRegister::Data ? P->Slot->Data : P->Slot->Control).exchange(Value);
      Wrote(*P->Slot, Register, Old, Value);
    }
  }
  CheckMapping();
}

std::uint8_t TSimIoSpace::Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) {
  TRegister Register{};
  TPort* P = FindInterface(Ports, Address, Register);
  if (!P || Register == TRegister::Status) return In(Address);
  if (std::atomic_ref<std::uint32_t>(P->Slot->Plug).load(std::memory_order_acquire) != 0) {
    const std::uint8_t Old = PlugWrite(*P, Register, Mask, Bits);
    CheckMapping();
    return Old;
  }
  // The latch itself, even while the data lines are inputs.
  std::atomic_ref<std::uint8_t> Byte(Register == TRegister::Data ? P->Slot->Data : P->Slot->Control);
  std::uint8_t Old = Byte.load();
  while (!Byte.compare_exchange_weak(Old, MergeBits(Old, Mask, Bits))) {
  }
  Wrote(*P->Slot, Register, Old, MergeBits(Old, Mask, Bits));
  CheckMapping();
  return Old;
}

// Holds a port's plug lock. A lock whose owner died is taken over: the plug
// finishes what the owner left half done; so it does after a damaged lock,
// which is said once. A thread that holds it already (a signal handler in
// the middle of its own port access) is refused.
class TSimIoSpace::TPlugLock {
public:
  TPlugLock(TSimIoSpace& Space, TPort& P) : Lock(P.Slot->PlugLock) {
    const TLockTaken Taken = RobustLock(Lock);
    if (Taken == TLockTaken::HeldHere) throw Exception(MessageText<TMessage::SimPlugLockHeld>());
    if (Taken == TLockTaken::Free) return;
    try {
      if (Taken == TLockTaken::Damaged) Space.SayLockTakenOver(P);
      Space.MapPlug(P);
      if (P.Plug) P.Plug->Recover();
    } catch (...) {
      RobustUnlock(Lock);
      throw;
    }
  }
  ~TPlugLock() { RobustUnlock(Lock); }
  TPlugLock(const TPlugLock&) = delete;
  TPlugLock& operator=(const TPlugLock&) = delete;

private:
  TRobustLock& Lock;
};

void TSimIoSpace::SayLockTakenOver(const TPort& P) {
  if (!TakenOverSaid.exchange(true)) Notice.load()(MessageText<TMessage::SimPlugLockTakenOver>(Path, HexAddress(P.Base)));
}

void TSimIoSpace::MapPlug(TPort& P) {
  const std::uint32_t Generation = std::atomic_ref<std::uint32_t>(P.Slot->Plug).load();
  if (Generation == P.PlugGeneration && (P.Plug || Generation == 0)) return;
  P.Plug.reset();
  P.PlugGeneration = Generation;
  const TSimPlugOpener Opener = PlugOpener.load();
  if (Generation != 0 && Opener && Mapped) P.Plug = Opener(RealPath, P.Base, Generation);
}

void TSimIoSpace::StepPlug(TPort& P) {
  MapPlug(P);
  if (!P.Plug) return;
  TSimSlot& Slot = *P.Slot;
  // The clock only for devices that keep time (a JTAG chain keeps none).
  const std::uint64_t Now = P.Plug->KeepsTime() ? static_cast<std::uint64_t>(MonotonicNs()) : 0;
  const TSimPlug::TAnswer A = P.Plug->Step(Load(Slot.Data), Load(Slot.Control), Now);
  // Stored under the lock, so only the readers outside it need ordering:
  // release stores, not full barriers.
  const std::uint8_t Old = std::atomic_ref<std::uint8_t>(Slot.PlugStatus).load(std::memory_order_relaxed);
  std::atomic_ref<std::uint8_t>(Slot.PlugLines).store(A.Lines, std::memory_order_release);
  std::atomic_ref<std::uint8_t>(Slot.PlugDriven).store(A.Driven, std::memory_order_release);
  std::atomic_ref<std::uint64_t>(Slot.PlugDueNs).store(A.DueNs, std::memory_order_release);
  std::atomic_ref<std::uint8_t>(Slot.PlugStatus).store(A.Status, std::memory_order_release);
  if (!AckInStatus(Old) && AckInStatus(A.Status)) {
    std::atomic_ref<std::uint32_t>(Slot.AckRises).fetch_add(1);
    if (std::atomic_ref<std::uint32_t>(Slot.AckWaiters).load() != 0) FutexWake(&Slot.AckRises, !Mapped);
  }
  if (std::atomic_ref<std::uint32_t>(Slot.Watchers).load(std::memory_order_relaxed) == 0) return;
  for (unsigned Changed = static_cast<unsigned>(Old ^ A.Status); Changed; Changed &= Changed - 1)
    std::atomic_ref<std::uint64_t>(Slot.StatusToggles[static_cast<std::size_t>(std::countr_zero(Changed))])
        .fetch_add(1, std::memory_order_relaxed);
}

std::uint8_t TSimIoSpace::PlugStatus(TPort& P) {
  const std::uint64_t Due = std::atomic_ref<std::uint64_t>(P.Slot->PlugDueNs).load();
  if (Due != 0 && static_cast<std::uint64_t>(MonotonicNs()) >= Due) {
    const TPlugLock Hold(*this, P);
    StepPlug(P);
  }
  return Load(P.Slot->PlugStatus);
}

std::uint8_t TSimIoSpace::PlugWrite(TPort& P, TRegister Register, std::uint8_t Mask, std::uint8_t Bits) {
  const TPlugLock Hold(*this, P);
  std::atomic_ref<std::uint8_t> Byte(Register == TRegister::Data ? P.Slot->Data : P.Slot->Control);
  const std::uint8_t Old = Byte.load(std::memory_order_relaxed), New = MergeBits(Old, Mask, Bits);
  Byte.store(New, std::memory_order_release);
  if (std::atomic_ref<std::uint32_t>(P.Slot->Plug).load(std::memory_order_relaxed) == 0) {
    Wrote(*P.Slot, Register, Old, New);  // the loopback came back meanwhile
    return Old;
  }
  if (Old != New && std::atomic_ref<std::uint32_t>(P.Slot->Watchers).load(std::memory_order_relaxed) != 0) {
    const std::uint8_t Control = Load(P.Slot->Control), Data = Load(P.Slot->Data);
    unsigned Changed = Register == TRegister::Data
                           ? static_cast<unsigned>(Lines(Old, Control) ^ Lines(New, Control))
                           : static_cast<unsigned>(Lines(Data, Old) ^ Lines(Data, New)) | static_cast<unsigned>(Old ^ New) << 8;
    for (; Changed; Changed &= Changed - 1)
      std::atomic_ref<std::uint64_t>(P.Slot->Toggles[static_cast<std::size_t>(std::countr_zero(Changed))])
          .fetch_add(1, std::memory_order_relaxed);
  }
  StepPlug(P);
  return Old;
}

std::uint32_t TSimIoSpace::PlugGeneration(std::uint16_t Base) {
  TPort* P = PortAt(Base);
  return P ? std::atomic_ref<std::uint32_t>(P->Slot->Plug).load() : 0;
}

std::uint32_t TSimIoSpace::ReplacePlug(std::uint16_t Base, bool Clear, const std::function<void(std::uint32_t)>& Install) {
  TPort* P = PortAt(Base);
  if (!P || !Mapped) throw Exception(MessageText<TMessage::PlugNeedsSharedPort>());
  const TPlugLock Hold(*this, *P);
  std::uint32_t Next = 0;
  if (!Clear) {
    std::atomic_ref<std::uint32_t> Generations(P->Slot->Generations);
    Next = Generations.load() + 1;
    if (Next == 0) Next = 1;
    Install(Next);
    Generations.store(Next);
  }
  std::atomic_ref<std::uint32_t>(P->Slot->Plug).store(Next, std::memory_order_release);
  if (Next != 0) {
    StepPlug(*P);
  } else {
    P->Plug.reset();
    P->PlugGeneration = 0;
    std::atomic_ref<std::uint64_t>(P->Slot->PlugDueNs).store(0);
  }
  CheckMapping();
  return Next;
}

void TSimIoSpace::WithPlug(std::uint16_t Base, const std::function<void(TSimPlug*)>& Look) {
  TPort* P = PortAt(Base);
  if (!P) return;
  const TPlugLock Hold(*this, *P);
  StepPlug(*P);
  Look(P->Plug.get());
  StepPlug(*P);  // what Look changed (a printer's buffer emptied) answers at once
  CheckMapping();
}
