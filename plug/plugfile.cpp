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
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include <toml++/toml.h>

#include "error.h"
#include "messages.h"
#include "pins.h"
#include "presets.h"
#include "sharedimage.h"
#include "sim.h"
#include "text.h"
#include "units.h"

namespace {

namespace fs = std::filesystem;

// ---- where a message points, and the message

struct TSource {
  std::string File;
  fs::path Folder;
};

// The length of the UTF-8 character of two to four bytes at Text[I], or 0
// when none starts there (overlong forms and surrogates are none).
std::size_t Utf8Length(std::string_view Text, std::size_t I) {
  const auto At = [&](std::size_t K) { return I + K < Text.size() ? static_cast<unsigned char>(Text[I + K]) : 0; };
  const unsigned char B = At(0);
  const std::size_t Length = B >= 0xC2 && B <= 0xDF ? 2 : B >= 0xE0 && B <= 0xEF ? 3 : B >= 0xF0 && B <= 0xF4 ? 4 : 0;
  // The second byte's range narrows after E0, ED, F0 and F4.
  const unsigned char Low = B == 0xE0 ? 0xA0 : B == 0xF0 ? 0x90 : 0x80;
  const unsigned char High = B == 0xED ? 0x9F : B == 0xF4 ? 0x8F : 0xBF;
  if (Length == 0 || At(1) < Low || At(1) > High) return 0;
  for (std::size_t K = 2; K < Length; ++K)
    if ((At(K) & 0xC0) != 0x80) return 0;
  return Length;
}

// Text from the file as a message shows it: UTF-8 characters as they are,
// any other byte and control character (C1's too, U+0080 to U+009F) as
// \xNN, cut after Keep bytes.
std::string Shown(std::string_view Text, std::size_t Keep = 60) {
  std::string Out;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Out.size() >= Keep) return Out + "...";
    const auto B = static_cast<unsigned char>(Text[I]);
    const bool C1 = B == 0xC2 && I + 1 < Text.size() && static_cast<unsigned char>(Text[I + 1]) < 0xA0;
    if (const std::size_t Length = C1 ? 0 : Utf8Length(Text, I)) {
      Out.append(Text.substr(I, Length));
      I += Length - 1;
    } else if (B >= 0x20 && B < 0x7F) {
      Out += static_cast<char>(B);
    } else {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\x%02X", B);
      Out += Hex;
    }
  }
  return Out;
}

// Every part as Shown: a name or a value from the file can be any bytes.
template <TMessage Id, class... TParts>
[[noreturn]] void Refuse(const TSource& S, int Line, const TParts&... Parts) {
  throw Exception(MessageText<Id>(S.File, std::to_string(Line), Shown(Parts, 400)...));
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
      if (!N->is_string() && !N->is_integer()) Refuse<TMessage::PlugNotSize>(S, LineOf(*N), Key, Example);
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
  return ReadCount(N.as_string()->get(), true).value_or(0);
}

// A display's size, "COLUMNSxROWS" ("20x4", X in any case, spaces about
// the numbers): the two numbers, or none for any other text. Digits alone,
// so "-4294967276x4" is refused, not wrapped to 20x4 as %u would.
std::optional<std::pair<unsigned, unsigned>> ReadGeometry(std::string_view Text) {
  const std::size_t X = Lowered(Text).find('x');
  if (X == std::string_view::npos) return std::nullopt;
  const auto Columns = ReadWhole(Trimmed(Text.substr(0, X)), UINT_MAX);
  const auto Rows = ReadWhole(Trimmed(Text.substr(X + 1)), UINT_MAX);
  if (!Columns || !Rows) return std::nullopt;
  return std::pair{static_cast<unsigned>(*Columns), static_cast<unsigned>(*Rows)};
}

