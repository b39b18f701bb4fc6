// The register layout of the standard PC parallel interface (SPP) and the pin
// behind every bit the system uses, declared once as data. Everything that
// needs a weight, an inversion, a start value or an address derives it from
// these tables; the inversions are applied nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The three standard base addresses, in the order used by the probe, the
// ProbeOk bytes, the address buttons and the exit reset.
inline constexpr std::array<std::uint16_t, 3> CandidateAddresses = {0x378, 0x278, 0x3BC};

// Register offsets from the base address; sums are taken in 16 bits.
enum class TRegister : std::uint8_t { Data = 0, Status = 1, Control = 2 };

constexpr std::uint16_t RegisterAddress(std::uint16_t Base, TRegister Register) {
  return static_cast<std::uint16_t>(Base + static_cast<std::uint16_t>(Register));
}

// Which register of the interface at Base sits at Address, if any.
constexpr std::optional<TRegister> RegisterAt(std::uint16_t Base, std::uint16_t Address) {
  const auto Offset = static_cast<std::uint16_t>(Address - Base);
  if (Offset > static_cast<std::uint16_t>(TRegister::Control)) return std::nullopt;
  return static_cast<TRegister>(Offset);
}

// The interface among Ports (anything with a Base) whose registers include
// Address, with the register; null when Address belongs to none of them.
template <class TPort>
TPort* FindInterface(std::vector<TPort>& Ports, std::uint16_t Address, TRegister& Register) {
  for (TPort& P : Ports)
    if (const auto R = RegisterAt(P.Base, Address)) {
      Register = *R;
      return &P;
    }
  return nullptr;
}

// Control bit 5 turns the data lines into inputs on ports that can (modes
// TRISTATE); the system itself always writes it as 0.
inline constexpr std::uint8_t DataInputBit = 0x20;

struct TOutputPin {
  std::uint8_t Pin;       // connector pin, as printed on the check box
  TRegister Register;     // Data or Control
  std::uint8_t Weight;    // the bit the pin drives
  bool Inverted;          // the hardware drives the complement of the bit
  const char* Signal;
};

// One row per output check box, in the order the main window declares them:
// the data row (pins 2 to 9), then the control row (1, 14, 16, 17).
inline constexpr std::array<TOutputPin, 12> OutputPins = {{
    {2, TRegister::Data, 0x01, false, "D0"},
    {3, TRegister::Data, 0x02, false, "D1"},
    {4, TRegister::Data, 0x04, false, "D2"},
    {5, TRegister::Data, 0x08, false, "D3"},
    {6, TRegister::Data, 0x10, false, "D4"},
    {7, TRegister::Data, 0x20, false, "D5"},
    {8, TRegister::Data, 0x40, false, "D6"},
    {9, TRegister::Data, 0x80, false, "D7"},
    {1, TRegister::Control, 0x01, true, "nStrobe"},    // inverted by the hardware
    {14, TRegister::Control, 0x02, true, "nAutoFd"},   // inverted by the hardware
    {16, TRegister::Control, 0x04, false, "nInit"},
    {17, TRegister::Control, 0x08, true, "nSelectIn"}, // inverted by the hardware
}};

struct TInputPin {
  std::uint8_t Pin;       // connector pin, as printed on the check box
  std::uint8_t Bit;       // status register bit
  bool Inverted;          // the bit is the complement of the pin's level
  std::uint8_t TraceRow;  // row of the trace picture, 1 at the top
  const char* Signal;
};

// One row per channel: the index into Levels and PrevLevels.
inline constexpr std::array<TInputPin, 5> InputPins = {{
    {15, 3, false, 5, "nFault"},
    {13, 4, false, 4, "Select"},
    {12, 5, false, 3, "PError"},
    {10, 6, false, 2, "nAck"},
    {11, 7, true, 1, "Busy"},  // inverted by the hardware
}};

// The connector's signal pins are 1 to 17; 18 to 25 are ground.
inline constexpr int LastSignalPin = 17;
inline constexpr int LastConnectorPin = 25;

// The signal name of pin 1 to 17, from the tables; null for any other pin.
constexpr const char* PinSignal(int Pin) {
  for (const TOutputPin& P : OutputPins)
    if (P.Pin == Pin) return P.Signal;
  for (const TInputPin& P : InputPins)
    if (P.Pin == Pin) return P.Signal;
  return nullptr;
}

// The pin a user names by its connector number ("10", 1 to 25) or by its
// signal name ("nAck", in any case), or 0 when the name is neither. Every
// face resolves pin names here, so they all take the same ones.
constexpr int FindPin(std::string_view Name) {
  if (!Name.empty() && Name.size() <= 4 && Name.find_first_not_of("0123456789") == std::string_view::npos) {
    int Pin = 0;
    for (char C : Name) Pin = Pin * 10 + (C - '0');
    return Pin >= 1 && Pin <= LastConnectorPin ? Pin : 0;
  }
  const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
  for (int Pin = 1; Pin <= LastSignalPin; ++Pin) {
    const std::string_view Signal = PinSignal(Pin);
    if (Signal.size() != Name.size()) continue;
    bool Same = true;
    for (std::size_t I = 0; I < Name.size() && Same; ++I) Same = Lower(Name[I]) == Lower(Signal[I]);
    if (Same) return Pin;
  }
  return 0;
}

// The register value that puts every output pin of a register low: the
// inverted bits set, the others clear. 0x00 for data, 0x0B for control.
constexpr std::uint8_t IdleValue(TRegister Register) {
  std::uint8_t Value = 0;
  for (const TOutputPin& P : OutputPins)
    if (P.Register == Register && P.Inverted) Value |= P.Weight;
  return Value;
}

// Index of a pin in OutputPins, or -1 when it is not an output pin.
constexpr int OutputIndex(int Pin) {
  for (std::size_t I = 0; I < OutputPins.size(); ++I)
    if (OutputPins[I].Pin == Pin) return static_cast<int>(I);
  return -1;
}

// The level of an input pin (0 or 1) from a raw status byte.
constexpr std::uint8_t DecodeInput(const TInputPin& P, std::uint8_t Status) {
  return static_cast<std::uint8_t>(((Status >> P.Bit) & 1u) ^ (P.Inverted ? 1u : 0u));
}

// The raw status bit an input pin presents for a level: the hardware's side
// of DecodeInput, used by the simulated interface.
constexpr std::uint8_t EncodeInput(const TInputPin& P, std::uint8_t Level) {
  return static_cast<std::uint8_t>(((Level ^ (P.Inverted ? 1u : 0u)) & 1u) << P.Bit);
}

static_assert(IdleValue(TRegister::Data) == 0x00);
static_assert(IdleValue(TRegister::Control) == 0x0B);
