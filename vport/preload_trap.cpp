// The program's port I/O under dalvoctl run: its ioperm and iopl, the
// SIGSEGV handler that carries out its in and out instructions, and the
// C library's signal calls, which keep the program's own SIGSEGV action
// aside once the handler is in place (preload_trap.h says what is served).
//
// The handler runs with every signal blocked, so nothing of the program's
// runs while it holds the port's lock; it allocates nothing, takes no lock
// but the port's, and throws nothing. A thread whose instruction comes from
// a signal handler that interrupted one of its own device calls does not
// take the lock at all (preload_port.h).
#include "preload_trap.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hex.h"
#include "preload_libc.h"
#include "preload_port.h"
#include "x86io.h"

#define DALVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace preload {
namespace {

// The C library's own functions, looked up once, before the handler is in
// place (it may not look anything up).
struct TLibc {
  int (*Sigaction)(int, const struct sigaction*, struct sigaction*) =
      Next<int(int, const struct sigaction*, struct sigaction*)>("sigaction");
  sighandler_t (*Signal)(int, sighandler_t) = Next<sighandler_t(int, sighandler_t)>("signal");
  sighandler_t (*BsdSignal)(int, sighandler_t) = Next<sighandler_t(int, sighandler_t)>("bsd_signal");
  sighandler_t (*Ssignal)(int, sighandler_t) = Next<sighandler_t(int, sighandler_t)>("ssignal");
  sighandler_t (*SysvSignal)(int, sighandler_t) = Next<sighandler_t(int, sighandler_t)>("sysv_signal");
  sighandler_t (*SysvSignal2)(int, sighandler_t) = Next<sighandler_t(int, sighandler_t)>("__sysv_signal");
  sighandler_t (*Sigset)(int, sighandler_t) = Next<sighandler_t(int, sighandler_t)>("sigset");
  int (*Sigignore)(int) = Next<int(int)>("sigignore");
  int (*Sighold)(int) = Next<int(int)>("sighold");
  int (*Sigprocmask)(int, const sigset_t*, sigset_t*) = Next<int(int, const sigset_t*, sigset_t*)>("sigprocmask");
  int (*PthreadSigmask)(int, const sigset_t*, sigset_t*) =
      Next<int(int, const sigset_t*, sigset_t*)>("pthread_sigmask");
  int (*Ioperm)(unsigned long, unsigned long, int) = Next<int(unsigned long, unsigned long, int)>("ioperm");
  int (*Iopl)(int) = Next<int(int)>("iopl");
};

TLibc& Libc() {
  static TLibc L;
  return L;
}

std::atomic_flag Changing = ATOMIC_FLAG_INIT;  // one writer of the kept action, or activation, at a time

// The functions are looked up before any handler needs them; a child forked
// while another thread held Changing would find it held for ever.
[[gnu::constructor]] void StartTrap() {
  Libc();
  ::pthread_atfork(nullptr, nullptr, [] { Changing.clear(); });
}

// --- The rights the program asked for --------------------------------------

std::atomic<std::uint64_t> Granted[0x10000 / 64];  // a bit per port, as ioperm set it
std::atomic<bool> AllGranted{false};              // iopl(3)

bool IsGranted(std::uint16_t Port) {
  return AllGranted.load(std::memory_order_relaxed) ||
         (Granted[Port / 64].load(std::memory_order_relaxed) >> (Port % 64) & 1);
}

// The base the program addresses the port at (run's --base), read at the
// first grant, before the handler is in place.
std::atomic<std::uint16_t> IoBase{0x378};
std::atomic<bool> BaseRead{false};

void ReadBase() {
  if (BaseRead.load()) return;
  // By run's own rule for --base: anything else leaves the default.
  if (const char* Text = std::getenv("DALVO_VPORT_IO_BASE"))
    if (const auto Base = ParseIoBase(Text)) IoBase.store(*Base);
  BaseRead.store(true);
}

// What answers at a port: one of the three registers, or an address that
// is served as an empty bus (reads 0xFF, writes lost), or nothing.
enum class TPlace { None, Register, Empty };

TPlace PlaceOf(std::uint16_t Port, TRegister& Register) {
  const std::uint16_t Base = IoBase.load(std::memory_order_relaxed);
  const unsigned Offset = static_cast<unsigned>(Port - Base);
  if (Port >= Base && Offset < 3) {
    Register = static_cast<TRegister>(Offset);
    return TPlace::Register;
  }
  // The EPP registers of a port at a base that could have them, the ECP
  // registers (ECR included: 0xFF says there is no ECP, as parport_pc's
  // probe reads it), and the delay port.
  if (Port >= Base && Offset < 8 && Base % 8 == 0) return TPlace::Empty;
  if (Port >= Base + 0x400 && Port < Base + 0x403) return TPlace::Empty;
  if (Port == 0x80) return TPlace::Empty;
  return TPlace::None;
}

// --- The program's SIGSEGV action, kept aside ------------------------------

// Written by the program's calls (any thread), read by the handler (any
// thread): a sequence lock over the action's words. A writer holds every
// signal back, so no handler of its own thread reads it half written.
struct TKeptAction {
  static constexpr std::size_t Words = (sizeof(struct sigaction) + 7) / 8;
  std::atomic<std::uint32_t> Sequence{0};
  std::atomic<std::uint64_t> Word[Words];
};
TKeptAction Kept;
std::atomic<bool> Active{false};

// Every signal held back for the current thread, straight through the
// kernel (the C library's own calls are the program's, wrapped here).
void BlockAll(sigset_t& Old) {
  sigset_t All;
  sigfillset(&All);
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &All, &Old, _NSIG / 8);
}
void SetMask(const sigset_t& Mask) { ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &Mask, nullptr, _NSIG / 8); }