void CheckImage(const TSource& S, int Line, TDeviceSpec& D, std::uint64_t Size, const std::string& SizeText) {
  // lstat: a link is refused as the mapping refuses it, never followed.
  struct stat St {};
  if (::lstat(D.Path.c_str(), &St) == 0) {
    const TImageProblem Problem = SharedImageProblem(St, Size);
    if (Problem != TImageProblem::None && Problem != TImageProblem::WrongSize)
      Refuse<TMessage::PlugImageRefused>(S, Line, D.Path, SharedImageProblemText(Problem));
    if (::access(D.Path.c_str(), R_OK | W_OK) != 0)
      Refuse<TMessage::PlugImageUnusable>(S, Line, D.Path, std::string(std::strerror(errno)));
    if (Problem == TImageProblem::WrongSize)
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
    const std::string Text = StringOf(*N);
    const auto Size = ReadGeometry(Text);
    if (!Size || !Hd44780SizeSupported(Size->first, Size->second))
      Refuse<TMessage::PlugNotDisplaySize>(S, LineOf(*N), "\"" + Text + "\"");
    C.Columns = static_cast<std::uint8_t>(Size->first);
    C.Rows = static_cast<std::uint8_t>(Size->second);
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

const std::string KnownParts = "[[jtag]], [[spi-flash]], [[hd44780]], [[printer]], [[wire]], [[loopback]]";

// ---- the text before toml++ reads it, and what toml++ refused

// Tables and lists within each other: a plug file needs five at most
// ([[jtag]] taps = [{ opcodes = { ... } }]). toml++ recurses on each level
// of a header's or a key's dotted name, and frees its tree recursively,
// with no bound of its own for those: a name of a million dots overflows
// the stack.
constexpr std::size_t PlugMaxNesting = 32;

// Where a string of Text opening at I (on its quote) ends: the byte after
// its closing quote, or the newline that ends a one-line string toml++
// will refuse. Line counts the newlines inside.
std::size_t StringEnd(std::string_view Text, std::size_t I, int& Line) {
  const char Quote = Text[I];
  const std::string_view Triple = Quote == '"' ? R"(""")" : "'''";
  const bool Multi = Text.substr(I, 3) == Triple;
  for (std::size_t J = I + (Multi ? 3 : 1); J < Text.size(); ++J) {
    const char C = Text[J];
    if (C == '\\' && Quote == '"') {
      if (J + 1 < Text.size() && Text[J + 1] == '\n') ++Line;
      ++J;
    } else if (C == '\n') {
      if (!Multi) return J;
      ++Line;
    } else if (C == Quote) {
      if (!Multi) return J + 1;
      if (Text.substr(J, 3) == Triple) {
        J += 3;
        for (int More = 0; More < 2 && J < Text.size() && Text[J] == Quote; ++More) ++J;  // up to 2 quotes inside
        return J;
      }
    }
  }
  return Text.size();
}

// The line where Text nests tables and lists deeper than PlugMaxNesting,
// or 0: counted on the bytes, before toml++ builds anything. Each bracket
// or brace open and each dot of a name, outside strings and comments, is a
// level; a comma goes back to its list's or table's own level, the end of
// a line outside brackets to the table's. A value's dots (1.5) count too,
// which can only make the count higher.
int NestedTooDeep(std::string_view Text) {
  std::array<std::size_t, PlugMaxNesting + 2> Outside{};  // the depth outside each open bracket
  std::size_t Opened = 0, Depth = 0, Table = 0;  // Table: the depth of the last header's table
  bool LineStart = true, Header = false;
  int Line = 1;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\n') {
      ++Line;
      LineStart = true;
      Header = false;
      if (Opened == 0) Depth = Table;
      continue;
    }
    if (C == ' ' || C == '\t' || C == '\r') continue;
    if (C == '#') {
      while (I + 1 < Text.size() && Text[I + 1] != '\n') ++I;
      continue;
    }
    if (C == '"' || C == '\'') {
      I = StringEnd(Text, I, Line) - 1;
      LineStart = false;
      continue;
    }
    if (C == '[' && LineStart && Opened == 0) {  // [table] or [[list]]
      Header = true;
      Depth = 1;
      if (I + 1 < Text.size() && Text[I + 1] == '[') ++Depth, ++I;
    } else if (C == '[' || C == '{') {
      Outside[Opened++] = Depth++;
    } else if ((C == ']' || C == '}') && Opened > 0) {
      Depth = Outside[--Opened];
    } else if (C == ']' && Header) {
      Header = false;
      Table = Depth;
      if (I + 1 < Text.size() && Text[I + 1] == ']') ++I;
    } else if (C == ',') {
      Depth = Opened > 0 ? Outside[Opened - 1] + 1 : Table;
    } else if (C == '.') {
      ++Depth;
    }
    LineStart = false;
    if (Depth > PlugMaxNesting) return Line;
  }
  return 0;
}

// Line number Line of Text (1 is the first), without its newline.
std::string_view LineOfText(std::string_view Text, int Line) {
  std::size_t Start = 0;
  for (int L = 1; L < Line && Start != std::string_view::npos; ++L) {
    Start = Text.find('\n', Start);
    if (Start != std::string_view::npos) ++Start;
  }
  if (Start == std::string_view::npos || Start > Text.size()) return {};
  return Text.substr(Start, Text.find('\n', Start) - Start);
}

bool KeyCharacter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C == '-';
}

// The name of a [table] or [[list]] header on Line, or empty when Line is
// no header (a list of lists continued is not: "[1, 2],").
std::string_view HeaderName(std::string_view Line) {
  Line = Trimmed(Line);
  if (!Line.starts_with('[')) return {};
  Line.remove_prefix(Line.starts_with("[[") ? 2 : 1);
  const std::string_view Name = Trimmed(Line.substr(0, Line.find(']')));
  for (char C : Name)
    if (C == ',' || C == '[' || C == '{' || C == '=') return {};
  return Name;
}

// The bare key whose '=' is the last before Column (1 is the first) on
// Line, outside strings: the key of the value toml++ stopped in, also in
// an inline table ("taps = [{ ir = 6x }]" gives ir). Empty when none.
std::string_view KeyBefore(std::string_view Line, std::size_t Column) {
  Line = Line.substr(0, Column > 0 ? Column - 1 : 0);
  std::size_t Equals = std::string_view::npos;
  int Ignored = 0;
  for (std::size_t I = 0; I < Line.size(); ++I) {
    if (Line[I] == '"' || Line[I] == '\'') I = StringEnd(Line, I, Ignored) - 1;
    else if (Line[I] == '=') Equals = I;
  }
  if (Equals == std::string_view::npos) return {};
  const std::string_view Before = Trimmed(Line.substr(0, Equals));
  std::size_t Start = Before.size();
  while (Start > 0 && KeyCharacter(Before[Start - 1])) --Start;
  return Before.substr(Start);
}

// Key's row in the tables of the part whose header is in force at Line
// (the last header before it): the part's own keys and lines, then a
// TAP's and its opcodes' (written inline or as [[jtag.taps]]).
std::optional<TKey> KeyAt(std::string_view Text, int Line, std::string_view Key) {
  if (Key.empty()) return std::nullopt;
  std::string_view Header;
  for (int L = Line - 1; L >= 1 && Header.empty(); --L) Header = HeaderName(LineOfText(Text, L));
  const std::string_view Part = Header.substr(0, Header.find('.'));
  const std::optional<TDeviceKind> Kind = KindNamed(Part);
  std::vector<std::span<const TKey>> Tables;
  if (Part == "wire") Tables.push_back(WireKeys);
  if (Kind && Header == Part) Tables.push_back(KindKeys(*Kind));
  if (Kind == TDeviceKind::Jtag) Tables.insert(Tables.end(), {TapKeys, OpcodeKeys});
  for (std::span<const TKey> Keys : Tables)
    for (const TKey& K : Keys)
      if (K.Name == Key) return K;
  if (Kind && Header == Part && FindRole(*Kind, Key) >= 0) return TKey{Key, TType::String, RoleExample};
  return std::nullopt;
}

// What a key of K's type takes, with its example: a quoted size such as "8M".
std::string Takes(const TKey& K) {
  const std::string Example(K.Example);
  switch (K.Type) {
    case TType::String: return MessageText<TMessage::PlugTakesString>(Example);
    case TType::Size: return MessageText<TMessage::PlugTakesSize>(Example);
    case TType::Integer: return MessageText<TMessage::PlugTakesInteger>(Example);
    case TType::Boolean: return MessageText<TMessage::PlugTakesBoolean>();
    case TType::TableList: return MessageText<TMessage::PlugTakesTableList>(Example);
    case TType::Table: return MessageText<TMessage::PlugTakesTable>(Example);
  }
  return Example;
}

// What toml++ refused, said at its line: an unknown part by the parts
// there are, a value a key of ours can't take by what the key takes, and
// anything else in toml++'s words.
[[noreturn]] void RefuseToml(const TSource& S, std::string_view Text, const toml::parse_error& E) {
  const int Line = static_cast<int>(E.source().begin.line);
  const std::string_view LineText = LineOfText(Text, Line);
  const std::string Why = Shown(E.description(), 200);
  if (const std::string_view Header = HeaderName(LineText); !Header.empty()) {
    const std::string_view Part = Header.substr(0, Header.find('.'));
    if (!KindNamed(Part) && Part != "wire" && Part != "loopback")
      Refuse<TMessage::PlugUnknownKind>(S, Line, Shown(Header), KnownParts);
  } else {
    const std::string_view Key = KeyBefore(LineText, E.source().begin.column);
    if (const std::optional<TKey> K = KeyAt(Text, Line, Key))
      Refuse<TMessage::PlugValueNotToml>(S, Line, std::string(Key), Takes(*K), Why);
  }
  Refuse<TMessage::PlugNotToml>(S, Line, Why);
}

}  // namespace

TPlugSpec ParsePlug(std::string_view Text, const std::string& Path) {
  const fs::path Absolute = fs::absolute(fs::path(Path)).lexically_normal();
  const TSource S{Absolute.string(), Absolute.parent_path()};
  if (Text.size() > PlugFileMaxBytes)
    throw Exception(MessageText<TMessage::PlugFileTooBig>(S.File, MemorySize(PlugFileMaxBytes)));
  if (const int Line = NestedTooDeep(Text)) Refuse<TMessage::PlugTooDeep>(S, Line, std::to_string(PlugMaxNesting));
  toml::table Root;
  try {
    Root = toml::parse(Text, S.File);
  } catch (const toml::parse_error& E) {
    RefuseToml(S, Text, E);
  }

  // Every table of every part, in the order of the file.
  struct TPart {
    std::string Name;
    const toml::table* Table;
    int Line;
  };
  std::vector<TPart> Parts;
  for (const auto& [Key, Node] : Root) {
    const std::string Name(Key.str());
    if (!KindNamed(Name) && Name != "wire" && Name != "loopback")
      Refuse<TMessage::PlugUnknownKind>(S, LineOf(Key), Name, KnownParts);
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
  const auto Refused = [&](const std::string& Why) {
    return Exception(MessageText<TMessage::PlugFileUnreadable>(Path, Why));
  };
  // A plain file only: a folder, a FIFO or a device is refused before it is
  // opened (opening a device can act), and again as opened, should one have
  // been put in its place; O_NONBLOCK, so such a FIFO opens without waiting
  // for a writer.
  struct stat St {};
  if (::stat(Path.c_str(), &St) != 0) throw Refused(std::strerror(errno));
  if (!S_ISREG(St.st_mode)) throw Refused(MessageText<TMessage::PlugNotPlainFile>());
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0) throw Refused(std::strerror(errno));
  std::string Text;
  int Error = 0;
  bool Plain = true;
  if (::fstat(Fd, &St) != 0) {
    Error = errno;
  } else if (!S_ISREG(St.st_mode)) {
    Plain = false;
  } else if (static_cast<std::uint64_t>(St.st_size) <= PlugFileMaxBytes) {
    // Up to a byte past the bound: the size stat gives may be no size (/proc).
    char Chunk[16384];
    while (Text.size() <= PlugFileMaxBytes) {
      const ssize_t Got = ::read(Fd, Chunk, sizeof Chunk);
      if (Got < 0 && errno == EINTR) continue;
      if (Got < 0) Error = errno;
      if (Got <= 0) break;
      Text.append(Chunk, static_cast<std::size_t>(Got));
    }
  }
  ::close(Fd);
  if (Error != 0) throw Refused(std::strerror(Error));
  if (!Plain) throw Refused(MessageText<TMessage::PlugNotPlainFile>());
  if (static_cast<std::uint64_t>(St.st_size) > PlugFileMaxBytes || Text.size() > PlugFileMaxBytes)
    throw Exception(MessageText<TMessage::PlugFileTooBig>(Path, MemorySize(PlugFileMaxBytes)));
  return ParsePlug(Text, Path);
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
