// The CUSE device: libfuse3's low-level CUSE session, each request handed to
// the virtual port's engine, and a watcher that looks at nAck every
// millisecond for the files that hold the claim, so that poll wakes on an
// interrupt that another program caused.
#define FUSE_USE_VERSION 312
#include "cuse.h"

#include <fcntl.h>
#include <fuse3/cuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "clock.h"
#include "engine.h"
#include "error.h"
#include "recorder.h"

namespace {

// One open file of the device.
struct TOpenFile {
  std::unique_ptr<TPpdevFile> File;
  bool NonBlocking = false;
  std::mutex PollMutex;
  fuse_pollhandle* Poll = nullptr;  // the last poll waiting for an interrupt
};

// The request being served on this thread, for a claim that waits.
thread_local fuse_req_t CurrentRequest = nullptr;

// An ioctl's argument as the kernel copied it: in_buf in, out_bufsz out.
class TCuseMemory : public TClientMemory {
public:
  TCuseMemory(const void* In, std::size_t InSize, std::size_t OutSize) : InBuf(In), InBytes(InSize), OutBytes(OutSize) {}
  bool CopyIn(void* To, const void*, std::size_t Bytes) override {
    if (Bytes > InBytes || !InBuf) return false;
    std::memcpy(To, InBuf, Bytes);
    return true;
  }
  bool CopyOut(void*, const void* From, std::size_t Bytes) override {
    if (Bytes > OutBytes || Bytes > sizeof Out) return false;
    std::memcpy(Out, From, Bytes);
    Used = Bytes;
    return true;
  }
  unsigned char Out[64];
  std::size_t Used = 0;

private:
  const void* InBuf;
  std::size_t InBytes, OutBytes;
};

// A buffer of the request itself (write's data).
class TBufferMemory : public TClientMemory {
public:
  bool CopyIn(void* To, const void* From, std::size_t Bytes) override {
    std::memcpy(To, From, Bytes);
    return true;
  }
  bool CopyOut(void*, const void*, std::size_t) override { return false; }
};

TOpenFile* FileOf(fuse_file_info* Fi) { return reinterpret_cast<TOpenFile*>(Fi->fh); }

void Notify(TOpenFile* F) {
  std::lock_guard Lock(F->PollMutex);
  if (!F->Poll) return;
  fuse_lowlevel_notify_poll(F->Poll);
  fuse_pollhandle_destroy(F->Poll);
  F->Poll = nullptr;
}

}  // namespace

struct TCuseDevice::TState {
  fuse_session* Session = nullptr;
  std::atomic<bool> InitDone{false};
  std::atomic<bool> Stopping{false};
  TVirtualPort* Port = nullptr;
  TRecorder* Record = nullptr;
  std::mutex FilesMutex;
  std::set<TOpenFile*> Files;

  static TState& Of(fuse_req_t Req) { return *static_cast<TState*>(fuse_req_userdata(Req)); }

  static void InitDoneOp(void* User) { static_cast<TState*>(User)->InitDone = true; }

  static void OpenOp(fuse_req_t Req, fuse_file_info* Fi) {
    TState& S = Of(Req);
    if (!S.Port || S.Stopping) {
      fuse_reply_err(Req, ENODEV);
      return;
    }
    auto* F = new TOpenFile;
    F->File = std::make_unique<TPpdevFile>(*S.Port);
    F->NonBlocking = Fi->flags & O_NONBLOCK;
    TState* State = &S;
    F->File->KeepWaiting = [State] {
      const timespec T{0, 5'000'000};
      ::nanosleep(&T, nullptr);
      return !State->Stopping && !(CurrentRequest && fuse_req_interrupted(CurrentRequest));
    };
    F->File->OnPending = [F](int Pending) {
      if (Pending) Notify(F);
    };
    {
      std::lock_guard Lock(S.FilesMutex);
      S.Files.insert(F);
    }
    Fi->fh = reinterpret_cast<std::uint64_t>(F);
    Fi->direct_io = 1;
    Fi->nonseekable = 1;
    if (fuse_reply_open(Req, Fi) != 0) {
      std::lock_guard Lock(S.FilesMutex);
      S.Files.erase(F);
      delete F;
    }
  }

