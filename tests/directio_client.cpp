// A program doing its own port I/O, for the tests of dalvoctl run's trap
// (test_vport_directio.cpp): ioperm or iopl, then in and out through
// <sys/io.h> and a few instruction forms written out, as such programs are
// written. One subcommand per case; it prints a line per check, "ok ..." or
// "FAIL ...", and exits non-zero on a failure. Without dalvoctl run its
// port I/O faults as the kernel makes it.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

unsigned Base = 0x378;
int Failures = 0;

void Check(bool Ok, const std::string& What) {
  std::printf("%s %s\n", Ok ? "ok" : "FAIL", What.c_str());
  std::fflush(stdout);
  if (!Ok) ++Failures;
}

std::string Hex(unsigned V) {
  char B[16];
  std::snprintf(B, sizeof B, "0x%X", V);
  return B;
}

void MustIoperm(unsigned long From, unsigned long Count) {
  if (::ioperm(From, Count, 1) != 0) {
    std::printf("FAIL ioperm %s %lu: %s\n", Hex(static_cast<unsigned>(From)).c_str(), Count, ::strerror(errno));
    std::exit(1);
  }
}

// The loopback plug: D0 to D4 drive nError, Select, PaperOut, nAck and
// Busy (read inverted); the other status bits as the port shows them.
unsigned char Loopback(unsigned char Data, unsigned char Rest) {
  unsigned char S = Rest & 0x07;
  S |= (Data & 0x01) << 3;
  S |= (Data & 0x02) << 3;
  S |= (Data & 0x04) << 3;
  S |= (Data & 0x08) << 3;
  S |= (~Data & 0x10) << 3;
  return S;
}

// The instruction forms <sys/io.h> does not write.
unsigned char InImmediate80() {
  unsigned char V;
  asm volatile("inb $0x80, %0" : "=a"(V));
  return V;
}
void OutImmediate80(unsigned char V) { asm volatile("outb %0, $0x80" : : "a"(V)); }
// A REX prefix before in and out: no effect on the access.
unsigned char InRex(unsigned short Port) {
  unsigned char V;
  asm volatile(".byte 0x48; inb %w1, %0" : "=a"(V) : "Nd"(Port));
  return V;
}
void OutRex(unsigned char V, unsigned short Port) { asm volatile(".byte 0x41; outb %0, %w1" : : "a"(V), "Nd"(Port)); }
void RepOutsb(const void* From, unsigned long Count, unsigned short Port, bool Down) {
  if (Down) asm volatile("std; rep outsb; cld" : "+S"(From), "+c"(Count) : "d"(Port) : "memory");
  else asm volatile("rep outsb" : "+S"(From), "+c"(Count) : "d"(Port) : "memory");
}
void RepInsb(void* To, unsigned long Count, unsigned short Port) {
  asm volatile("rep insb" : "+D"(To), "+c"(Count) : "d"(Port) : "memory");
}

// Every byte out, its loopback read back: "v s" lines for the test.
int Table() {
  MustIoperm(Base, 3);
  for (unsigned V = 0; V < 256; ++V) {
    outb(static_cast<unsigned char>(V), Base);
    const unsigned char S = inb(Base + 1);
    std::printf("%u %u\n", V, S);
  }
  return 0;
}

int Widths() {
  MustIoperm(Base, 8);
  const unsigned char Rest = inb(Base + 1) & 0x07;
  outw(0xAB5A, Base);  // the data byte; the status register takes no write
  Check(inb(Base) == 0x5A, "outw puts its low byte in the data register");
  Check(inw(Base) == (0x5A | Loopback(0x5A, Rest) << 8), "inw reads data and status");
  outl(0xEE0CCD21, Base);  // data, (status), control, and nothing at base + 3
  const unsigned L = inl(Base);
  Check((L & 0xFF) == 0x21 && (L >> 8 & 0xFF) == Loopback(0x21, Rest) && (L >> 16 & 0xFF) == 0x0C && L >> 24 == 0xFF,
        "inl reads data, status, control and the empty base + 3: " + Hex(L));
  Check(inb(Base + 4) == 0xFF && inw(Base + 6) == 0xFFFF, "the EPP registers read as an empty bus");
  MustIoperm(Base + 0x400, 3);
  outb(0x34, Base + 0x402);
  Check(inb(Base + 0x402) == 0xFF, "the ECR reads 0xFF after a write (no ECP)");
  Check(inb(Base + 2) == 0x0C, "control holds outl's third byte");
  OutRex(0x66, static_cast<unsigned short>(Base));
  Check(InRex(static_cast<unsigned short>(Base)) == 0x66, "in and out with a REX prefix");
  return Failures ? 1 : 0;
}

