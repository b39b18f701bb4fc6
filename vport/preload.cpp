// The LD_PRELOAD way in: loaded into an unmodified, dynamically linked ppdev
// client by dalvoctl run, it answers the client's opens of the device path
// (by default /dev/parport0) with the virtual port. The register accesses
// are made here, in the client's own process, by the engine over the
// state that the run's server and all its clients share (shared.h): no
// system call on the way, none of the server's time.
//
// The client's descriptor table holds nothing of Dalvo's but the device
// descriptors it opened: each is a socket connected to the server, which
// sees its last close and makes it readable while interrupts are pending,
// so poll, select and epoll work on it unchanged. The shared memory and the
// simulated port's registers are mappings, opened and closed at once.
//
// The library lives in somebody else's process: no exception leaves it (a
// failure is the errno ppdev would give, EIO where the port vanished), no
// call waits on a lock that a signal handler of the same thread holds (a
// device call made inside another one fails with EINTR), and every
// descriptor or path that is not the device's goes straight through.
//
// dalvoctl run sets DALVO_VPORT_SHARED, the path of the server's shared
// memory; everything else comes from there.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "clock.h"
#include "engine.h"
#include "shared.h"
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
  int (*OpenAt2)(int, const char*, int) = Next<int(int, const char*, int)>("__openat_2");
  int (*Creat)(const char*, mode_t) = Next<int(const char*, mode_t)>("creat");
  FILE* (*Fopen)(const char*, const char*) = Next<FILE*(const char*, const char*)>("fopen");
  FILE* (*Fopen64)(const char*, const char*) = Next<FILE*(const char*, const char*)>("fopen64");
  int (*Ioctl)(int, unsigned long, ...) = Next<int(int, unsigned long, ...)>("ioctl");
  ssize_t (*Read)(int, void*, size_t) = Next<ssize_t(int, void*, size_t)>("read");
  ssize_t (*Write)(int, const void*, size_t) = Next<ssize_t(int, const void*, size_t)>("write");
  int (*Close)(int) = Next<int(int)>("close");
  int (*CloseRange)(unsigned, unsigned, int) = Next<int(unsigned, unsigned, int)>("close_range");
  void (*Closefrom)(int) = Next<void(int)>("closefrom");
  int (*Fcntl)(int, int, ...) = Next<int(int, int, ...)>("fcntl");
  int (*Fcntl64)(int, int, ...) = Next<int(int, int, ...)>("fcntl64");
  int (*Fstat)(int, struct stat*) = Next<int(int, struct stat*)>("fstat");
  int (*Stat)(const char*, struct stat*) = Next<int(const char*, struct stat*)>("stat");
  int (*Stat64)(const char*, struct stat64*) = Next<int(const char*, struct stat64*)>("stat64");
  int (*Fstat64)(int, struct stat64*) = Next<int(int, struct stat64*)>("fstat64");
  int (*Fxstat)(int, int, struct stat*) = Next<int(int, int, struct stat*)>("__fxstat");
  int (*Fxstat64)(int, int, struct stat64*) = Next<int(int, int, struct stat64*)>("__fxstat64");
  int (*Dup)(int) = Next<int(int)>("dup");
  int (*Dup2)(int, int) = Next<int(int, int)>("dup2");
  int (*Dup3)(int, int, int) = Next<int(int, int, int)>("dup3");
  int (*Socket)(int, int, int) = Next<int(int, int, int)>("socket");
  int (*Socketpair)(int, int, int, int*) = Next<int(int, int, int, int*)>("socketpair");
  int (*Accept)(int, sockaddr*, socklen_t*) = Next<int(int, sockaddr*, socklen_t*)>("accept");
  int (*Accept4)(int, sockaddr*, socklen_t*, int) = Next<int(int, sockaddr*, socklen_t*, int)>("accept4");
  int (*Pipe)(int*) = Next<int(int*)>("pipe");
  int (*Pipe2)(int*, int) = Next<int(int*, int)>("pipe2");
  int (*Eventfd)(unsigned, int) = Next<int(unsigned, int)>("eventfd");
  int (*EpollCreate)(int) = Next<int(int)>("epoll_create");
  int (*EpollCreate1)(int) = Next<int(int)>("epoll_create1");
  int (*MemfdCreate)(const char*, unsigned) = Next<int(const char*, unsigned)>("memfd_create");
};

