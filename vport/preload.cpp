// The LD_PRELOAD way in: loaded into an unmodified, dynamically linked ppdev
// client, it answers the client's opens of the device path (by default
// /dev/parport0) with the virtual port, in-process. The descriptor it hands
// out is a real one, the read end of a pipe, so that poll and select work on
// it unchanged: the pipe holds one byte while interrupts are pending. The C
// library's entry points that real clients use on a ppdev descriptor are
// covered (open, open64, openat, __open_2, ioctl, read, write, close, poll,
// ppoll, select, fstat, dup, dup2, dup3), and stat of the path, which shows
// a ppdev node as fstat does; every other descriptor and path goes straight
// through.
//
// Set by dalvoctl run: DALVO_VPORT_PATH (the device path), DALVO_VPORT_IO
// (dalvoctl's global options, one a line, that choose the back end) and
// DALVO_VPORT_RECORD (the pin record's file). The back end is opened with
// dalvoctl's own port opening, at the client's first open of the path.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/auxv.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "clock.h"
#include "commands.h"
#include "common.h"
#include "engine.h"
#include "error.h"
#include "pinrecord.h"
#include "sim.h"

#define DALVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <class TFunction>
TFunction* Next(const char* Name) {
  return reinterpret_cast<TFunction*>(::dlsym(RTLD_NEXT, Name));
}

// The C library's own functions, looked up once.
struct TReal {
  int (*Open)(const char*, int, ...) = Next<int(const char*, int, ...)>("open");
  int (*Open64)(const char*, int, ...) = Next<int(const char*, int, ...)>("open64");
  int (*OpenAt)(int, const char*, int, ...) = Next<int(int, const char*, int, ...)>("openat");
  int (*OpenAt64)(int, const char*, int, ...) = Next<int(int, const char*, int, ...)>("openat64");
  int (*Open2)(const char*, int) = Next<int(const char*, int)>("__open_2");
  int (*Open64_2)(const char*, int) = Next<int(const char*, int)>("__open64_2");
  int (*Ioctl)(int, unsigned long, ...) = Next<int(int, unsigned long, ...)>("ioctl");
  ssize_t (*Read)(int, void*, size_t) = Next<ssize_t(int, void*, size_t)>("read");
  ssize_t (*Write)(int, const void*, size_t) = Next<ssize_t(int, const void*, size_t)>("write");
  int (*Close)(int) = Next<int(int)>("close");
  int (*Poll)(pollfd*, nfds_t, int) = Next<int(pollfd*, nfds_t, int)>("poll");
  int (*PPoll)(pollfd*, nfds_t, const timespec*, const sigset_t*) =
      Next<int(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
  int (*Select)(int, fd_set*, fd_set*, fd_set*, timeval*) = Next<int(int, fd_set*, fd_set*, fd_set*, timeval*)>("select");
  int (*Fstat)(int, struct stat*) = Next<int(int, struct stat*)>("fstat");
  int (*Stat)(const char*, struct stat*) = Next<int(const char*, struct stat*)>("stat");
  int (*Stat64)(const char*, struct stat64*) = Next<int(const char*, struct stat64*)>("stat64");
  int (*Fstat64)(int, struct stat64*) = Next<int(int, struct stat64*)>("fstat64");
  int (*Fxstat)(int, int, struct stat*) = Next<int(int, int, struct stat*)>("__fxstat");
  int (*Fxstat64)(int, int, struct stat64*) = Next<int(int, int, struct stat64*)>("__fxstat64");
  int (*Dup)(int) = Next<int(int)>("dup");
  int (*Dup2)(int, int) = Next<int(int, int)>("dup2");
  int (*Dup3)(int, int, int) = Next<int(int, int, int)>("dup3");
};

TReal& Real() {
  static TReal R;
  return R;
}

// The client's memory, reached so that a bad pointer gives EFAULT instead
// of a crash: the first access to a page goes through process_vm_readv or
// process_vm_writev on this very process, which the kernel checks; pages
// found good are remembered, per thread, and copied at once after that.
class TSelfMemory : public TClientMemory {
public:
  bool CopyIn(void* To, const void* From, std::size_t Bytes) override {
    if (Known(From, Bytes, false)) {
      std::memcpy(To, From, Bytes);
      return true;
    }
    iovec Local{To, Bytes}, Remote{const_cast<void*>(From), Bytes};
    if (::process_vm_readv(::getpid(), &Local, 1, &Remote, 1, 0) != static_cast<ssize_t>(Bytes)) return false;
    Remember(From, Bytes, false);
    return true;
  }
  bool CopyOut(void* To, const void* From, std::size_t Bytes) override {
    if (Known(To, Bytes, true)) {
      std::memcpy(To, From, Bytes);
      return true;
    }
    iovec Local{const_cast<void*>(From), Bytes}, Remote{To, Bytes};
    if (::process_vm_writev(::getpid(), &Local, 1, &Remote, 1, 0) != static_cast<ssize_t>(Bytes)) return false;
    Remember(To, Bytes, true);
    return true;
  }

private:
  static constexpr std::uintptr_t PageMask = ~std::uintptr_t(4095);
  struct TPage {
    std::uintptr_t Page;
    bool Writable;
  };
  static constexpr int Slots = 4;
  static thread_local TPage Pages[Slots] __attribute__((tls_model("initial-exec")));
  static thread_local int NextSlot __attribute__((tls_model("initial-exec")));

