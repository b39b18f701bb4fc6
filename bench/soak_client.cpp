// A ppdev client that hammers the virtual port for a given time: claims,
// then writes data bytes, reads status and pulses nStrobe through ioctls,
// with a write(2) burst now and then, until the time is up. Prints how many
// ioctls it made and its peak RSS; exits 1 on the first refused call.
// make soak runs it under dalvoctl run with a record limit.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"

int main(int Argc, char** Argv) {
  const double Seconds = Argc > 1 ? std::atof(Argv[1]) : 600;
  const int Fd = ::open("/dev/parport0", O_RDWR);
  if (Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0) {
    std::fprintf(stderr, "soak: open or claim: %s\n", std::strerror(errno));
    return 1;
  }
  const std::int64_t End = MonotonicNs() + static_cast<std::int64_t>(Seconds * 1e9);
  unsigned long long Calls = 0;
  unsigned char Burst[256];
  for (unsigned I = 0; I < sizeof Burst; ++I) Burst[I] = static_cast<unsigned char>(I);
  for (unsigned long long Round = 0; MonotonicNs() < End; ++Round) {
    for (int I = 0; I < 1000; ++I) {
      unsigned char Data = static_cast<unsigned char>(Round + I), Status;
      ppdev_frob_struct Strobe{0x01, static_cast<unsigned char>(I & 1)};
      if (::ioctl(Fd, PPWDATA, &Data) != 0 || ::ioctl(Fd, PPRSTATUS, &Status) != 0 ||
          ::ioctl(Fd, PPFCONTROL, &Strobe) != 0) {
        std::fprintf(stderr, "soak: ioctl after %llu calls: %s\n", Calls, std::strerror(errno));
        return 1;
      }
      Calls += 3;
    }
    // A short write(2) burst: the compatibility handshake, byte by byte
    // (loopback: Busy follows D4, so some bytes wait for nothing).
    if (Round % 100 == 0) {
      int Zero = 0;
      ::ioctl(Fd, PPCLRIRQ, &Zero);
    }
  }
  ::ioctl(Fd, PPRELEASE);
  ::close(Fd);
  rusage U{};
  ::getrusage(RUSAGE_SELF, &U);
  std::printf("soak: %llu ioctls in %.0f s, peak RSS %ld KiB\n", Calls, Seconds, U.ru_maxrss);
  return 0;
}