int Strings() {
  MustIoperm(Base, 3);
  unsigned char Out[64], Back[64];
  for (int I = 0; I < 64; ++I) Out[I] = static_cast<unsigned char>(I * 5 + 1);
  RepOutsb(Out, 64, static_cast<unsigned short>(Base), false);
  Check(inb(Base) == Out[63], "rep outsb leaves its last byte on the data lines");
  RepOutsb(Out + 63, 64, static_cast<unsigned short>(Base), true);
  Check(inb(Base) == Out[0], "rep outsb downwards leaves its first byte");
  outb(0x13, Base);
  const unsigned char Rest = inb(Base + 1) & 0x07;
  ::memset(Back, 0, sizeof Back);
  RepInsb(Back, 64, static_cast<unsigned short>(Base + 1));
  bool Same = true;
  for (unsigned char B : Back) Same = Same && B == Loopback(0x13, Rest);
  Check(Same, "rep insb fills the buffer with the status");
  return Failures ? 1 : 0;
}

// outb_p and inb_p, whose delay is an out to port 0x80, and the immediate
// forms there.
int Delay() {
  MustIoperm(Base, 3);
  MustIoperm(0x80, 1);
  outb_p(0x42, Base);
  Check(inb_p(Base) == 0x42, "outb_p and inb_p");
  OutImmediate80(0x12);
  Check(InImmediate80() == 0xFF, "in and out with an immediate port (0x80)");
  return Failures ? 1 : 0;
}

// A fault, in the process itself: the test compares how it ends with and
// without dalvoctl run.
[[noreturn]] void Fault(const std::string& Kind) {
  ::ioperm(Base, 3, 1);  // refused without dalvoctl run: the fault comes all the same
  std::fflush(stdout);
  if (Kind == "null") *static_cast<volatile int*>(nullptr) = 1;
  if (Kind == "unserved") {
    ::ioperm(0x3F8, 8, 1);
    outb(0x41, 0x3F8);
  }
  if (Kind == "ungranted") outb(0x41, Base + 0x400);
  if (Kind == "past") inl(Base + 1);  // base + 4 was not granted
  if (Kind == "iopl-unserved") {
    ::iopl(3);
    outb(0x41, 0x2F8);
  }
  std::printf("FAIL no fault for %s\n", Kind.c_str());
  std::exit(3);
}

// How a child that faults ends, as its parent sees it.
int Crash(const std::string& Kind) {
  const pid_t Pid = ::fork();
  if (Pid == 0) Fault(Kind);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  if (WIFSIGNALED(Status)) std::printf("signaled %d\n", WTERMSIG(Status));
  else std::printf("exited %d\n", WEXITSTATUS(Status));
  return 0;
}

// --- The program's own SIGSEGV handler ---------------------------------

sigjmp_buf Back;
std::atomic<int> Caught{0};
std::atomic<int> LastCode{0};
std::atomic<std::uintptr_t> LastAddress{1};
std::atomic<bool> IoInHandler{false};
std::atomic<bool> FaultInHandler{false};
unsigned char HandlerRead = 0;

void OnSegv(int, siginfo_t* Info, void*) {
  ++Caught;
  LastCode = Info->si_code;
  LastAddress = reinterpret_cast<std::uintptr_t>(Info->si_addr);
  if (IoInHandler) {
    outb(0x33, Base);
    HandlerRead = inb(Base);
  }
  if (FaultInHandler) *static_cast<volatile int*>(nullptr) = 2;
  siglongjmp(Back, 1);
}

