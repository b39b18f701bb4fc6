// Direct port I/O. On anything but x86 the back end exists but is never
// granted.
#include "direct.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define DALVO_PORT_IO 1
#endif

#include "error.h"
#include "messages.h"
#include "pins.h"

namespace {
// The offset of the last register plus one: 3 bytes, from the data register to the control
// register.
constexpr unsigned long RangeLength = static_cast<unsigned long>(TRegister::Control) + 1;
}

// A file that can't be read leaves Text empty, so no bracket is found and the mode comes back
// empty.
std::string LockdownMode(const std::string& SysRoot) {
  std::ifstream File(SysRoot + "/kernel/security/lockdown");
  std::string Text;
  std::getline(File, Text);
  // The active mode is the bracketed one: "none [integrity] confidentiality".
  const auto Open = Text.find('['), Close = Text.find(']');
  if (Open == std::string::npos || Close == std::string::npos || Close < Open) return {};
  // In "none [integrity] confidentiality" the brackets are at 5 and 15, so this takes 9 characters
  // from 6: "integrity".
  return Text.substr(Open + 1, Close - Open - 1);
}

bool TDirectIoSpace::Available() {
#ifdef DALVO_PORT_IO
  return true;
#else
  return false;
#endif
}

// All or nothing: Done lists the bases granted so far, and the first refusal gives each of them
// back before returning null.
std::unique_ptr<TDirectIoSpace> TDirectIoSpace::Acquire(const std::vector<std::uint16_t>& Bases, std::string& Why) {
#ifdef DALVO_PORT_IO
  std::vector<std::uint16_t> Done;
  for (std::uint16_t B : Bases) {
    if (::ioperm(B, RangeLength, 1) != 0) {
      // Saved at once, because the ioperm calls and the file read below may change errno.
      const int E = errno;
      for (std::uint16_t D : Done) ::ioperm(D, RangeLength, 0);
      const std::string Mode = LockdownMode();
      // Lockdown and a missing capability both show as EPERM, so the mode must be tested before
      // NeedsRawio is blamed.
      if (E == EPERM && !Mode.empty() && Mode != "none")
        Why = MessageText<TMessage::Lockdown>(Mode);
      else if (E == ENOSYS)
        Why = MessageText<TMessage::NoKernelPortIo>();
      else if (E == EPERM)
        Why = MessageText<TMessage::NeedsRawio>();
      else
        Why = MessageText<TMessage::IopermRefused>(std::strerror(E));
      return nullptr;
    }
    Done.push_back(B);
  }
  // The constructor is private, so std::make_unique can't be used here.
  return std::unique_ptr<TDirectIoSpace>(new TDirectIoSpace(Bases));
#else
  (void)Bases;
  Why = MessageText<TMessage::DirectOnlyOnX86>();
  return nullptr;
#endif
}

TDirectIoSpace::~TDirectIoSpace() {
#ifdef DALVO_PORT_IO
  // Giving permission back needs no privilege.
  for (std::uint16_t B : Bases) ::ioperm(B, RangeLength, 0);
#endif
}

std::string TDirectIoSpace::OpenLocks(const std::string& Root) {
  Locks = std::make_unique<TPortLocks>(Bases, Root);
  return Locks->Warning();
}

// The index also picks the port's lock: TPortLocks keeps its descriptors in the order of the same
// Bases.
int TDirectIoSpace::Granted(std::uint16_t Address) const {
  for (std::size_t I = 0; I < Bases.size(); ++I)
    if (RegisterAt(Bases[I], Address)) return static_cast<int>(I);
  return -1;
}

std::uint8_t TDirectIoSpace::In(std::uint16_t Address) {
#ifdef DALVO_PORT_IO
  if (Granted(Address) >= 0) return ::inb(Address);
#endif
  (void)Address;
  return 0xFF;
}

void TDirectIoSpace::Out(std::uint16_t Address, std::uint8_t Value) {
#ifdef DALVO_PORT_IO
  if (Granted(Address) >= 0) ::outb(Value, Address);
#endif
  (void)Address;
  (void)Value;
}

// The lock spans both the read and the write, so another Dalvo process can't change the register
// in between and have its bits overwritten. If Lock throws, the register has not been touched. An
// address outside the granted ranges returns 0xFF without taking a lock.
std::uint8_t TDirectIoSpace::Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) {
  const int Port = Granted(Address);
  if (Port < 0) return 0xFF;
  if (!Locks) OpenLocks();
  Locks->Lock(static_cast<std::size_t>(Port));
  const std::uint8_t Old = In(Address);
  Out(Address, MergeBits(Old, Mask, Bits));
  Locks->Unlock(static_cast<std::size_t>(Port));
  return Old;
}