class TChanging {
public:
  TChanging() {
    BlockAll(Saved);
    while (Changing.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~TChanging() {
    Changing.clear(std::memory_order_release);
    SetMask(Saved);
  }
  TChanging(const TChanging&) = delete;
  TChanging& operator=(const TChanging&) = delete;

private:
  sigset_t Saved;
};

void Keep(const struct sigaction& A) {  // with Changing held
  std::uint64_t W[TKeptAction::Words] = {};
  std::memcpy(W, &A, sizeof A);
  Kept.Sequence.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t I = 0; I < TKeptAction::Words; ++I) Kept.Word[I].store(W[I], std::memory_order_relaxed);
  Kept.Sequence.fetch_add(1, std::memory_order_release);
}

struct sigaction KeptAction() {
  std::uint64_t W[TKeptAction::Words];
  for (;;) {
    const std::uint32_t Before = Kept.Sequence.load(std::memory_order_acquire);
    if (Before & 1) continue;
    for (std::size_t I = 0; I < TKeptAction::Words; ++I) W[I] = Kept.Word[I].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (Kept.Sequence.load(std::memory_order_relaxed) == Before) break;
  }
  struct sigaction A;
  std::memcpy(&A, W, sizeof A);
  return A;
}

// --- The handler -----------------------------------------------------------

// Where the accesses of one instruction go.
class TTrapBus final : public x86io::TBus {
public:
  bool Locked = false;
  bool Serves(std::uint16_t Port, unsigned Width) override {
    for (unsigned K = 0; K < Width; ++K) {
      const auto P = static_cast<std::uint16_t>(Port + K);
      TRegister R;
      if (!IsGranted(P) || PlaceOf(P, R) == TPlace::None) return false;
    }
    return true;
  }
  std::uint8_t In(std::uint16_t Port) override {
    TRegister R{};
    return PlaceOf(Port, R) == TPlace::Register ? RegisterIn(R, Locked) : 0xFF;
  }
  void Out(std::uint16_t Port, std::uint8_t Value) override {
    TRegister R{};
    if (PlaceOf(Port, R) == TPlace::Register) RegisterOut(R, Value, Locked);
  }
  bool Read(std::uint64_t Address, void* To, std::size_t Bytes) override {
    iovec Local{To, Bytes}, Remote{reinterpret_cast<void*>(Address), Bytes};
    return ::process_vm_readv(::getpid(), &Local, 1, &Remote, 1, 0) == static_cast<ssize_t>(Bytes);
  }
  bool Write(std::uint64_t Address, const void* From, std::size_t Bytes) override {
    iovec Local{const_cast<void*>(From), Bytes}, Remote{reinterpret_cast<void*>(Address), Bytes};
    return ::process_vm_writev(::getpid(), &Local, 1, &Remote, 1, 0) == static_cast<ssize_t>(Bytes);
  }
};

// The instruction at the fault, carried out if it is a port access served
// here. The processor fetched the whole instruction before it faulted, and
// the decoder reads no byte past it, so reading the code is safe.
[[gnu::noinline]] bool Serve(ucontext_t& Uc) {
  greg_t* G = Uc.uc_mcontext.gregs;
  x86io::TInstruction I;
  if (!x86io::Decode(reinterpret_cast<const std::uint8_t*>(G[REG_RIP]), x86io::MaxLength, I)) return false;
  x86io::TCpu Cpu;
  Cpu.Rax = static_cast<std::uint64_t>(G[REG_RAX]);
  Cpu.Rcx = static_cast<std::uint64_t>(G[REG_RCX]);
  Cpu.Rdx = static_cast<std::uint64_t>(G[REG_RDX]);
  Cpu.Rsi = static_cast<std::uint64_t>(G[REG_RSI]);
  Cpu.Rdi = static_cast<std::uint64_t>(G[REG_RDI]);
  Cpu.Rip = static_cast<std::uint64_t>(G[REG_RIP]);
  Cpu.Down = (G[REG_EFL] & 0x400) != 0;
  TTrapBus Bus;
  const auto Port = I.PortInDx ? static_cast<std::uint16_t>(Cpu.Rdx) : I.Immediate;
  if (!PortServed() || !Bus.Serves(Port, I.Width)) return false;
  Bus.Locked = LockForInstruction();
  const x86io::TResult R = x86io::Execute(I, Cpu, Bus);
  UnlockForInstruction(Bus.Locked);
  if (R != x86io::TResult::Done && R != x86io::TResult::Partial) return false;
  G[REG_RAX] = static_cast<greg_t>(Cpu.Rax);
  G[REG_RCX] = static_cast<greg_t>(Cpu.Rcx);
  G[REG_RSI] = static_cast<greg_t>(Cpu.Rsi);
  G[REG_RDI] = static_cast<greg_t>(Cpu.Rdi);
  G[REG_RIP] = static_cast<greg_t>(Cpu.Rip);
  return true;
}

// Where the program's own SIGSEGV handler, called from this one, runs: a
// fault below Floor on the same stack comes from inside it, where the
// kernel would have held SIGSEGV back and so killed the program. A fault
// anywhere else means the handler was left with a jump.
thread_local std::uintptr_t Floor __attribute__((tls_model("initial-exec"))) = 0;
thread_local std::uintptr_t AltLow __attribute__((tls_model("initial-exec"))) = 0;
thread_local std::uintptr_t AltHigh __attribute__((tls_model("initial-exec"))) = 0;  // 0: not on the alternate stack

bool InsideProgramHandler(const ucontext_t& Uc) {
  if (!Floor) return false;
  const auto Sp = static_cast<std::uintptr_t>(Uc.uc_mcontext.gregs[REG_RSP]);
  const bool Inside = Sp < Floor && (AltHigh ? Sp >= AltLow : Floor - Sp < (std::uintptr_t{64} << 20));
  if (!Inside) Floor = 0;
  return Inside;
}

// The default action: the fault repeats under it when the handler returns
// (core dump and death by SIGSEGV, as without the library); a signal that
// was sent comes again.
void TakeDefault(int Signal, bool Fault) {
  struct sigaction D{};
  D.sa_handler = SIG_DFL;
  sigemptyset(&D.sa_mask);
  Libc().Sigaction(Signal, &D, nullptr);
  if (!Fault) ::syscall(SYS_tgkill, ::getpid(), ::gettid(), Signal);
}

[[gnu::noinline]] void PassOn(int Signal, siginfo_t* Info, ucontext_t* Uc, int Errno) {
  const bool Fault = Info->si_code > 0;  // raised by the processor, not sent
  const struct sigaction A = KeptAction();
  const bool Inside = InsideProgramHandler(*Uc);
  if (A.sa_handler == SIG_DFL || (Fault && (A.sa_handler == SIG_IGN || Inside))) return TakeDefault(Signal, Fault);
  if (A.sa_handler == SIG_IGN) return;
  if (A.sa_flags & SA_RESETHAND) {
    struct sigaction D{};
    D.sa_handler = SIG_DFL;
    sigemptyset(&D.sa_mask);
    TChanging Hold;
    Keep(D);
  }
  // The mask the kernel would have given the handler, but SIGSEGV.
  sigset_t Mask = Uc->uc_sigmask;
  sigorset(&Mask, &Mask, &A.sa_mask);
  sigdelset(&Mask, SIGSEGV);
  const std::uintptr_t SavedFloor = Floor, SavedLow = AltLow, SavedHigh = AltHigh;
  if (!(A.sa_flags & SA_NODEFER)) {
    Floor = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    stack_t Alt{};
    const bool OnAlt = ::sigaltstack(nullptr, &Alt) == 0 && (Alt.ss_flags & SS_ONSTACK);
    AltLow = OnAlt ? reinterpret_cast<std::uintptr_t>(Alt.ss_sp) : 0;
    AltHigh = OnAlt ? AltLow + Alt.ss_size : 0;
  }
  sigset_t Ours;
  BlockAll(Ours);
  SetMask(Mask);
  errno = Errno;
  if (A.sa_flags & SA_SIGINFO) A.sa_sigaction(Signal, Info, Uc);
  else A.sa_handler(Signal);
  SetMask(Ours);
  Floor = SavedFloor, AltLow = SavedLow, AltHigh = SavedHigh;
}

void OnFault(int Signal, siginfo_t* Info, void* Context) {
  const int Errno = errno;
  auto* Uc = static_cast<ucontext_t*>(Context);
  // A general protection fault: si_code SI_KERNEL, no address.
  if (Info->si_code == SI_KERNEL && Serve(*Uc)) {
    errno = Errno;
    return;
  }
  PassOn(Signal, Info, Uc, Errno);
}

// The handler goes in at the first grant; the action found there becomes
// the program's, and no handler of the program holds SIGSEGV back any more.
void Activate() {
  if (Active.load()) return;
  {
    TChanging Hold;
    if (Active.load()) return;
    struct sigaction Ours{}, Old{};
    Ours.sa_sigaction = OnFault;
    Ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigfillset(&Ours.sa_mask);
    if (Libc().Sigaction(SIGSEGV, nullptr, &Old) != 0) return;
    Keep(Old);
    if (Libc().Sigaction(SIGSEGV, &Ours, nullptr) != 0) return;
    Active.store(true);
  }
  for (int S = 1; S < NSIG; ++S) {
    struct sigaction A{};
    if (S == SIGSEGV || S == SIGKILL || S == SIGSTOP || Libc().Sigaction(S, nullptr, &A) != 0) continue;
    if (A.sa_handler == SIG_DFL || A.sa_handler == SIG_IGN || !sigismember(&A.sa_mask, SIGSEGV)) continue;
    sigdelset(&A.sa_mask, SIGSEGV);
    Libc().Sigaction(S, &A, nullptr);
  }
  sigset_t Segv;
  sigemptyset(&Segv);
  sigaddset(&Segv, SIGSEGV);
  Libc().PthreadSigmask(SIG_UNBLOCK, &Segv, nullptr);
}

bool Keeps(int Signal) { return Signal == SIGSEGV && Active.load(); }

// The rights as the next program finds them after an exec: "iopl" for
// iopl(3), and the ranges ioperm granted, "378-37a,80-80"; nothing for none.
constexpr const char* RightsVariable = "DALVO_VPORT_IO_RIGHTS";

void SaveRights() {
  std::string Text = AllGranted.load() ? "iopl" : "";
  for (unsigned P = 0; P < 0x10000;) {
    if (!(Granted[P / 64].load() >> (P % 64) & 1)) {
      ++P;
      continue;
    }
    unsigned End = P;
    while (End + 1 < 0x10000 && (Granted[(End + 1) / 64].load() >> ((End + 1) % 64) & 1)) ++End;
    char Range[16];
    std::snprintf(Range, sizeof Range, "%x-%x", P, End);
    Text += (Text.empty() ? "" : ",") + std::string(Range);
    P = End + 1;
  }
  if (Text.empty()) ::unsetenv(RightsVariable);
  else ::setenv(RightsVariable, Text.c_str(), 1);
}

char* Hex(char* To, unsigned Value) {
  std::snprintf(To, 8, "0x%X", Value);
  return To;
}

}  // namespace