TReal& Real() {
  static TReal R;
  return R;
}

// Which descriptors are the device's: the description's slot + 1 for each,
// 0 for every other descriptor.
constexpr int MaxFd = 1 << 16;
std::atomic<std::int16_t> FdSlot[MaxFd];

// The process whose descriptor table FdSlot describes. A child made by
// vfork (Python's subprocess, posix_spawn) runs in its parent's memory with
// a table of its own: what it closes and opens must not change the
// parent's marks, so marks change only where getpid() is this.
pid_t OwnPid = 0;

void ForkedChild() { OwnPid = ::getpid(); }

int SlotOf(int Fd) {
  return Fd >= 0 && Fd < MaxFd ? FdSlot[Fd].load(std::memory_order_relaxed) - 1 : -1;
}
void Mark(int Fd, int Slot) {
  if (Fd >= 0 && Fd < MaxFd && ::getpid() == OwnPid)
    FdSlot[Fd].store(static_cast<std::int16_t>(Slot + 1), std::memory_order_relaxed);
}
// A descriptor the C library just handed out can't be a device's any
// more: the device's was closed behind the library's back (a raw system
// call), and the number went to a file of the client's.
int Fresh(int Fd) {
  if (SlotOf(Fd) >= 0 && ::getpid() == OwnPid) FdSlot[Fd].store(0, std::memory_order_relaxed);
  return Fd;
}

// A device call inside another device call of the same thread (a signal
// handler's): refused with EINTR instead of waiting for the lock the
// interrupted call holds.
thread_local bool InDevice __attribute__((tls_model("initial-exec"))) = false;

class TDeviceCall {
public:
  TDeviceCall() : Nested(InDevice) { InDevice = true; }
  ~TDeviceCall() {
    if (!Nested) InDevice = false;
  }
  bool Nested;
};

// The client's memory, reached so that a bad pointer gives EFAULT instead
// of a crash: every access goes through process_vm_readv or
// process_vm_writev on this very process, which the kernel checks against
// the mappings as they are now. A read brings a page's worth at once, for
// write()'s bytes.
class TSelfMemory : public TClientMemory {
public:
  bool CopyIn(void* To, const void* From, std::size_t Bytes) override {
    const auto A = reinterpret_cast<std::uintptr_t>(From);
    if (Have && A >= Start && A + Bytes >= A && A + Bytes <= Start + Have) {
      std::memcpy(To, Buffer + (A - Start), Bytes);
      return true;
    }
    if (Bytes <= sizeof Buffer) {
      iovec Local{Buffer, sizeof Buffer}, Remote{const_cast<void*>(From), sizeof Buffer};
      const ssize_t N = ::process_vm_readv(::getpid(), &Local, 1, &Remote, 1, 0);
      if (N >= static_cast<ssize_t>(Bytes)) {
        Start = A;
        Have = static_cast<std::size_t>(N);
        std::memcpy(To, Buffer, Bytes);
        return true;
      }
    }
    iovec Local{To, Bytes}, Remote{const_cast<void*>(From), Bytes};
    return ::process_vm_readv(::getpid(), &Local, 1, &Remote, 1, 0) == static_cast<ssize_t>(Bytes);
  }
  bool CopyOut(void* To, const void* From, std::size_t Bytes) override {
    Have = 0;  // what was read may change
    iovec Local{const_cast<void*>(From), Bytes}, Remote{To, Bytes};
    return ::process_vm_writev(::getpid(), &Local, 1, &Remote, 1, 0) == static_cast<ssize_t>(Bytes);
  }

private:
  unsigned char Buffer[4096];
  std::uintptr_t Start = 0;
  std::size_t Have = 0;
};

