// The HD44780 controller: its instruction set, its two interfaces, its
// execution times, and the screen it shows.
#include "hd44780.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "kind.h"
#include "lcdpicture.h"
#include "text.h"
#include "units.h"

namespace {

constexpr std::uint8_t Blank = 0x20;
constexpr unsigned LineLength = 40;       // characters of a line in 2-line mode
constexpr unsigned DdramSize = 80;

using enum THd44780Role;

constexpr TRoleLevels DataRoles = RoleBit(D0) | RoleBit(D1) | RoleBit(D2) | RoleBit(D3) | RoleBit(D4) | RoleBit(D5) |
                                  RoleBit(D6) | RoleBit(D7);
constexpr TRoleLevels HighDataRoles = RoleBit(D4) | RoleBit(D5) | RoleBit(D6) | RoleBit(D7);

std::uint8_t DataByte(TRoleLevels Levels) {
  return static_cast<std::uint8_t>((Levels & DataRoles) >> static_cast<unsigned>(D0));
}

TRoleLevels DataLevels(std::uint8_t Byte) { return static_cast<TRoleLevels>(Byte) << static_cast<unsigned>(D0); }

std::uint64_t SaturatingAdd(std::uint64_t A, std::uint64_t B) { return A > UINT64_MAX - B ? UINT64_MAX : A + B; }

// Where DDRAM address Address lives in Ddram. Addresses the chip leaves
// undefined (0x28-0x3F in 2-line mode, 0x50-0x7F in 1-line) fold back in.
unsigned DdramIndex(const THd44780Controller& C, unsigned Address) {
  Address &= 0x7F;
  if (C.TwoLines) return ((Address & 0x40) ? LineLength : 0) + (Address & 0x3F) % LineLength;
  return Address % DdramSize;
}

// The address counter after one step up or down. DDRAM addresses run
// through the lines in order, 0x27 to 0x40 and 0x67 back to 0x00 in 2-line
// mode, 0x4F to 0x00 in 1-line mode; CGRAM addresses wrap in 6 bits.
void MoveAddress(THd44780Controller& C, bool Up) {
  const unsigned A = C.Address & 0x7F;
  if (C.AddressInCgram) {
    C.Address = static_cast<std::uint8_t>((Up ? A + 1 : A - 1) & 0x3F);
    return;
  }
  unsigned Next;
  if (C.TwoLines) {
    if (Up) Next = A == 0x27 ? 0x40 : A == 0x67 ? 0x00 : A + 1;
    else Next = A == 0x40 ? 0x27 : A == 0x00 ? 0x67 : A - 1;
  } else {
    if (Up) Next = A >= 0x4F ? 0x00 : A + 1;
    else Next = A == 0x00 ? 0x4F : A - 1;
  }
  C.Address = static_cast<std::uint8_t>(Next & 0x7F);
}

void ShiftDisplay(THd44780Controller& C, bool Left) {
  C.Shift = static_cast<std::uint8_t>((C.Shift % DdramSize + (Left ? 1 : DdramSize - 1)) % DdramSize);
}

void ClearRegisters(THd44780Controller& C) {
  std::memset(&C, 0, sizeof C);
  std::memset(C.Ddram, Blank, sizeof C.Ddram);
  C.Increment = 1;
  C.EightBit = 1;
}

// An instruction (RS low) or a data write (RS high), taken at NowNs.
void Execute(const THd44780Config& Config, THd44780Controller& C, bool Data, std::uint8_t Byte, std::uint64_t NowNs) {
  std::uint32_t Duration = Config.InstructionNs;
  if (Data) {
    if (C.AddressInCgram) {
      C.Cgram[C.Address & 0x3F] = Byte;
    } else {
      C.Ddram[DdramIndex(C, C.Address)] = Byte;
      // The display follows the cursor on DDRAM writes only.
      if (C.ShiftOnWrite) ShiftDisplay(C, C.Increment);
    }
    MoveAddress(C, C.Increment);
  } else if (Byte & 0x80) {  // set DDRAM address
    C.Address = Byte & 0x7F;
    C.AddressInCgram = 0;
  } else if (Byte & 0x40) {  // set CGRAM address
    C.Address = Byte & 0x3F;
    C.AddressInCgram = 1;
  } else if (Byte & 0x20) {  // function set
    C.EightBit = (Byte & 0x10) != 0;
    C.TwoLines = (Byte & 0x08) != 0;
    C.BigFont = (Byte & 0x04) != 0;
    C.NibblePending = 0;
  } else if (Byte & 0x10) {  // cursor or display shift
    const bool Right = Byte & 0x04;
    if (Byte & 0x08) ShiftDisplay(C, !Right);
    else MoveAddress(C, Right);
  } else if (Byte & 0x08) {  // display on/off control
    C.DisplayOn = (Byte & 0x04) != 0;
    C.CursorOn = (Byte & 0x02) != 0;
    C.BlinkOn = (Byte & 0x01) != 0;
  } else if (Byte & 0x04) {  // entry mode set
    C.Increment = (Byte & 0x02) != 0;
    C.ShiftOnWrite = (Byte & 0x01) != 0;
  } else if (Byte & 0x02) {  // return home
    C.Address = 0;
    C.AddressInCgram = 0;
    C.Shift = 0;
    Duration = Config.ClearHomeNs;
  } else if (Byte & 0x01) {  // clear display
    std::memset(C.Ddram, Blank, sizeof C.Ddram);
    C.Address = 0;
    C.AddressInCgram = 0;
    C.Shift = 0;
    C.Increment = 1;
    Duration = Config.ClearHomeNs;
  } else {
    return;  // 0x00 is no instruction
  }
  C.BusyUntilNs = SaturatingAdd(NowNs, Duration);
}

std::uint8_t ReadByte(const THd44780Controller& C, bool Data, std::uint64_t NowNs) {
  if (!Data) return static_cast<std::uint8_t>((Hd44780Busy(C, NowNs) ? 0x80 : 0) | (C.Address & 0x7F));
  return C.AddressInCgram ? C.Cgram[C.Address & 0x3F] : C.Ddram[DdramIndex(C, C.Address)];
}

// E has fallen: Held are the levels it saw while high.
void Latch(const THd44780Config& Config, THd44780Controller& C, TRoleLevels Held, std::uint64_t NowNs) {
  const bool Data = RoleLevel(Held, Rs);
  const bool Read = RoleLevel(Held, Rw);
  const std::uint8_t Byte = DataByte(Held);
  if (!C.EightBit) {
    // Reads and writes alike count nibbles: a busy-flag read takes two
    // pulses. The byte is taken at its second.
    if (!C.NibblePending) {
      C.NibblePending = 1;
      C.HighNibble = Byte >> 4;
      return;
    }
    C.NibblePending = 0;
  }
  if (Hd44780Busy(C, NowNs)) return;  // lost, as on the glass
  if (!Read) {
    Execute(Config, C, Data, C.EightBit ? Byte : static_cast<std::uint8_t>(C.HighNibble << 4 | Byte >> 4), NowNs);
  } else if (Data) {  // a data read moves the address on and takes its time
    MoveAddress(C, C.Increment);
    C.BusyUntilNs = SaturatingAdd(NowNs, Config.InstructionNs);
  }
}

// What the controller drives while E and RW are high.
TDeviceOutputs Drive(const THd44780Controller& C, TRoleLevels Inputs, std::uint64_t NowNs) {
  const std::uint8_t Byte = ReadByte(C, RoleLevel(Inputs, Rs), NowNs);
  if (C.EightBit) return {DataLevels(Byte), DataRoles};
  const std::uint8_t Nibble = C.NibblePending ? Byte & 0x0F : Byte >> 4;
  return {DataLevels(static_cast<std::uint8_t>(Nibble << 4)), HighDataRoles};
}

THd44780Role EnableOf(unsigned Controller) { return Controller == 0 ? E : E2; }

// The controller and line behind a row of the glass, and the column of
// that line its first cell shows.
struct TRowPlace {
  unsigned Controller;
  unsigned Line;
  unsigned FirstColumn;
};

TRowPlace RowPlace(const THd44780Config& Config, unsigned Row) {
  const unsigned Local = Hd44780Controllers(Config) == 2 ? Row % 2 : Row;
  return {Hd44780Controllers(Config) == 2 ? Row / 2 : 0, Local % 2, Local / 2 * Hd44780Columns(Config)};
}

// The DDRAM index a cell shows, -1 when its line is not driven.
int CellIndex(const THd44780Controller& C, const TRowPlace& Place, unsigned Column) {
  const unsigned Position = Place.FirstColumn + Column + C.Shift;
  if (C.TwoLines) return static_cast<int>(Place.Line * LineLength + Position % LineLength);
  if (Place.Line != 0) return -1;  // 1-line mode drives the first line's commons only
  return static_cast<int>(Position % DdramSize);
}

}  // namespace

