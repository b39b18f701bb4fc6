// The register layout of the standard PC parallel interface (SPP) and the pin
// behind every bit the system uses, declared once as data: each of the 17
// signal pins with its register, bit and inversion, in Pins. Everything that
// needs a weight, a level, a start value or an address derives it from that
// table (the window's rows, the capture's channels, the record's, dalvoctl's
// pins); the inversions are applied in LevelOf and RegisterBit only, checked
// at compile time below.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "text.h"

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

// A signal pin: where its level lives. Only LevelOf and RegisterBit below
// read Inverted.
struct TPin {
  std::uint8_t Pin;       // connector pin
  TRegister Register;
  std::uint8_t Mask;      // the pin's bit in its register
  bool Inverted;          // the bit is the complement of the pin's level
  const char* Signal;
};

// Every signal pin once, in connector order: Pins[N - 1] is pin N.
inline constexpr std::array<TPin, 17> Pins = {{
    {1, TRegister::Control, 0x01, true, "nStrobe"},    // inverted by the hardware
    {2, TRegister::Data, 0x01, false, "D0"},
    {3, TRegister::Data, 0x02, false, "D1"},
    {4, TRegister::Data, 0x04, false, "D2"},
    {5, TRegister::Data, 0x08, false, "D3"},
    {6, TRegister::Data, 0x10, false, "D4"},
    {7, TRegister::Data, 0x20, false, "D5"},
    {8, TRegister::Data, 0x40, false, "D6"},
    {9, TRegister::Data, 0x80, false, "D7"},
    {10, TRegister::Status, 0x40, false, "nAck"},
    {11, TRegister::Status, 0x80, true, "Busy"},       // inverted by the hardware
    {12, TRegister::Status, 0x20, false, "PError"},
    {13, TRegister::Status, 0x10, false, "Select"},
    {14, TRegister::Control, 0x02, true, "nAutoFd"},   // inverted by the hardware
    {15, TRegister::Status, 0x08, false, "nFault"},
    {16, TRegister::Control, 0x04, false, "nInit"},
    {17, TRegister::Control, 0x08, true, "nSelectIn"}, // inverted by the hardware
}};

// The row of pin 1 to 17 (no other: the caller checks).
constexpr const TPin& PinOf(int Pin) { return Pins[static_cast<std::size_t>(Pin - 1)]; }

// A pin's level (0 or 1) from its register's byte: the one place the
// hardware inversions are undone.
constexpr std::uint8_t LevelOf(const TPin& P, std::uint8_t Register) {
  return ((Register & P.Mask) != 0) != P.Inverted ? 1 : 0;
}

// The pin's bit in its register for a level (0 or not): its mask or 0. The
// other side of LevelOf.
constexpr std::uint8_t RegisterBit(const TPin& P, int Level) { return (Level != 0) != P.Inverted ? P.Mask : 0; }

namespace detail {
void NoSuchSignal();  // never defined: naming a signal the table lacks fails to compile
}  // namespace detail

// The row of a pin by its signal name, as spelled in the table.
consteval const TPin& SignalPin(std::string_view Signal) {
  for (const TPin& P : Pins)
    if (Signal == P.Signal) return P;
  detail::NoSuchSignal();
  return Pins[0];
}

// The pin whose rising edge is the port's interrupt.
constexpr const TPin& InterruptPin() { return SignalPin("nAck"); }

// An output check box of the main window.
struct TOutputPin {
  std::uint8_t Pin;       // connector pin, as printed on the check box
  TRegister Register;     // Data or Control
  std::uint8_t Weight;    // the bit the pin drives
  const char* Signal;
};

// An input of the main window: a check box and a row of the trace.
struct TInputPin {
  std::uint8_t Pin;       // connector pin, as printed on the check box
  std::uint8_t Bit;       // status register bit
  std::uint8_t TraceRow;  // row of the trace picture, 1 at the top
  const char* Signal;
};

namespace detail {
constexpr TOutputPin OutputRow(int Pin) {
  const TPin& P = PinOf(Pin);
  return {P.Pin, P.Register, P.Mask, P.Signal};
}
constexpr TInputPin InputRow(int Pin, std::uint8_t TraceRow) {
  const TPin& P = PinOf(Pin);
  return {P.Pin, static_cast<std::uint8_t>(std::countr_zero(P.Mask)), TraceRow, P.Signal};
}
}  // namespace detail

// One row per output check box, in the order the main window declares them:
// the data row (pins 2 to 9), then the control row (1, 14, 16, 17).
inline constexpr std::array<TOutputPin, 12> OutputPins = {
    detail::OutputRow(2), detail::OutputRow(3), detail::OutputRow(4),  detail::OutputRow(5),
    detail::OutputRow(6), detail::OutputRow(7), detail::OutputRow(8),  detail::OutputRow(9),
    detail::OutputRow(1), detail::OutputRow(14), detail::OutputRow(16), detail::OutputRow(17),
};

// One row per channel: the index into Levels and PrevLevels.
inline constexpr std::array<TInputPin, 5> InputPins = {
    detail::InputRow(15, 5), detail::InputRow(13, 4), detail::InputRow(12, 3),
    detail::InputRow(10, 2), detail::InputRow(11, 1),
};

// An input row's level from a raw status byte.
constexpr std::uint8_t DecodeInput(const TInputPin& P, std::uint8_t Status) { return LevelOf(PinOf(P.Pin), Status); }

// The connector's signal pins are 1 to 17; 18 to 25 are ground.
inline constexpr int LastSignalPin = 17;
inline constexpr int LastConnectorPin = 25;

