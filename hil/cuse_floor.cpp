// The floor under the virtual port's device node: a CUSE device on the same
// libfuse3, set up and served as dalvoctl device serves its node (restricted
// ioctls, a direct-I/O file, the multi-threaded loop with at most 16
// workers), that answers every request with nothing: an open is let in, an
// ioctl succeeds with zeros for whatever the request number says comes
// back. The same client timed on both nodes tells what the device's own
// work adds to the trip through the kernel and libfuse.
//
//   hil-cuse-floor NAME     serves /dev/NAME, prints its path once the node
//                           exists, and runs until SIGTERM
#define FUSE_USE_VERSION 312
#include <fuse3/cuse_lowlevel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace {

std::atomic<bool> InitDone{false};

void InitDoneOp(void*) { InitDone = true; }

void OpenOp(fuse_req_t Req, fuse_file_info* Fi) {
  Fi->direct_io = 1;
  Fi->nonseekable = 1;
  fuse_reply_open(Req, Fi);
}

void ReleaseOp(fuse_req_t Req, fuse_file_info*) { fuse_reply_err(Req, 0); }

void IoctlOp(fuse_req_t Req, int, void*, fuse_file_info*, unsigned, const void*, size_t, size_t OutSize) {
  // ppdev's requests carry a few bytes at most.
  static const char Zeros[64] = {};
  const size_t N = std::min(OutSize, sizeof Zeros);
  fuse_reply_ioctl(Req, 0, N ? Zeros : nullptr, N);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    fprintf(stderr, "usage: hil-cuse-floor NAME\n");
    return 2;
  }
  cuse_lowlevel_ops Ops{};
  Ops.init_done = InitDoneOp;
  Ops.open = OpenOp;
  Ops.release = ReleaseOp;
  Ops.ioctl = IoctlOp;
  const std::string DevName = std::string("DEVNAME=") + Argv[1];
  const char* DevInfo[] = {DevName.c_str()};
  cuse_info Info{};
  Info.dev_info_argc = 1;
  Info.dev_info_argv = DevInfo;
  Info.flags = 0;
  const char* FuseArgv[] = {"hil-cuse-floor", "-f", nullptr};
  int Multithreaded = 0;
  fuse_session* Session = cuse_lowlevel_setup(2, const_cast<char**>(FuseArgv), &Info, &Ops, &Multithreaded, nullptr);
  if (!Session) {
    fprintf(stderr, "hil-cuse-floor: no CUSE session (is cuse.ko loaded, /dev/cuse writable?)\n");
    return 1;
  }
  fuse_buf Buf{};
  while (!InitDone) {
    const int R = fuse_session_receive_buf(Session, &Buf);
    if (R == -EINTR) continue;
    if (R <= 0) {
      fprintf(stderr, "hil-cuse-floor: the kernel's INIT never came: %s\n", R < 0 ? strerror(-R) : "end of file");
      return 1;
    }
    fuse_session_process_buf(Session, &Buf);
  }
  free(Buf.mem);
  const std::string Node = std::string("/dev/") + Argv[1];
  struct stat St{};
  for (int I = 0; I < 300 && stat(Node.c_str(), &St) != 0; ++I) {
    const timespec T{0, 10'000'000};
    nanosleep(&T, nullptr);
  }
  printf("%s\n", Node.c_str());
  fflush(stdout);
  fuse_loop_config* Loop = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(Loop, 16);
  fuse_session_loop_mt(Session, Loop);
  fuse_loop_cfg_destroy(Loop);
  cuse_lowlevel_teardown(Session);
  return 0;
}
