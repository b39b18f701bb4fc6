// Reading the plug file with toml++: each table checked key by key against
// its kind's keys and roles, each line's pin against what the port can do
// with it, and then the whole connector, so that two drivers on one line
// are caught wherever they were written. Devices keep the order of the
// file (toml++ keeps a table's keys sorted), so a device's number, which
// its memory goes by, is its place in the file.
#include "plugfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <toml++/toml.h>

#include "error.h"
#include "messages.h"
#include "pins.h"
#include "presets.h"
#include "sim.h"

namespace {

namespace fs = std::filesystem;

// ---- where a message points, and the message

struct TSource {
  std::string File;
  fs::path Folder;
};

template <TMessage Id, class... TParts>
[[noreturn]] void Refuse(const TSource& S, int Line, const TParts&... Parts) {
  throw Exception(MessageText<Id>(S.File, std::to_string(Line), Parts...));
}

int LineOf(const toml::node& N) { return static_cast<int>(N.source().begin.line); }
int LineOf(const toml::key& K) { return static_cast<int>(K.source().begin.line); }

std::string Hex(std::uint64_t Value) {
  std::ostringstream S;
  S << "0x" << std::hex << Value;
  return S.str();
}

std::string Joined(const std::vector<std::string_view>& Names) {
  std::string Text;
  for (std::string_view N : Names) {
    if (!Text.empty()) Text += ", ";
    Text += N;
  }
  return Text;
}

// ---- pins

bool IsStatusPin(int Pin) { return Pin >= 1 && Pin <= LastSignalPin && PinOf(Pin).Register == TRegister::Status; }
bool IsDataPin(int Pin) { return Pin >= 1 && Pin <= LastSignalPin && PinOf(Pin).Register == TRegister::Data; }
bool IsPortOutput(int Pin) { return Pin >= 1 && Pin <= LastSignalPin && PinOf(Pin).Register != TRegister::Status; }

// The signal names of the pins Keep keeps, in connector order.
template <class TKeep>
std::string SignalNames(TKeep Keep) {
  std::vector<std::string_view> Names;
  for (const TPin& P : Pins)
    if (Keep(P.Pin)) Names.push_back(P.Signal);
  return Joined(Names);
}

std::string PinName(int Pin) { return MessageText<TMessage::PlugPinName>(std::to_string(Pin), PinSignal(Pin)); }

std::string Lowered(std::string_view Text) {
  std::string L(Text);
  for (char& C : L)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return L;
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

// A line's value as written: "D2", "pin 4", "4", "!D0", "low", "high".
// Held is false for a pin; the pin is 1 to 25 (18 to 25 are ground) or 0
// when Text names none.
struct TLineValue {
  int Pin = 0;
  bool Inverted = false;
  bool Held = false;
  int Level = 0;
  bool None = false;  // "none": not wired (a preset's line taken off)
};
TLineValue ReadLineValue(std::string_view Text) {
  TLineValue V;
  Text = Trimmed(Text);
  const std::string Lower = Lowered(Text);
  if (Lower == "low" || Lower == "high") {
    V.Held = true;
    V.Level = Lower == "high" ? 1 : 0;
    return V;
  }
  if (Lower == "none") {
    V.None = true;
    return V;
  }
  if (!Text.empty() && Text.front() == '!') {
    V.Inverted = true;
    Text = Trimmed(Text.substr(1));
  }
  std::string_view Name = Text;
  if (Lowered(Name.substr(0, 3)) == "pin") Name = Trimmed(Name.substr(3));
  V.Pin = FindPin(Name);
  return V;
}

// ---- the keys of each table

enum class TType { String, Integer, Boolean, TableList, Table, Size };
struct TKey {
  std::string_view Name;
  TType Type;
  std::string_view Example;
};

constexpr std::string_view RoleExample = "\"D2\"";

constexpr TKey JtagKeys[] = {{"cable", TType::String, "\"wiggler\""},
                             {"taps", TType::TableList, "[{ idcode = 0x01414093, ir = 6 }]"}};
constexpr TKey SpiFlashKeys[] = {{"cable", TType::String, "\"rayer\""},
                                 {"jedec", TType::Integer, "0xef4017"},
                                 {"device-id", TType::Integer, "0x16"},
                                 {"size", TType::Size, "\"8M\""},
                                 {"image", TType::String, "\"flash.bin\""}};
constexpr TKey Hd44780Keys[] = {{"wiring", TType::String, "\"4bit\""},
                                {"size", TType::String, "\"20x4\""},
                                {"backlight", TType::String, "\"blue\""}};
constexpr TKey PrinterKeys[] = {{"cable", TType::String, "\"centronics\""},
                                {"output", TType::String, "\"printout.bin\""},
                                {"paper-out", TType::Boolean, "true"},
                                {"offline", TType::Boolean, "true"},
                                {"error", TType::Boolean, "true"},
                                {"busy-ns", TType::Integer, "5000"},
                                {"ack-ns", TType::Integer, "5000"}};
constexpr TKey WireKeys[] = {{"from", TType::String, "\"D6\""}, {"to", TType::String, "\"nFault\""}};
constexpr TKey TapKeys[] = {{"idcode", TType::Integer, "0x01414093"},
                            {"ir", TType::Integer, "6"},
                            {"bsr", TType::Integer, "599"},
                            {"usercode", TType::Integer, "0x00000000"},
                            {"opcodes", TType::Table, "{ idcode = 0x09 }"}};
constexpr TKey OpcodeKeys[] = {{"idcode", TType::Integer, "0x09"},
                               {"usercode", TType::Integer, "0x08"},
                               {"sample", TType::Integer, "0x01"},
                               {"extest", TType::Integer, "0x00"}};

std::span<const TKey> KindKeys(TDeviceKind Kind) {
  switch (Kind) {
    case TDeviceKind::Jtag: return JtagKeys;
    case TDeviceKind::SpiFlash: return SpiFlashKeys;
    case TDeviceKind::Hd44780: return Hd44780Keys;
    case TDeviceKind::Printer: return PrinterKeys;
  }
  return {};
}

// The key that names a preset: "wiring" for the LCD, "cable" for the rest.
std::string_view PresetKey(TDeviceKind Kind) { return Kind == TDeviceKind::Hd44780 ? "wiring" : "cable"; }

std::string RoleNames(TDeviceKind Kind) {
  std::vector<std::string_view> Names;
  for (const TRole& R : DeviceRoles(Kind)) Names.push_back(R.Name);
  return Joined(Names);
}

// Refuses a key of Table that Keys lacks (and that is not a role of Kind,
// where Kind is given): "[[jtag]] takes no 'tkc'".
void CheckKeys(const TSource& S, const toml::table& Table, std::string_view What, std::span<const TKey> Keys,
               std::optional<TDeviceKind> Kind = std::nullopt) {
  for (const auto& [Key, Node] : Table) {
    const std::string_view Name = Key.str();
    const bool Known = std::any_of(Keys.begin(), Keys.end(), [&](const TKey& K) { return K.Name == Name; }) ||
                       (Kind && FindRole(*Kind, Name) >= 0);
    if (Known) continue;
    std::vector<std::string_view> Names;
    for (const TKey& K : Keys) Names.push_back(K.Name);
    std::string Takes = Joined(Names);
    if (Kind) Takes += (Takes.empty() ? "" : ", ") + RoleNames(*Kind);
    Refuse<TMessage::PlugUnknownKey>(S, LineOf(Key), std::string(What), std::string(Name), Takes);
  }
}

const TKey& KeyOf(std::span<const TKey> Keys, std::string_view Name) {
  for (const TKey& K : Keys)
    if (K.Name == Name) return K;
  return Keys.front();  // not reached: callers ask for their own keys
}

// The value of Name in Table, of its key's type, or null when absent.
const toml::node* Value(const TSource& S, const toml::table& Table, std::span<const TKey> Keys, std::string_view Name) {
  const toml::node* N = Table.get(Name);
  if (!N) return nullptr;
  const TKey& K = KeyOf(Keys, Name);
  const std::string Key(Name), Example(K.Example);
  switch (K.Type) {
    case TType::String:
      if (!N->is_string()) Refuse<TMessage::PlugNotString>(S, LineOf(*N), Key, Example);
      break;
    case TType::Integer:
      if (!N->is_integer()) Refuse<TMessage::PlugNotInteger>(S, LineOf(*N), Key, Example);
      break;
    case TType::Boolean:
      if (!N->is_boolean()) Refuse<TMessage::PlugNotBoolean>(S, LineOf(*N), Key);
      break;
    case TType::TableList:
      if (!N->is_array() || (!N->as_array()->empty() && !N->as_array()->is_array_of_tables()))
        Refuse<TMessage::PlugNotTableList>(S, LineOf(*N), Key, Example);
      break;
    case TType::Table:
      if (!N->is_table()) Refuse<TMessage::PlugNotTable>(S, LineOf(*N), Key, Example);
      break;
    case TType::Size:
      if (!N->is_string() && !N->is_integer()) Refuse<TMessage::PlugNotString>(S, LineOf(*N), Key, Example);
      break;
  }
  return N;
}

std::string StringOf(const toml::node& N) { return std::string(N.as_string()->get()); }

// An integer of Name within Low..High.
std::int64_t Bounded(const TSource& S, const toml::node& N, std::string_view Name, std::int64_t Low, std::int64_t High,
                     bool InHex = false) {
  const std::int64_t V = N.as_integer()->get();
  if (V < Low || V > High) {
    const auto Text = [&](std::int64_t X) {
      return InHex && X >= 0 ? Hex(static_cast<std::uint64_t>(X)) : std::to_string(X);
    };
    Refuse<TMessage::PlugOutOfRange>(S, LineOf(N), std::string(Name), Text(V), Text(Low), Text(High));
  }
  return V;
}

// A path of the plug file, absolute, from the plug file's folder.
std::string AbsolutePath(const TSource& S, const toml::node& N, std::string_view Key) {
  const fs::path Given(StringOf(N));
  const std::string Path = (Given.is_absolute() ? Given : S.Folder / Given).lexically_normal().string();
  if (Path.size() >= PlugPathBytes)
    Refuse<TMessage::PlugPathTooLong>(S, LineOf(N), std::string(Key), std::to_string(PlugPathBytes - 1));
  return Path;
}

// ---- what the plug file says, before the connector is checked as a whole

struct TDraft {
  TDeviceSpec Spec;
  std::array<int, MaxRoles> RoleLines{};  // where each role was wired (the table's line for a preset's)
};
struct TWireDraft {
  TPlugWire Wire;
  int Line;
};

// A device's line Role wired as Text says, checked against what the port
// can do on that pin.
TRoleWire ReadRole(const TSource& S, TDeviceKind Kind, int Role, const toml::node& N) {
  const TRole& R = DeviceRoles(Kind)[static_cast<std::size_t>(Role)];
  const std::string Name(R.Name), Text = StringOf(N);
  const int Line = LineOf(N);
  const TLineValue V = ReadLineValue(Text);
  if (V.None) return {};
  if (V.Held) {
    if (!R.Input) Refuse<TMessage::PlugOutputHeld>(S, Line, Name, Text);
    return {0, 0, 1, static_cast<std::uint8_t>(V.Level)};
  }
  if (V.Pin == 0) Refuse<TMessage::PlugNotAPin>(S, Line, Name, Text, SignalNames([](int) { return true; }));
  if (V.Pin > LastSignalPin) Refuse<TMessage::PlugPinIsGround>(S, Line, Name, Text, std::to_string(V.Pin));
  // Inputs read a line the port drives; outputs drive a status pin, or a
  // data line the port can turn around; a line both ways is a data line.
  if (R.Input && !IsPortOutput(V.Pin)) Refuse<TMessage::PlugInputOnPortInput>(S, Line, Name, Text, PinName(V.Pin));
  if (R.Output && !IsStatusPin(V.Pin) && !IsDataPin(V.Pin))
    Refuse<TMessage::PlugOutputOnPortOutput>(S, Line, Name, Text, PinName(V.Pin));
  return {static_cast<std::uint8_t>(V.Pin), static_cast<std::uint8_t>(V.Inverted), 0, 0};
}

// The flash's size: "8M", "4k", "4096" or 4096; 0 when it is none.
std::uint64_t SizeValue(const toml::node& N) {
  if (N.is_integer()) return N.as_integer()->get() > 0 ? static_cast<std::uint64_t>(N.as_integer()->get()) : 0;
  std::string_view T = Trimmed(N.as_string()->get());
  std::uint64_t Value = 0;
  std::size_t I = 0;
  for (; I < T.size() && T[I] >= '0' && T[I] <= '9'; ++I) {
    Value = Value * 10 + static_cast<std::uint64_t>(T[I] - '0');
    if (Value > (std::uint64_t{1} << 40)) return 0;
  }
  if (I == 0) return 0;
  std::string Unit = Lowered(Trimmed(T.substr(I)));
  if (Unit.ends_with("ib")) Unit.resize(Unit.size() - 2);
  else if (Unit.ends_with("b") && Unit.size() == 2) Unit.resize(1);
  if (Unit == "k") return Value << 10;
  if (Unit == "m") return Value << 20;
  return Unit.empty() ? Value : 0;
}

void CheckImage(const TSource& S, int Line, TDeviceSpec& D, std::uint64_t Size, const std::string& SizeText) {
  struct stat St {};
  if (::stat(D.Path.c_str(), &St) == 0) {
    if (!S_ISREG(St.st_mode))
      Refuse<TMessage::PlugImageUnusable>(S, Line, D.Path, MessageText<TMessage::PlugNotPlainFile>());
    if (::access(D.Path.c_str(), R_OK | W_OK) != 0)
      Refuse<TMessage::PlugImageUnusable>(S, Line, D.Path, std::string(std::strerror(errno)));
    if (static_cast<std::uint64_t>(St.st_size) != Size)
      Refuse<TMessage::PlugImageWrongSize>(S, Line, D.Path, std::to_string(St.st_size), std::to_string(Size), SizeText);
    return;
  }
  if (errno != ENOENT) Refuse<TMessage::PlugImageUnusable>(S, Line, D.Path, std::string(std::strerror(errno)));
  const std::string Folder = fs::path(D.Path).parent_path().string();
  if (::access(Folder.c_str(), W_OK | X_OK) != 0)
    Refuse<TMessage::PlugImageNoFolder>(S, Line, D.Path, std::string(std::strerror(errno)));
  D.CreateImage = true;
}

void CheckOutput(const TSource& S, int Line, const std::string& Path) {
  struct stat St {};
  if (::stat(Path.c_str(), &St) == 0) {
    if (!S_ISREG(St.st_mode))
      Refuse<TMessage::PlugOutputUnusable>(S, Line, Path, MessageText<TMessage::PlugNotPlainFile>());
    if (::access(Path.c_str(), W_OK) != 0)
      Refuse<TMessage::PlugOutputUnusable>(S, Line, Path, std::string(std::strerror(errno)));
    return;
  }
  const std::string Folder = fs::path(Path).parent_path().string();
  if (errno != ENOENT || ::access(Folder.c_str(), W_OK | X_OK) != 0)
    Refuse<TMessage::PlugOutputUnusable>(S, Line, Path, std::string(std::strerror(errno)));
}

// ---- the kinds' own keys

void ReadTap(const TSource& S, const toml::node& Node, TJtagTapConfig& Tap) {
  const int Line = LineOf(Node);
  if (!Node.is_table()) Refuse<TMessage::PlugNotTable>(S, Line, std::string("taps"), std::string(JtagKeys[1].Example));
  const toml::table& T = *Node.as_table();
  CheckKeys(S, T, "taps", TapKeys);
  const toml::node* Ir = Value(S, T, TapKeys, "ir");
  if (!Ir) Refuse<TMessage::PlugKeyMissing>(S, Line, std::string("taps"), std::string("ir"));
  Tap = JtagTapDefaults(static_cast<std::uint8_t>(Bounded(S, *Ir, "ir", JtagMinIrLength, JtagMaxIrLength)));
  if (const toml::node* N = Value(S, T, TapKeys, "idcode")) {
    Tap.Idcode = static_cast<std::uint32_t>(Bounded(S, *N, "idcode", 0, 0xFFFFFFFF, true));
    if (Tap.Idcode != 0 && (Tap.Idcode & 1) == 0) Refuse<TMessage::PlugIdcodeBit0>(S, LineOf(*N), Hex(Tap.Idcode));
  }
  if (const toml::node* N = Value(S, T, TapKeys, "bsr"))
    Tap.BoundaryLength = static_cast<std::uint16_t>(Bounded(S, *N, "bsr", 0, JtagMaxBoundaryBits));
  if (const toml::node* N = Value(S, T, TapKeys, "usercode")) {
    Tap.Usercode = static_cast<std::uint32_t>(Bounded(S, *N, "usercode", 0, 0xFFFFFFFF, true));
    Tap.HasUsercode = 1;
  }
  if (const toml::node* N = Value(S, T, TapKeys, "opcodes")) {
    const toml::table& Ops = *N->as_table();
    CheckKeys(S, Ops, "opcodes", OpcodeKeys);
    const std::uint32_t Ones = Tap.IrLength >= 32 ? 0xFFFFFFFF : (std::uint32_t{1} << Tap.IrLength) - 1;
    const auto Opcode = [&](std::string_view Name, std::uint32_t& Into) {
      const toml::node* Op = Value(S, Ops, OpcodeKeys, Name);
      if (!Op) return;
      const std::int64_t V = Bounded(S, *Op, Name, 0, 0xFFFFFFFF, true);
      if (static_cast<std::uint64_t>(V) > Ones)
        Refuse<TMessage::PlugOpcodeTooWide>(S, LineOf(*Op), std::string(Name), Hex(static_cast<std::uint64_t>(V)),
                                            std::to_string(Tap.IrLength));
      if (static_cast<std::uint64_t>(V) == Ones)
        Refuse<TMessage::PlugOpcodeBypass>(S, LineOf(*Op), std::string(Name), Hex(static_cast<std::uint64_t>(V)));
      Into = static_cast<std::uint32_t>(V);
    };
    Opcode("idcode", Tap.IdcodeOpcode);
    Opcode("usercode", Tap.UsercodeOpcode);
    Opcode("sample", Tap.SampleOpcode);
    Opcode("extest", Tap.ExtestOpcode);
  }
  TJtagConfig One;
  One.TapCount = 1;
  One.Taps[0] = Tap;
  const TJtagCheck Check = JtagCheck(One);
  if (Check.Problem == TJtagProblem::OpcodeMissing)
    Refuse<TMessage::PlugOpcodeMissing>(S, Line, std::string("usercode"), std::string("usercode"));
  if (Check.Problem != TJtagProblem::None) Refuse<TMessage::PlugOpcodesShared>(S, Line);
}

TJtagConfig ReadJtag(const TSource& S, const toml::table& T, int Line) {
  TJtagConfig C;
  const toml::node* Taps = Value(S, T, JtagKeys, "taps");
  if (!Taps || Taps->as_array()->empty()) Refuse<TMessage::PlugNoTap>(S, Taps ? LineOf(*Taps) : Line);
  const toml::array& List = *Taps->as_array();
  if (List.size() > JtagMaxTaps)
    Refuse<TMessage::PlugOutOfRange>(S, LineOf(*Taps), std::string("taps"), std::to_string(List.size()),
                                     std::string("1"), std::to_string(JtagMaxTaps));
  for (const toml::node& Tap : List) ReadTap(S, Tap, C.Taps[C.TapCount++]);
  return C;
}

TSpiFlashConfig ReadSpiFlash(const TSource& S, const toml::table& T, int Line, TDeviceSpec& D) {
  TSpiFlashConfig C;
  if (const toml::node* N = Value(S, T, SpiFlashKeys, "jedec")) {
    const auto Id = static_cast<std::uint32_t>(Bounded(S, *N, "jedec", 0, 0xFFFFFF, true));
    C.JedecId = {static_cast<std::uint8_t>(Id >> 16), static_cast<std::uint8_t>(Id >> 8), static_cast<std::uint8_t>(Id)};
  }
  if (const toml::node* N = Value(S, T, SpiFlashKeys, "device-id"))
    C.DeviceId = static_cast<std::uint8_t>(Bounded(S, *N, "device-id", 0, 0xFF, true));
  std::string SizeText = "\"8M\"";
  if (const toml::node* N = Value(S, T, SpiFlashKeys, "size")) {
    SizeText = N->is_string() ? "\"" + StringOf(*N) + "\"" : std::to_string(N->as_integer()->get());
    const std::uint64_t Size = SizeValue(*N);
    TSpiFlashConfig Try = C;
    Try.SizeBytes = static_cast<std::uint32_t>(Size);
    if (Size > 0xFFFFFFFF || !ValidSpiFlashConfig(Try)) Refuse<TMessage::PlugNotFlashSize>(S, LineOf(*N), SizeText);
    C.SizeBytes = Try.SizeBytes;
  }
  const toml::node* Image = Value(S, T, SpiFlashKeys, "image");
  if (!Image) Refuse<TMessage::PlugKeyMissing>(S, Line, std::string("[[spi-flash]]"), std::string("image"));
  D.Path = AbsolutePath(S, *Image, "image");
  CheckImage(S, LineOf(*Image), D, C.SizeBytes, SizeText);
  return C;
}

THd44780Config ReadHd44780(const TSource& S, const toml::table& T) {
  THd44780Config C;
  if (const toml::node* N = Value(S, T, Hd44780Keys, "size")) {
    const std::string Text = StringOf(*N), Lower = Lowered(Trimmed(Text));
    unsigned Columns = 0, Rows = 0;
    char X = 0, Rest = 0;
    const bool Read = std::sscanf(Lower.c_str(), "%u%c%u%c", &Columns, &X, &Rows, &Rest) == 3 && X == 'x';
    if (!Read || !Hd44780SizeSupported(Columns, Rows)) Refuse<TMessage::PlugNotDisplaySize>(S, LineOf(*N), "\"" + Text + "\"");
    C.Columns = static_cast<std::uint8_t>(Columns);
    C.Rows = static_cast<std::uint8_t>(Rows);
  }
  if (const toml::node* N = Value(S, T, Hd44780Keys, "backlight")) {
    const std::string Text = StringOf(*N), Lower = Lowered(Trimmed(Text));
    if (Lower == "yellow-green") C.Backlight = THd44780Backlight::YellowGreen;
    else if (Lower == "blue") C.Backlight = THd44780Backlight::Blue;
    else Refuse<TMessage::PlugNotOneOf>(S, LineOf(*N), std::string("backlight"), Text, std::string("yellow-green, blue"));
  }
  return C;
}

TPrinterConfig ReadPrinter(const TSource& S, const toml::table& T, int Line, TDeviceSpec& D) {
  TPrinterConfig C;
  const auto Flag = [&](std::string_view Name, std::uint8_t& Into) {
    if (const toml::node* N = Value(S, T, PrinterKeys, Name)) Into = N->as_boolean()->get() ? 1 : 0;
  };
  Flag("paper-out", C.PaperOut);
  Flag("offline", C.Offline);
  Flag("error", C.Error);
  // Up to a minute: longer would hold a tool's write for ever.
  constexpr std::int64_t Minute = 60'000'000'000;
  if (const toml::node* N = Value(S, T, PrinterKeys, "busy-ns"))
    C.BusyNs = static_cast<std::uint64_t>(Bounded(S, *N, "busy-ns", 0, Minute));
  if (const toml::node* N = Value(S, T, PrinterKeys, "ack-ns"))
    C.AckNs = static_cast<std::uint64_t>(Bounded(S, *N, "ack-ns", 0, Minute));
  const toml::node* Output = Value(S, T, PrinterKeys, "output");
  if (!Output) Refuse<TMessage::PlugKeyMissing>(S, Line, std::string("[[printer]]"), std::string("output"));
  D.Path = AbsolutePath(S, *Output, "output");
  CheckOutput(S, LineOf(*Output), D.Path);
  return C;
}

// ---- a device

TDraft ReadDevice(const TSource& S, TDeviceKind Kind, const toml::table& T, std::vector<TWireDraft>& Wires) {
  const int Line = LineOf(T);
  const std::string What = "[[" + std::string(DeviceKindName(Kind)) + "]]";
  const std::span<const TKey> Keys = KindKeys(Kind);
  CheckKeys(S, T, What, Keys, Kind);
  TDraft Draft;
  TDeviceSpec& D = Draft.Spec;
  D.Kind = Kind;
  D.Line = Line;

  // The preset first, then the lines the file gives one by one.
  const TPreset* Preset = DefaultPreset(Kind);
  if (const toml::node* N = Value(S, T, Keys, PresetKey(Kind))) {
    const std::string Name = StringOf(*N);
    Preset = FindPreset(Kind, Name);
    if (!Preset)
      Refuse<TMessage::PlugUnknownPreset>(S, LineOf(*N), std::string(PresetKey(Kind)), Name, PresetNames(Kind));
  }
  if (Preset) {
    D.Cable = Preset->Name;
    for (const TPresetRole& R : Preset->Roles) {
      const int Role = FindRole(Kind, R.Role);
      if (Role < 0) continue;  // the tests hold every preset's roles to the tables
      D.Wiring.Roles[static_cast<std::size_t>(Role)] = R.Wire;
      Draft.RoleLines[static_cast<std::size_t>(Role)] = Line;
    }
    D.Wiring.Gate = Preset->Gate;
    for (const TPlugWire& W : Preset->Wires) Wires.push_back({W, Line});
  }
  const std::span<const TRole> Roles = DeviceRoles(Kind);
  for (std::size_t Role = 0; Role < Roles.size(); ++Role) {
    const toml::node* N = T.get(Roles[Role].Name);
    if (!N) continue;
    if (!N->is_string()) Refuse<TMessage::PlugNotString>(S, LineOf(*N), std::string(Roles[Role].Name), std::string(RoleExample));
    D.Wiring.Roles[Role] = ReadRole(S, Kind, static_cast<int>(Role), *N);
    Draft.RoleLines[Role] = LineOf(*N);
  }
  if (std::none_of(D.Wiring.Roles.begin(), D.Wiring.Roles.end(), [](const TRoleWire& W) { return Wired(W); })) {
    const std::string Choices = PresetNames(Kind);
    Refuse<TMessage::PlugNothingWired>(S, Line, std::string(DeviceKindName(Kind)), std::string(PresetKey(Kind)), Choices,
                                       RoleNames(Kind));
  }

  switch (Kind) {
    case TDeviceKind::Jtag: D.Config = ReadJtag(S, T, Line); break;
    case TDeviceKind::SpiFlash: D.Config = ReadSpiFlash(S, T, Line, D); break;
    case TDeviceKind::Hd44780: D.Config = ReadHd44780(S, T); break;
    case TDeviceKind::Printer: D.Config = ReadPrinter(S, T, Line, D); break;
  }
  return Draft;
}

void ReadWire(const TSource& S, const toml::table& T, std::vector<TWireDraft>& Wires) {
  const int Line = LineOf(T);
  CheckKeys(S, T, "[[wire]]", WireKeys);
  const toml::node* From = Value(S, T, WireKeys, "from");
  const toml::node* To = Value(S, T, WireKeys, "to");
  if (!From) Refuse<TMessage::PlugKeyMissing>(S, Line, std::string("[[wire]]"), std::string("from"));
  if (!To) Refuse<TMessage::PlugKeyMissing>(S, Line, std::string("[[wire]]"), std::string("to"));
  const std::string ToText = StringOf(*To), FromText = StringOf(*From);
  const TLineValue V = ReadLineValue(ToText);
  if (V.Held || V.None || V.Inverted || !IsStatusPin(V.Pin))
    Refuse<TMessage::PlugWireTo>(S, LineOf(*To), ToText, SignalNames(IsStatusPin));
  const TLineValue F = ReadLineValue(FromText);
  TPlugWire W;
  W.To = static_cast<std::uint8_t>(V.Pin);
  if (F.None) Refuse<TMessage::PlugWireFrom>(S, LineOf(*From), FromText, SignalNames(IsPortOutput));
  if (F.Held) {
    W.Level = static_cast<std::uint8_t>(F.Level);
  } else {
    if (!IsPortOutput(F.Pin)) Refuse<TMessage::PlugWireFrom>(S, LineOf(*From), FromText, SignalNames(IsPortOutput));
    W.From = static_cast<std::uint8_t>(F.Pin);
    W.Inverted = F.Inverted ? 1 : 0;
  }
  Wires.push_back({W, Line});
}

// ---- the connector as a whole: one driver a line

void CheckDrivers(const TSource& S, const std::vector<TDraft>& Drafts, const std::vector<TWireDraft>& Wires) {
  struct TDriver {
    std::string Who;
    int Line = 0;
  };
  std::array<std::optional<TDriver>, LastSignalPin + 1> Drivers;
  const auto Drive = [&](int Pin, TDriver Who) {
    auto& Slot = Drivers[static_cast<std::size_t>(Pin)];
    if (Slot) {
      const bool Later = Who.Line >= Slot->Line;
      const TDriver& First = Later ? *Slot : Who;
      const TDriver& Second = Later ? Who : *Slot;
      Refuse<TMessage::PlugDrivenTwice>(S, Second.Line, PinName(Pin), First.Who, Second.Who);
    }
    Slot = std::move(Who);
  };
  for (const TDraft& D : Drafts) {
    const std::span<const TRole> Roles = DeviceRoles(D.Spec.Kind);
    for (std::size_t Role = 0; Role < Roles.size(); ++Role) {
      const TRoleWire& W = D.Spec.Wiring.Roles[Role];
      if (!Roles[Role].Output || W.Pin == 0) continue;
      const int Line = D.RoleLines[Role];
      Drive(W.Pin, {MessageText<TMessage::PlugDriverRole>(Roles[Role].Name, DeviceKindName(D.Spec.Kind),
                                                           std::to_string(Line)),
                    Line});
    }
  }
  for (const TWireDraft& W : Wires)
    Drive(W.Wire.To, {MessageText<TMessage::PlugDriverWire>(std::to_string(W.Line)), W.Line});
}

std::optional<TDeviceKind> KindNamed(std::string_view Name) {
  for (std::size_t K = 0; K < DeviceKinds; ++K)
    if (DeviceKindName(static_cast<TDeviceKind>(K)) == Name) return static_cast<TDeviceKind>(K);
  return std::nullopt;
}

}  // namespace

TPlugSpec ParsePlug(std::string_view Text, const std::string& Path) {
  const fs::path Absolute = fs::absolute(fs::path(Path)).lexically_normal();
  const TSource S{Absolute.string(), Absolute.parent_path()};
  toml::table Root;
  try {
    Root = toml::parse(Text, S.File);
  } catch (const toml::parse_error& E) {
    Refuse<TMessage::PlugNotToml>(S, static_cast<int>(E.source().begin.line), std::string(E.description()));
  }

  // Every table of every part, in the order of the file.
  struct TPart {
    std::string Name;
    const toml::table* Table;
    int Line;
  };
  std::vector<TPart> Parts;
  const std::string Known = "[[jtag]], [[spi-flash]], [[hd44780]], [[printer]], [[wire]], [[loopback]]";
  for (const auto& [Key, Node] : Root) {
    const std::string Name(Key.str());
    if (!KindNamed(Name) && Name != "wire" && Name != "loopback")
      Refuse<TMessage::PlugUnknownKind>(S, LineOf(Key), Name, Known);
    if (!Node.is_array() || !Node.as_array()->is_array_of_tables())
      Refuse<TMessage::PlugKindNotList>(S, LineOf(Key), Name);
    for (const toml::node& T : *Node.as_array()) Parts.push_back({Name, T.as_table(), LineOf(T)});
  }
  std::stable_sort(Parts.begin(), Parts.end(), [](const TPart& A, const TPart& B) { return A.Line < B.Line; });

  std::vector<TDraft> Drafts;
  std::vector<TWireDraft> Wires;
  std::array<std::size_t, DeviceKinds> Count{};
  for (const TPart& P : Parts) {
    if (P.Name == "wire") {
      ReadWire(S, *P.Table, Wires);
    } else if (P.Name == "loopback") {
      CheckKeys(S, *P.Table, "[[loopback]]", {});
      for (const TPlugWire& W : LoopbackPlugSpec().Wires) Wires.push_back({W, P.Line});
    } else {
      const TDeviceKind Kind = *KindNamed(P.Name);
      if (++Count[static_cast<std::size_t>(Kind)] > PlugMaxOf(Kind))
        Refuse<TMessage::PlugTooMany>(S, P.Line, std::to_string(PlugMaxOf(Kind)), P.Name);
      Drafts.push_back(ReadDevice(S, Kind, *P.Table, Wires));
    }
  }
  CheckDrivers(S, Drafts, Wires);

  TPlugSpec Spec;
  Spec.File = S.File;
  for (TDraft& D : Drafts) Spec.Devices.push_back(std::move(D.Spec));
  for (const TWireDraft& W : Wires) Spec.Wires.push_back(W.Wire);
  return Spec;
}

TPlugSpec ReadPlugFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Text;
  if (In) Text << In.rdbuf();
  if (!In || In.bad()) {
    const int E = errno;
    throw Exception(MessageText<TMessage::PlugFileUnreadable>(Path, std::string(std::strerror(E != 0 ? E : EIO))));
  }
  return ParsePlug(Text.str(), Path);
}