  static void ReleaseOp(fuse_req_t Req, fuse_file_info* Fi) {
    TState& S = Of(Req);
    TOpenFile* F = FileOf(Fi);
    {
      std::lock_guard Lock(S.FilesMutex);
      S.Files.erase(F);
    }
    {
      std::lock_guard Lock(F->PollMutex);
      if (F->Poll) fuse_pollhandle_destroy(F->Poll);
      F->Poll = nullptr;
    }
    delete F;  // releases a claim the client forgot
    if (S.Record) S.Record->Flush();
    fuse_reply_err(Req, 0);
  }

  static void IoctlOp(fuse_req_t Req, int Cmd, void* Arg, fuse_file_info* Fi, unsigned, const void* In,
                      std::size_t InSize, std::size_t OutSize) {
    TOpenFile* F = FileOf(Fi);
    TCuseMemory M(In, InSize, OutSize);
    CurrentRequest = Req;
    const int R = F->File->Ioctl(static_cast<unsigned>(Cmd), Arg, M);
    CurrentRequest = nullptr;
    if (R < 0) fuse_reply_err(Req, -R);
    else fuse_reply_ioctl(Req, R, M.Used ? M.Out : nullptr, M.Used);
  }

  static void ReadOp(fuse_req_t Req, std::size_t Size, off_t, fuse_file_info* Fi) {
    TOpenFile* F = FileOf(Fi);
    TBufferMemory M;
    const ssize_t R = F->File->Read(nullptr, Size, M, F->NonBlocking);
    if (R < 0) fuse_reply_err(Req, static_cast<int>(-R));
    else fuse_reply_buf(Req, nullptr, 0);
  }

  static void WriteOp(fuse_req_t Req, const char* Buf, std::size_t Size, off_t, fuse_file_info* Fi) {
    TOpenFile* F = FileOf(Fi);
    TBufferMemory M;
    CurrentRequest = Req;
    const ssize_t R = F->File->Write(Buf, Size, M, F->NonBlocking);
    CurrentRequest = nullptr;
    if (R < 0) fuse_reply_err(Req, static_cast<int>(-R));
    else fuse_reply_write(Req, static_cast<std::size_t>(R));
  }

  static void PollOp(fuse_req_t Req, fuse_file_info* Fi, fuse_pollhandle* Ph) {
    TOpenFile* F = FileOf(Fi);
    const int Pending = F->File->Sample();
    if (Ph) {
      std::lock_guard Lock(F->PollMutex);
      if (F->Poll) fuse_pollhandle_destroy(F->Poll);
      F->Poll = Pending ? nullptr : Ph;
      if (Pending) fuse_pollhandle_destroy(Ph);
    }
    fuse_reply_poll(Req, Pending ? (POLLIN | POLLRDNORM) : 0);
  }

  // Interrupts caused by other programs: nAck looked at every millisecond;
  // the record brought up to date on disk every half second.
  void Watch() {
    std::int64_t NextFlush = MonotonicNs() + 500'000'000;
    while (!Stopping) {
      if (Record && MonotonicNs() >= NextFlush) {
        Record->Flush();
        NextFlush = MonotonicNs() + 500'000'000;
      }
      if (fuse_session_exited(Session)) Stopping = true;
      {
        std::lock_guard Lock(FilesMutex);
        for (TOpenFile* F : Files) F->File->Sample();
      }
      const timespec T{0, 1'000'000};
      ::nanosleep(&T, nullptr);
    }
  }
};

TCuseDevice::TCuseDevice(TCuseSetup Setup) : Config(std::move(Setup)), State(std::make_unique<TState>()) {}

TCuseDevice::~TCuseDevice() {
  if (State->Session) cuse_lowlevel_teardown(State->Session);
}

