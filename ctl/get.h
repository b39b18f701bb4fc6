// dalvoctl get: the levels of pins, read from the registers without a
// single write (but for --input, which turns the data lines around and back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iospace.h"

enum class TGetShape { Numbers, Names, Numeric };  // "10=1", "nAck=1", "1"

struct TGetRequest {
  std::vector<int> Pins;  // empty: all 17, in connector order
  bool AsIs = false;      // raw register bits instead of levels
  bool Input = false;     // data pins read as inputs
  TGetShape Shape = TGetShape::Numbers;
};

// Reads each register the pins need once, in register order (data,
// status, control), and returns the line to print, without its newline.
std::string GetLevels(TIoSpace& Io, std::uint16_t Base, const TGetRequest& Request);
