// The rule for a file that every process on the port maps shared (a flash's
// image, the plug's own file): the user's own plain file, which no one else
// may write, of exactly the size the mapping takes. The plug file's check
// refuses an image by it when the plug goes in, and the mapping holds to
// it, so an image that passed is never silently left unmapped.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

enum class TImageProblem : std::uint8_t {
  None,
  NotPlain,        // a folder, a device, a FIFO...
  Link,            // a symbolic link (the mapping opens with O_NOFOLLOW)
  NotOwn,          // another user's: its owner could change it under the plug
  OthersMayWrite,  // group or others may write it
  OwnerCannot,     // its owner may not read and write it
  WrongSize,
};

// Why the file St describes (from lstat, or fstat of a descriptor opened
// with O_NOFOLLOW) can't be shared Bytes long; None when it can. Allocates
// nothing and never throws: the virtual port calls it in other programs.
TImageProblem SharedImageProblem(const struct stat& St, std::uint64_t Bytes) noexcept;

// The reason as the user reads it (WrongSize: the plug file says it with
// the sizes).
std::string SharedImageProblemText(TImageProblem Problem);
