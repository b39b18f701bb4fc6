// dalvoctl get. Inputs come from the status register, outputs from the data
// latch and the control register read back: what the port drives. Through
// ppdev the control read is the driver's copy of what was last written.
#include "get.h"

#include <array>
#include <optional>

#include "commands.h"
#include "direction.h"
#include "error.h"
#include "messages.h"

// Turns a request for pins into one printed line of levels. RunGet checks the operands and options
// before it opens the port, then hands the request to GetLevels, which first works out which
// registers the pins live in, then samples those, and only then formats. All pins of one register
// therefore come from the same byte, and a pin given twice is printed twice with the same level.
std::string GetLevels(TIoSpace& Io, std::uint16_t Base, const TGetRequest& Request) {
  std::vector<int> Pins = Request.Pins;
  if (Pins.empty())
    for (int P = 1; P <= 17; ++P) Pins.push_back(P);
  std::array<bool, 3> Needed{};
  for (int P : Pins) Needed[static_cast<std::size_t>(PinBit(P).Register)] = true;

  std::array<std::uint8_t, 3> Value{};
  std::optional<std::uint8_t> Control;
  // With --input but no data pin asked for, this is skipped and the data lines are never turned
  // around.
  if (Needed[0]) {
    if (Request.Input) {
      TDataInput In(Io, Base);
      Value[0] = In.Read();
      In.Restore();
      Control = In.FoundControl();  // read already: no second read
    } else {
      Value[0] = Io.In(RegisterAddress(Base, TRegister::Data));
    }
  }
  if (Needed[1]) Value[1] = Io.In(RegisterAddress(Base, TRegister::Status));
  // The optional is tested for presence, not value, so a control byte of 0 still counts as read.
  if (Needed[2]) Value[2] = Control ? *Control : Io.In(RegisterAddress(Base, TRegister::Control));

  std::string Line;
  for (int P : Pins) {
    const TPinBit Bit = PinBit(P);
    const int Level = PinLevel(Bit, Value[static_cast<std::size_t>(Bit.Register)], Request.AsIs);
    // Numeric adds no label, so pins 10 and 11 give "1 0" where Numbers gives "10=1 11=0".
    if (!Line.empty()) Line += ' ';
    if (Request.Shape == TGetShape::Numbers) Line += std::to_string(P) + "=";
    if (Request.Shape == TGetShape::Names) Line += std::string(Bit.Signal) + "=";
    Line += std::to_string(Level);
  }
  return Line;
}

int RunGet(TInvocation& I, const TArguments& A) {
  TGetRequest Request;
  for (const std::string& Operand : A.Operands) Request.Pins.push_back(ParsePin(Operand));
  if (A.Has("names") && A.Has("numeric")) throw TUsageError(MessageText<TMessage::GetNamesNumeric>());
  Request.Shape = A.Has("names") ? TGetShape::Names : A.Has("numeric") ? TGetShape::Numeric : TGetShape::Numbers;
  Request.AsIs = A.Has("as-is");
  Request.Input = A.Has("input");
  TPort Port = I.Open(I);
  if (Request.Input) {
    // An empty refusal means go ahead; this is asked before GetLevels can touch the direction of
    // the data lines.
    const std::string Refusal = DataInputRefusal(Port.Modes);
    if (!Refusal.empty()) throw Exception(MessageText<TMessage::GetInputRefused>(Refusal));
  }
  const std::string Line = GetLevels(*Port.Space, Port.Base, Request);
  std::fprintf(I.Out, "%s\n", Line.c_str());
  return ExitOk;
}