void RestoreRights() {
  const char* Text = std::getenv(RightsVariable);
  if (!Text || !*Text) return;
  ReadBase();
  bool Any = false;
  for (const char* P = Text; *P;) {
    if (std::strncmp(P, "iopl", 4) == 0) {
      AllGranted.store(true);
      Any = true;
      P += 4;
    } else {
      const std::string_view Rest(P);
      std::uint64_t From = 0, To = 0;
      const std::size_t FromDigits = ReadHex(Rest, From, 0xFFFF);
      if (FromDigits == 0 || Rest.size() == FromDigits || Rest[FromDigits] != '-') break;
      const std::size_t ToDigits = ReadHex(Rest.substr(FromDigits + 1), To, 0xFFFF);
      if (ToDigits == 0 || To < From) break;
      for (std::uint64_t Q = From; Q <= To; ++Q) Granted[Q / 64].fetch_or(std::uint64_t{1} << (Q % 64));
      Any = true;
      P += FromDigits + 1 + ToDigits;
    }
    if (*P == ',') ++P;
    else if (*P) break;
  }
  if (Any) Activate();
}

int Ioperm(unsigned long From, unsigned long Count, int TurnOn) {
  if (!PortServed()) {
    ReadBase();
    char B[8];
    if (TurnOn) SayPortNotServed(Hex(B, IoBase.load()));
    return Libc().Ioperm(From, Count, TurnOn);
  }
  // The kernel's checks; then the bits, and no right at all.
  if (From + Count <= From || From + Count > 0x10000) {
    errno = EINVAL;
    return -1;
  }
  ReadBase();
  for (unsigned long P = From; P < From + Count; ++P) {
    const std::uint64_t Bit = std::uint64_t{1} << (P % 64);
    if (TurnOn) Granted[P / 64].fetch_or(Bit);
    else Granted[P / 64].fetch_and(~Bit);
  }
  if (TurnOn) Activate();
  SaveRights();
  return 0;
}