unsigned Hd44780Columns(const THd44780Config& Config) { return std::clamp<unsigned>(Config.Columns, 16, 40); }

unsigned Hd44780Rows(const THd44780Config& Config) {
  return Config.Rows >= 4 ? 4 : Config.Rows == 2 || Config.Rows == 3 ? 2 : 1;
}

unsigned Hd44780Controllers(const THd44780Config& Config) {
  return Hd44780Rows(Config) == 4 && Hd44780Columns(Config) > 20 ? 2 : 1;
}

void Reset(const THd44780Config& Config, THd44780State& State) {
  (void)Config;
  std::memset(&State, 0, sizeof State);
  for (auto& C : State.Controllers) ClearRegisters(C);
}

bool Hd44780Busy(const THd44780Controller& Controller, std::uint64_t NowNs) { return NowNs < Controller.BusyUntilNs; }

TDeviceOutputs Step(const THd44780Config& Config, THd44780State& State, TRoleLevels Inputs, std::uint64_t NowNs,
                    TDeviceMemory) {
  const TRoleLevels Held = State.Inputs;
  const unsigned Count = Hd44780Controllers(Config);
  for (unsigned K = 0; K < Count; ++K)
    if (RoleLevel(Held, EnableOf(K)) && !RoleLevel(Inputs, EnableOf(K)))
      Latch(Config, State.Controllers[K], Held, NowNs);
  State.Inputs = Inputs;
  State.LastNs = NowNs;

  if (!RoleLevel(Inputs, Rw)) return {};
  for (unsigned K = 0; K < Count; ++K)  // both enabled at once: the first drives
    if (RoleLevel(Inputs, EnableOf(K))) return Drive(State.Controllers[K], Inputs, NowNs);
  return {};
}

