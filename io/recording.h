// A back end that keeps every access, for tests and benchmarks. Reads return
// the byte of a register image (0xFF everywhere until set), or what OnRead
// gives when it is set; writes are recorded and change nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "iospace.h"

struct TAccess {
  enum TKind : std::uint8_t { Read, Write };
  TKind Kind;
  std::uint16_t Address;
  std::uint8_t Value;
  bool operator==(const TAccess&) const = default;
};

inline TAccess W(std::uint16_t Address, std::uint8_t Value) { return {TAccess::Write, Address, Value}; }
inline TAccess R(std::uint16_t Address, std::uint8_t Value) { return {TAccess::Read, Address, Value}; }

// "write 0x0378 0x01": the line format of the access log, also used to print
// accesses in test failures.
std::string FormatAccess(const TAccess& A);

class TRecordingIoSpace : public TIoSpace {
public:
  TRecordingIoSpace() { Image.fill(0xFF); }
  std::uint8_t In(std::uint16_t Address) override {
    const std::uint8_t Value = OnRead ? OnRead(Address) : Image[Address];
    Accesses.push_back(R(Address, Value));
    return Value;
  }
  void Out(std::uint16_t Address, std::uint8_t Value) override { Accesses.push_back(W(Address, Value)); }
  // One process only: a read, then a write.
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override {
    const std::uint8_t Old = In(Address);
    Out(Address, MergeBits(Old, Mask, Bits));
    return Old;
  }

  std::vector<TAccess> Accesses;
  std::array<std::uint8_t, 0x10000> Image;
  std::function<std::uint8_t(std::uint16_t)> OnRead;
};
