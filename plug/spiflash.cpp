// The 25-series SPI flash: the bit engine (edges of /CS and SCK), the
// command decoder that runs at each whole byte, the write commands that
// run when /CS rises, and the two-step commit to the image that Recover
// can finish.
#include "spiflash.h"

#include "kind.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum TPhase : std::uint8_t {
  Deselected,  // /CS high
  Opcode,      // /CS low, waiting for the first byte
  Active,      // a known command runs
  Ignoring,    // this transaction is ignored until /CS rises
};

constexpr std::uint32_t SectorBytes = 4u << 10;
constexpr std::uint32_t Block32Bytes = 32u << 10;
constexpr std::uint32_t Block64Bytes = 64u << 10;

bool Fits(const TSpiFlashConfig& Config, TDeviceMemory Memory) {
  return Config.SizeBytes != 0 && Memory.size() == Config.SizeBytes;
}

std::uint8_t ReadAt(const TSpiFlashConfig& Config, TDeviceMemory Memory, std::uint32_t Address) {
  return Fits(Config, Memory) ? Memory[Address % Config.SizeBytes] : 0xFF;
}

std::uint32_t Next(const TSpiFlashConfig& Config, std::uint32_t Address) {
  return Config.SizeBytes != 0 ? (Address + 1) % Config.SizeBytes : 0;
}

bool Busy(const TSpiFlashState& State, std::uint64_t NowNs) { return NowNs < State.BusyUntilNs; }

// Applies the pending commit to the image. Idempotent: programming ANDs,
// erasing fills with 0xFF, so a second run over a half-done first changes
// only what the first did not reach.
void Apply(const TSpiFlashConfig& Config, const TSpiFlashState& State, TDeviceMemory Memory) {
  if (!Fits(Config, Memory)) return;
  const std::uint32_t Size = Config.SizeBytes;
  if (State.Committing == static_cast<std::uint8_t>(TSpiFlashCommit::Program)) {
    const std::uint32_t Base = (State.CommitAddress % Size) & ~(SpiFlashPageBytes - 1);
    const std::uint32_t Count = std::min(SpiFlashPageBytes, Size - Base);
    for (std::uint32_t I = 0; I < Count; ++I) Memory[Base + I] &= State.Page[I];
  } else if (State.Committing == static_cast<std::uint8_t>(TSpiFlashCommit::Erase)) {
    const std::uint32_t Base = State.CommitAddress % Size;
    const std::uint32_t Count = std::min(State.CommitLength, Size - Base);
    std::fill_n(Memory.begin() + Base, Count, std::uint8_t{0xFF});
  }
}