namespace {

// Where the lock files may go, in the order every Dalvo program looks.
constexpr std::array<const char*, 3> LockFolders = {"/run/lock", "/var/lock", "/tmp"};

// The name is what programs meet on, so its form must not vary: base 0x378 gives
// "/dalvo-port-0x378.lock", without leading zeros.
std::string LockPath(const std::string& Dir, std::uint16_t Base) {
  char Name[40];
  std::snprintf(Name, sizeof Name, "/dalvo-port-0x%x.lock", static_cast<unsigned>(Base));
  return Dir + Name;
}

}  // namespace

// A folder is chosen for existing, not for being writable; otherwise programs run by different
// users could settle on different folders and never share a lock.
std::string PortLockFolder(const std::string& Root) {
  for (const char* Folder : LockFolders) {
    struct stat St {};
    if (::stat((Root + Folder).c_str(), &St) == 0 && S_ISDIR(St.st_mode)) return Root + Folder;
  }
  return {};
}

TPortLocks::TFiles::~TFiles() {
  for (int Fd : Fds)
    if (Fd >= 0) ::close(Fd);
}

TPortLocks::TPortLocks(const std::vector<std::uint16_t>& Bases, const std::string& Root) : Where(PortLockFolder(Root)) {
  // The descriptors live in a member with its own destructor: when OpenPortLock throws for a later
  // port, ~TPortLocks does not run, but ~TFiles still closes those already open.
  Files.Fds.assign(Bases.size(), -1);
  if (Where.empty()) {
    std::string List;
    for (const char* Folder : LockFolders) List += (List.empty() ? "" : ", ") + Root + Folder;
    Said = MessageText<TMessage::PortLockNowhere>(List);
    return;
  }
  for (std::size_t I = 0; I < Bases.size(); ++I) {
    Files.Fds[I] = OpenPortLock(Where, Bases[I]);
    // Said once: one cause mostly stands in the way of every port's lock.
    if (const int E = errno; Files.Fds[I] < 0 && Said.empty()) Said = PortLockProblem(E, LockPath(Where, Bases[I]), Where);
  }
}

void TPortLocks::Lock(std::size_t Index) {
  const int Fd = Files.Fds.at(Index);
  if (Fd < 0) return;
  // A signal can interrupt the wait for another holder; only that case is tried again.
  while (::flock(Fd, LOCK_EX) != 0)
    if (errno != EINTR) throw Exception(MessageText<TMessage::PortLockFailed>(std::strerror(errno)));
}

void TPortLocks::Unlock(std::size_t Index) {
  const int Fd = Files.Fds.at(Index);
  // The descriptor stays open, so the next Lock needs no new open.
  if (Fd >= 0) ::flock(Fd, LOCK_UN);
}

std::string PortLockProblem(int Error, const std::string& Path, const std::string& Folder) {
  if (Error == EACCES || Error == EPERM)
    return MessageText<TMessage::PortLockDenied>(Path, std::strerror(Error), Folder);
  if (Error == EROFS) return MessageText<TMessage::PortLockReadOnly>(Path, Folder);
  return MessageText<TMessage::PortLockUnusable>(Path, std::strerror(Error));
}

// Tries to open, then to create, then to open again if another program created the file in
// between. Read access is enough for flock, and O_NONBLOCK keeps the open from hanging on a FIFO
// put at that path. The caller owns the descriptor returned.
int OpenPortLock(const std::string& Dir, std::uint16_t Base) {
  const std::string Path = LockPath(Dir, Base);
  // Opened without O_CREAT first: in a sticky directory such as /run/lock
  // the kernel may refuse O_CREAT on another user's file (protected_regular).
  constexpr int Flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int Fd = -1;
  for (int Round = 0; Round < 4 && Fd < 0; ++Round) {
    Fd = ::open(Path.c_str(), Flags);
    if (Fd < 0 && errno == ENOENT) {
      // O_EXCL means the file is new when this succeeds, so the fchmod below changes only a file
      // created here.
      Fd = ::open(Path.c_str(), Flags | O_CREAT | O_EXCL, 0644);
      if (Fd >= 0) ::fchmod(Fd, 0644);  // whatever the umask: others open it to lock it too
      else if (errno == EEXIST) continue;
    }
    if (Fd < 0) break;
  }
  // With O_NOFOLLOW, a link as the last part of the path fails with ELOOP. No call may come
  // between the loop and this test, as errno would be lost.
  if (Fd < 0 && errno == ELOOP) throw Exception(MessageText<TMessage::PortLockIsLink>(Path));
  if (Fd < 0) return -1;
  struct stat St {};
  // Asks about the descriptor, not the path, so the answer holds for the very file that will be
  // locked.
  if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    ::close(Fd);
    throw Exception(MessageText<TMessage::PortLockNotPlain>(Path));
  }
  return Fd;
}
