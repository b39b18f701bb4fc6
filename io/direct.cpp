// Direct port I/O. On anything but x86 the back end exists but is never
// granted.
#include "direct.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define DALVO_PORT_IO 1
#endif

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
}

bool TDirectIoSpace::Granted(std::uint16_t Address) const {
  for (std::uint16_t B : Bases)
    if (RegisterAt(B, Address)) return true;
  return false;
}

std::uint8_t TDirectIoSpace::In(std::uint16_t Address) {
#ifdef DALVO_PORT_IO
  if (Granted(Address)) return ::inb(Address);
#endif
  (void)Address;
  return 0xFF;
}

void TDirectIoSpace::Out(std::uint16_t Address, std::uint8_t Value) {
#ifdef DALVO_PORT_IO
  if (Granted(Address)) ::outb(Value, Address);
#endif
  (void)Address;
  (void)Value;
}