// Applies the commit and lowers the flag after it.
void Finish(const TSpiFlashConfig& Config, TSpiFlashState& State, TDeviceMemory Memory) {
  Apply(Config, State, Memory);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  State.Committing = static_cast<std::uint8_t>(TSpiFlashCommit::None);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Stores what is to be done, raises the flag, then changes the image. The
// fences keep the compiler from moving the image's stores across the
// flag's, so a process killed anywhere in between leaves the flag up and
// the commit in State for Recover.
void Commit(const TSpiFlashConfig& Config, TSpiFlashState& State, TDeviceMemory Memory, TSpiFlashCommit Kind,
            std::uint32_t Address, std::uint32_t Length, std::uint64_t BusyNs, std::uint64_t NowNs) {
  State.CommitAddress = Address;
  State.CommitLength = Length;
  State.Status &= static_cast<std::uint8_t>(~SpiFlashWel);
  State.BusyUntilNs = NowNs + BusyNs;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  State.Committing = static_cast<std::uint8_t>(Kind);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Finish(Config, State, Memory);
}

void Load(TSpiFlashState& State, std::uint8_t Byte) {
  State.OutByte = Byte;
  State.OutReady = 1;
}

// The command of the running transaction; null (and the transaction
// ignored) when the state holds no known opcode, as after a process died
// between the two stores in OnOpcode.
const TSpiFlashCommandInfo* Running(TSpiFlashState& State) {
  const TSpiFlashCommandInfo* Info = FindSpiFlashCommand(State.Opcode);
  if (Info == nullptr) State.Phase = Ignoring;
  return Info;
}

const TSpiFlashCommandInfo* Supported(const TSpiFlashConfig& Config, std::uint8_t Opcode) {
  const TSpiFlashCommandInfo* Info = FindSpiFlashCommand(Opcode);
  if (Info == nullptr || (Config.Commands & SpiFlashCommandBit(Info->Command)) == 0) return nullptr;
  return Info;
}

void OnOpcode(const TSpiFlashConfig& Config, TSpiFlashState& State, std::uint8_t Byte, std::uint64_t NowNs) {
  State.LastOpcode = Byte;
  const TSpiFlashCommandInfo* Info = Supported(Config, Byte);
  if (Info == nullptr) {
    State.Phase = Ignoring;
    State.LastOutcome = static_cast<std::uint8_t>(TSpiFlashOutcome::Unknown);
    return;
  }
  if (Busy(State, NowNs) && Info->Command != TSpiFlashCommand::Rdsr) {
    State.Phase = Ignoring;
    State.LastOutcome = static_cast<std::uint8_t>(TSpiFlashOutcome::IgnoredBusy);
    return;
  }
  State.Opcode = Byte;
  State.Address = 0;
  State.Phase = Active;
  State.LastOutcome = static_cast<std::uint8_t>(TSpiFlashOutcome::Running);
  if (Info->Command == TSpiFlashCommand::Rdid) Load(State, Config.JedecId[0]);
  if (Info->Command == TSpiFlashCommand::Rdsr) Load(State, SpiFlashStatus(State, NowNs));
}

// Byte number N (1 and up) of a running command has arrived; loads the
// answer for the next byte slot where there is one.
void OnByte(const TSpiFlashConfig& Config, TSpiFlashState& State, std::uint8_t Byte, std::uint32_t N,
            std::uint64_t NowNs, TDeviceMemory Memory) {
  const TSpiFlashCommandInfo* Info = Running(State);
  if (Info == nullptr) return;
  const TSpiFlashCommand Command = Info->Command;
  const bool AddressByte = N <= 3;
  if (AddressByte) State.Address = State.Address << 8 | Byte;
  const bool AddressDone = N == 3;
  if (AddressDone && Config.SizeBytes != 0) State.Address %= Config.SizeBytes;
  switch (Command) {
    case TSpiFlashCommand::Rdid:
      Load(State, Config.JedecId[N % 3]);
      break;
    case TSpiFlashCommand::Rdsr:
      Load(State, SpiFlashStatus(State, NowNs));
      break;
    case TSpiFlashCommand::Wrsr:
      if (N == 1) State.WriteData = Byte;
      break;
    case TSpiFlashCommand::Read:
    case TSpiFlashCommand::FastRead: {
      // READ answers from the slot after the address; FAST_READ a dummy byte later.
      const std::uint32_t FirstData = Command == TSpiFlashCommand::Read ? 3 : 4;
      if (N >= FirstData) {
        Load(State, ReadAt(Config, Memory, State.Address));
        State.Address = Next(Config, State.Address);
      }
      break;
    }
    case TSpiFlashCommand::PageProgram:
      if (AddressDone) State.Page.fill(0xFF);
      // Past 256 bytes the chip wraps in its page buffer: the last ones win.
      if (!AddressByte) State.Page[(State.Address + (N - 4)) % SpiFlashPageBytes] = Byte;
      break;
    case TSpiFlashCommand::Res:
      if (N >= 3) Load(State, Config.DeviceId);
      break;
    case TSpiFlashCommand::Rems:
      // Address bit 0 picks which comes first; then they alternate.
      if (N >= 3) Load(State, (State.Address + (N - 3)) % 2 == 0 ? Config.JedecId[0] : Config.DeviceId);
      break;
    default:
      break;
  }
}

void OnRisingEdge(const TSpiFlashConfig& Config, TSpiFlashState& State, bool Mosi, std::uint64_t NowNs,
                  TDeviceMemory Memory) {
  State.Shift = static_cast<std::uint8_t>(State.Shift << 1 | (Mosi ? 1 : 0));
  if (++State.BitCount < 8) return;
  State.BitCount = 0;
  const std::uint8_t Byte = State.Shift;
  const std::uint32_t N = State.Bytes;
  if (State.Bytes != UINT32_MAX) ++State.Bytes;
  State.OutReady = 0;
  if (State.Phase == Opcode)
    OnOpcode(Config, State, Byte, NowNs);
  else if (State.Phase == Active)
    OnByte(Config, State, Byte, N, NowNs, Memory);
}

void OnFallingEdge(TSpiFlashState& State) {
  if (State.OutReady == 0) return;
  State.Miso = (State.OutByte >> (7 - State.BitCount)) & 1;
  State.MisoDriven = 1;
}

void OnSelect(TSpiFlashState& State) {
  State.Phase = Opcode;
  State.Opcode = 0;
  State.Shift = 0;
  State.BitCount = 0;
  State.Bytes = 0;
  State.OutReady = 0;
  State.MisoDriven = 0;
}

// /CS rose: the write commands run now, if they came whole and WEL is set.
void OnDeselect(const TSpiFlashConfig& Config, TSpiFlashState& State, std::uint64_t NowNs, TDeviceMemory Memory) {
  const bool WasActive = State.Phase == Active;
  State.Phase = Deselected;
  State.OutReady = 0;
  State.MisoDriven = 0;
  if (!WasActive) return;
  const TSpiFlashCommandInfo* Info = Running(State);
  State.Phase = Deselected;
  if (Info == nullptr) return;
  const TSpiFlashCommand Command = Info->Command;
  const std::uint32_t Bytes = State.Bytes;
  const bool Whole = State.BitCount == 0;
  const bool Wel = (State.Status & SpiFlashWel) != 0;
  auto Outcome = [&](TSpiFlashOutcome O) { State.LastOutcome = static_cast<std::uint8_t>(O); };
  // Whether the command came with the right number of bytes, and whether
  // it needs WEL.
  bool Right = Whole;
  bool NeedsWel = true;
  switch (Command) {
    case TSpiFlashCommand::Wren:
    case TSpiFlashCommand::Wrdi:
      Right = Right && Bytes == 1;
      NeedsWel = false;
      break;
    case TSpiFlashCommand::ChipErase:
      Right = Right && Bytes == 1;
      break;
    case TSpiFlashCommand::Wrsr:
      Right = Right && Bytes >= 2;
      break;
    case TSpiFlashCommand::PageProgram:
      Right = Right && Bytes >= 5;
      break;
    case TSpiFlashCommand::SectorErase:
    case TSpiFlashCommand::Block32Erase:
    case TSpiFlashCommand::Block64Erase:
      Right = Right && Bytes == 4;
      break;
    default:  // the reads end whenever /CS rises
      Outcome(TSpiFlashOutcome::Done);
      return;
  }
  if (!Right) return Outcome(TSpiFlashOutcome::CutShort);
  if (NeedsWel && !Wel) return Outcome(TSpiFlashOutcome::IgnoredNoWel);
  Outcome(TSpiFlashOutcome::Done);
  const std::uint32_t Size = Config.SizeBytes;
  auto Erase = [&](std::uint32_t Block, std::uint64_t BusyNs) {
    const std::uint32_t Base = State.Address & ~(Block - 1);
    Commit(Config, State, Memory, TSpiFlashCommit::Erase, Base, std::min(Block, Size), BusyNs, NowNs);
  };
  switch (Command) {
    case TSpiFlashCommand::Wren:
      State.Status |= SpiFlashWel;
      break;
    case TSpiFlashCommand::Wrdi:
      State.Status &= static_cast<std::uint8_t>(~SpiFlashWel);
      break;
    case TSpiFlashCommand::Wrsr: {
      const std::uint8_t Writable = Config.StatusWritable & static_cast<std::uint8_t>(~(SpiFlashWip | SpiFlashWel));
      State.Status = static_cast<std::uint8_t>((State.Status & ~Writable) | (State.WriteData & Writable));
      State.Status &= static_cast<std::uint8_t>(~SpiFlashWel);
      State.BusyUntilNs = NowNs + Config.WriteStatusNs;
      break;
    }
    case TSpiFlashCommand::PageProgram:
      Commit(Config, State, Memory, TSpiFlashCommit::Program, State.Address & ~(SpiFlashPageBytes - 1), 0,
             Config.ProgramNs, NowNs);
      break;
    case TSpiFlashCommand::SectorErase:
      Erase(SectorBytes, Config.SectorEraseNs);
      break;
    case TSpiFlashCommand::Block32Erase:
      Erase(Block32Bytes, Config.Block32EraseNs);
      break;
    case TSpiFlashCommand::Block64Erase:
      Erase(Block64Bytes, Config.Block64EraseNs);
      break;
    case TSpiFlashCommand::ChipErase:
      Commit(Config, State, Memory, TSpiFlashCommit::Erase, 0, Size, Config.ChipEraseNs, NowNs);
      break;
    default:
      break;
  }
}

}  // namespace