void TCuseDevice::Create() {
  static const cuse_lowlevel_ops Ops = [] {
    cuse_lowlevel_ops O{};
    O.init_done = TState::InitDoneOp;
    O.open = TState::OpenOp;
    O.release = TState::ReleaseOp;
    O.ioctl = TState::IoctlOp;
    O.read = TState::ReadOp;
    O.write = TState::WriteOp;
    O.poll = TState::PollOp;
    return O;
  }();
  const std::string DevName = "DEVNAME=" + Config.Name;
  const char* DevInfo[] = {DevName.c_str()};
  cuse_info Info{};
  Info.dev_info_argc = 1;
  Info.dev_info_argv = DevInfo;
  // Restricted ioctls: the kernel copies every argument by its request
  // number's size and direction, as ppdev's requests all declare them.
  Info.flags = 0;
  const char* Argv[] = {"dalvoctl", "-f", nullptr};
  int Multithreaded = 0;
  State->Session = cuse_lowlevel_setup(2, const_cast<char**>(Argv), &Info, &Ops, &Multithreaded, State.get());
  if (!State->Session)
    throw Exception("can't create " + Path() +
                    ": /dev/cuse could not be opened. Load the cuse module (sudo modprobe cuse) and run this as root");
  // The first request is the kernel's INIT; the node exists once it is
  // answered. Nothing else is read before the caller has dropped privileges.
  fuse_buf Buf{};
  while (!State->InitDone) {
    const int R = fuse_session_receive_buf(State->Session, &Buf);
    if (R == -EINTR) continue;
    if (R <= 0) {
      std::free(Buf.mem);
      throw Exception("the kernel did not register " + Path() + (R < 0 ? std::string(": ") + std::strerror(-R) : ""));
    }
    fuse_session_process_buf(State->Session, &Buf);
  }
  std::free(Buf.mem);

  // The node, once devtmpfs has made it: ours (the device number the kernel
  // gave the device), then given to the group and mode asked for.
  std::string Numbers;
  std::ifstream("/sys/class/cuse/" + Config.Name + "/dev") >> Numbers;
  const std::int64_t Deadline = MonotonicNs() + 3'000'000'000LL;
  struct stat St{};
  while (::lstat(Path().c_str(), &St) != 0 && MonotonicNs() < Deadline) {
    const timespec T{0, 10'000'000};
    ::nanosleep(&T, nullptr);
  }
  const std::string Have = std::to_string(::major(St.st_rdev)) + ":" + std::to_string(::minor(St.st_rdev));
  if (!S_ISCHR(St.st_mode) || (!Numbers.empty() && Numbers != Have))
    throw Exception(Path() + " did not appear as the device's node (is devtmpfs mounted on /dev?)");
  if (::lchown(Path().c_str(), static_cast<uid_t>(-1), Config.Group) != 0 || ::chmod(Path().c_str(), Config.Mode) != 0)
    throw Exception("can't give " + Path() + " its group and mode: " + std::strerror(errno));
}

void TCuseDevice::Serve(TVirtualPort& Port, TRecorder* Record) {
  State->Port = &Port;
  State->Record = Record;
  std::thread Watcher([this] { State->Watch(); });
  fuse_loop_config* Loop = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(Loop, 16);
  fuse_session_loop_mt(State->Session, Loop);
  fuse_loop_cfg_destroy(Loop);
  State->Stopping = true;
  Watcher.join();
  // Files still open: their claims go with the port. The clients get
  // errors from the kernel once the session is gone.
  std::lock_guard Lock(State->FilesMutex);
  for (TOpenFile* F : State->Files) {
    if (F->Poll) fuse_pollhandle_destroy(F->Poll);
    delete F;
  }
  State->Files.clear();
  State->Port = nullptr;
}

std::string FreeParportName() {
  for (int N = 0; N < 64; ++N) {
    const std::string Name = "parport" + std::to_string(N);
    struct stat St{};
    if (::lstat(("/dev/" + Name).c_str(), &St) != 0 && ::lstat(("/sys/class/ppdev/" + Name).c_str(), &St) != 0 &&
        ::lstat(("/sys/class/cuse/" + Name).c_str(), &St) != 0)
      return Name;
  }
  throw Exception("every /dev/parport0 to /dev/parport63 is taken; give the device a name of its own");
}