void OnSegvPlain(int) {
  ++Caught;
  siglongjmp(Back, 1);
}

void Install(const std::string& Mode) {
  if (Mode == "signal") {
    ::signal(SIGSEGV, OnSegvPlain);
    return;
  }
  struct sigaction A{};
  A.sa_sigaction = OnSegv;
  A.sa_flags = SA_SIGINFO | (Mode == "resethand" ? SA_RESETHAND : 0) | (Mode == "altstack" ? SA_ONSTACK : 0);
  sigemptyset(&A.sa_mask);
  ::sigaction(SIGSEGV, &A, nullptr);
}

// A fault the handler must see, with its code and address.
bool Catches(void (*Make)(), int Code, std::uintptr_t Address, bool Plain) {
  const int Before = Caught;
  if (sigsetjmp(Back, 1) == 0) {
    Make();
    return false;
  }
  return Caught == Before + 1 && (Plain || (LastCode == Code && LastAddress == Address));
}

void Null() { *static_cast<volatile int*>(nullptr) = 1; }
void Unserved() { outb(0x41, 0x3F8); }
void Ungranted() { outb(0x41, Base + 0x400); }
void Raised() { ::raise(SIGSEGV); }
int Depth(int N) {
  volatile char Pad[512];
  Pad[0] = static_cast<char>(N);
  return N > 1'000'000'000 ? Pad[0] : Depth(N + 1) + Pad[0];
}
void Overflow() { std::printf("never %d\n", Depth(0)); }

// Ends a child that must die of SIGSEGV, and says how it ended.
bool ChildDiesOfSegv(void (*Body)()) {
  std::fflush(stdout);
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    Body();
    std::_Exit(0);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGSEGV;
}

int Handler(const std::string& Mode) {
  const bool Plain = Mode == "signal";
  if (Mode != "after") Install(Mode);
  if (Mode == "altstack") {
    static char Stack[1 << 16];
    stack_t S{};
    S.ss_sp = Stack;
    S.ss_size = sizeof Stack;
    ::sigaltstack(&S, nullptr);
  }
  MustIoperm(Base, 3);
  MustIoperm(0x3F8, 8);
  if (Mode == "after") Install(Mode);
  outb(0x5A, Base);
  Check(inb(Base) == 0x5A && Caught == 0, "port I/O is served without the program's handler seeing it");
  struct sigaction Now{};
  ::sigaction(SIGSEGV, nullptr, &Now);
  Check(Plain ? Now.sa_handler == OnSegvPlain : Now.sa_sigaction == OnSegv,
        "sigaction reports the program's own handler");
  if (Mode == "resethand") {
    Check(Catches(Null, SEGV_MAPERR, 0, false), "the one-shot handler gets the first fault");
    Check(ChildDiesOfSegv(Null), "the second fault kills: the handler was reset");
    return Failures ? 1 : 0;
  }
  if (Mode == "altstack") {
    Check(Catches(Overflow, SEGV_MAPERR, 0, true), "a stack overflow reaches the handler on the alternate stack");
    return Failures ? 1 : 0;
  }
  Check(Catches(Null, SEGV_MAPERR, 0, Plain), "a NULL dereference reaches the program's handler");
  Check(Catches(Unserved, SI_KERNEL, 0, Plain), "an out to an unserved port reaches it");
  Check(Catches(Ungranted, SI_KERNEL, 0, Plain), "an out to a port not granted reaches it");
  Check(Catches(Raised, SI_TKILL, 0, true), "a raised SIGSEGV reaches it");
  outb(0x77, Base);
  Check(inb(Base) == 0x77, "port I/O goes on after the handler ran");
  if (!Plain) {
    IoInHandler = true;
    Check(Catches(Null, SEGV_MAPERR, 0, false) && HandlerRead == 0x33, "port I/O inside the program's SIGSEGV handler");
    IoInHandler = false;
    FaultInHandler = true;
    Check(ChildDiesOfSegv(Null), "a fault inside the program's SIGSEGV handler kills, as SIGSEGV is held there");
    FaultInHandler = false;
  }
  ::signal(SIGSEGV, SIG_IGN);
  Check(ChildDiesOfSegv(Null), "an ignored SIGSEGV from a fault still kills");
  return Failures ? 1 : 0;
}