bool ValidSpiFlashConfig(const TSpiFlashConfig& Config) {
  return std::has_single_bit(Config.SizeBytes) && Config.SizeBytes >= SectorBytes && Config.SizeBytes <= (16u << 20);
}

bool SpiFlashMemoryFits(const TSpiFlashConfig& Config, TDeviceMemory Memory) { return Fits(Config, Memory); }

void Reset(const TSpiFlashConfig&, TSpiFlashState& State) {
  State = TSpiFlashState{};
  State.Page.fill(0xFF);
  State.Phase = Deselected;
  State.Miso = 1;
  // The bus idles with /CS high and SCK low; a /CS already low at the first
  // step starts a transaction.
  State.Inputs = RoleBit(TSpiFlashRole::Cs);
}

TDeviceOutputs Step(const TSpiFlashConfig& Config, TSpiFlashState& State, TRoleLevels Inputs, std::uint64_t NowNs,
                    TDeviceMemory Memory) {
  if (State.Committing != static_cast<std::uint8_t>(TSpiFlashCommit::None)) Recover(Config, State, Memory);
  const bool Cs = RoleLevel(Inputs, TSpiFlashRole::Cs);
  const bool WasCs = RoleLevel(State.Inputs, TSpiFlashRole::Cs);
  const bool Sck = RoleLevel(Inputs, TSpiFlashRole::Sck);
  const bool WasSck = RoleLevel(State.Inputs, TSpiFlashRole::Sck);
  // A clock edge in the same write as a /CS edge belongs to neither
  // transaction: the chip would see them in some order nobody can know.
  if (WasCs && !Cs)
    OnSelect(State);
  else if (!WasCs && Cs)
    OnDeselect(Config, State, NowNs, Memory);
  else if (!Cs && Sck && !WasSck)
    OnRisingEdge(Config, State, RoleLevel(Inputs, TSpiFlashRole::Mosi), NowNs, Memory);
  else if (!Cs && !Sck && WasSck)
    OnFallingEdge(State);
  State.Inputs = Inputs;

  TDeviceOutputs Out;
  if (!Cs && State.MisoDriven != 0) {
    Out.Driven = RoleBit(TSpiFlashRole::Miso);
    if (State.Miso != 0) Out.Levels = RoleBit(TSpiFlashRole::Miso);
  }
  return Out;
}

