// The printer's compatibility handshake as a three-phase machine (idle,
// busy, nAck low) timed by NextChangeNs, its status lines, and the ring of
// printed bytes.
#include "printer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "kind.h"

namespace {

enum TPhase : std::uint8_t {
  Idle,
  Busy,    // a byte latched, nAck still to come
  AckLow,  // nAck pulsing low
};

std::uint64_t Waiting(const TPrinterState& State) {
  // A state torn by a killed process never claims more than the ring holds.
  return std::min<std::uint64_t>(State.Printed - State.Drained, PrinterRingBytes);
}

bool Ready(const TPrinterConfig& Config) { return Config.PaperOut == 0 && Config.Offline == 0 && Config.Error == 0; }

// Whether a strobe now would be taken: the one rule for Busy and for the
// latch, so a host that waits for Busy low is never refused.
bool Accepting(const TPrinterConfig& Config, const TPrinterState& State, TRoleLevels Inputs) {
  return State.Phase == Idle && Ready(Config) && RoleLevel(Inputs, TPrinterRole::Init) &&
         Waiting(State) < PrinterRingBytes;
}

TRoleLevels OutputLevels(const TPrinterConfig& Config, const TPrinterState& State, TRoleLevels Inputs) {
  TRoleLevels L = 0;
  if (State.Phase != AckLow) L |= RoleBit(TPrinterRole::Ack);
  if (!Accepting(Config, State, Inputs)) L |= RoleBit(TPrinterRole::Busy);
  if (Config.PaperOut != 0) L |= RoleBit(TPrinterRole::PError);
  if (Config.Offline == 0) L |= RoleBit(TPrinterRole::Select);
  if (Config.Error == 0 && Config.PaperOut == 0) L |= RoleBit(TPrinterRole::Fault);
  return L;
}

constexpr TRoleLevels AllOutputs = RoleBit(TPrinterRole::Ack) | RoleBit(TPrinterRole::Busy) |
                                   RoleBit(TPrinterRole::PError) | RoleBit(TPrinterRole::Select) |
                                   RoleBit(TPrinterRole::Fault);

std::uint8_t DataByte(TRoleLevels Inputs) {
  std::uint8_t Byte = 0;
  for (unsigned Bit = 0; Bit < 8; ++Bit)
    if (RoleLevel(Inputs, static_cast<unsigned>(TPrinterRole::D0) + Bit)) Byte |= static_cast<std::uint8_t>(1u << Bit);
  return Byte;
}

}  // namespace

void Reset(const TPrinterConfig& Config, TPrinterState& State) {
  State = TPrinterState{};
  State.Phase = Idle;
  // The host's idle lines: nStrobe and nInit high.
  State.Inputs = RoleBit(TPrinterRole::Strobe) | RoleBit(TPrinterRole::Init);
  State.Outputs = OutputLevels(Config, State, State.Inputs);
}

TDeviceOutputs Step(const TPrinterConfig& Config, TPrinterState& State, TRoleLevels Inputs, std::uint64_t NowNs,
                    TDeviceMemory) {
  // The timed part first, each change at most once: a late step still
  // shows the whole nAck pulse from the moment it starts.
  if (State.Phase == AckLow && NowNs >= State.DueNs) {
    State.Phase = Idle;
    State.DueNs = 0;
  } else if (State.Phase == Busy && NowNs >= State.DueNs) {
    State.DueNs = NowNs + std::max<std::uint64_t>(Config.AckNs, 1);
    State.Phase = AckLow;
  } else if (State.Phase != Idle && State.Phase != Busy && State.Phase != AckLow) {
    State.Phase = Idle;
  }

  const bool Strobe = RoleLevel(Inputs, TPrinterRole::Strobe);
  const bool WasStrobe = RoleLevel(State.Inputs, TPrinterRole::Strobe);
  if (!RoleLevel(Inputs, TPrinterRole::Init)) {
    // nInit low resets the interface: the handshake is dropped (its byte is
    // in the ring already) and the printer is busy until nInit rises.
    State.Phase = Idle;
    State.DueNs = 0;
  }
  if (WasStrobe && !Strobe) {
    if (Accepting(Config, State, Inputs)) {
      const std::uint8_t Byte = DataByte(Inputs);
      State.Ring[State.Printed % PrinterRingBytes] = Byte;
      // The byte is in place before it counts.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      ++State.Printed;
      State.LastByte = Byte;
      State.DueNs = NowNs + Config.BusyNs;
      State.Phase = Busy;
    } else {
      ++State.Refused;
    }
  }
  State.Inputs = Inputs;
  State.LastStepNs = NowNs;
  State.Outputs = OutputLevels(Config, State, Inputs);
  return {State.Outputs, AllOutputs};
}

std::uint64_t NextChangeNs(const TPrinterConfig& Config, const TPrinterState& State) {
  if (State.Phase == Busy || State.Phase == AckLow) return std::max<std::uint64_t>(State.DueNs, 1);
  if (OutputLevels(Config, State, State.Inputs) != State.Outputs) return std::max<std::uint64_t>(State.LastStepNs, 1);
  return 0;
}

std::size_t PeekPrinted(const TPrinterState& State, std::span<std::uint8_t> Out) {
  const std::size_t Count = static_cast<std::size_t>(std::min<std::uint64_t>(Waiting(State), Out.size()));
  for (std::size_t I = 0; I < Count; ++I) Out[I] = State.Ring[(State.Drained + I) % PrinterRingBytes];
  return Count;
}

void DropPrinted(TPrinterState& State, std::size_t Count) {
  State.Drained += std::min<std::uint64_t>(Count, Waiting(State));
}

