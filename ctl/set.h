// dalvoctl set: output pins driven to levels, the other pins kept as found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "iospace.h"

// What is left on the pins when set ends.
enum class TOnExit { Keep, Restore, Low };

// The output registers of one port as set changes them. The constructor
// reads both registers once; Write() writes data, then control, as the
// window does. Only output pins can be set.
class TPinWriter {
public:
  TPinWriter(TIoSpace& Io, std::uint16_t Base);
  void Set(int Pin, int Level);
  void Toggle(int Pin);
  int Level(int Pin) const;
  void Write();
  // Puts the pins as OnExit says: Keep writes nothing, Restore the two bytes
  // found at start, Low every output low (data 0x00, control 0x0B).
  void Finish(TOnExit OnExit);

  std::uint8_t Data() const { return DataByte; }
  std::uint8_t Control() const { return ControlByte; }

private:
  std::uint8_t& Byte(int Pin);
  TIoSpace& Io;
  std::uint16_t Base;
  std::uint8_t FoundData, FoundControl;
  std::uint8_t DataByte, ControlByte;
};

// "2=1", "nStrobe=high": an output pin and its level. Throws TUsageError.
std::pair<int, int> ParseAssignment(const std::string& Text);
