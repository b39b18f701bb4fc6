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
#include "spec.h"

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

constexpr std::string_view RoleExample = "\"D2\"";
constexpr std::string_view NameExample = "\"x\"";

constexpr TKey WireKeys[] = {{"from", TKeyType::String, "\"D6\""}, {"to", TKeyType::String, "\"nFault\""}};

// A device's keys: its kind's own, and name, its preset key and its file
// key, which every kind reads the same way.
std::vector<TKey> DeviceKeys(const TKind& Kind) {
  std::vector<TKey> Keys(Kind.Keys.begin(), Kind.Keys.end());
  Keys.push_back({"name", TKeyType::String, NameExample});
  if (!Kind.PresetKey.empty()) Keys.push_back({Kind.PresetKey, TKeyType::String, "\"wiggler\""});
  if (!Kind.FileKey.empty()) Keys.push_back({Kind.FileKey, TKeyType::String, "\"flash.bin\""});
  return Keys;
}

std::string RoleNames(const TKind& Kind) {
  std::vector<std::string_view> Names;
  for (const TRole& R : Kind.Roles) Names.push_back(R.Name);
  return Joined(Names);
}

// Refuses a key of Table that Keys lacks (and that is not a role of Kind,
// where Kind is given): "[[jtag]] takes no 'tkc'".
void CheckKeys(const TSource& S, const toml::table& Table, std::string_view What, std::span<const TKey> Keys,
               const TKind* Kind = nullptr) {
  for (const auto& [Key, Node] : Table) {
    const std::string_view Name = Key.str();
    const bool Known = std::any_of(Keys.begin(), Keys.end(), [&](const TKey& K) { return K.Name == Name; }) ||
                       (Kind && FindRoleIn(Kind->Roles, Name) >= 0);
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
    case TKeyType::String:
      if (!N->is_string()) Refuse<TMessage::PlugNotString>(S, LineOf(*N), Key, Example);
      break;
    case TKeyType::Integer:
      if (!N->is_integer()) Refuse<TMessage::PlugNotInteger>(S, LineOf(*N), Key, Example);
      break;
    case TKeyType::Boolean:
      if (!N->is_boolean()) Refuse<TMessage::PlugNotBoolean>(S, LineOf(*N), Key);
      break;
    case TKeyType::TableList:
      if (!N->is_array() || (!N->as_array()->empty() && !N->as_array()->is_array_of_tables()))
        Refuse<TMessage::PlugNotTableList>(S, LineOf(*N), Key, Example);
      break;
    case TKeyType::Table:
      if (!N->is_table()) Refuse<TMessage::PlugNotTable>(S, LineOf(*N), Key, Example);
      break;
    case TKeyType::Size:
      if (!N->is_string() && !N->is_integer()) Refuse<TMessage::PlugNotString>(S, LineOf(*N), Key, Example);
      break;
    case TKeyType::Number:
      if (!N->is_integer() && !N->is_floating_point()) Refuse<TMessage::PlugNotNumber>(S, LineOf(*N), Key, Example);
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
TRoleWire ReadRole(const TSource& S, const TKind& Kind, int Role, const toml::node& N) {
  const TRole& R = Kind.Roles[static_cast<std::size_t>(Role)];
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

// ---- a kind's table, as the kind reads it

class TTomlReader final : public TKindReader {
public:
  TTomlReader(const TSource& S, const toml::table& T, std::vector<TKey> Keys, int Line)
      : S(S), T(T), Keys(std::move(Keys)), TableLine(Line) {}

  const std::string& File() const override { return S.File; }
  int Line(std::string_view Key) const override {
    const toml::node* N = Key.empty() ? nullptr : T.get(Key);
    return N ? LineOf(*N) : TableLine;
  }
  bool Has(std::string_view Key) const override { return T.contains(Key); }
  std::optional<std::string> String(std::string_view Key) override {
    const toml::node* N = Get(Key);
    return N ? std::optional(StringOf(*N)) : std::nullopt;
  }
  std::optional<std::string> Word(std::string_view Key) override {
    const toml::node* N = Get(Key);
    return N ? std::optional(Lowered(Trimmed(StringOf(*N)))) : std::nullopt;
  }
  std::optional<bool> Boolean(std::string_view Key) override {
    const toml::node* N = Get(Key);
    return N ? std::optional(N->as_boolean()->get()) : std::nullopt;
  }
  std::optional<std::int64_t> Integer(std::string_view Key, std::int64_t Low, std::int64_t High, bool InHex) override {
    const toml::node* N = Get(Key);
    return N ? std::optional(Bounded(S, *N, Key, Low, High, InHex)) : std::nullopt;
  }
  std::optional<double> Number(std::string_view Key) override {
    const toml::node* N = Get(Key);
    if (!N) return std::nullopt;
    return N->is_integer() ? static_cast<double>(N->as_integer()->get()) : N->as_floating_point()->get();
  }
  std::optional<std::uint64_t> Size(std::string_view Key, std::string& Written) override {
    const toml::node* N = Get(Key);
    if (!N) return std::nullopt;
    Written = N->is_string() ? "\"" + StringOf(*N) + "\"" : std::to_string(N->as_integer()->get());
    return SizeValue(*N);
  }
  std::vector<std::unique_ptr<TKindReader>> Tables(std::string_view Key, std::span<const TKey> Of) override {
    std::vector<std::unique_ptr<TKindReader>> Readers;
    const toml::node* N = Get(Key);
    if (!N) return Readers;
    for (const toml::node& Item : *N->as_array()) {
      if (!Item.is_table()) Refuse<TMessage::PlugNotTable>(S, LineOf(Item), std::string(Key), std::string(KeyOf(Keys, Key).Example));
      CheckKeys(S, *Item.as_table(), Key, Of);
      Readers.push_back(std::make_unique<TTomlReader>(S, *Item.as_table(), std::vector<TKey>(Of.begin(), Of.end()), LineOf(Item)));
    }
    return Readers;
  }
  std::unique_ptr<TKindReader> Table(std::string_view Key, std::span<const TKey> Of) override {
    const toml::node* N = Get(Key);
    if (!N) return nullptr;
    CheckKeys(S, *N->as_table(), Key, Of);
    return std::make_unique<TTomlReader>(S, *N->as_table(), std::vector<TKey>(Of.begin(), Of.end()), LineOf(*N));
  }

private:
  // Key's value, of its key's type; a key the kind didn't declare is a
  // slip of the kind's own code, read as absent.
  const toml::node* Get(std::string_view Key) {
    if (std::none_of(Keys.begin(), Keys.end(), [&](const TKey& K) { return K.Name == Key; })) return nullptr;
    return Value(S, T, Keys, Key);
  }

  const TSource& S;
  const toml::table& T;
  std::vector<TKey> Keys;
  int TableLine;
};

// ---- a device

// A name a user can type after plug set: letters, digits, - and _.
bool GoodName(std::string_view Name) {
  if (Name.empty() || Name.size() >= PlugNameBytes) return false;
  return std::all_of(Name.begin(), Name.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_';
  });
}

// "8M" for a memory's size in a message.
std::string SizeText(std::uint64_t Bytes) {
  if (Bytes != 0 && Bytes % (1u << 20) == 0) return "\"" + std::to_string(Bytes >> 20) + "M\"";
  if (Bytes != 0 && Bytes % (1u << 10) == 0) return "\"" + std::to_string(Bytes >> 10) + "k\"";
  return std::to_string(Bytes);
}

TDraft ReadDevice(const TSource& S, TKindId Id, const toml::table& T, std::vector<TWireDraft>& Wires) {
  const TKind& Kind = KindOf(Id);
  const int Line = LineOf(T);
  const std::string What = "[[" + std::string(Kind.Name) + "]]";
  const std::vector<TKey> Keys = DeviceKeys(Kind);
  CheckKeys(S, T, What, Keys, &Kind);
  TDraft Draft;
  TDeviceSpec& D = Draft.Spec;
  D.Kind = Id;
  D.Line = Line;
  if (const toml::node* N = Value(S, T, Keys, "name")) {
    D.Name = StringOf(*N);
    if (!GoodName(D.Name)) Refuse<TMessage::PlugBadName>(S, LineOf(*N), D.Name, std::to_string(PlugNameBytes - 1));
  }

  // The preset first, then the lines the file gives one by one.
  const TPreset* Preset = Kind.DefaultPreset.empty() ? nullptr : FindPreset(Kind.Name, Kind.DefaultPreset);
  if (const toml::node* N = Kind.PresetKey.empty() ? nullptr : Value(S, T, Keys, Kind.PresetKey)) {
    const std::string Name = StringOf(*N);
    Preset = FindPreset(Kind.Name, Name);
    if (!Preset)
      Refuse<TMessage::PlugUnknownPreset>(S, LineOf(*N), std::string(Kind.PresetKey), Name, PresetNames(Kind.Name));
  }
  if (Preset) {
    D.Cable = Preset->Name;
    for (const TPresetRole& R : Preset->Roles) {
      const int Role = FindRoleIn(Kind.Roles, R.Role);
      if (Role < 0) continue;  // the tests hold every preset's roles to the tables
      D.Wiring.Roles[static_cast<std::size_t>(Role)] = R.Wire;
      Draft.RoleLines[static_cast<std::size_t>(Role)] = Line;
    }
    D.Wiring.Gate = Preset->Gate;
    for (const TPlugWire& W : Preset->Wires) Wires.push_back({W, Line});
  }
  for (std::size_t Role = 0; Role < Kind.Roles.size() && Role < MaxRoles; ++Role) {
    const toml::node* N = T.get(Kind.Roles[Role].Name);
    if (!N) continue;
    if (!N->is_string())
      Refuse<TMessage::PlugNotString>(S, LineOf(*N), std::string(Kind.Roles[Role].Name), std::string(RoleExample));
    D.Wiring.Roles[Role] = ReadRole(S, Kind, static_cast<int>(Role), *N);
    Draft.RoleLines[Role] = LineOf(*N);
  }
  if (std::none_of(D.Wiring.Roles.begin(), D.Wiring.Roles.end(), [](const TRoleWire& W) { return Wired(W); })) {
    if (Kind.PresetKey.empty())
      Refuse<TMessage::PlugNothingWiredNoPreset>(S, Line, std::string(Kind.Name), RoleNames(Kind));
    Refuse<TMessage::PlugNothingWired>(S, Line, std::string(Kind.Name), std::string(Kind.PresetKey),
                                       PresetNames(Kind.Name), RoleNames(Kind));
  }

  // The kind's own keys.
  TTomlReader Reader(S, T, Keys, Line);
  D.Config.assign(Kind.Model.ConfigBytes, 0);
  Kind.Read(Reader, D.Config.data());

  // Its file: a memory every process maps, or an output appended to.
  if (Kind.FileUse != TDeviceFileUse::None) {
    const toml::node* File = Value(S, T, Keys, Kind.FileKey);
    if (!File) Refuse<TMessage::PlugKeyMissing>(S, Line, What, std::string(Kind.FileKey));
    D.Path = AbsolutePath(S, *File, Kind.FileKey);
    if (Kind.FileUse == TDeviceFileUse::Memory) {
      const std::uint64_t Bytes = Kind.MemoryBytes(D.Config.data());
      std::string Written = SizeText(Bytes);
      if (const toml::node* Size = T.get("size"); Size && Size->is_string()) Written = "\"" + StringOf(*Size) + "\"";
      CheckImage(S, LineOf(*File), D, Bytes, Written);
    } else {
      CheckOutput(S, LineOf(*File), D.Path);
    }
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

// When an output of a device drives its line: always, never (the input
// it drives by is held, or left, at the other level), or while a port pin
// is at a level.
struct TDriveCondition {
  bool Never = false;
  int Pin = 0;  // 0: always
  int Level = 0;
};
TDriveCondition DrivesWhen(const TKind& Kind, const TDeviceWiring& W, const TRole& Output) {
  if (Output.DrivesWhile.empty()) return {};
  const int Enable = FindRoleIn(Kind.Roles, Output.DrivesWhile);
  if (Enable < 0) return {};
  const TRoleWire& E = W.Roles[static_cast<std::size_t>(Enable)];
  const bool Wanted = Output.DrivesWhileLevel;
  if (E.Held) return {(E.Level != 0) != Wanted, 0, 0};
  if (E.Pin == 0) return {Kind.Roles[static_cast<std::size_t>(Enable)].UnwiredLevel != Wanted, 0, 0};
  // Through the cable's inverter, the pin is at the other level.
  return {false, E.Pin, (Wanted ? 1 : 0) ^ (E.Inverted & 1)};
}

void CheckDrivers(const TSource& S, const std::vector<TDraft>& Drafts, const std::vector<TWireDraft>& Wires) {
  struct TDriver {
    std::string Who;
    int Line = 0;
    TDriveCondition When;
  };
  std::array<std::vector<TDriver>, LastSignalPin + 1> Drivers;
  // Two drivers of one line take turns only by one port pin's level.
  const auto Exclusive = [](const TDriveCondition& A, const TDriveCondition& B) {
    return A.Pin != 0 && A.Pin == B.Pin && A.Level != B.Level;
  };
  const auto Drive = [&](int Pin, TDriver Who) {
    if (Pin < 1 || Pin > LastSignalPin) return;
    for (const TDriver& Other : Drivers[static_cast<std::size_t>(Pin)]) {
      if (Exclusive(Other.When, Who.When)) continue;
      const bool Later = Who.Line >= Other.Line;
      const TDriver& First = Later ? Other : Who;
      const TDriver& Second = Later ? Who : Other;
      Refuse<TMessage::PlugDrivenTwice>(S, Second.Line, PinName(Pin), First.Who, Second.Who);
    }
    Drivers[static_cast<std::size_t>(Pin)].push_back(std::move(Who));
  };
  for (const TDraft& D : Drafts) {
    const TKind& Kind = KindOf(D.Spec.Kind);
    for (std::size_t Role = 0; Role < Kind.Roles.size() && Role < MaxRoles; ++Role) {
      const TRoleWire& W = D.Spec.Wiring.Roles[Role];
      if (!Kind.Roles[Role].Output || W.Pin == 0) continue;
      const TDriveCondition When = DrivesWhen(Kind, D.Spec.Wiring, Kind.Roles[Role]);
      if (When.Never) continue;
      const int Line = D.RoleLines[Role];
      Drive(W.Pin, {MessageText<TMessage::PlugDriverRole>(Kind.Roles[Role].Name, Kind.Name, std::to_string(Line)),
                    Line, When});
    }
  }
  for (const TWireDraft& W : Wires)
    Drive(W.Wire.To, {MessageText<TMessage::PlugDriverWire>(std::to_string(W.Line)), W.Line, {}});
}

// Every device's name, given or its kind's and its number, once.
void NameDevices(const TSource& S, std::vector<TDraft>& Drafts) {
  std::array<std::size_t, 256> Count{};
  std::vector<std::pair<std::string, int>> Names;
  for (TDraft& D : Drafts) {
    const std::string Default = DefaultDeviceName(D.Spec.Kind, Count[D.Spec.Kind]++);
    const std::string Name = D.Spec.Name.empty() ? Default : D.Spec.Name;
    for (const auto& [Other, Line] : Names)
      if (Other == Name) Refuse<TMessage::PlugNameTaken>(S, D.Spec.Line, Name, std::to_string(Line));
    Names.emplace_back(Name, D.Spec.Line);
  }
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
  const std::string Known = KindNames() + ", [[wire]], [[loopback]]";
  for (const auto& [Key, Node] : Root) {
    const std::string Name(Key.str());
    if (!FindKind(Name) && Name != "wire" && Name != "loopback")
      Refuse<TMessage::PlugUnknownKind>(S, LineOf(Key), Name, Known);
    if (!Node.is_array() || !Node.as_array()->is_array_of_tables())
      Refuse<TMessage::PlugKindNotList>(S, LineOf(Key), Name);
    for (const toml::node& T : *Node.as_array()) Parts.push_back({Name, T.as_table(), LineOf(T)});
  }
  std::stable_sort(Parts.begin(), Parts.end(), [](const TPart& A, const TPart& B) { return A.Line < B.Line; });

  std::vector<TDraft> Drafts;
  std::vector<TWireDraft> Wires;
  std::array<std::size_t, 256> Count{};
  std::vector<TKindId> Placed;
  for (const TPart& P : Parts) {
    if (P.Name == "wire") {
      ReadWire(S, *P.Table, Wires);
    } else if (P.Name == "loopback") {
      CheckKeys(S, *P.Table, "[[loopback]]", {});
      for (const TPlugWire& W : LoopbackPlugSpec().Wires) Wires.push_back({W, P.Line});
    } else {
      const TKindId Kind = *FindKind(P.Name);
      if (++Count[Kind] > KindOf(Kind).Max)
        Refuse<TMessage::PlugTooMany>(S, P.Line, std::to_string(KindOf(Kind).Max), P.Name);
      Placed.push_back(Kind);
      if (Placed.size() > PlugMaxDevices || PoolBytesOf(Placed) > PlugPoolBytes)
        Refuse<TMessage::PlugFull>(S, P.Line, std::to_string(Placed.size() - 1));
      Drafts.push_back(ReadDevice(S, Kind, *P.Table, Wires));
    }
  }
  CheckDrivers(S, Drafts, Wires);
  NameDevices(S, Drafts);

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
