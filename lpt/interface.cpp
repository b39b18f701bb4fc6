// Operations on the parallel interface state. Every register access goes
// through WriteRegister and ReadRegister, exactly as many and in exactly the
// order given here: no read-back, no cache, no delay.
#include "interface.h"

#include <cassert>

#include "trace.h"

namespace {

std::uint8_t& RowByte(TParallelInterface& I, TRegister Register) {
  return Register == TRegister::Data ? I.DataByte : I.ControlByte;
}

}  // namespace

void TParallelInterface::WriteOutputs() {
  WriteRegister(RegisterAddress(BaseAddress, TRegister::Data), DataByte);
  WriteRegister(RegisterAddress(BaseAddress, TRegister::Control), ControlByte);
}

void TParallelInterface::ReadStatus(std::uint16_t Address) {
  const std::uint8_t Status = ReadRegister(Address);
  for (std::size_t Channel = 0; Channel < InputPins.size(); ++Channel)
    Levels[Channel] = DecodeInput(InputPins[Channel], Status);
}

void TParallelInterface::SetStartValues() {
  SampleInterval = StartSampleInterval;
  DataByte = IdleValue(TRegister::Data);
  ControlByte = IdleValue(TRegister::Control);
  Controls.Timer1->SetInterval(static_cast<std::uint32_t>(SampleInterval));
  Controls.InputOffButton->SetEnabled(false);
  ProbeCandidates();
}

void TParallelInterface::ProbeCandidates() {
  for (std::size_t I = 0; I < CandidateAddresses.size(); ++I) {
    const std::uint16_t C = CandidateAddresses[I];
    WriteRegister(C, ProbeTestByte);
    ProbeOk[I] = ReadRegister(C);
    WriteRegister(C, IdleValue(TRegister::Data));
    WriteRegister(RegisterAddress(C, TRegister::Control), IdleValue(TRegister::Control));
  }
  // The last candidate that passed wins.
  for (std::size_t I = 0; I < CandidateAddresses.size(); ++I)
    if (ProbeOk[I] == ProbeTestByte) BaseAddress = CandidateAddresses[I];
}

void TParallelInterface::SelectBaseAddress(std::uint16_t Address) {
  BaseAddress = Address;
  WriteOutputs();
}

void TParallelInterface::ResetAllInterfaces() {
  for (std::uint16_t C : CandidateAddresses) {
    WriteRegister(RegisterAddress(C, TRegister::Data), ExitDataValue);
    WriteRegister(RegisterAddress(C, TRegister::Control), ExitControlValue);
  }
}

void TParallelInterface::SetOutputPin(int Pin) {
  const int Index = OutputIndex(Pin);
  assert(Index >= 0 && "not an output pin");
  const TOutputPin& P = OutputPins[static_cast<std::size_t>(Index)];
  // A checked box means a high pin: on an inverted line that clears the bit.
  const bool Raise = RegisterBit(PinOf(P.Pin), Controls.Out[static_cast<std::size_t>(Index)]->GetChecked()) != 0;
  std::uint8_t& Byte = RowByte(*this, P.Register);
  Byte = static_cast<std::uint8_t>(Raise ? Byte + P.Weight : Byte - P.Weight);
  WriteOutputs();
}

void TParallelInterface::ClearOutputRow(TRegister Register) {
  WriteRegister(RegisterAddress(BaseAddress, Register), IdleValue(Register));
  // Each box that changes runs its own click handler, which takes its weight
  // off the byte and writes both registers; the others run nothing.
  for (std::size_t I = 0; I < OutputPins.size(); ++I)
    if (OutputPins[I].Register == Register) Controls.Out[I]->SetChecked(false);
}

void TParallelInterface::StartSampling() {
  Sampling = 1;
  Controls.InputOnButton->SetEnabled(false);
  Controls.InputOffButton->SetEnabled(true);
}

void TParallelInterface::StopSampling() {
  Sampling = 0;
  Controls.InputOnButton->SetEnabled(true);
  Controls.InputOffButton->SetEnabled(false);
}

void TParallelInterface::SampleTick() {
  Controls.Timer1->SetEnabled(false);
  if (SweepColumn > LastSweepColumn) SweepColumn = 0;
  const std::uint16_t StatusAddress = RegisterAddress(BaseAddress, TRegister::Status);
  if (SweepColumn == 0) {
    Controls.InputCanvas->Rectangle(0, 0, TraceWidth, TraceHeight);
    ReadStatus(StatusAddress);
    PrevLevels = Levels;
  }
  if (Sampling == 1) {
    ReadStatus(StatusAddress);
    for (std::size_t Channel = 0; Channel < InputPins.size(); ++Channel) {
      DrawTraceStep(SweepColumn, InputPins[Channel].TraceRow, static_cast<int>(Channel));
      Controls.Input[Channel]->SetChecked(Levels[Channel] == 1);
    }
    PrevLevels = Levels;
    ++SweepColumn;
  }
  // The next period counts from the end of this tick.
  Controls.Timer1->SetEnabled(true);
}

void TParallelInterface::DrawTraceStep(std::uint32_t Column, int Row, int Channel) {
  const auto C = static_cast<std::size_t>(Channel);
  Controls.InputCanvas->MoveTo(TraceX(Column), TraceY(Row, PrevLevels[C]));
  Controls.InputCanvas->LineTo(TraceX(Column) + 1, TraceY(Row, Levels[C]));
}
