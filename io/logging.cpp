// Access log lines go out with one write(2) each on an O_APPEND descriptor
// (another for the rest, should one be cut short), so a crash loses nothing
// and tail -f shows them at once.
#include "logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "error.h"
#include "messages.h"
#include "recording.h"

std::string FormatAccess(const TAccess& A) {
  char Line[32];
  std::snprintf(Line, sizeof Line, "%s 0x%04x 0x%02x", A.Kind == TAccess::Write ? "write" : "read",
                static_cast<unsigned>(A.Address), static_cast<unsigned>(A.Value));
  return Line;
}

TLoggedIoSpace::TLoggedIoSpace(std::unique_ptr<TIoSpace> Inner, const std::string& Path)
    : Inner(std::move(Inner)), Path(Path) {
  Fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (Fd < 0) throw Exception(MessageText<TMessage::LogOpenFailed>(Path, std::strerror(errno)));
}

TLoggedIoSpace::~TLoggedIoSpace() {
  if (Fd >= 0) ::close(Fd);
}

void TLoggedIoSpace::Append(bool Write, std::uint16_t Address, std::uint8_t Value) {
  std::string Line = FormatAccess({Write ? TAccess::Write : TAccess::Read, Address, Value});
  Line += '\n';
  // A write cut short (a file size limit, a disk filling up) is followed by
  // one for the rest, whose failure says why.
  for (std::size_t Done = 0; Done < Line.size();) {
    const ssize_t N = ::write(Fd, Line.data() + Done, Line.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) throw Exception(MessageText<TMessage::LogWriteFailed>(Path, std::strerror(N < 0 ? errno : EIO)));
    Done += static_cast<std::size_t>(N);
  }
}

std::uint8_t TLoggedIoSpace::In(std::uint16_t Address) {
  const std::uint8_t Value = Inner->In(Address);
  Append(false, Address, Value);
  return Value;
}

void TLoggedIoSpace::Out(std::uint16_t Address, std::uint8_t Value) {
  Inner->Out(Address, Value);
  Append(true, Address, Value);
}

std::uint8_t TLoggedIoSpace::Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) {
  const std::uint8_t Old = Inner->Update(Address, Mask, Bits);
  Append(false, Address, Old);
  Append(true, Address, MergeBits(Old, Mask, Bits));
  return Old;
}
