// A stand-in for the kernel behind the ppdev back end, for benchmarks: the
// real back end code over a TPpdevSystem that answers every ioctl itself
// after making the same ioctl on /dev/null, which the kernel refuses. So it
// pays one real system call where the driver would, and counts the calls.
// The driver's own work (a port read is about 1 µs on real hardware) is not
// in it. Also a fake /proc with parport0 at 0x378 for it to map.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ppdev.h"

class TStandInPpdev : public TPpdevSystem {
public:
  int Open(const std::string&) override { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }
  int Ioctl(int Fd, unsigned long Request, void* Arg) override {
    ++Calls;
    // The kernel's ioctl entry, as the driver's would be; /dev/null refuses it.
    benchmark::DoNotOptimize(::ioctl(Fd, Request, Arg));
    if (Request == PPRSTATUS) *static_cast<unsigned char*>(Arg) = Status;
    else if (Request == PPRDATA || Request == PPRCONTROL) *static_cast<unsigned char*>(Arg) = 0;
    return 0;
  }
  void Close(int Fd) override { ::close(Fd); }
  std::uint64_t Calls = 0;
  unsigned char Status = 0x7F;
};

// A temporary /proc tree with parport0 at 0x378; the caller removes it.
inline std::string MakeStandInProcRoot() {
  char Template[] = "/tmp/dalvo-bench-XXXXXX";
  if (!::mkdtemp(Template)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const std::filesystem::path Dir = std::filesystem::path(Template) / "sys/dev/parport/parport0";
  std::filesystem::create_directories(Dir);
  std::ofstream(Dir / "base-addr") << "888\t1912\n";
  return Template;
}
