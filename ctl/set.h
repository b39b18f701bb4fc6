// dalvoctl set: output pins driven to levels, the other pins kept as found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "iospace.h"

// What is left on the pins when set ends.
enum class TOnExit { Keep, Restore, Low };

// The output pins one set command drives. The constructor reads both
// registers once, for --on-exit=restore. Write() changes only the pins set
// since the last write, on each register's current value (an Update of the
// data register, then of the control register, as the window writes them),
// so that pins another program drives keep their levels. Only output pins
// can be set.
class TPinWriter {
public:
  TPinWriter(TIoSpace& Io, std::uint16_t Base);
  void Set(int Pin, int Level);
  void Toggle(int Pin);
  // The level this writer gave Pin, else the one the port shows now.
  int Level(int Pin);
  void Write();
  // Puts the pins this writer drove as OnExit says: Keep writes nothing,
  // Restore their levels found at start, Low every one of them low.
  void Finish(TOnExit OnExit);

private:
  struct TPinLevel {
    int Pin;
    int Level;
    bool Pending;  // set since the last Write
  };
  TIoSpace& Io;
  std::uint16_t Base;
  std::uint8_t FoundData, FoundControl;
  std::vector<TPinLevel> Pins;  // every pin this writer drove, in the order named
};

// "2=1", "nStrobe=high": an output pin and its level. Throws TUsageError.
std::pair<int, int> ParseAssignment(const std::string& Text);
// Several of them, each pin at most once. Throws TUsageError.
std::vector<std::pair<int, int>> ParseAssignments(const std::vector<std::string>& Texts);
