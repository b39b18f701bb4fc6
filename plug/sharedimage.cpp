// The shared image's rule, stated once: see sharedimage.h.
#include "sharedimage.h"

#include <unistd.h>

#include "messages.h"

TImageProblem SharedImageProblem(const struct stat& St, std::uint64_t Bytes) noexcept {
  if (S_ISLNK(St.st_mode)) return TImageProblem::Link;
  if (!S_ISREG(St.st_mode)) return TImageProblem::NotPlain;
  if (St.st_uid != ::getuid()) return TImageProblem::NotOwn;
  if ((St.st_mode & (S_IWGRP | S_IWOTH)) != 0) return TImageProblem::OthersMayWrite;
  if ((St.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) return TImageProblem::OwnerCannot;
  if (Bytes == 0 || St.st_size < 0 || static_cast<std::uint64_t>(St.st_size) != Bytes) return TImageProblem::WrongSize;
  return TImageProblem::None;
}

std::string SharedImageProblemText(TImageProblem Problem) {
  switch (Problem) {
    case TImageProblem::None: break;
    case TImageProblem::NotPlain: return MessageText<TMessage::ImageNotPlain>();
    case TImageProblem::Link: return MessageText<TMessage::ImageIsLink>();
    case TImageProblem::NotOwn: return MessageText<TMessage::ImageNotOwn>();
    case TImageProblem::OthersMayWrite: return MessageText<TMessage::ImageOthersMayWrite>();
    case TImageProblem::OwnerCannot: return MessageText<TMessage::ImageOwnerCannot>();
    case TImageProblem::WrongSize: return MessageText<TMessage::ImageWrongSize>();
  }
  return {};
}
