// One plug file's text through ParsePlug, as the fuzzers try it
// (test_plug_fuzz.cpp with a fixed seed, fuzz/plugfile_fuzz.cpp without
// end): whatever the bytes, it gives a plug or throws Exception with a
// message that names the file first, in UTF-8 without a control character
// (it goes to a terminal). Any other exception is a fault; a crash or a
// hang is the fuzzer's to see.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "error.h"
#include "plugfile.h"

struct TPlugParse {
  bool Taken = false;  // a plug came back
  std::string Message; // the refusal
  std::string Fault;   // what is wrong; empty when nothing is
};

// Whether Text is UTF-8, shortest forms only, with no control character.
inline bool CleanText(std::string_view Text) {
  for (std::size_t I = 0; I < Text.size();) {
    const auto B = static_cast<unsigned char>(Text[I]);
    if (B < 0x80) {
      if (B < 0x20 || B == 0x7F) return false;
      ++I;
      continue;
    }
    const int More = (B & 0xE0) == 0xC0 ? 1 : (B & 0xF0) == 0xE0 ? 2 : (B & 0xF8) == 0xF0 ? 3 : -1;
    if (More < 0 || I + static_cast<std::size_t>(More) >= Text.size()) return false;
    std::uint32_t Code = B & (0x3F >> More);
    for (int K = 1; K <= More; ++K) {
      const auto C = static_cast<unsigned char>(Text[I + static_cast<std::size_t>(K)]);
      if ((C & 0xC0) != 0x80) return false;
      Code = (Code << 6) | (C & 0x3F);
    }
    const std::uint32_t Least[] = {0, 0x80, 0x800, 0x10000};
    if (Code < Least[More] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF) || (Code >= 0x80 && Code < 0xA0))
      return false;
    I += static_cast<std::size_t>(More) + 1;
  }
  return true;
}

// Path: absolute, as ParsePlug names the file in its messages.
inline TPlugParse TryPlug(std::string_view Text, const std::string& Path) {
  TPlugParse R;
  try {
    ParsePlug(Text, Path);
    R.Taken = true;
  } catch (const Exception& E) {
    R.Message = E.what();
    if (R.Message.rfind(Path + ":", 0) != 0) R.Fault = "the refusal doesn't name the file first: " + R.Message;
    else if (!CleanText(R.Message)) R.Fault = "the refusal is no clean UTF-8 text: " + R.Message;
  } catch (const std::exception& E) {
    R.Fault = std::string("an exception other than Exception: ") + E.what();
  }
  return R;
}
