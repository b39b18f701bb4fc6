// Letters as the program compares them: names a user types (a pin, a
// cable, a file's extension, lpt1) match in any case, in ASCII only, so
// that no locale changes what a name means.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// C with A to Z made a to z; every other byte as it is.
constexpr char AsciiLower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// Text with AsciiLower applied to each byte.
inline std::string Lowered(std::string_view Text) {
  std::string L(Text);
  for (char& C : L) C = AsciiLower(C);
  return L;
}

// Whether A and B are the same name but for the case of their letters.
constexpr bool SameIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (AsciiLower(A[I]) != AsciiLower(B[I])) return false;
  return true;
}

// Text without the spaces and tabs around it.
constexpr std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

// The length of the UTF-8 character of two to four bytes at Text[I], or 0
// when none starts there (overlong forms and surrogates are none).
inline std::size_t Utf8Length(std::string_view Text, std::size_t I) {
  const auto At = [&](std::size_t K) { return I + K < Text.size() ? static_cast<unsigned char>(Text[I + K]) : 0; };
  const unsigned char B = At(0);
  const std::size_t Length = B >= 0xC2 && B <= 0xDF ? 2 : B >= 0xE0 && B <= 0xEF ? 3 : B >= 0xF0 && B <= 0xF4 ? 4 : 0;
  // The second byte's range narrows after E0, ED, F0 and F4.
  const unsigned char Low = B == 0xE0 ? 0xA0 : B == 0xF0 ? 0x90 : 0x80;
  const unsigned char High = B == 0xED ? 0x9F : B == 0xF4 ? 0x8F : 0xBF;
  if (Length == 0 || At(1) < Low || At(1) > High) return 0;
  for (std::size_t K = 2; K < Length; ++K)
    if ((At(K) & 0xC0) != 0x80) return 0;
  return Length;
}

// Text from the file as a message shows it: UTF-8 characters as they are,
// any other byte and control character (C1's too, U+0080 to U+009F) as
// \xNN, cut after Keep bytes.
inline std::string Shown(std::string_view Text, std::size_t Keep = 60) {
  std::string Out;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Out.size() >= Keep) return Out + "...";
    const auto B = static_cast<unsigned char>(Text[I]);
    const bool C1 = B == 0xC2 && I + 1 < Text.size() && static_cast<unsigned char>(Text[I + 1]) < 0xA0;
    if (const std::size_t Length = C1 ? 0 : Utf8Length(Text, I)) {
      Out.append(Text.substr(I, Length));
      I += Length - 1;
    } else if (B >= 0x20 && B < 0x7F) {
      Out += static_cast<char>(B);
    } else {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\x%02X", B);
      Out += Hex;
    }
  }
  return Out;
}