  static bool OnePage(const void* P, std::size_t Bytes, std::uintptr_t& Page) {
    const auto A = reinterpret_cast<std::uintptr_t>(P);
    Page = A & PageMask;
    // Page 0 is never mapped, and marks an empty slot.
    return Page && Bytes && ((A + Bytes - 1) & PageMask) == Page;
  }
  static bool Known(const void* P, std::size_t Bytes, bool Write) {
    std::uintptr_t Page;
    if (!OnePage(P, Bytes, Page)) return false;
    for (const TPage& S : Pages)
      if (S.Page == Page && (S.Writable || !Write)) return true;
    return false;
  }
  static void Remember(const void* P, std::size_t Bytes, bool Write) {
    std::uintptr_t Page;
    if (!OnePage(P, Bytes, Page)) return;
    for (TPage& S : Pages)
      if (S.Page == Page) {
        S.Writable = S.Writable || Write;
        return;
      }
    Pages[NextSlot] = {Page, Write};
    NextSlot = (NextSlot + 1) % Slots;
  }
};
thread_local TSelfMemory::TPage TSelfMemory::Pages[TSelfMemory::Slots];
thread_local int TSelfMemory::NextSlot = 0;

// One open file description of the device: the engine's file and the pipe
// whose read end the client holds.
struct TClient {
  std::unique_ptr<TPpdevFile> File;
  int ReadEnd = -1, WriteEnd = -1;
  bool NonBlocking = false;
  unsigned Minor = 0;
  pid_t Owner = ::getpid();
  ~TClient() {
    // A forked child's copy closes its descriptor only: the open file, and
    // its claim, are still the parent's (the kernel releases on the last
    // close of the file, not of a descriptor).
    if (::getpid() != Owner) (void)File.release();
    File.reset();  // releases a claim the client forgot
    if (WriteEnd >= 0) Real().Close(WriteEnd);
  }
};

// Which descriptors are the device's: a bit per descriptor for the quick
// test on every call, and the map to the client behind it.
constexpr int MaxFd = 1 << 16;
std::atomic<std::uint64_t> FakeBits[MaxFd / 64];

bool IsFake(int Fd) {
  return Fd >= 0 && Fd < MaxFd && (FakeBits[Fd / 64].load(std::memory_order_relaxed) >> (Fd % 64) & 1u);
}

// The process that opened the record; a forked child only holds a copy.
pid_t RecordOwner = 0;

struct TState {
  std::mutex Mutex;
  std::unordered_map<int, std::shared_ptr<TClient>> Clients;
  std::string Path;
  std::unique_ptr<TPort> Backend;
  std::unique_ptr<TVirtualPort> Port;
  std::unique_ptr<TPinRecord> Record;
  std::string Failed;  // why the port could not be had; said once
  bool Tried = false;
  bool Enabled = false;

  TState() {
    // A program that gained privilege at exec never gets a device of ours.
    if (::getauxval(AT_SECURE)) return;
    const char* P = std::getenv("DALVO_VPORT_PATH");
    Path = P && *P ? P : "/dev/parport0";
    Enabled = true;
  }

  // The minor number the device shows: the path's trailing digits.
  unsigned Minor() const {
    const auto At = Path.find_last_not_of("0123456789");
    return At + 1 < Path.size() ? static_cast<unsigned>(std::atoi(Path.c_str() + At + 1)) : 0;
  }