std::uint64_t NextChangeNs(const THd44780Config& Config, const THd44780State& State) {
  const TRoleLevels In = State.Inputs;
  if (!RoleLevel(In, Rw) || RoleLevel(In, Rs)) return 0;
  for (unsigned K = 0; K < Hd44780Controllers(Config); ++K) {
    if (!RoleLevel(In, EnableOf(K))) continue;
    const THd44780Controller& C = State.Controllers[K];
    // The busy flag is D7, in the first nibble of a 4-bit read.
    const bool FlagShown = C.EightBit || !C.NibblePending;
    return FlagShown && Hd44780Busy(C, State.LastNs) ? C.BusyUntilNs : 0;
  }
  return 0;
}

int Hd44780CellCode(const THd44780Config& Config, const THd44780State& State, unsigned Row, unsigned Column) {
  if (Row >= Hd44780Rows(Config) || Column >= Hd44780Columns(Config)) return -1;
  const TRowPlace Place = RowPlace(Config, Row);
  const THd44780Controller& C = State.Controllers[Place.Controller];
  if (!C.DisplayOn) return -1;
  const int Index = CellIndex(C, Place, Column);
  return Index < 0 ? -1 : C.Ddram[Index];
}

std::array<std::uint8_t, 8> Hd44780Glyph(const THd44780Controller& Controller, std::uint8_t Code) {
  std::array<std::uint8_t, 8> Rows;
  for (unsigned R = 0; R < 8; ++R)
    Rows[R] = (Code < 16 ? Controller.Cgram[(Code & 7) * 8 + R] : Hd44780RomA00[Code][R]) & 0x1F;
  return Rows;
}

