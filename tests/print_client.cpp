// A print spooler's last step, for the plug's client tests
// (test_clients_plug.cpp): open a ppdev device, claim the port and write(2)
// a file to it, which the kernel (and the virtual port) sends with the
// compatibility-mode handshake. Written as such programs are: the claim
// first, then writes until every byte went, short writes resumed.
//   print_client DEVICE FILE
// Exit status 0 when every byte was written; otherwise a line saying what
// failed.
#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <cstdio>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DEVICE FILE\n", argv[0]);
    return 2;
  }
  const int In = ::open(argv[2], O_RDONLY);
  if (In < 0) {
    std::fprintf(stderr, "open %s: %s\n", argv[2], ::strerror(errno));
    return 1;
  }
  const int Port = ::open(argv[1], O_RDWR);
  if (Port < 0) {
    std::fprintf(stderr, "open %s: %s\n", argv[1], ::strerror(errno));
    return 1;
  }
  if (::ioctl(Port, PPCLAIM) != 0) {
    std::fprintf(stderr, "PPCLAIM: %s\n", ::strerror(errno));
    return 1;
  }
  char Buffer[1000];  // not a power of two: writes straddle the printer's ring
  long Total = 0;
  for (;;) {
    const ssize_t Got = ::read(In, Buffer, sizeof Buffer);
    if (Got < 0) {
      std::fprintf(stderr, "read %s: %s\n", argv[2], ::strerror(errno));
      return 1;
    }
    if (Got == 0) break;
    for (ssize_t Done = 0; Done < Got;) {
      const ssize_t Put = ::write(Port, Buffer + Done, static_cast<size_t>(Got - Done));
      if (Put < 0 && errno == EINTR) continue;
      if (Put <= 0) {
        std::fprintf(stderr, "write after %ld bytes: %s\n", Total, Put < 0 ? ::strerror(errno) : "nothing taken");
        return 1;
      }
      Done += Put;
      Total += Put;
    }
  }
  ::ioctl(Port, PPRELEASE);
  ::close(Port);
  std::printf("printed %ld bytes\n", Total);
  return 0;
}
