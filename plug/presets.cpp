// The preset cables and wirings as data. Pins are named by their signal in
// lpt/pins.h, checked as this file compiles; role names are checked against
// the models' tables by the tests. Levels are wire levels throughout: a
// tool's register bits were turned into levels with the hardware's
// inversions (Busy, nStrobe, nAutoFd, nSelectIn) before they went in here.
#include "presets.h"

#include <array>

#include "pins.h"
#include "text.h"

namespace {

consteval TRoleWire On(std::string_view Signal) { return {SignalPin(Signal).Pin, 0, 0, 0}; }
consteval TRoleWire HeldAt(int Level) { return {0, 0, 1, static_cast<std::uint8_t>(Level)}; }
// A status pin that follows a data pin: a cable's detect loop.
consteval TPlugWire Loop(std::string_view From, std::string_view To) {
  return {SignalPin(To).Pin, SignalPin(From).Pin, 0, 0};
}
// A status pin tied to a level: a grounded or powered sense line.
consteval TPlugWire Tied(std::string_view To, int Level) {
  return {SignalPin(To).Pin, 0, 0, static_cast<std::uint8_t>(Level)};
}
// A buffer enable on a port output, open at Level.
consteval TCableGate Gate(std::string_view Signal, int Level, bool Inputs, bool OutputsLow) {
  return {SignalPin(Signal).Pin, static_cast<std::uint8_t>(Level), static_cast<std::uint8_t>(Inputs),
          static_cast<std::uint8_t>(OutputsLow)};
}

// ---- JTAG

// Macraigor's Wiggler, as OpenOCD's parport.c ("wiggler": TDO on status bit
// 7, nTRST D4, TMS D1, TCK D2, TDI D3) and urjtag's wiggler.c ("nTRST is not
// inverted in the cable") drive it. Its nSRST on D0 goes through a
// transistor (inverted); the chain has no reset line of its own, so it is
// left out. The Wiggler's schematics loop pin 8 (D6) to pin 15 (nFault),
// which Macraigor's OCD Commander checks before it reports a cable.
constexpr std::array<TPresetRole, 5> WigglerRoles = {{
    {"tck", On("D2")}, {"tms", On("D1")}, {"tdi", On("D3")}, {"trst", On("D4")}, {"tdo", On("Busy")},
}};
constexpr std::array<TPlugWire, 1> WigglerWires = {Loop("D6", "nFault")};

// Xilinx Parallel Cable III (DLC5), as urjtag's dlc5.c, OpenOCD's "dlc5"
// (TDO on Select, TMS D2, TCK D1, TDI D0, D4 set from the start) and
// flashrom's rayer_spi.c type "xilinx" drive it. D4 (pin 6) gates TDO:
// low, it holds Select low (flashrom: "de-assert pin 6 to force MISO low";
// xc3sprog's cable check calls a high Select with D4 low a cable without
// power). xc3sprog's ioparport.cpp finds the cable by pin 8 (D6) looped to
// both Busy and PError.
constexpr std::array<TPresetRole, 4> Dlc5Roles = {{
    {"tck", On("D1")}, {"tms", On("D2")}, {"tdi", On("D0")}, {"tdo", On("Select")},
}};
constexpr std::array<TPlugWire, 2> Dlc5Wires = {Loop("D6", "Busy"), Loop("D6", "PError")};

// Altera's ByteBlaster and ByteBlasterMV, wired alike (urjtag's
// byteblaster.c drives both: TCK D0, TMS D1, TDI D6, TDO Busy). Their
// 74HC244 is enabled by nAutoFd low (urjtag writes the control lines as
// levels 0x0C; flashrom's byteblastermv and xc3sprog set the AutoFd bit);
// until then the target sees nothing and TDO floats. urjtag tells them from
// a ByteBlaster II by pin 7 (D5) looped to pin 10 (nAck); xc3sprog's
// ioparport.cpp also wants pin 9 (D7) looped to pin 12 (PError) and pin 15
// (nFault) grounded.
constexpr std::array<TPresetRole, 4> ByteBlasterRoles = {{
    {"tck", On("D0")}, {"tms", On("D1")}, {"tdi", On("D6")}, {"tdo", On("Busy")},
}};
constexpr std::array<TPlugWire, 3> ByteBlasterWires = {Loop("D5", "nAck"), Loop("D7", "PError"), Tied("nFault", 0)};
constexpr TCableGate ByteBlasterGate = Gate("nAutoFd", 0, true, false);

// ---- SPI flash

// RayeR's SPIPGM, as flashrom's rayer_spi.c wires it (type "rayer": CS on
// data bit 5, SCK bit 6, MOSI bit 7, MISO status bit 6): no inverters, no
// detect lines.
constexpr std::array<TPresetRole, 4> RayerRoles = {{
    {"cs", On("D5")}, {"sck", On("D6")}, {"mosi", On("D7")}, {"miso", On("nAck")},
}};

// ---- HD44780 character LCD, as lcdproc's hd44780 driver wires it

// hd44780-4bit.c: D0-D3 to the module's D4-D7, RS on D4, EN on D6, the
// second controller's EN2 on D7; "pull all LCD RW low" (D5 is lcdproc's
// backlight or third enable).
constexpr std::array<TPresetRole, 8> Lcd4BitRoles = {{
    {"d4", On("D0")}, {"d5", On("D1")}, {"d6", On("D2")}, {"d7", On("D3")},
    {"rs", On("D4")}, {"rw", HeldAt(0)}, {"e", On("D6")}, {"e2", On("D7")},
}};
// hd44780-ext8bit.c: D0-D7 to the module's D0-D7, RS on nStrobe, RW on
// nAutoFd, EN on nInit (lcdproc writes the control lines as levels).
constexpr std::array<TPresetRole, 11> Lcd8BitRoles = {{
    {"d0", On("D0")}, {"d1", On("D1")}, {"d2", On("D2")}, {"d3", On("D3")}, {"d4", On("D4")}, {"d5", On("D5")},
    {"d6", On("D6")}, {"d7", On("D7")}, {"rs", On("nStrobe")}, {"rw", On("nAutoFd")}, {"e", On("nInit")},
}};
// hd44780-winamp.c: D0-D7 to D0-D7, EN on nStrobe, RW on nAutoFd, RS on
// nInit, EN2 on nSelectIn.
constexpr std::array<TPresetRole, 12> LcdWinampRoles = {{
    {"d0", On("D0")}, {"d1", On("D1")}, {"d2", On("D2")}, {"d3", On("D3")},   {"d4", On("D4")}, {"d5", On("D5")},
    {"d6", On("D6")}, {"d7", On("D7")}, {"e", On("nStrobe")}, {"rw", On("nAutoFd")}, {"rs", On("nInit")},
    {"e2", On("nSelectIn")},
}};

// ---- printer

// The printer cable: every line on the pin of its name.
constexpr std::array<TPresetRole, 17> CentronicsRoles = {{
    {"strobe", On("nStrobe")}, {"d0", On("D0")}, {"d1", On("D1")}, {"d2", On("D2")}, {"d3", On("D3")},
    {"d4", On("D4")}, {"d5", On("D5")}, {"d6", On("D6")}, {"d7", On("D7")}, {"init", On("nInit")},
    {"selectin", On("nSelectIn")}, {"autofd", On("nAutoFd")}, {"ack", On("nAck")}, {"busy", On("Busy")},
    {"perror", On("PError")}, {"select", On("Select")}, {"fault", On("nFault")},
}};

constexpr TCableGate NoGate{};

constexpr std::array<TPreset, 9> Table = {{
    {"jtag", "wiggler", "Macraigor Wiggler", WigglerRoles, WigglerWires, NoGate},
    {"jtag", "dlc5", "Xilinx Parallel Cable III (DLC5)", Dlc5Roles, Dlc5Wires, Gate("D4", 1, false, true)},
    {"jtag", "byteblaster", "Altera ByteBlaster", ByteBlasterRoles, ByteBlasterWires, ByteBlasterGate},
    {"jtag", "byteblastermv", "Altera ByteBlasterMV", ByteBlasterRoles, ByteBlasterWires, ByteBlasterGate},
    {"spi-flash", "rayer", "RayeR SPIPGM", RayerRoles, {}, NoGate},
    {"hd44780", "4bit", "lcdproc's 4-bit wiring", Lcd4BitRoles, {}, NoGate},
    {"hd44780", "8bit", "lcdproc's 8-bit wiring (ext8bit)", Lcd8BitRoles, {}, NoGate},
    {"hd44780", "winamp", "lcdproc's winamp wiring", LcdWinampRoles, {}, NoGate},
    {"printer", "centronics", "a printer cable", CentronicsRoles, {}, NoGate},
}};

}  // namespace

std::span<const TPreset> Presets() { return Table; }

const TPreset* FindPreset(std::string_view Kind, std::string_view Name) {
  for (const TPreset& P : Presets())
    if (P.Kind == Kind && SameIgnoringCase(P.Name, Name)) return &P;
  return nullptr;
}

std::string PresetNames(std::string_view Kind) {
  std::string Names;
  for (const TPreset& P : Presets())
    if (P.Kind == Kind) {
      if (!Names.empty()) Names += ", ";
      Names += P.Name;
    }
  return Names;
}