std::string_view Hd44780CharText(std::uint8_t Code) {
  static constexpr const char* Slots[8] = {"⓪", "①", "②", "③", "④", "⑤", "⑥", "⑦"};
  static constexpr const char* Texts[] = {
      " ", " ", " ", " ", " ", " ", " ", " ",  // 0x10
      " ", " ", " ", " ", " ", " ", " ", " ",  // 0x18
      " ", "!", "\"", "#", "$", "%", "&", "'",  // 0x20
      "(", ")", "*", "+", ",", "-", ".", "/",  // 0x28
      "0", "1", "2", "3", "4", "5", "6", "7",  // 0x30
      "8", "9", ":", ";", "<", "=", ">", "?",  // 0x38
      "@", "A", "B", "C", "D", "E", "F", "G",  // 0x40
      "H", "I", "J", "K", "L", "M", "N", "O",  // 0x48
      "P", "Q", "R", "S", "T", "U", "V", "W",  // 0x50
      "X", "Y", "Z", "[", "¥", "]", "^", "_",  // 0x58
      "`", "a", "b", "c", "d", "e", "f", "g",  // 0x60
      "h", "i", "j", "k", "l", "m", "n", "o",  // 0x68
      "p", "q", "r", "s", "t", "u", "v", "w",  // 0x70
      "x", "y", "z", "{", "|", "}", "→", "←",  // 0x78
      " ", " ", " ", " ", " ", " ", " ", " ",  // 0x80
      " ", " ", " ", " ", " ", " ", " ", " ",  // 0x88
      " ", " ", " ", " ", " ", " ", " ", " ",  // 0x90
      " ", " ", " ", " ", " ", " ", " ", " ",  // 0x98
      " ", "｡", "｢", "｣", "､", "･", "ｦ", "ｧ",  // 0xA0
      "ｨ", "ｩ", "ｪ", "ｫ", "ｬ", "ｭ", "ｮ", "ｯ",  // 0xA8
      "ｰ", "ｱ", "ｲ", "ｳ", "ｴ", "ｵ", "ｶ", "ｷ",  // 0xB0
      "ｸ", "ｹ", "ｺ", "ｻ", "ｼ", "ｽ", "ｾ", "ｿ",  // 0xB8
      "ﾀ", "ﾁ", "ﾂ", "ﾃ", "ﾄ", "ﾅ", "ﾆ", "ﾇ",  // 0xC0
      "ﾈ", "ﾉ", "ﾊ", "ﾋ", "ﾌ", "ﾍ", "ﾎ", "ﾏ",  // 0xC8
      "ﾐ", "ﾑ", "ﾒ", "ﾓ", "ﾔ", "ﾕ", "ﾖ", "ﾗ",  // 0xD0
      "ﾘ", "ﾙ", "ﾚ", "ﾛ", "ﾜ", "ﾝ", "ﾞ", "ﾟ",  // 0xD8
      "α", "ä", "β", "ε", "µ", "σ", "ρ", "g",  // 0xE0
      "√", "\uFFFD", "j", "ˣ", "¢", "£", "ñ", "ö",  // 0xE8
      "p", "q", "θ", "∞", "Ω", "ü", "Σ", "π",  // 0xF0
      "x̄", "y", "千", "万", "円", "÷", " ", "█",  // 0xF8
  };
  static_assert(std::size(Texts) == 256 - 16);
  return Code < 16 ? Slots[Code & 7] : Texts[Code - 16];
}

