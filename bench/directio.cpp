// The price of a program's own port I/O under dalvoctl run, side by side in
// one run: an outb + inb pair carried out by the preload library's trap
// (make bench runs this program under dalvoctl run, on a simulated port of
// its own), beside the bare price of the two faults it costs, measured in a
// helper process that asked for no I/O rights: its own SIGSEGV handler
// only steps over each instruction, so what is left is the kernel's fault
// and signal delivery. (A ud2 would fault without the trap in the way, but
// a hypervisor may intercept it: on this machine it costs several times a
// general protection fault.) The PPWDATA + PPRSTATUS pair through the same
// library is measured too, and the pair's two register accesses through the
// mailboxes of a port that only the run's server reaches (--io=ppdev), with
// a server of this process's own over a private simulated port: the round
// trips a trapped pair adds on a real port. They take turns in short
// stretches so that a change of load on the machine hits them all.
// Prints "bench: NAME=VALUE UNIT" lines; docs/performance.md reads them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "clock.h"
#include "remote.h"
#include "runserver.h"
#include "sim.h"

namespace {

constexpr int Turns = 20;
constexpr std::uint64_t PairsPerTurn = 20'000;
constexpr unsigned short Base = 0x378;

double TrappedPairNs() {
  const std::int64_t T0 = MonotonicNs();
  for (std::uint64_t I = 0; I < PairsPerTurn; ++I) {
    outb(static_cast<unsigned char>(I), Base);
    benchmark::DoNotOptimize(inb(Base + 1));
  }
  return static_cast<double>(MonotonicNs() - T0) / static_cast<double>(PairsPerTurn);
}

double IoctlPairNs(int Fd) {
  unsigned char Data = 0, Status = 0;
  const std::int64_t T0 = MonotonicNs();
  for (std::uint64_t I = 0; I < PairsPerTurn; ++I) {
    Data = static_cast<unsigned char>(I);
    ::ioctl(Fd, PPWDATA, &Data);
    ::ioctl(Fd, PPRSTATUS, &Status);
    benchmark::DoNotOptimize(Status);
  }
  return static_cast<double>(MonotonicNs() - T0) / static_cast<double>(PairsPerTurn);
}

// The helper's handler: the faulting outb %al,%dx or inb %dx,%al is one
// byte long; step over it, leave AL as it is.
void StepOver(int, siginfo_t*, void* Context) { static_cast<ucontext_t*>(Context)->uc_mcontext.gregs[REG_RIP] += 1; }

// The helper: for every byte read from In, a turn of faulting pairs, its
// time written to Out.
[[noreturn]] void Helper(int In, int Out) {
  struct sigaction A{};
  A.sa_sigaction = StepOver;
  A.sa_flags = SA_SIGINFO;
  sigemptyset(&A.sa_mask);
  ::sigaction(SIGSEGV, &A, nullptr);
  for (char Go; ::read(In, &Go, 1) == 1;) {
    const double Ns = TrappedPairNs();  // the same loop, faulting only
    if (::write(Out, &Ns, sizeof Ns) != sizeof Ns) break;
  }
  ::_exit(0);
}

double MailboxPairNs(TRemoteIoSpace& Remote) {
  const std::int64_t T0 = MonotonicNs();
  for (std::uint64_t I = 0; I < PairsPerTurn; ++I) {
    Remote.Out(Base, static_cast<unsigned char>(I));
    benchmark::DoNotOptimize(Remote.In(Base + 1));
  }
  return static_cast<double>(MonotonicNs() - T0) / static_cast<double>(PairsPerTurn);
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

}  // namespace

int main() {
  // The helper, forked before this process asks for any right.
  int ToHelper[2], FromHelper[2];
  if (::pipe(ToHelper) != 0 || ::pipe(FromHelper) != 0) return 1;
  const pid_t Helped = ::fork();
  if (Helped == 0) {
    ::close(ToHelper[1]);
    ::close(FromHelper[0]);
    Helper(ToHelper[0], FromHelper[1]);
  }
  ::close(ToHelper[0]);
  ::close(FromHelper[1]);
  // The trap answers ioperm only under dalvoctl run; the device shows as
  // ppdev's character device there.
  const int Fd = ::open("/dev/parport0", O_RDWR);
  if (::ioperm(Base, 3, 1) != 0 || Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0) {
    std::fprintf(stderr, "dalvo_directio_bench: no virtual port here; run it under dalvoctl run\n");
    return 1;
  }
  // A server of this process's own, as run's is under --io=ppdev.
  TSimIoSpace Private({Base});
  TRunServerSetup Setup;
  Setup.Io = &Private;
  Setup.Base = Base;
  Setup.Remote = true;
  Setup.DevicePath = "/dev/parport0";
  TRunServer Server(Setup);
  Server.Start();
  TRunShared* Shared = nullptr;
  if (const int M = ::open(Server.SharedPath().c_str(), O_RDWR); M >= 0) {
    void* Map = ::mmap(nullptr, sizeof(TRunShared), PROT_READ | PROT_WRITE, MAP_SHARED, M, 0);
    ::close(M);
    if (Map != MAP_FAILED) Shared = static_cast<TRunShared*>(Map);
  }
  if (!Shared) return 1;
  TRemoteIoSpace Remote(*Shared);

  std::vector<double> Trapped, Bare, Ioctl, Mailbox;
  for (int T = 0; T < Turns; ++T) {
    Trapped.push_back(TrappedPairNs());
    const char Go = 1;
    double Ns = 0;
    if (::write(ToHelper[1], &Go, 1) != 1 || ::read(FromHelper[0], &Ns, sizeof Ns) != sizeof Ns) return 1;
    Bare.push_back(Ns);
    Ioctl.push_back(IoctlPairNs(Fd));
    Mailbox.push_back(MailboxPairNs(Remote));
  }
  ::close(Fd);
  ::close(ToHelper[1]);
  ::waitpid(Helped, nullptr, 0);
  const double P = Median(Trapped), B = Median(Bare), I = Median(Ioctl), M = Median(Mailbox);
  std::printf("outb + inb pair, median of %d turns of %llu pairs:\n", Turns,
              static_cast<unsigned long long>(PairsPerTurn));
  std::printf("  trapped and served (virtual port)       %8.1f ns\n", P);
  std::printf("  two faults, a handler stepping over     %8.1f ns\n", B);
  std::printf("  PPWDATA + PPRSTATUS through LD_PRELOAD  %8.1f ns\n", I);
  std::printf("  its two accesses through the mailboxes  %8.1f ns  (a port only the server reaches)\n", M);
  std::printf("bench: directio_trapped_pair=%.1f ns\n", P);
  std::printf("bench: directio_bare_faults=%.1f ns\n", B);
  std::printf("bench: directio_trap_ratio=%.3f x\n", P / B);
  std::printf("bench: directio_ioctl_pair=%.1f ns\n", I);
  std::printf("bench: directio_mailbox_pair=%.1f ns\n", M);
  return 0;
}
