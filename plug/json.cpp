// The JSON writer's strings and numbers.
#include "json.h"

#include <cmath>
#include <cstdio>

void TJsonWriter::Quoted(std::string_view S) {
  Text += '"';
  for (const char Ch : S) {
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative and be
    // escaped as a control character.
    const auto U = static_cast<unsigned char>(Ch);
    switch (Ch) {
      case '"': Text += "\\\""; break;
      case '\\': Text += "\\\\"; break;
      case '\n': Text += "\\n"; break;
      case '\t': Text += "\\t"; break;
      case '\r': Text += "\\r"; break;
      default:
        if (U < 0x20) {
          char B[8];
          std::snprintf(B, sizeof B, "\\u%04x", U);
          Text += B;
        } else {
          Text += Ch;
        }
    }
  }
  Text += '"';
}

void TJsonWriter::Real(double N) {
  Value();
  // JSON has no NaN or infinity.
  if (!std::isfinite(N)) {
    Text += "null";
    return;
  }
  char B[32];
  // 17 significant digits are enough to read the same double back; 0.1 comes out as
  // 0.10000000000000001.
  std::snprintf(B, sizeof B, "%.17g", N);
  Text += B;
}