int Iopl(int Level) {
  if (!PortServed()) {
    ReadBase();
    char B[8];
    if (Level == 3) SayPortNotServed(Hex(B, IoBase.load()));
    return Libc().Iopl(Level);
  }
  if (static_cast<unsigned>(Level) > 3) {
    errno = EINVAL;
    return -1;
  }
  ReadBase();
  // Only level 3 reaches ports from user code.
  AllGranted.store(Level == 3);
  if (Level == 3) Activate();
  SaveRights();
  return 0;
}

int Sigaction(int Signal, const struct sigaction* New, struct sigaction* Old) {
  if (Signal == SIGSEGV) {
    TChanging Hold;
    if (!Active.load()) return Libc().Sigaction(Signal, New, Old);
    if (Old) *Old = KeptAction();
    if (New) Keep(*New);
    return 0;
  }
  if (!Active.load() || !New || !sigismember(&New->sa_mask, SIGSEGV)) return Libc().Sigaction(Signal, New, Old);
  struct sigaction Copy = *New;
  sigdelset(&Copy.sa_mask, SIGSEGV);
  return Libc().Sigaction(Signal, &Copy, Old);
}

sighandler_t Signal(int Signal, sighandler_t Handler, int Flags) {
  if (Handler == SIG_ERR) {
    errno = EINVAL;
    return SIG_ERR;
  }
  struct sigaction New{}, Old{};
  New.sa_handler = Handler;
  New.sa_flags = Flags;
  sigemptyset(&New.sa_mask);
  if (!(Flags & SA_NODEFER)) sigaddset(&New.sa_mask, Signal);
  if (Sigaction(Signal, &New, &Old) != 0) return SIG_ERR;
  return Old.sa_handler;
}