  // The back end, opened at the first open of the device. Mutex is held.
  bool Start() {
    if (Port) return true;
    if (Tried) return false;
    Tried = true;
    try {
      TInvocation I;
      I.Command = "run";
      if (const char* Io = std::getenv("DALVO_VPORT_IO")) {
        std::string Words = Io;
        for (std::size_t At = 0; At <= Words.size();) {
          const std::size_t End = std::min(Words.find('\n', At), Words.size());
          if (End > At) I.Arguments.push_back(Words.substr(At, End - At));
          At = End + 1;
        }
      }
      if (I.Arguments.empty()) I.Arguments.push_back("--io=sim");
      ParseArguments(I, {});
      Backend = std::make_unique<TPort>(OpenPort(I));
      TVirtualPortSetup Setup;
      Setup.Base = Backend->Base;
      Setup.HasIrq = EmulatesIrq(*Backend);
      Setup.ClaimLockPath = ClaimLockFor(*Backend, I);
      Port = std::make_unique<TVirtualPort>(*Backend->Space, Setup);
      if (const char* R = std::getenv("DALVO_VPORT_RECORD"); R && *R) {
        TIoSpace& Io = *Backend->Space;
        const std::uint16_t B = Backend->Base;
        Record = std::make_unique<TPinRecord>(R, Io.In(RegisterAddress(B, TRegister::Data)),
                                              Io.In(RegisterAddress(B, TRegister::Control)),
                                              Io.In(RegisterAddress(B, TRegister::Status)), MonotonicNs());
        Port->SetRecord(Record.get());
        RecordOwner = ::getpid();
      }
      return true;
    } catch (const std::exception& E) {
      Failed = E.what();
      std::fprintf(stderr, "dalvo: %s: %s\n", Path.c_str(), Failed.c_str());
      Port.reset();
      Backend.reset();
      return false;
    }
  }