// The run this process is part of: the shared memory, the simulated port's
// registers, the engine over them. Made at the library's start, never
// destroyed (a client may use its device from its own exit handlers).
struct TRun {
  TRunShared* Shared = nullptr;
  std::unique_ptr<TSimIoSpace> Sim;
  std::unique_ptr<TSharedLock> Lock;
  std::unique_ptr<TRingSink> Sink;
  std::unique_ptr<TVirtualPort> Port;
  std::string Why;            // why there is no port, said once at the first open
  std::atomic<bool> Said{false};
};

TRun* Run = nullptr;        // null: not under dalvoctl run (or refused)
const char* DevicePath = nullptr;

void Say(const char* Text) {
  // One write, no stdio: the client's streams are its own.
  const std::string Line = std::string("dalvo: ") + Text + "\n";
  [[maybe_unused]] const ssize_t N = Real().Write(2, Line.data(), Line.size());
}

bool MapShared(TRun& R, const char* Path) {
  const int Fd = Real().Open(Path, O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    R.Why = std::string("can't open the virtual port's shared memory ") + Path + ": " + std::strerror(errno) +
            "; has the dalvoctl run that serves it ended?";
    return false;
  }
  struct stat St{};
  void* Map = MAP_FAILED;
  if (Real().Fstat(Fd, &St) == 0 && St.st_size == static_cast<off_t>(sizeof(TRunShared)))
    Map = ::mmap(nullptr, sizeof(TRunShared), PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
  Real().Close(Fd);
  if (Map == MAP_FAILED) {
    R.Why = std::string("the virtual port's shared memory ") + Path + " is not a dalvoctl run's";
    return false;
  }
  R.Shared = static_cast<TRunShared*>(Map);
  if (R.Shared->Magic != RunSharedMagic || R.Shared->Version != RunSharedVersion) {
    R.Why = "the virtual port's shared memory belongs to another version of Dalvo";
    return false;
  }
  return true;
}

// Descriptors inherited across exec that are a description of this run.
void AdoptInherited(TRun& R) {
  DIR* D = ::opendir("/proc/self/fd");
  if (!D) return;
  const int Own = ::dirfd(D);
  while (const dirent* E = ::readdir(D)) {
    const int Fd = std::atoi(E->d_name);
    if (E->d_name[0] < '0' || E->d_name[0] > '9' || Fd == Own || Fd >= MaxFd) continue;
    struct stat St{};
    if (Real().Fstat(Fd, &St) != 0 || !S_ISSOCK(St.st_mode)) continue;
    sockaddr_un A{};
    socklen_t Length = sizeof A;
    int Slot;
    std::uint64_t Nonce;
    if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Length) != 0 ||
        Length <= offsetof(sockaddr_un, sun_path) + 1 || A.sun_path[0] != '\0' ||
        !ParseFileAddress(R.Shared->Address, A.sun_path + 1, Length - offsetof(sockaddr_un, sun_path) - 1, Slot, Nonce))
      continue;
    if (R.Shared->Files[Slot].Nonce == Nonce) Mark(Fd, Slot);
  }
  ::closedir(D);
}

__attribute__((constructor)) void Start() {
  OwnPid = ::getpid();
  ::pthread_atfork(nullptr, nullptr, ForkedChild);
  // A program that gained privilege at exec never gets a device of ours.
  if (::getauxval(AT_SECURE)) return;
  const char* Path = std::getenv("DALVO_VPORT_SHARED");
  if (!Path || !*Path) return;
  auto* R = new TRun;
  try {
    if (MapShared(*R, Path)) {
      TRunShared& S = *R->Shared;
      DevicePath = S.DevicePath;
      R->Sim = std::make_unique<TSimIoSpace>(std::vector<std::uint16_t>{S.Base}, std::string(S.SimPath));
      R->Lock = std::make_unique<TSharedLock>(&S.Mutex);
      R->Sink = std::make_unique<TRingSink>(S);
      TVirtualPortSetup Setup;
      Setup.Base = S.Base;
      Setup.HasIrq = S.HasIrq;
      Setup.Owner = S.ServerPid;
      Setup.Lock = R->Lock.get();
      R->Port = std::make_unique<TVirtualPort>(*R->Sim, Setup);
      if (S.Recording) R->Port->SetEvents(R->Sink.get());
      AdoptInherited(*R);
    }
  } catch (const std::exception& E) {
    R->Port.reset();
    R->Why = E.what();
  }
  Run = R;
  if (!DevicePath) DevicePath = "/dev/parport0";
}

