// The virtual port's cost to a client, side by side in one run: a PPWDATA +
// PPRSTATUS pair through the LD_PRELOAD way in (make bench runs this program
// under dalvoctl run, on a simulated port of its own) beside the same pair
// through the ppdev back end over the ppdev stand-in, which pays one real
// system call per ioctl as the kernel's driver would. The two take turns in
// short stretches so that a change of load on the machine hits both.
// Prints "bench: NAME=VALUE UNIT" lines; docs/performance.md reads them.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "clock.h"
#include "ppdev.h"
#include "ppdev_standin.h"

namespace {

constexpr int Turns = 20;
constexpr std::uint64_t PairsPerTurn = 200'000;

double PreloadPairNs(int Fd) {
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

double StandInPairNs(TIoSpace& Io) {
  const std::int64_t T0 = MonotonicNs();
  for (std::uint64_t I = 0; I < PairsPerTurn; ++I) {
    Io.Out(0x378, static_cast<std::uint8_t>(I));
    benchmark::DoNotOptimize(Io.In(0x379));
  }
  return static_cast<double>(MonotonicNs() - T0) / static_cast<double>(PairsPerTurn);
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

}  // namespace

int main() {
  // The virtual port: the descriptor must be the preload library's, which
  // shows it as ppdev's character device (major 99).
  const int Fd = ::open("/dev/parport0", O_RDWR);
  struct stat St{};
  if (Fd < 0 || ::fstat(Fd, &St) != 0 || !S_ISCHR(St.st_mode) || ::major(St.st_rdev) != 99 ||
      ::ioctl(Fd, PPCLAIM) != 0) {
    std::fprintf(stderr, "dalvo_vport_bench: /dev/parport0 is not the virtual port; run it under dalvoctl run\n");
    return 1;
  }
  if (::access("/dev/parport0", F_OK) == 0)
    std::fprintf(stderr, "dalvo_vport_bench: note: a real /dev/parport0 exists; the preload library answered instead\n");

  const std::string ProcRoot = MakeStandInProcRoot();
  TStandInPpdev StandIn;
  TPpdevConfig Config;
  Config.ProcRoot = ProcRoot;
  Config.Addresses = {0x378};
  Config.System = &StandIn;
  TPpdevIoSpace Ppdev(Config);

  std::vector<double> Preload, Stand;
  for (int T = 0; T < Turns; ++T) {
    Preload.push_back(PreloadPairNs(Fd));
    Stand.push_back(StandInPairNs(Ppdev));
  }
  std::filesystem::remove_all(ProcRoot);
  ::close(Fd);
  const double P = Median(Preload), S = Median(Stand);
  std::printf("PPWDATA + PPRSTATUS pair, median of %d turns of %llu pairs:\n", Turns,
              static_cast<unsigned long long>(PairsPerTurn));
  std::printf("  through LD_PRELOAD (virtual port)   %8.1f ns\n", P);
  std::printf("  through the ppdev stand-in          %8.1f ns  (%llu system calls)\n", S,
              static_cast<unsigned long long>(StandIn.Calls));
  std::printf("bench: vport_preload_pair=%.1f ns\n", P);
  std::printf("bench: vport_standin_pair=%.1f ns\n", S);
  std::printf("bench: vport_preload_ratio=%.3f x\n", P / S);
  return 0;
}
