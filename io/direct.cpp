// Direct port I/O. On anything but x86 the back end exists but is never
// granted.
#include "direct.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr unsigned long RangeLength = static_cast<unsigned long>(TRegister::Control) + 1;
}

std::string LockdownMode(const std::string& SysRoot) {
  std::ifstream File(SysRoot + "/kernel/security/lockdown");
  std::string Text;
  std::getline(File, Text);
  // The active mode is the bracketed one: "none [integrity] confidentiality".
  const auto Open = Text.find('['), Close = Text.find(']');
  if (Open == std::string::npos || Close == std::string::npos || Close < Open) return {};
  return Text.substr(Open + 1, Close - Open - 1);
}

bool TDirectIoSpace::Available() {
#ifdef DALVO_PORT_IO
  return true;
#else
  return false;
#endif
}

std::unique_ptr<TDirectIoSpace> TDirectIoSpace::Acquire(const std::vector<std::uint16_t>& Bases, std::string& Why) {
#ifdef DALVO_PORT_IO
  std::vector<std::uint16_t> Done;
  for (std::uint16_t B : Bases) {
    if (::ioperm(B, RangeLength, 1) != 0) {
      const int E = errno;
      for (std::uint16_t D : Done) ::ioperm(D, RangeLength, 0);
      const std::string Mode = LockdownMode();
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
  for (int Fd : LockFds)
    if (Fd >= 0) ::close(Fd);
}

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

std::uint8_t TDirectIoSpace::Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) {
  const int Port = Granted(Address);
  if (Port < 0) return 0xFF;
  int& Fd = LockFds[static_cast<std::size_t>(Port)];
  if (Fd < 0) Fd = OpenPortLock("/run/lock", Bases[static_cast<std::size_t>(Port)]);
  while (::flock(Fd, LOCK_EX) != 0)
    if (errno != EINTR) throw Exception(MessageText<TMessage::PortLockFailed>(std::strerror(errno)));
  const std::uint8_t Old = In(Address);
  Out(Address, MergeBits(Old, Mask, Bits));
  ::flock(Fd, LOCK_UN);
  return Old;
}

int OpenPortLock(const std::string& Dir, std::uint16_t Base) {
  char Name[40];
  std::snprintf(Name, sizeof Name, "/dalvo-port-0x%x.lock", static_cast<unsigned>(Base));
  const std::string Path = Dir + Name;
  // Opened without O_CREAT first: in a sticky directory such as /run/lock
  // the kernel may refuse O_CREAT on another user's file (protected_regular).
  constexpr int Flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int Fd = -1;
  for (int Round = 0; Round < 4 && Fd < 0; ++Round) {
    Fd = ::open(Path.c_str(), Flags);
    if (Fd < 0 && errno == ENOENT) {
      Fd = ::open(Path.c_str(), Flags | O_CREAT | O_EXCL, 0644);
      if (Fd >= 0) ::fchmod(Fd, 0644);  // whatever the umask: others open it to lock it too
      else if (errno == EEXIST) continue;
    }
    if (Fd < 0) break;
  }
  struct stat St {};
  if (Fd < 0 || ::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    const int E = Fd < 0 ? errno : EINVAL;
    if (Fd >= 0) ::close(Fd);
    if (E == ELOOP) throw Exception(MessageText<TMessage::PortLockIsLink>(Path));
    if (E == EINVAL) throw Exception(MessageText<TMessage::PortLockNotPlain>(Path));
    throw Exception(MessageText<TMessage::PortLockUnusable>(Path, std::strerror(E)));
  }
  return Fd;
}