int SignalMask(int How, const sigset_t* Set, sigset_t* Old, bool Thread) {
  sigset_t Copy;
  if (Active.load() && Set && (How == SIG_BLOCK || How == SIG_SETMASK) && sigismember(Set, SIGSEGV)) {
    Copy = *Set;
    sigdelset(&Copy, SIGSEGV);
    Set = &Copy;
  }
  return Thread ? Libc().PthreadSigmask(How, Set, Old) : Libc().Sigprocmask(How, Set, Old);
}

}  // namespace preload

using namespace preload;

// The C library's entry points for port I/O rights and signals.
DALVO_EXPORT int ioperm(unsigned long From, unsigned long Count, int TurnOn) { return Ioperm(From, Count, TurnOn); }
DALVO_EXPORT int iopl(int Level) { return Iopl(Level); }
DALVO_EXPORT int sigaction(int S, const struct sigaction* New, struct sigaction* Old) { return Sigaction(S, New, Old); }
DALVO_EXPORT int __sigaction(int S, const struct sigaction* New, struct sigaction* Old) { return Sigaction(S, New, Old); }
// SIGSEGV's go through sigaction, every other signal's straight to the C library.
DALVO_EXPORT sighandler_t signal(int S, sighandler_t H) {
  return S == SIGSEGV ? Signal(S, H, SA_RESTART) : Libc().Signal(S, H);
}
DALVO_EXPORT sighandler_t bsd_signal(int S, sighandler_t H) {
  return S == SIGSEGV ? Signal(S, H, SA_RESTART) : Libc().BsdSignal(S, H);
}
DALVO_EXPORT sighandler_t ssignal(int S, sighandler_t H) {
  return S == SIGSEGV ? Signal(S, H, SA_RESTART) : Libc().Ssignal(S, H);
}
DALVO_EXPORT sighandler_t sysv_signal(int S, sighandler_t H) {
  return S == SIGSEGV ? Signal(S, H, SA_RESETHAND | SA_NODEFER) : Libc().SysvSignal(S, H);
}
DALVO_EXPORT sighandler_t __sysv_signal(int S, sighandler_t H) {
  return S == SIGSEGV ? Signal(S, H, SA_RESETHAND | SA_NODEFER) : Libc().SysvSignal2(S, H);
}
DALVO_EXPORT sighandler_t sigset(int S, sighandler_t H) {
  if (!Keeps(S)) return Libc().Sigset(S, H);
  // SIG_HOLD would hold SIGSEGV back, which the trap never lets happen.
  if (H == SIG_HOLD) return KeptAction().sa_handler;
  return Signal(S, H, 0);
}
DALVO_EXPORT int sigignore(int S) {
  if (!Keeps(S)) return Libc().Sigignore(S);
  return Signal(S, SIG_IGN, 0) == SIG_ERR ? -1 : 0;
}
DALVO_EXPORT int sighold(int S) { return Keeps(S) ? 0 : Libc().Sighold(S); }
DALVO_EXPORT int sigprocmask(int How, const sigset_t* Set, sigset_t* Old) { return SignalMask(How, Set, Old, false); }
DALVO_EXPORT int pthread_sigmask(int How, const sigset_t* Set, sigset_t* Old) { return SignalMask(How, Set, Old, true); }