std::size_t TakePrinted(TPrinterState& State, std::span<std::uint8_t> Out) {
  const std::size_t Count = PeekPrinted(State, Out);
  DropPrinted(State, Count);
  return Count;
}

TPrinterShow Show(const TPrinterConfig& Config, const TPrinterState& State) {
  TPrinterShow S{};
  S.Printed = State.Printed;
  S.Waiting = Waiting(State);
  S.Refused = State.Refused;
  S.Busy = RoleLevel(State.Outputs, TPrinterRole::Busy);
  S.AckLow = !RoleLevel(State.Outputs, TPrinterRole::Ack);
  S.PaperOut = Config.PaperOut != 0;
  S.Offline = Config.Offline != 0;
  S.Error = Config.Error != 0;
  S.Resetting = !RoleLevel(State.Inputs, TPrinterRole::Init);
  S.AutoFd = !RoleLevel(State.Inputs, TPrinterRole::AutoFd);
  S.Selected = !RoleLevel(State.Inputs, TPrinterRole::SelectIn);
  S.LastByte = State.LastByte;
  return S;
}

// ---- the kind: [[printer]] in the plug file

namespace {

constexpr TKey PrinterKeys[] = {{"paper-out", TKeyType::Boolean, "true"},
                                {"offline", TKeyType::Boolean, "true"},
                                {"error", TKeyType::Boolean, "true"},
                                {"busy-ns", TKeyType::Integer, "5000"},
                                {"ack-ns", TKeyType::Integer, "5000"}};

void ReadPrinter(TKindReader& R, void* Out) {
  TPrinterConfig C;
  const auto Flag = [&](std::string_view Name, std::uint8_t& Into) {
    if (const auto B = R.Boolean(Name)) Into = *B ? 1 : 0;
  };
  Flag("paper-out", C.PaperOut);
  Flag("offline", C.Offline);
  Flag("error", C.Error);
  // Up to a minute: longer would hold a tool's write for ever.
  constexpr std::int64_t Minute = 60'000'000'000;
  if (const auto N = R.Integer("busy-ns", 0, Minute)) C.BusyNs = static_cast<std::uint64_t>(*N);
  if (const auto N = R.Integer("ack-ns", 0, Minute)) C.AckNs = static_cast<std::uint64_t>(*N);
  std::memcpy(Out, &C, sizeof C);
}

using TOps = TModelOps<TPrinterConfig, TPrinterState>;

const char* YesNo(bool B) { return B ? "yes" : "no"; }

void DescribePrinter(std::string& T, const void* Config, const void* State, std::uint64_t) {
  const TPrinterShow S = Show(TOps::C(Config), TOps::S(State));
  T += "  printed " + std::to_string(S.Printed) + " bytes\twaiting " + std::to_string(S.Waiting) + "\tbusy " +
       YesNo(S.Busy) + "\tpaper out " + YesNo(S.PaperOut) + "\toffline " + YesNo(S.Offline) + "\terror " +
       YesNo(S.Error) + "\n";
}

void PrinterJson(TJsonWriter& J, const void* Config, const void* State, std::uint64_t) {
  const TPrinterShow S = Show(TOps::C(Config), TOps::S(State));
  J.Field("printed", S.Printed);
  J.Field("waiting", S.Waiting);
  J.Field("refused", S.Refused);
  J.Field("busy", S.Busy);
  J.Field("paper-out", S.PaperOut);
  J.Field("offline", S.Offline);
  J.Field("error", S.Error);
}

std::size_t Peek(const void* State, std::span<std::uint8_t> Into) { return PeekPrinted(TOps::S(State), Into); }
void Drop(void* State, std::size_t Count) { DropPrinted(TOps::S(State), Count); }
std::uint64_t Printed(const void* State) { return TOps::S(State).Printed; }

// The front panel's switches and the paper sensor.
constexpr TSetting PrinterSettings[] = {
    {"paper-out", "out", "in"}, {"offline", "offline", "online"}, {"error", "error", "ok"}};

void SetPrinter(void* Config, void*, std::size_t Setting, bool On) {
  auto& C = *static_cast<TPrinterConfig*>(Config);
  std::uint8_t* Flags[] = {&C.PaperOut, &C.Offline, &C.Error};
  if (Setting < std::size(Flags)) *Flags[Setting] = On ? 1 : 0;
}

bool GetPrinter(const void* Config, const void*, std::size_t Setting) {
  const auto& C = *static_cast<const TPrinterConfig*>(Config);
  const std::uint8_t Flags[] = {C.PaperOut, C.Offline, C.Error};
  return Setting < std::size(Flags) && Flags[Setting] != 0;
}

}  // namespace

extern const TKind PrinterKind = {
    .Name = "printer",
    .Description = "an IEEE 1284 printer",
    .Roles = PrinterRoles,
    .Keys = PrinterKeys,
    .PresetKey = "cable",
    .PresetExample = "\"centronics\"",
    .DefaultPreset = "centronics",
    .Max = 1,
    .FileUse = TDeviceFileUse::Output,
    .FileKey = "output",
    .FileExample = "\"printout.bin\"",
    .KeepsTime = true,
    .Model = ModelOf<TPrinterConfig, TPrinterState>(),
    .Read = ReadPrinter,
    .Describe = DescribePrinter,
    .Json = PrinterJson,
    .PeekOutput = Peek,
    .DropOutput = Drop,
    .OutputDone = Printed,
    .Settings = PrinterSettings,
    .Set = SetPrinter,
    .Get = GetPrinter,
};