THd44780Screen Hd44780Screen(const THd44780Config& Config, const THd44780State& State, std::uint64_t NowNs) {
  THd44780Screen Screen;
  const unsigned Count = Hd44780Controllers(Config);
  bool SlotShown[2][8] = {};
  for (unsigned Row = 0; Row < Hd44780Rows(Config); ++Row) {
    const TRowPlace Place = RowPlace(Config, Row);
    const THd44780Controller& C = State.Controllers[Place.Controller];
    std::string Line;
    for (unsigned Column = 0; Column < Hd44780Columns(Config); ++Column) {
      const int Code = Hd44780CellCode(Config, State, Row, Column);
      if (Code < 0) {
        Line += ' ';
        continue;
      }
      Line += Hd44780CharText(static_cast<std::uint8_t>(Code));
      if (Code < 16) SlotShown[Place.Controller][Code & 7] = true;
      // The cursor sits on the cell showing the DDRAM address in AC.
      const bool CursorShown = C.DisplayOn && (C.CursorOn || C.BlinkOn) && !C.AddressInCgram;
      if (CursorShown && CellIndex(C, Place, Column) == static_cast<int>(DdramIndex(C, C.Address)))
        Screen.Cursors.push_back({Place.Controller, Row, Column, C.CursorOn != 0, C.BlinkOn != 0});
    }
    Screen.Lines.push_back(std::move(Line));
  }
  for (unsigned K = 0; K < Count; ++K) {
    const THd44780Controller& C = State.Controllers[K];
    for (unsigned Slot = 0; Slot < 8; ++Slot)
      if (SlotShown[K][Slot]) Screen.Glyphs.push_back({K, Slot, Hd44780Glyph(C, static_cast<std::uint8_t>(Slot))});
    Screen.Controllers.push_back({C.DisplayOn != 0, Hd44780Busy(C, NowNs), C.EightBit != 0, C.TwoLines != 0,
                                  C.BigFont != 0, C.AddressInCgram != 0, static_cast<std::uint8_t>(C.Address & 0x7F),
                                  static_cast<std::uint8_t>(C.Shift % (C.TwoLines ? LineLength : DdramSize))});
  }
  return Screen;
}

std::vector<std::string> Hd44780GlyphPicture(const std::array<std::uint8_t, 8>& Rows) {
  std::vector<std::string> Picture;
  for (const std::uint8_t Row : Rows) {
    std::string Line;
    for (int Bit = 4; Bit >= 0; --Bit) Line += (Row >> Bit & 1) ? "██" : "  ";
    Picture.push_back(std::move(Line));
  }
  return Picture;
}

// ---- the kind: [[hd44780]] in the plug file