// --- Threads and signal handlers ------------------------------------------

struct TWorker {
  int Pairs;
  unsigned Seed;
  pthread_t Thread;
};

void* Work(void* Arg) {
  auto* W = static_cast<TWorker*>(Arg);
  for (int I = 0; I < W->Pairs; ++I) {
    outb(static_cast<unsigned char>(W->Seed + I), Base);
    (void)inb(Base + 1);
  }
  return nullptr;
}

// Several threads at once, one of them with every signal blocked: the
// record holds each one's pairs (the test counts them).
int Threads(int Count, int Pairs) {
  MustIoperm(Base, 3);
  std::vector<TWorker> W(static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    W[static_cast<std::size_t>(I)] = {Pairs, static_cast<unsigned>(I * 37), {}};
    if (I == 0) {
      sigset_t All, Old;
      sigfillset(&All);
      ::pthread_sigmask(SIG_BLOCK, &All, &Old);
      ::pthread_create(&W[0].Thread, nullptr, Work, &W[0]);
      ::pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    } else {
      ::pthread_create(&W[static_cast<std::size_t>(I)].Thread, nullptr, Work, &W[static_cast<std::size_t>(I)]);
    }
  }
  for (TWorker& T : W) ::pthread_join(T.Thread, nullptr);
  std::printf("ok %d threads of %d pairs\n", Count, Pairs);
  return 0;
}

std::atomic<int> Ticks{0};
std::atomic<int> HandlerBad{0};
volatile sig_atomic_t Stop = 0;

// SIGALRM's handler drives the control lines, which the main loop leaves.
void OnAlarm(int) {
  const int T = Ticks.fetch_add(1);
  const auto C = static_cast<unsigned char>(0x04 | (T & 0x0B));  // no direction bit: data stays output
  outb(C, Base + 2);
  if (inb(Base + 2) != C) ++HandlerBad;
}

void StartAlarm(bool FullMask) {
  struct sigaction A{};
  A.sa_handler = OnAlarm;
  // Every signal held during the handler, SIGSEGV included, as programs
  // often write it.
  if (FullMask) sigfillset(&A.sa_mask);
  else sigemptyset(&A.sa_mask);
  A.sa_flags = SA_RESTART;
  ::sigaction(SIGALRM, &A, nullptr);
  itimerval T{{0, 300}, {0, 300}};
  ::setitimer(ITIMER_REAL, &T, nullptr);
}

void StopAlarm() {
  itimerval T{};
  ::setitimer(ITIMER_REAL, &T, nullptr);
  ::signal(SIGALRM, SIG_IGN);
}