std::uint64_t NextChangeNs(const TSpiFlashConfig&, const TSpiFlashState&) { return 0; }

void Recover(const TSpiFlashConfig& Config, TSpiFlashState& State, TDeviceMemory Memory) {
  if (State.Committing == static_cast<std::uint8_t>(TSpiFlashCommit::None)) return;
  Finish(Config, State, Memory);
}

std::uint8_t SpiFlashStatus(const TSpiFlashState& State, std::uint64_t NowNs) {
  // The chip keeps WEL set until the operation ends.
  return Busy(State, NowNs) ? static_cast<std::uint8_t>(State.Status | SpiFlashWip | SpiFlashWel) : State.Status;
}

TSpiFlashShow Show(const TSpiFlashConfig&, const TSpiFlashState& State, std::uint64_t NowNs) {
  TSpiFlashShow S{};
  S.Status = SpiFlashStatus(State, NowNs);
  S.Busy = Busy(State, NowNs);
  S.BusyLeftNs = S.Busy ? State.BusyUntilNs - NowNs : 0;
  S.Selected = !RoleLevel(State.Inputs, TSpiFlashRole::Cs);
  S.LastOpcode = State.LastOpcode;
  const TSpiFlashCommandInfo* Info = FindSpiFlashCommand(State.LastOpcode);
  S.LastName = Info != nullptr ? Info->Name : nullptr;
  S.LastOutcome = static_cast<TSpiFlashOutcome>(State.LastOutcome);
  return S;
}

// ---- the kind: [[spi-flash]] in the plug file

