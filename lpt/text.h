// Letters as the program compares them: names a user types (a pin, a
// cable, a file's extension, lpt1) match in any case, in ASCII only, so
// that no locale changes what a name means.
#pragma once

#include <cstddef>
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