double Now() {
  timespec T;
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

int InHandler() {
  MustIoperm(Base, 3);
  StartAlarm(true);
  long Pairs = 0, Bad = 0;
  for (const double End = Now() + 0.5; Now() < End; ++Pairs) {
    const auto V = static_cast<unsigned char>(Pairs);
    outb(V, Base);
    const unsigned char Rest = 0;
    if ((inb(Base + 1) & 0xF8) != (Loopback(V, Rest) & 0xF8)) ++Bad;
  }
  StopAlarm();
  Check(Bad == 0, "the main loop's loopback held in " + std::to_string(Pairs) + " pairs");
  Check(Ticks > 10 && HandlerBad == 0, "the handler's control writes read back in " + std::to_string(Ticks) + " ticks");
  return Failures ? 1 : 0;
}

// ppdev ioctls in the main loop, port I/O in SIGALRM's handler: an
// instruction may come while an ioctl of the same thread holds the port.
// Prints what the record must hold.
int PpdevInHandler() {
  const int Fd = ::open("/dev/parport0", O_RDWR);
  if (Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0) {
    std::printf("FAIL open and claim /dev/parport0: %s\n", ::strerror(errno));
    return 1;
  }
  MustIoperm(Base, 3);
  StartAlarm(false);
  long Writes = 0;
  for (const double End = Now() + 0.5; Now() < End; ++Writes) {
    unsigned char V = static_cast<unsigned char>(Writes), S;
    ::ioctl(Fd, PPWDATA, &V);
    ::ioctl(Fd, PPRSTATUS, &S);
  }
  StopAlarm();
  ::ioctl(Fd, PPRELEASE);
  ::close(Fd);
  Check(HandlerBad == 0 && Ticks > 10, "the handler's control writes read back in " + std::to_string(Ticks) + " ticks");
  // The claim writes control and reads status; each pass a data write and a
  // status read; each tick a control write.
  std::printf("events %ld\n", 2 + 2 * Writes + Ticks);
  return Failures ? 1 : 0;
}

// SIGSEGV blocked before the rights are asked for, and in a thread.
int Blocked() {
  sigset_t Segv;
  sigemptyset(&Segv);
  sigaddset(&Segv, SIGSEGV);
  ::sigprocmask(SIG_BLOCK, &Segv, nullptr);
  MustIoperm(Base, 3);
  outb(0x21, Base);
  Check(inb(Base) == 0x21, "port I/O with SIGSEGV blocked before ioperm");
  ::pthread_sigmask(SIG_BLOCK, &Segv, nullptr);
  outb(0x22, Base);
  Check(inb(Base) == 0x22, "port I/O with SIGSEGV blocked after ioperm");
  return Failures ? 1 : 0;
}

// Rights asked for, then exec: the new program has them, as the kernel
// keeps them across exec; rights given back before it are gone.
int ExecKeeps(const std::string& Mode, const char* Self) {
  if (Mode == "iopl") {
    if (::iopl(3) != 0) return 1;
  } else {
    MustIoperm(Base, 3);
    if (Mode == "revoked") ::ioperm(Base, 3, 0);
  }
  std::fflush(stdout);
  ::execl("/proc/self/exe", Self, "after-exec", static_cast<char*>(nullptr));
  std::printf("FAIL exec: %s\n", ::strerror(errno));
  return 1;
}

int AfterExec() {
  outb(0x6B, Base);
  Check(inb(Base) == 0x6B, "port I/O after exec, with the rights asked for before it");
  return Failures ? 1 : 0;
}

int Identity() {
  MustIoperm(Base, 3);
  outb(0x3C, Base);
  std::printf("euid %d served %d\n", static_cast<int>(::geteuid()), inb(Base) == 0x3C);
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (const char* B = std::getenv("DIRECTIO_BASE")) Base = static_cast<unsigned>(std::strtoul(B, nullptr, 0));
  const std::string Command = Argc > 1 ? Argv[1] : "";
  const std::string Arg = Argc > 2 ? Argv[2] : "";
  if (Command == "table") return Table();
  if (Command == "widths") return Widths();
  if (Command == "strings") return Strings();
  if (Command == "delay") return Delay();
  if (Command == "fault") Fault(Arg);
  if (Command == "crash") return Crash(Arg);
  if (Command == "handler") return Handler(Arg);
  if (Command == "threads") return Threads(std::atoi(Arg.c_str()), Argc > 3 ? std::atoi(Argv[3]) : 1000);
  if (Command == "in-handler") return InHandler();
  if (Command == "ppdev-in-handler") return PpdevInHandler();
  if (Command == "blocked") return Blocked();
  if (Command == "identity") return Identity();
  if (Command == "exec-keeps") return ExecKeeps(Arg, Argv[0]);
  if (Command == "after-exec") return AfterExec();
  std::fprintf(stderr, "usage: %s table|widths|strings|delay|fault K|crash K|handler MODE|threads N [PAIRS]|"
                       "in-handler|ppdev-in-handler|blocked|identity|exec-keeps ioperm|iopl|revoked\n", Argv[0]);
  return 2;
}
