// The cables and wirings a plug file names instead of pins (cable =
// "wiggler", wiring = "4bit"): for each, the pin every line of the device
// is wired to, the cable's own inverters and buffer enable, and the other
// lines the real cable has (a data pin looped to a status pin, a status pin
// grounded) that tools read to find their cable. Plain data; presets.cpp
// says where each fact comes from.
#pragma once

#include <span>
#include <string_view>

#include "plug.h"

struct TPresetRole {
  std::string_view Role;  // as the kind's role table names it
  TRoleWire Wire;
};

struct TPreset {
  std::string_view Kind;         // the kind's name in the plug file
  std::string_view Name;         // as the plug file names it
  std::string_view Description;  // the hardware
  std::span<const TPresetRole> Roles;
  std::span<const TPlugWire> Wires;  // the cable's loops and held lines
  TCableGate Gate;                   // its buffer's enable; Pin 0: none
};

std::span<const TPreset> Presets();
// The preset of the kind called Kind called Name, in any case; null when
// there is none.
const TPreset* FindPreset(std::string_view Kind, std::string_view Name);
// Its names, for a message: "wiggler, dlc5, byteblaster, byteblastermv".
std::string PresetNames(std::string_view Kind);
