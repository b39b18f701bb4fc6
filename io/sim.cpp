// The simulated interface: data register reads back the last write, the
// status register follows the loopback plug, the control register keeps the
// last write.
#include "sim.h"

#include "pins.h"

namespace {

// Status bits 0 to 2 are not connected on an SPP and read high.
constexpr std::uint8_t UnusedStatusBits = 0x07;

constexpr std::uint8_t DataPinLevel(std::uint8_t Data, std::uint8_t Pin) {
  for (const TOutputPin& P : OutputPins)
    if (P.Pin == Pin && P.Register == TRegister::Data) return (Data & P.Weight) ? 1 : 0;
  return 0;
}

constexpr std::uint8_t ComputeLoopbackStatus(std::uint8_t Data) {
  std::uint8_t Status = UnusedStatusBits;
  for (const TInputPin& In : InputPins) {
    std::uint8_t Level = 0;  // an input with no wire reads low
    for (const auto& [From, To] : LoopbackPlug)
      if (To == In.Pin) Level = DataPinLevel(Data, From);
    Status |= EncodeInput(In, Level);
  }
  return Status;
}

}  // namespace

TSimIoSpace::TSimIoSpace(const std::vector<std::uint16_t>& Bases) {
  for (std::uint16_t B : Bases) Ports.push_back({B});
}

std::uint8_t TSimIoSpace::LoopbackStatus(std::uint8_t Data) { return ComputeLoopbackStatus(Data); }


std::uint8_t TSimIoSpace::In(std::uint16_t Address) {
  TRegister Register{};
  TPort* P = FindInterface(Ports, Address, Register);
  if (!P) return 0xFF;
  switch (Register) {
    case TRegister::Data: return P->Data;
    case TRegister::Status: return LoopbackStatus(P->Data);
    case TRegister::Control: return P->Control;
  }
  return 0xFF;
}

void TSimIoSpace::Out(std::uint16_t Address, std::uint8_t Value) {
  TRegister Register{};
  TPort* P = FindInterface(Ports, Address, Register);
  if (!P) return;
  if (Register == TRegister::Data) P->Data = Value;
  if (Register == TRegister::Control) P->Control = Value;
}
