// The mapping of a file of the user's shared between processes.
#include "ownfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages.h"

namespace {

// "/proc/PID/fd/N" (PID may be "self"): a process's descriptor.
bool IsProcDescriptor(const char* Path) {
  const auto Digits = [&](const char*& P) {
    const char* From = P;
    while (*P >= '0' && *P <= '9') ++P;
    return P > From;
  };
  if (std::strncmp(Path, "/proc/", 6) != 0) return false;
  // Skips the six characters of "/proc/". What follows has to be "self" or at least one digit,
  // then "/fd/", then at least one digit.
  const char* P = Path + 6;
  if (std::strncmp(P, "self", 4) == 0) P += 4;
  else if (!Digits(P)) return false;
  if (std::strncmp(P, "/fd/", 4) != 0) return false;
  P += 4;
  // Nothing may follow the number: "/proc/self/fd/3" passes, while "/proc/self/fd/" and
  // "/proc/self/fd/3/x" don't and are opened with O_NOFOLLOW.
  return Digits(P) && *P == 0;
}

}  // namespace

// Every check is made on the open descriptor, not on the path, so the file that was checked is the
// file that gets mapped even if the name is replaced meanwhile.
TOwnFile MapOwnFile(const char* Path, std::size_t Bytes) noexcept {
  TOwnFile F;
  // Non-blocking: a FIFO planted in the file's place would hold the open.
  const int Flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (IsProcDescriptor(Path) ? 0 : O_NOFOLLOW);
  const int Fd = ::open(Path, Flags);
  if (Fd < 0) {
    F.Problem = TOwnFileProblem::Open;
    F.Error = errno;
    return F;
  }
  struct stat St {};
  if (::fstat(Fd, &St) != 0) {
    F.Problem = TOwnFileProblem::Open;
    F.Error = errno;
  } else if (!S_ISREG(St.st_mode)) {
    F.Problem = TOwnFileProblem::NotPlain;
  } else if (St.st_uid != ::getuid()) {
    F.Problem = TOwnFileProblem::NotOwn;
  } else if (St.st_mode & (S_IWGRP | S_IWOTH)) {
    F.Problem = TOwnFileProblem::OthersWrite;
  } else if (Bytes == 0 || St.st_size != static_cast<off_t>(Bytes)) {
    F.Problem = TOwnFileProblem::WrongSize;
    F.Size = static_cast<std::uint64_t>(St.st_size);
    F.Wanted = Bytes;
  } else {
    void* Map = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (Map == MAP_FAILED) {
      F.Problem = TOwnFileProblem::Map;
      F.Error = errno;
    } else {
      F.Address = Map;
    }
  }
  // The mapping outlives the descriptor. Closing may change errno, so the value from before is put
  // back for the caller.
  const int E = errno;
  ::close(Fd);
  errno = E;
  return F;
}

std::string OwnFileWhy(const TOwnFile& F) {
  switch (F.Problem) {
    case TOwnFileProblem::None: return {};
    case TOwnFileProblem::Open:
      // ELOOP is what open reports when O_NOFOLLOW meets a symbolic link.
      return F.Error == ELOOP ? MessageText<TMessage::OwnFileIsLink>() : std::string(std::strerror(F.Error));
    case TOwnFileProblem::NotPlain: return MessageText<TMessage::OwnFileNotPlain>();
    case TOwnFileProblem::NotOwn: return MessageText<TMessage::OwnFileNotOwn>();
    case TOwnFileProblem::OthersWrite: return MessageText<TMessage::OwnFileOthersWrite>();
    case TOwnFileProblem::WrongSize: return MessageText<TMessage::OwnFileWrongSize>(std::to_string(F.Size), std::to_string(F.Wanted));
    case TOwnFileProblem::Map: return std::strerror(F.Error);
  }
  return {};
}