bool IsDevice(const char* Path) { return Run && Path && DevicePath && std::strcmp(Path, DevicePath) == 0; }

// Fails the open, saying why once.
int Refuse(const std::string& Why, int Error) {
  if (!Run->Said.exchange(true)) Say((std::string(DevicePath) + ": " + Why).c_str());
  errno = Error;
  return -1;
}

// A new description: a slot in the shared memory, then a socket bound to
// the slot's address and connected to the server, which takes the
// description on from there.
int OpenDevice(int Flags) {
  if (!Run->Port) return Refuse(Run->Why, ENXIO);
  TDeviceCall Call;
  if (Call.Nested) {
    errno = EINTR;
    return -1;
  }
  TRunShared& S = *Run->Shared;
  TVirtualPort& Port = *Run->Port;
  static std::atomic<std::uint64_t> Count{0};
  const std::uint64_t Nonce = (static_cast<std::uint64_t>(MonotonicNs()) << 16) ^
                              (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++Count;
  int Slot = -1;
  Port.Lock();
  for (int I = 0; I < RunFiles && Slot < 0; ++I)
    if (S.Files[I].Use == static_cast<std::uint32_t>(TFileUse::Free)) Slot = I;
  if (Slot >= 0) {
    TSharedFile& F = S.Files[Slot];
    F.Use = static_cast<std::uint32_t>(TFileUse::Opening);
    F.Opener = ::getpid();
    F.Nonce = Nonce;
    Port.InitFile(F.State, static_cast<std::uint32_t>(Slot + 1));
  }
  Port.Unlock();
  if (Slot < 0) {
    errno = ENFILE;
    return -1;
  }
  const auto Free = [&] {
    Port.Lock();
    if (S.Files[Slot].Nonce == Nonce) {
      S.Files[Slot].Use = static_cast<std::uint32_t>(TFileUse::Free);
      S.Files[Slot].Nonce = 0;
    }
    Port.Unlock();
  };
  const int Fd = Real().Socket(AF_UNIX, SOCK_SEQPACKET | ((Flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0), 0);
  if (Fd < 0) {
    const int E = errno;
    Free();
    errno = E;
    return -1;
  }
  const auto Address = [](const std::string& Name, sockaddr_un& A) {
    A = {};
    A.sun_family = AF_UNIX;
    std::memcpy(A.sun_path + 1, Name.data(), std::min(Name.size(), sizeof A.sun_path - 1));
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::min(Name.size(), sizeof A.sun_path - 1));
  };
  sockaddr_un Mine, Server;
  const socklen_t MineLength = Address(FileAddress(S.Address, Slot, Nonce), Mine);
  const socklen_t ServerLength = Address(S.Address, Server);
  if (Fd >= MaxFd || ::bind(Fd, reinterpret_cast<sockaddr*>(&Mine), MineLength) != 0 ||
      ::connect(Fd, reinterpret_cast<sockaddr*>(&Server), ServerLength) != 0) {
    const int E = Fd >= MaxFd ? EMFILE : errno;
    Real().Close(Fd);
    Free();
    if (E == ECONNREFUSED || E == ENOENT) return Refuse("the dalvoctl run that served it has ended", ENXIO);
    errno = E;
    return -1;
  }
  // The descriptor's own flag is the client's O_NONBLOCK, as fcntl sets it.
  if (Flags & O_NONBLOCK) Real().Fcntl(Fd, F_SETFL, O_NONBLOCK);
  Mark(Fd, Slot);
  return Fd;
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

// One wait step of a claim or a write: a sleep that a signal ends, whether
// or not its handler asked for restarting (as the kernel's wait does).
bool WaitStep() {
  const timespec T{0, 2'000'000};
  return ::clock_nanosleep(CLOCK_MONOTONIC, 0, &T, nullptr) != EINTR;
}

// Runs Step (the engine's call on the description of Fd) with everything a
// client's call needs around it: the nesting check, the wait, the pending
// interrupts' readiness taken back with the count, no exception out.
template <class TStep>
long OnDevice(int Fd, int Slot, TStep&& Step) {
  TDeviceCall Call;
  if (Call.Nested) return -EINTR;
  if (!Run->Port) return -EIO;
  TPpdevFile File(*Run->Port, Run->Shared->Files[Slot].State);
  File.KeepWaiting = WaitStep;
  File.OnPending = [Fd](int Pending) {
    // PPCLRIRQ took the count: the byte that made the descriptor readable
    // is read back, with the port's lock held so that no new one is lost.
    char B[8];
    if (!Pending)
      while (::recv(Fd, B, sizeof B, MSG_DONTWAIT) > 0) {
      }
  };
  try {
    return Step(File);
  } catch (...) {
    return -EIO;  // the port vanished under the client (its file cut short)
  }
}

bool NonBlocking(int Fd) { return (Real().Fcntl(Fd, F_GETFL) & O_NONBLOCK) != 0; }

// The mode that open and openat take after the flags, with O_CREAT or
// O_TMPFILE only: without them there is no such argument to read.
mode_t ModeArgument(int Flags, va_list A) { return (Flags & (O_CREAT | O_TMPFILE)) ? va_arg(A, mode_t) : 0; }

void Unmark(unsigned First, unsigned Last) {
  if (::getpid() != OwnPid) return;
  for (unsigned Fd = First; Fd <= Last && Fd < static_cast<unsigned>(MaxFd); ++Fd)
    FdSlot[Fd].store(0, std::memory_order_relaxed);
}

int DupTo(int Fd, int New, int R) {
  if (R < 0 || Fd == New) return R;
  Fresh(R);
  if (const int Slot = SlotOf(Fd); Slot >= 0) Mark(R, Slot);
  return R;
}

}  // namespace

DALVO_EXPORT int open(const char* Path, int Flags, ...) {
  va_list A;
  va_start(A, Flags);
  const mode_t Mode = ModeArgument(Flags, A);
  va_end(A);
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Fresh(Real().Open(Path, Flags, Mode));
}

DALVO_EXPORT int open64(const char* Path, int Flags, ...) {
  va_list A;
  va_start(A, Flags);
  const mode_t Mode = ModeArgument(Flags, A);
  va_end(A);
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Fresh(Real().Open64(Path, Flags, Mode));
}

DALVO_EXPORT int openat(int Dir, const char* Path, int Flags, ...) {
  va_list A;
  va_start(A, Flags);
  const mode_t Mode = ModeArgument(Flags, A);
  va_end(A);
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Fresh(Real().OpenAt(Dir, Path, Flags, Mode));
}

DALVO_EXPORT int openat64(int Dir, const char* Path, int Flags, ...) {
  va_list A;
  va_start(A, Flags);
  const mode_t Mode = ModeArgument(Flags, A);
  va_end(A);
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Fresh(Real().OpenAt64(Dir, Path, Flags, Mode));
}

DALVO_EXPORT int __open_2(const char* Path, int Flags) {
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Fresh(Real().Open2(Path, Flags));
}

DALVO_EXPORT int __open64_2(const char* Path, int Flags) {
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Fresh(Real().Open64_2(Path, Flags));
}

DALVO_EXPORT int __openat_2(int Dir, const char* Path, int Flags) {
  if (IsDevice(Path)) return OpenDevice(Flags);
  return Fresh(Real().OpenAt2(Dir, Path, Flags));
}

DALVO_EXPORT int creat(const char* Path, mode_t Mode) { return Fresh(Real().Creat(Path, Mode)); }

namespace {
FILE* OpenStream(const char* Path, const char* Mode, FILE* (*Through)(const char*, const char*)) {
  if (!IsDevice(Path)) {
    FILE* F = Through(Path, Mode);
    if (F) Fresh(::fileno(F));
    return F;
  }
  const bool Write = std::strchr(Mode, 'w') || std::strchr(Mode, 'a') || std::strchr(Mode, '+');
  const bool Read = std::strchr(Mode, 'r') || std::strchr(Mode, '+');
  const int Flags = (Read && Write ? O_RDWR : Write ? O_WRONLY : O_RDONLY) | (std::strchr(Mode, 'e') ? O_CLOEXEC : 0);
  const int Fd = OpenDevice(Flags);
  if (Fd < 0) return nullptr;
  FILE* F = ::fdopen(Fd, Mode);
  if (!F) {
    const int E = errno;
    FdSlot[Fd].store(0);
    Real().Close(Fd);
    errno = E;
  }
  return F;
}
}  // namespace

DALVO_EXPORT FILE* fopen(const char* Path, const char* Mode) { return OpenStream(Path, Mode, Real().Fopen); }
DALVO_EXPORT FILE* fopen64(const char* Path, const char* Mode) { return OpenStream(Path, Mode, Real().Fopen64); }

DALVO_EXPORT int ioctl(int Fd, unsigned long Request, ...) {
  va_list A;
  va_start(A, Request);
  void* Arg = va_arg(A, void*);
  va_end(A);
  if (const int Slot = SlotOf(Fd); Slot >= 0)
    return static_cast<int>(Fail(OnDevice(Fd, Slot, [&](TPpdevFile& F) {
      TSelfMemory Memory;
      return static_cast<long>(F.Ioctl(Request, Arg, Memory));
    })));
  return Real().Ioctl(Fd, Request, Arg);
}

DALVO_EXPORT ssize_t read(int Fd, void* Buffer, size_t Bytes) {
  if (const int Slot = SlotOf(Fd); Slot >= 0)
    return Fail(static_cast<ssize_t>(OnDevice(Fd, Slot, [&](TPpdevFile& F) {
      TSelfMemory Memory;
      return static_cast<long>(F.Read(Buffer, Bytes, Memory, NonBlocking(Fd)));
    })));
  return Real().Read(Fd, Buffer, Bytes);
}

DALVO_EXPORT ssize_t write(int Fd, const void* Buffer, size_t Bytes) {
  if (const int Slot = SlotOf(Fd); Slot >= 0)
    return Fail(static_cast<ssize_t>(OnDevice(Fd, Slot, [&](TPpdevFile& F) {
      TSelfMemory Memory;
      return static_cast<long>(F.Write(Buffer, Bytes, Memory, NonBlocking(Fd)));
    })));
  return Real().Write(Fd, Buffer, Bytes);
}

// The last close of a description, in any process, is the server's to see.
DALVO_EXPORT int close(int Fd) {
  Fresh(Fd);
  return Real().Close(Fd);
}

DALVO_EXPORT int close_range(unsigned First, unsigned Last, int Flags) {
  if (!(Flags & CLOSE_RANGE_CLOEXEC)) Unmark(First, Last);
  if (!Real().CloseRange) {
    errno = ENOSYS;
    return -1;
  }
  return Real().CloseRange(First, Last, Flags);
}

DALVO_EXPORT void closefrom(int First) {
  if (First >= 0) Unmark(static_cast<unsigned>(First), MaxFd - 1);
  if (Real().Closefrom) Real().Closefrom(First);
}

DALVO_EXPORT int dup(int Fd) {
  const int New = Fresh(Real().Dup(Fd));
  if (const int Slot = SlotOf(Fd); New >= 0 && Slot >= 0) Mark(New, Slot);
  return New;
}

DALVO_EXPORT int dup2(int Fd, int New) { return DupTo(Fd, New, Real().Dup2(Fd, New)); }
DALVO_EXPORT int dup3(int Fd, int New, int Flags) { return DupTo(Fd, New, Real().Dup3(Fd, New, Flags)); }

namespace {
int FcntlCommon(int (*Through)(int, int, ...), int Fd, int Command, va_list A) {
  // Every fcntl command takes an int, a pointer or nothing: one word read.
  void* Arg = va_arg(A, void*);
  const int R = Through(Fd, Command, Arg);
  if ((Command == F_DUPFD || Command == F_DUPFD_CLOEXEC) && R >= 0) {
    Fresh(R);
    if (const int Slot = SlotOf(Fd); Slot >= 0) Mark(R, Slot);
  }
  return R;
}
}  // namespace

DALVO_EXPORT int fcntl(int Fd, int Command, ...) {
  va_list A;
  va_start(A, Command);
  const int R = FcntlCommon(Real().Fcntl, Fd, Command, A);
  va_end(A);
  return R;
}

DALVO_EXPORT int fcntl64(int Fd, int Command, ...) {
  va_list A;
  va_start(A, Command);
  const int R = FcntlCommon(Real().Fcntl64 ? Real().Fcntl64 : Real().Fcntl, Fd, Command, A);
  va_end(A);
  return R;
}

// Descriptors the C library hands out: none of them is a device's.
DALVO_EXPORT int socket(int Domain, int Type, int Protocol) { return Fresh(Real().Socket(Domain, Type, Protocol)); }
DALVO_EXPORT int socketpair(int Domain, int Type, int Protocol, int* Fds) {
  const int R = Real().Socketpair(Domain, Type, Protocol, Fds);
  if (R == 0) Fresh(Fds[0]), Fresh(Fds[1]);
  return R;
}
DALVO_EXPORT int accept(int Fd, sockaddr* A, socklen_t* L) { return Fresh(Real().Accept(Fd, A, L)); }
DALVO_EXPORT int accept4(int Fd, sockaddr* A, socklen_t* L, int F) { return Fresh(Real().Accept4(Fd, A, L, F)); }
DALVO_EXPORT int pipe(int* Fds) {
  const int R = Real().Pipe(Fds);
  if (R == 0) Fresh(Fds[0]), Fresh(Fds[1]);
  return R;
}
DALVO_EXPORT int pipe2(int* Fds, int Flags) {
  const int R = Real().Pipe2(Fds, Flags);
  if (R == 0) Fresh(Fds[0]), Fresh(Fds[1]);
  return R;
}
DALVO_EXPORT int eventfd(unsigned Value, int Flags) { return Fresh(Real().Eventfd(Value, Flags)); }
DALVO_EXPORT int epoll_create(int Size) { return Fresh(Real().EpollCreate(Size)); }
DALVO_EXPORT int epoll_create1(int Flags) { return Fresh(Real().EpollCreate1(Flags)); }
DALVO_EXPORT int memfd_create(const char* Name, unsigned Flags) { return Fresh(Real().MemfdCreate(Name, Flags)); }

namespace {
// ppdev's node: a character device of major 99, mode 0660.
template <class TStat>
void AsPpdevNode(TStat* St) {
  St->st_mode = S_IFCHR | 0660;
  St->st_rdev = makedev(99, Run && Run->Shared ? Run->Shared->Minor : 0);
  St->st_size = 0;
}

template <class TStat>
int AsDevice(int Fd, int R, TStat* St) {
  if (R == 0 && SlotOf(Fd) >= 0) AsPpdevNode(St);
  return R;
}

// The path's node as ppdev's, of this user.
template <class TStat>
int StatDevice(TStat* St) {
  std::memset(St, 0, sizeof *St);
  AsPpdevNode(St);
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

DALVO_EXPORT int fstat(int Fd, struct stat* St) { return AsDevice(Fd, Real().Fstat(Fd, St), St); }
DALVO_EXPORT int fstat64(int Fd, struct stat64* St) { return AsDevice(Fd, Real().Fstat64(Fd, St), St); }
DALVO_EXPORT int __fxstat(int Version, int Fd, struct stat* St) {
  return AsDevice(Fd, Real().Fxstat(Version, Fd, St), St);
}
DALVO_EXPORT int __fxstat64(int Version, int Fd, struct stat64* St) {
  return AsDevice(Fd, Real().Fxstat64(Version, Fd, St), St);
}