namespace {

constexpr TKey SpiFlashKeys[] = {{"jedec", TKeyType::Integer, "0xef4017"},
                                 {"device-id", TKeyType::Integer, "0x16"},
                                 {"size", TKeyType::Size, "\"8M\""}};

void ReadSpiFlash(TKindReader& R, void* Out) {
  TSpiFlashConfig C;
  if (const auto Id = R.Integer("jedec", 0, 0xFFFFFF, true))
    C.JedecId = {static_cast<std::uint8_t>(*Id >> 16), static_cast<std::uint8_t>(*Id >> 8),
                 static_cast<std::uint8_t>(*Id)};
  if (const auto Id = R.Integer("device-id", 0, 0xFF, true)) C.DeviceId = static_cast<std::uint8_t>(*Id);
  std::string Written;
  if (const auto Size = R.Size("size", Written)) {
    TSpiFlashConfig Try = C;
    Try.SizeBytes = static_cast<std::uint32_t>(*Size);
    if (*Size > 0xFFFFFFFF || !ValidSpiFlashConfig(Try)) RefuseKey<TMessage::PlugNotFlashSize>(R, "size", Written);
    C.SizeBytes = Try.SizeBytes;
  }
  std::memcpy(Out, &C, sizeof C);
}

using TOps = TModelOps<TSpiFlashConfig, TSpiFlashState>;

std::string HexText(std::uint64_t Value, unsigned Digits) {
  char B[24];
  std::snprintf(B, sizeof B, "0x%0*llx", static_cast<int>(Digits), static_cast<unsigned long long>(Value));
  return B;
}

constexpr const char* OutcomeNames[] = {"none", "running", "done", "unknown opcode, ignored", "ignored: busy",
                                        "ignored: no WREN", "cut short"};

std::uint32_t Jedec(const TSpiFlashConfig& C) {
  return static_cast<std::uint32_t>(C.JedecId[0]) << 16 | static_cast<std::uint32_t>(C.JedecId[1]) << 8 | C.JedecId[2];
}

std::string LastCommand(const TSpiFlashShow& S) {
  if (S.LastOutcome == TSpiFlashOutcome::None) return "none";
  const auto Outcome = static_cast<std::size_t>(S.LastOutcome);
  return HexText(S.LastOpcode, 2) + " " + (S.LastName ? S.LastName : "?") + ", " +
         (Outcome < std::size(OutcomeNames) ? OutcomeNames[Outcome] : "?");
}

void DescribeFlash(std::string& T, const void* Config, const void* State, std::uint64_t NowNs) {
  const TSpiFlashConfig& C = TOps::C(Config);
  const TSpiFlashShow S = Show(C, TOps::S(State), NowNs);
  T += "  jedec " + HexText(Jedec(C), 6) + "\tsize " + std::to_string(C.SizeBytes) + "\tstatus " + HexText(S.Status, 2) +
       "\tbusy " + (S.Busy ? "yes" : "no") + "\tselected " + (S.Selected ? "yes" : "no") + "\n";
  T += "  last command\t" + LastCommand(S) + "\n";
}

void FlashJson(TJsonWriter& J, const void* Config, const void* State, std::uint64_t NowNs) {
  const TSpiFlashConfig& C = TOps::C(Config);
  const TSpiFlashShow S = Show(C, TOps::S(State), NowNs);
  J.Field("jedec", static_cast<std::uint64_t>(Jedec(C)));
  J.Field("size", static_cast<std::uint64_t>(C.SizeBytes));
  J.Field("status", static_cast<unsigned>(S.Status));
  J.Field("busy", S.Busy);
  J.Field("selected", S.Selected);
  J.Key("last-command");
  if (S.LastOutcome == TSpiFlashOutcome::None) {
    J.Null();
  } else {
    const auto Outcome = static_cast<std::size_t>(S.LastOutcome);
    J.BeginObject();
    J.Field("opcode", static_cast<unsigned>(S.LastOpcode));
    J.Field("name", S.LastName ? S.LastName : "?");
    J.Field("outcome", Outcome < std::size(OutcomeNames) ? OutcomeNames[Outcome] : "?");
    J.EndObject();
  }
}

void RecoverFlash(const void* Config, void* State, TDeviceMemory Memory) { Recover(TOps::C(Config), TOps::S(State), Memory); }
std::uint64_t FlashBytes(const void* Config) { return TOps::C(Config).SizeBytes; }
bool ValidFlash(const void* Config) { return ValidSpiFlashConfig(TOps::C(Config)); }

}  // namespace

extern const TKind SpiFlashKind = {
    .Name = "spi-flash",
    .Description = "a 25-series SPI NOR flash",
    .Roles = SpiFlashRoles,
    .Keys = SpiFlashKeys,
    .PresetKey = "cable",
    .PresetExample = "\"rayer\"",
    .Max = 2,
    .FileUse = TDeviceFileUse::Memory,
    .FileKey = "image",
    .FileExample = "\"flash.bin\"",
    .KeepsTime = true,
    .Model = ModelOf<TSpiFlashConfig, TSpiFlashState>(),
    .Recover = RecoverFlash,
    .MemoryBytes = FlashBytes,
    .Valid = ValidFlash,
    .Read = ReadSpiFlash,
    .Describe = DescribeFlash,
    .Json = FlashJson,
};