// The signal name of pin 1 to 17, from the table; null for any other pin.
constexpr const char* PinSignal(int Pin) { return Pin >= 1 && Pin <= LastSignalPin ? PinOf(Pin).Signal : nullptr; }

// The pin a user names by its connector number ("10", 1 to 25) or by its
// signal name ("nAck", in any case), or 0 when the name is neither. Every
// face resolves pin names here, so they all take the same ones.
constexpr int FindPin(std::string_view Name) {
  if (!Name.empty() && Name.size() <= 4 && Name.find_first_not_of("0123456789") == std::string_view::npos) {
    int Pin = 0;
    for (char C : Name) Pin = Pin * 10 + (C - '0');
    return Pin >= 1 && Pin <= LastConnectorPin ? Pin : 0;
  }
  for (int Pin = 1; Pin <= LastSignalPin; ++Pin)
    if (SameIgnoringCase(Name, PinSignal(Pin))) return Pin;
  return 0;
}

// The register value that puts every output pin of a register low: the
// inverted bits set, the others clear. 0x00 for data, 0x0B for control.
constexpr std::uint8_t IdleValue(TRegister Register) {
  std::uint8_t Value = 0;
  for (const TOutputPin& P : OutputPins)
    if (P.Register == Register) Value |= RegisterBit(PinOf(P.Pin), 0);
  return Value;
}

// Index of a pin in OutputPins, or -1 when it is not an output pin.
constexpr int OutputIndex(int Pin) {
  for (std::size_t I = 0; I < OutputPins.size(); ++I)
    if (OutputPins[I].Pin == Pin) return static_cast<int>(I);
  return -1;
}

// The table's checks: a pin that is missing, named twice, given a bit that
// is not one bit or that another pin has, or a window row that lost its
// pin, fails to compile.
namespace detail {

constexpr bool EveryPinOnceInConnectorOrder() {
  for (std::size_t I = 0; I < Pins.size(); ++I)
    if (Pins[I].Pin != I + 1) return false;
  return Pins.size() == static_cast<std::size_t>(LastSignalPin);
}

constexpr bool MasksAreSingleBits() {
  for (const TPin& P : Pins)
    if (!std::has_single_bit(P.Mask)) return false;
  return true;
}

constexpr bool NoTwoPinsShareABit() {
  for (std::size_t I = 0; I < Pins.size(); ++I)
    for (std::size_t J = I + 1; J < Pins.size(); ++J)
      if (Pins[I].Register == Pins[J].Register && Pins[I].Mask == Pins[J].Mask) return false;
  return true;
}

constexpr bool NoTwoPinsShareASignal() {
  for (std::size_t I = 0; I < Pins.size(); ++I)
    for (std::size_t J = I + 1; J < Pins.size(); ++J)
      if (std::string_view(Pins[I].Signal) == Pins[J].Signal) return false;
  return true;
}

// The SPP's wiring: eight data pins, status bits 3 to 7, control bits 0 to 3
// (bit 4 enables the interrupt, bit 5 turns the data lines around).
constexpr bool BitsWhereTheHardwareHasThem() {
  int Data = 0;
  for (const TPin& P : Pins) {
    if (P.Register == TRegister::Data) ++Data;
    if (P.Register == TRegister::Status && P.Mask < 0x08) return false;
    if (P.Register == TRegister::Control && P.Mask > 0x08) return false;
  }
  return Data == 8;
}

constexpr bool LevelAndBitAreInverse() {
  for (const TPin& P : Pins)
    for (int Level : {0, 1}) {
      const std::uint8_t Bit = RegisterBit(P, Level);
      if ((Bit & ~P.Mask) != 0 || LevelOf(P, Bit) != Level) return false;
      // The other bits of the byte do not matter.
      if (LevelOf(P, static_cast<std::uint8_t>(Bit | ~P.Mask)) != Level) return false;
    }
  return true;
}

// The window's rows: every output pin once among the boxes that drive, every
// status pin once among the inputs, each trace row once.
constexpr bool WindowRowsCoverThePins() {
  for (const TPin& P : Pins) {
    int Seen = 0;
    for (const TOutputPin& O : OutputPins)
      if (O.Pin == P.Pin && P.Register != TRegister::Status) ++Seen;
    for (const TInputPin& In : InputPins)
      if (In.Pin == P.Pin && P.Register == TRegister::Status) ++Seen;
    if (Seen != 1) return false;
  }
  unsigned Rows = 0;
  for (const TInputPin& In : InputPins) Rows |= 1u << In.TraceRow;
  return OutputPins.size() + InputPins.size() == Pins.size() && Rows == 0b111110;
}

}  // namespace detail

static_assert(detail::EveryPinOnceInConnectorOrder(), "Pins lists pins 1 to 17 once each, Pins[N - 1] being pin N");
static_assert(detail::MasksAreSingleBits(), "each pin is one bit of its register");
static_assert(detail::NoTwoPinsShareABit(), "no two pins share a register bit");
static_assert(detail::NoTwoPinsShareASignal(), "each signal name names one pin");
static_assert(detail::BitsWhereTheHardwareHasThem(), "data pins D0 to D7, status bits 3 to 7, control bits 0 to 3");
static_assert(detail::LevelAndBitAreInverse(), "RegisterBit is the other side of LevelOf");
static_assert(detail::WindowRowsCoverThePins(), "the window's rows hold every pin once");
static_assert(FindPin("nack") == InterruptPin().Pin && InterruptPin().Register == TRegister::Status);
static_assert(IdleValue(TRegister::Data) == 0x00);
static_assert(IdleValue(TRegister::Control) == 0x0B);