namespace {

constexpr TKey Hd44780Keys[] = {{"size", TKeyType::String, "\"20x4\""}, {"backlight", TKeyType::String, "\"blue\""}};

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

void ReadHd44780(TKindReader& R, void* Out) {
  THd44780Config C;
  if (const auto Size = R.Word("size")) {
    const auto Geometry = ReadGeometry(*Size);
    if (!Geometry || !Hd44780SizeSupported(Geometry->first, Geometry->second))
      RefuseKey<TMessage::PlugNotDisplaySize>(R, "size", "\"" + *R.String("size") + "\"");
    C.Columns = static_cast<std::uint8_t>(Geometry->first);
    C.Rows = static_cast<std::uint8_t>(Geometry->second);
  }
  if (const auto Light = R.Word("backlight")) {
    if (*Light == "yellow-green") C.Backlight = THd44780Backlight::YellowGreen;
    else if (*Light == "blue") C.Backlight = THd44780Backlight::Blue;
    else
      RefuseKey<TMessage::PlugNotOneOf>(R, "backlight", std::string("backlight"), *R.String("backlight"),
                                        std::string("yellow-green, blue"));
  }
  std::memcpy(Out, &C, sizeof C);
}

bool ValidHd44780(const void* Config) {
  const auto& C = *static_cast<const THd44780Config*>(Config);
  return Hd44780SizeSupported(C.Columns, C.Rows) && static_cast<unsigned>(C.Backlight) <= 1;
}

using TOps = TModelOps<THd44780Config, THd44780State>;

std::string HexByte(unsigned Value) {
  char B[8];
  std::snprintf(B, sizeof B, "0x%02x", Value & 0xFF);
  return B;
}

void DescribeLcd(std::string& T, const void* Config, const void* State, std::uint64_t NowNs) {
  const THd44780Screen S = Hd44780Screen(TOps::C(Config), TOps::S(State), NowNs);
  for (std::size_t C = 0; C < S.Controllers.size(); ++C) {
    const THd44780Status& St = S.Controllers[C];
    T += "  controller " + std::to_string(C) + "\tdisplay " + (St.DisplayOn ? "on" : "off") + "\tbusy " +
         (St.Busy ? "yes" : "no") + "\tinterface " + (St.EightBit ? "8-bit" : "4-bit") + "\taddress " +
         (St.AddressInCgram ? "cgram " : "ddram ") + HexByte(St.Address) + "\n";
  }
  // The glass, framed, a row per line.
  std::size_t Width = 0;
  for (const std::string& Line : S.Lines) {
    std::size_t Cells = 0;
    for (unsigned char Ch : Line) Cells += (Ch & 0xC0) != 0x80;
    Width = std::max(Width, Cells);
  }
  std::string Bar;
  for (std::size_t I = 0; I < Width; ++I) Bar += "─";
  T += "  ┌" + Bar + "┐\n";
  for (const std::string& Line : S.Lines) T += "  │" + Line + "│\n";
  T += "  └" + Bar + "┘\n";
  for (const THd44780Cursor& C : S.Cursors)
    T += "  cursor\trow " + std::to_string(C.Row) + " column " + std::to_string(C.Column) +
         (C.Underline ? " underline" : "") + (C.Blink ? " blink" : "") + "\n";
  for (const THd44780CustomGlyph& G : S.Glyphs) {
    T += "  glyph " + std::string(Hd44780CharText(static_cast<std::uint8_t>(G.Slot))) + "\tcgram " +
         std::to_string(G.Slot) + "\n";
    for (const std::string& Row : Hd44780GlyphPicture(G.Rows)) T += "    " + Row + "\n";
  }
}

void LcdJson(TJsonWriter& J, const void* Config, const void* State, std::uint64_t NowNs) {
  const THd44780Screen S = Hd44780Screen(TOps::C(Config), TOps::S(State), NowNs);
  J.Key("lines");
  J.BeginArray();
  for (const std::string& Line : S.Lines) J.String(Line);
  J.EndArray();
  bool On = false;
  for (const THd44780Status& St : S.Controllers) On = On || St.DisplayOn;
  J.Field("display", On);
  J.Key("cursor");
  if (S.Cursors.empty()) {
    J.Null();
  } else {
    const THd44780Cursor& C = S.Cursors.front();
    J.BeginObject();
    J.Field("row", C.Row);
    J.Field("column", C.Column);
    J.Field("underline", C.Underline);
    J.Field("blink", C.Blink);
    J.EndObject();
  }
  J.Key("controllers");
  J.BeginArray();
  for (const THd44780Status& St : S.Controllers) {
    J.BeginObject();
    J.Field("display", St.DisplayOn);
    J.Field("busy", St.Busy);
    J.Field("interface", St.EightBit ? "8-bit" : "4-bit");
    J.Field("address", static_cast<unsigned>(St.Address));
    J.Field("cgram", St.AddressInCgram);
    J.EndObject();
  }
  J.EndArray();
}

TDevicePicture DrawGlass(const void* Config, const void* State, std::uint64_t NowNs) {
  return DrawLcd(TOps::C(Config), TOps::S(State), NowNs);
}

}  // namespace

extern const TKind Hd44780Kind = {
    .Name = "hd44780",
    .Description = "an HD44780 character LCD",
    .Roles = Hd44780Roles,
    .Keys = Hd44780Keys,
    .PresetKey = "wiring",
    .PresetExample = "\"4bit\"",
    .Max = 2,
    .KeepsTime = true,
    .Model = ModelOf<THd44780Config, THd44780State>(),
    .Valid = ValidHd44780,
    .Read = ReadHd44780,
    .Describe = DescribeLcd,
    .Json = LcdJson,
    .Draw = DrawGlass,
};
