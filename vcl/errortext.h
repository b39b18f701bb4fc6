// The text of the error box: the error's message with a full stop added
// where it does not already end in punctuation. No Qt here, so the rule is
// tested on its own.
#pragma once

#include <string>

// A full stop is appended when the message is not empty and its last byte
// sorts after "." (a letter, a digit, "?", ":", or the last byte of a
// multi-byte character); one ending in ".", "!", ",", "-", ")" or a blank is
// left as it is.
inline std::string ErrorBoxText(const std::string& Message) {
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + ".";
  return Message;
}
