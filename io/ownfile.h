// The one way a file that the user's processes share by mapping it is
// opened (the simulated port's register file, a plug's image, a run's
// memory): it must be the user's own plain file, nobody else's to write,
// of the size expected; it is mapped shared and read-write, and its
// descriptor is closed at once, so the mapping leaves none behind in the
// process (which may be someone else's program, through the preload
// library). Opened with O_NOFOLLOW: a link planted in a shared directory
// is refused. Only a process's descriptor under /proc (/proc/PID/fd/N, the
// way a run's server hands its memory on) is followed, as only a process
// allowed to look into that one may open it.
//
// Allocates nothing and throws nothing; the reason for a refusal is a
// value for the caller to put in its own message (OwnFileWhy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class TOwnFileProblem : std::uint8_t {
  None,
  Open,         // the open failed: Error
  NotPlain,     // a directory, a device, a pipe...
  NotOwn,       // another user's
  OthersWrite,  // its group or others may write it
  WrongSize,    // Size bytes, not the ones expected
  Map,          // the mapping failed: Error
};

struct TOwnFile {
  void* Address = nullptr;  // the mapping, Bytes long; null when refused
  TOwnFileProblem Problem = TOwnFileProblem::None;
  int Error = 0;            // errno, for Open and Map
  std::uint64_t Size = 0;   // for WrongSize: the file's size,
  std::uint64_t Wanted = 0; // and the one expected
};

TOwnFile MapOwnFile(const char* Path, std::size_t Bytes) noexcept;

// Why F was refused, as a part of a message (the system's reason for Open
// and Map).
std::string OwnFileWhy(const TOwnFile& F);