  static std::string ClaimLockFor(const TPort& P, const TInvocation& I) {
    return ClaimLockPathFor(I.Environment.SimDir, P.Kind == TBackEndKind::Sim ? I.Io.SimName : std::string("hw"), P.Base);
  }
};

// Never destroyed: a client may still close its descriptor from its own
// exit handlers. The record is closed at exit by RecordCloser below.
TState& State() {
  static TState* S = new TState;
  return *S;
}

// At the exit of the process that opened the record (not of a forked
// child, which holds a copy of it): the end mark, and the file closed.
struct TRecordCloser {
  ~TRecordCloser() {
    TState& S = State();
    std::lock_guard Lock(S.Mutex);
    if (!S.Record || ::getpid() != RecordOwner) return;
    S.Port->SetRecord(nullptr);
    S.Record.reset();
  }
} RecordCloser;

std::shared_ptr<TClient> Find(int Fd) {
  if (!IsFake(Fd)) return nullptr;
  TState& S = State();
  std::lock_guard Lock(S.Mutex);
  const auto It = S.Clients.find(Fd);
  return It == S.Clients.end() ? nullptr : It->second;
}

void Map(int Fd, std::shared_ptr<TClient> C) {
  State().Clients[Fd] = std::move(C);
  FakeBits[Fd / 64].fetch_or(std::uint64_t(1) << (Fd % 64));
}

// Removes Fd from the map; the client goes when its last descriptor does.
std::shared_ptr<TClient> Unmap(int Fd) {
  if (!IsFake(Fd)) return nullptr;
  FakeBits[Fd / 64].fetch_and(~(std::uint64_t(1) << (Fd % 64)));
  TState& S = State();
  const auto It = S.Clients.find(Fd);
  if (It == S.Clients.end()) return nullptr;
  std::shared_ptr<TClient> C = std::move(It->second);
  S.Clients.erase(It);
  return C;
}

bool IsDevice(const char* Path) {
  TState& S = State();
  return Path && S.Enabled && S.Path == Path;
}

int OpenDevice(int Flags) {
  TState& S = State();
  std::shared_ptr<TClient> C;
  {
    std::lock_guard Lock(S.Mutex);
    if (!S.Start()) {
      errno = ENXIO;
      return -1;
    }
    int Pipe[2];
    if (::pipe2(Pipe, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    if (Pipe[0] >= MaxFd) {
      Real().Close(Pipe[0]);
      Real().Close(Pipe[1]);
      errno = EMFILE;
      return -1;
    }
    // The client's own close-on-exec choice holds for its descriptor.
    if (!(Flags & O_CLOEXEC)) ::fcntl(Pipe[0], F_SETFD, 0);
    C = std::make_shared<TClient>();
    C->ReadEnd = Pipe[0];
    C->WriteEnd = Pipe[1];
    C->NonBlocking = Flags & O_NONBLOCK;
    C->Minor = S.Minor();
    C->File = std::make_unique<TPpdevFile>(*S.Port);
    TClient* Raw = C.get();
    C->File->OnPending = [Raw](int Pending) {
      char B = 1;
      if (Pending) {
        [[maybe_unused]] const ssize_t N = Real().Write(Raw->WriteEnd, &B, 1);
      } else {
        while (Real().Read(Raw->ReadEnd, &B, 1) == 1) {
        }
      }
    };
    Map(Pipe[0], C);
  }
  return C->ReadEnd;
}

void FlushRecord() {
  TState& S = State();
  std::lock_guard Lock(S.Mutex);
  if (!S.Record || ::getpid() != RecordOwner) return;
  try {
    S.Port->FlushRecord();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "dalvo: %s\n", E.what());
  }
}

// The engine's -errno convention turned into libc's: -1 with errno set.
template <class TResult>
TResult Fail(TResult Result) {
  if (Result < 0) {
    errno = static_cast<int>(-Result);
    return -1;
  }
  return Result;
}

// Looks at nAck for every device descriptor among Fds; whether any of them
// is the device's.
template <class TForEach>
bool SampleDevices(TForEach&& ForEach) {
  bool Any = false;
  ForEach([&](int Fd) {
    if (const auto C = Find(Fd)) {
      C->File->Sample();
      Any = true;
    }
  });
  return Any;
}

// The interrupts are looked for every millisecond while a client waits.
constexpr std::int64_t SliceNs = 1'000'000;

// Waits in slices while device descriptors are among the waited ones.
// Wait(SliceTimeoutNs) is one real wait; RemainingNs < 0: no time-out.
template <class TSample, class TWait>
int SlicedWait(std::int64_t TimeoutNs, TSample&& Sample, TWait&& Wait) {
  const std::int64_t Deadline = TimeoutNs < 0 ? -1 : MonotonicNs() + TimeoutNs;
  for (;;) {
    Sample();
    std::int64_t Slice = SliceNs;
    if (Deadline >= 0) Slice = std::clamp<std::int64_t>(Deadline - MonotonicNs(), 0, SliceNs);
    const int R = Wait(Slice);
    if (R != 0) return R;
    if (Deadline >= 0 && MonotonicNs() >= Deadline) return 0;
  }
}

// The mode that open and openat take after the flags, with O_CREAT or
// O_TMPFILE only: without them there is no such argument to read.
mode_t ModeArgument(int Flags, va_list A) { return (Flags & (O_CREAT | O_TMPFILE)) ? va_arg(A, mode_t) : 0; }

int OpenCommon(const char* Path, int Flags, mode_t Mode, int (*Through)(const char*, int, ...)) {
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Through(Path, Flags, Mode);
}

}  // namespace

DALVO_EXPORT int open(const char* Path, int Flags, ...) {
  va_list A;
  va_start(A, Flags);
  const mode_t Mode = ModeArgument(Flags, A);
  va_end(A);
  return OpenCommon(Path, Flags, Mode, Real().Open);
}

DALVO_EXPORT int open64(const char* Path, int Flags, ...) {
  va_list A;
  va_start(A, Flags);
  const mode_t Mode = ModeArgument(Flags, A);
  va_end(A);
  return OpenCommon(Path, Flags, Mode, Real().Open64);
}

DALVO_EXPORT int openat(int Dir, const char* Path, int Flags, ...) {
  va_list A;
  va_start(A, Flags);
  const mode_t Mode = ModeArgument(Flags, A);
  va_end(A);
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Real().OpenAt(Dir, Path, Flags, Mode);
}

DALVO_EXPORT int openat64(int Dir, const char* Path, int Flags, ...) {
  va_list A;
  va_start(A, Flags);
  const mode_t Mode = ModeArgument(Flags, A);
  va_end(A);
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Real().OpenAt64(Dir, Path, Flags, Mode);
}

DALVO_EXPORT int __open_2(const char* Path, int Flags) {
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Real().Open2(Path, Flags);
}

DALVO_EXPORT int __open64_2(const char* Path, int Flags) {
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Real().Open64_2(Path, Flags);
}

DALVO_EXPORT int ioctl(int Fd, unsigned long Request, ...) {
  va_list A;
  va_start(A, Request);
  void* Arg = va_arg(A, void*);
  va_end(A);
  if (IsFake(Fd))
    if (const auto C = Find(Fd)) {
      TSelfMemory Memory;
      const int R = C->File->Ioctl(Request, Arg, Memory);
      // Each release leaves the record complete up to it.
      if (static_cast<unsigned>(Request) == static_cast<unsigned>(PPRELEASE)) FlushRecord();
      return Fail(R);
    }
  return Real().Ioctl(Fd, Request, Arg);
}

DALVO_EXPORT ssize_t read(int Fd, void* Buffer, size_t Bytes) {
  if (IsFake(Fd))
    if (const auto C = Find(Fd)) {
      TSelfMemory Memory;
      return Fail(C->File->Read(Buffer, Bytes, Memory, C->NonBlocking));
    }
  return Real().Read(Fd, Buffer, Bytes);
}

DALVO_EXPORT ssize_t write(int Fd, const void* Buffer, size_t Bytes) {
  if (IsFake(Fd))
    if (const auto C = Find(Fd)) {
      TSelfMemory Memory;
      return Fail(C->File->Write(Buffer, Bytes, Memory, C->NonBlocking));
    }
  return Real().Write(Fd, Buffer, Bytes);
}

DALVO_EXPORT int close(int Fd) {
  if (IsFake(Fd)) {
    std::shared_ptr<TClient> C;
    {
      TState& S = State();
      std::lock_guard Lock(S.Mutex);
      C = Unmap(Fd);
    }
    const int R = Real().Close(Fd);
    const int Saved = errno;
    C.reset();  // the last descriptor of the client: its claim is released
    FlushRecord();
    errno = Saved;
    return R;
  }
  return Real().Close(Fd);
}

DALVO_EXPORT int dup(int Fd) {
  const int New = Real().Dup(Fd);
  if (New >= 0 && IsFake(Fd)) {
    TState& S = State();
    std::lock_guard Lock(S.Mutex);
    if (const auto It = S.Clients.find(Fd); It != S.Clients.end() && New < MaxFd) Map(New, It->second);
  }
  return New;
}

namespace {
int DupTo(int Fd, int New, int R) {
  if (R < 0 || Fd == New) return R;
  std::shared_ptr<TClient> Old;
  {
    TState& S = State();
    std::lock_guard Lock(S.Mutex);
    Old = Unmap(New);  // New was closed by the dup
    if (IsFake(Fd))
      if (const auto It = S.Clients.find(Fd); It != S.Clients.end() && New < MaxFd) Map(New, It->second);
  }
  return R;
}
}  // namespace

DALVO_EXPORT int dup2(int Fd, int New) { return DupTo(Fd, New, Real().Dup2(Fd, New)); }
DALVO_EXPORT int dup3(int Fd, int New, int Flags) { return DupTo(Fd, New, Real().Dup3(Fd, New, Flags)); }

namespace {
// ppdev's node: a character device of major 99, mode 0660.
template <class TStat>
void AsPpdevNode(TStat* St, unsigned Minor) {
  St->st_mode = S_IFCHR | 0660;
  St->st_rdev = makedev(99, Minor);
  St->st_size = 0;
}

template <class TStat>
void AsDevice(int Fd, TStat* St) {
  if (const auto C = Find(Fd)) AsPpdevNode(St, C->Minor);
}

// The path's node as ppdev's, of this user.
template <class TStat>
int StatDevice(TStat* St) {
  std::memset(St, 0, sizeof *St);
  AsPpdevNode(St, State().Minor());
  St->st_uid = ::getuid();
  St->st_gid = ::getgid();
  St->st_nlink = 1;
  St->st_blksize = 4096;
  return 0;
}
}  // namespace

DALVO_EXPORT int stat(const char* Path, struct stat* St) {
  if (IsDevice(Path)) return StatDevice(St);
  return Real().Stat(Path, St);
}

DALVO_EXPORT int stat64(const char* Path, struct stat64* St) {
  if (IsDevice(Path)) return StatDevice(St);
  return Real().Stat64(Path, St);
}

DALVO_EXPORT int fstat(int Fd, struct stat* St) {
  const int R = Real().Fstat(Fd, St);
  if (R == 0 && IsFake(Fd)) AsDevice(Fd, St);
  return R;
}

DALVO_EXPORT int fstat64(int Fd, struct stat64* St) {
  const int R = Real().Fstat64(Fd, St);
  if (R == 0 && IsFake(Fd)) AsDevice(Fd, St);
  return R;
}

DALVO_EXPORT int __fxstat(int Version, int Fd, struct stat* St) {
  const int R = Real().Fxstat(Version, Fd, St);
  if (R == 0 && IsFake(Fd)) AsDevice(Fd, St);
  return R;
}

DALVO_EXPORT int __fxstat64(int Version, int Fd, struct stat64* St) {
  const int R = Real().Fxstat64(Version, Fd, St);
  if (R == 0 && IsFake(Fd)) AsDevice(Fd, St);
  return R;
}

DALVO_EXPORT int poll(pollfd* Fds, nfds_t N, int Timeout) {
  const auto ForEach = [&](auto&& F) {
    for (nfds_t I = 0; I < N; ++I) F(Fds[I].fd);
  };
  bool Any = false;
  for (nfds_t I = 0; I < N && !Any; ++I) Any = IsFake(Fds[I].fd);
  if (!Any) return Real().Poll(Fds, N, Timeout);
  return SlicedWait(
      Timeout < 0 ? -1 : std::int64_t(Timeout) * 1'000'000, [&] { SampleDevices(ForEach); },
      [&](std::int64_t Ns) { return Real().Poll(Fds, N, static_cast<int>((Ns + 999'999) / 1'000'000)); });
}

DALVO_EXPORT int ppoll(pollfd* Fds, nfds_t N, const timespec* Timeout, const sigset_t* Mask) {
  const auto ForEach = [&](auto&& F) {
    for (nfds_t I = 0; I < N; ++I) F(Fds[I].fd);
  };
  bool Any = false;
  for (nfds_t I = 0; I < N && !Any; ++I) Any = IsFake(Fds[I].fd);
  if (!Any) return Real().PPoll(Fds, N, Timeout, Mask);
  const std::int64_t Ns = Timeout ? Timeout->tv_sec * 1'000'000'000LL + Timeout->tv_nsec : -1;
  return SlicedWait(Ns, [&] { SampleDevices(ForEach); }, [&](std::int64_t Slice) {
    const timespec T{static_cast<time_t>(Slice / 1'000'000'000), static_cast<long>(Slice % 1'000'000'000)};
    return Real().PPoll(Fds, N, &T, Mask);
  });
}

DALVO_EXPORT int select(int N, fd_set* R, fd_set* W, fd_set* E, timeval* Timeout) {
  bool Any = false;
  for (int Fd = 0; Fd < N && !Any; ++Fd)
    Any = IsFake(Fd) && ((R && FD_ISSET(Fd, R)) || (W && FD_ISSET(Fd, W)) || (E && FD_ISSET(Fd, E)));
  if (!Any) return Real().Select(N, R, W, E, Timeout);
  const fd_set R0 = R ? *R : fd_set{}, W0 = W ? *W : fd_set{}, E0 = E ? *E : fd_set{};
  const auto ForEach = [&](auto&& F) {
    for (int Fd = 0; Fd < N; ++Fd)
      if (R0.fds_bits[Fd / NFDBITS] & (1L << (Fd % NFDBITS))) F(Fd);
  };
  const std::int64_t Ns = Timeout ? Timeout->tv_sec * 1'000'000'000LL + Timeout->tv_usec * 1000LL : -1;
  const std::int64_t Start = MonotonicNs();
  const int Result = SlicedWait(Ns, [&] { SampleDevices(ForEach); }, [&](std::int64_t Slice) {
    if (R) *R = R0;
    if (W) *W = W0;
    if (E) *E = E0;
    timeval T{static_cast<time_t>(Slice / 1'000'000'000), static_cast<suseconds_t>((Slice % 1'000'000'000) / 1000)};
    return Real().Select(N, R, W, E, &T);
  });
  // Linux's select leaves the time not slept in the time-out.
  if (Timeout && Ns >= 0) {
    const std::int64_t Left = std::max<std::int64_t>(Ns - (MonotonicNs() - Start), 0);
    Timeout->tv_sec = static_cast<time_t>(Left / 1'000'000'000);
    Timeout->tv_usec = static_cast<suseconds_t>((Left % 1'000'000'000) / 1000);
  }
  return Result;
}
