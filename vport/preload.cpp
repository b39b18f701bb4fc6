// The LD_PRELOAD way in: loaded into an unmodified, dynamically linked ppdev
// client by dalvoctl run, it answers the client's opens of the device path
// (by default /dev/parport0) with the virtual port. The register accesses
// are made in the client's own process, by the engine over the state that
// the run's server and all its clients share (shared.h): no system call on
// the way, none of the server's time.
//
// The client's descriptor table holds nothing of Dalvo's but the device
// descriptors it opened: each is a socket connected to the server, which
// sees its last close and makes it readable while interrupts are pending,
// so poll, select and epoll work on it unchanged. The shared memory and the
// simulated port's registers are mappings, opened and closed at once.
//
// This file holds the C library's entry points the library stands in for;
// preload_fds.h keeps the table of the device's descriptors, and
// preload_port.h is the way in to the engine. Every descriptor or path that
// is not the device's goes straight through. preload_trap.h serves the
// program's own port I/O, with the entry points for I/O rights and signals.
//
// dalvoctl run sets DALVO_VPORT_SHARED, the path of the server's shared
// memory; everything else comes from there.
#include <fcntl.h>
#include <linux/close_range.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "preload_fds.h"
#include "preload_libc.h"
#include "preload_port.h"

#define DALVO_EXPORT extern "C" __attribute__((visibility("default")))

using namespace preload;

preload::TReal& preload::Real() {
  static TReal R;
  return R;
}

namespace {

// The engine's -errno convention turned into libc's: -1 with errno set.
template <class TResult>
TResult Fail(TResult Result) {
  if (Result < 0) {
    errno = static_cast<int>(-Result);
    return -1;
  }
  return Result;
}

// The mode that open and openat take after the flags, with O_CREAT or
// O_TMPFILE only: without them there is no such argument to read.
mode_t ModeArgument(int Flags, va_list A) { return (Flags & (O_CREAT | O_TMPFILE)) ? va_arg(A, mode_t) : 0; }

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
    Fresh(Fd);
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
    return static_cast<int>(Fail(DeviceIoctl(Fd, Slot, Request, Arg)));
  return Real().Ioctl(Fd, Request, Arg);
}

DALVO_EXPORT ssize_t read(int Fd, void* Buffer, size_t Bytes) {
  if (const int Slot = SlotOf(Fd); Slot >= 0)
    return Fail(static_cast<ssize_t>(DeviceRead(Fd, Slot, Buffer, Bytes)));
  return Real().Read(Fd, Buffer, Bytes);
}

DALVO_EXPORT ssize_t write(int Fd, const void* Buffer, size_t Bytes) {
  if (const int Slot = SlotOf(Fd); Slot >= 0)
    return Fail(static_cast<ssize_t>(DeviceWrite(Fd, Slot, Buffer, Bytes)));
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
  if (First >= 0) Unmark(static_cast<unsigned>(First), static_cast<unsigned>(MaxFd - 1));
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
  St->st_rdev = makedev(99, DeviceMinor());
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