TPlugSpec LoopbackPlugSpec() {
  TPlugSpec Spec;
  for (const auto& [From, To] : LoopbackPlug) Spec.Wires.push_back({To, From, 0, 0});
  return Spec;
}

void CreateMissingImages(const TPlugSpec& Spec) {
  for (const TDeviceSpec& D : Spec.Devices) {
    if (!D.CreateImage || D.Kind != TDeviceKind::SpiFlash) continue;
    const std::uint32_t Size = std::get<TSpiFlashConfig>(D.Config).SizeBytes;
    const auto Fail = [&](int E) {
      throw Exception(MessageText<TMessage::PlugImageCreateFailed>(D.Path, std::string(std::strerror(E))));
    };
    std::string Temp = fs::path(D.Path).parent_path().string() + "/.dalvo-flash-XXXXXX";
    const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
    if (Fd < 0) Fail(errno);
    const std::vector<std::uint8_t> Erased(64 * 1024, 0xFF);
    bool Ok = true;
    for (std::uint32_t Done = 0; Ok && Done < Size;) {
      const std::size_t Chunk = std::min<std::size_t>(Erased.size(), Size - Done);
      const ssize_t Wrote = ::write(Fd, Erased.data(), Chunk);
      Ok = Wrote > 0;
      if (Ok) Done += static_cast<std::uint32_t>(Wrote);
    }
    int E = errno;
    if (::close(Fd) != 0 && Ok) Ok = false, E = errno;
    // Whole or not at all; a file put there meanwhile wins.
    if (Ok && ::link(Temp.c_str(), D.Path.c_str()) != 0 && errno != EEXIST) Ok = false, E = errno;
    ::unlink(Temp.c_str());
    if (!Ok) Fail(E);
  }
}
