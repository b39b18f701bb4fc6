// The HD44780 character LCD: the controller behind nearly every 16x2 and
// 20x4 text module, as the programs that drive it over a parallel port see
// it. The whole instruction set, the 8-bit and 4-bit interfaces (nibbles
// high first on D4..D7, resynchronised by the 0x3,0x3,0x3,0x2 start-up
// sequence), data latched on E's falling edge, the busy flag and address
// read with RW high, and each instruction's execution time: a write that
// comes while the controller is busy is lost, as on the glass. DDRAM is
// addressed as the chip does (line 2 at 0x40; a 4-row glass shows lines 1
// and 2 again from column Columns on, so a 20x4 has its rows at 0x00, 0x40,
// 0x14, 0x54).
//
// A 40x4 (or any 4-row glass wider than 20) carries two controllers sharing
// RS, RW and the data lines, each with its enable: rows 1-2 answer E, rows
// 3-4 answer E2, as on the modules, so a program written for one (lcdproc's
// two-enable wirings) finds what it expects instead of a refusal.
//
// The screen as text and the CGRAM glyphs are given for `plug show`; the
// picture of the glass is in lcdpicture.h. The character ROM is the A00
// (Japanese) one of most modules (hd44780font.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"

// The lines of the module, numbered as the bits of TRoleLevels.
enum class THd44780Role : std::uint8_t { Rs, Rw, E, E2, D0, D1, D2, D3, D4, D5, D6, D7 };

// A role's name in the plug file and its direction. D0..D7 are inputs the
// device reads when written and outputs it drives while read (RW high and E
// high). An input wired to nothing takes UnwiredLevel: RW tied to ground
// (write-only wirings, timed by delays), E2 grounded (one controller),
// D0..D3 left open in 4-bit wirings read high (the chip's pull-ups).
// Indexed by THd44780Role: name, input, output, unwired level, required.
inline constexpr std::array<TRole, 12> Hd44780Roles = {{
    {"rs", true, false, false, true},
    {"rw", true, false, false, false},
    {"e", true, false, false, true},
    {"e2", true, false, false, false},   // the second controller of a 40x4
    {"d0", true, true, true, false, "rw", true},
    {"d1", true, true, true, false, "rw", true},
    {"d2", true, true, true, false, "rw", true},
    {"d3", true, true, true, false, "rw", true},
    {"d4", true, true, true, true, "rw", true},
    {"d5", true, true, true, true, "rw", true},
    {"d6", true, true, true, true, "rw", true},
    {"d7", true, true, true, true, "rw", true},
}};

enum class THd44780Backlight : std::uint8_t { YellowGreen, Blue };

struct THd44780Config {
  std::uint8_t Columns = 16;   // 16 to 40
  std::uint8_t Rows = 2;       // 1, 2 or 4
  THd44780Backlight Backlight = THd44780Backlight::YellowGreen;  // for the picture only
  std::uint8_t Reserved = 0;
  // Execution times at the datasheet's 270 kHz clock: 37 us for most
  // instructions and for a data write or read, 1.52 ms for clear and home.
  std::uint32_t InstructionNs = 37'000;
  std::uint32_t ClearHomeNs = 1'520'000;
};
static_assert(PlugBytes<THd44780Config> && sizeof(THd44780Config) == 12);

// Whether a glass of Columns x Rows is one the model has: 16 to 40 columns
// on 1, 2 or 4 rows. The plug file refuses others; the model itself clamps
// whatever it is given, it never reads outside its state.
constexpr bool Hd44780SizeSupported(unsigned Columns, unsigned Rows) {
  return Columns >= 16 && Columns <= 40 && (Rows == 1 || Rows == 2 || Rows == 4);
}

// One controller: its RAMs and registers. Everything here is read through a
// mask or a modulo, so bytes scribbled into the shared page cannot lead a
// step outside it.
struct THd44780Controller {
  // 80 characters: in 2-line mode line 1 (0x00-0x27) then line 2
  // (0x40-0x67), in 1-line mode 0x00-0x4F in a row.
  std::uint8_t Ddram[80];
  std::uint8_t Cgram[64];      // 8 glyphs of 8 rows, bit 4 the leftmost dot
  std::uint8_t Address;        // the address counter AC, 7 bits
  // Flags, nonzero for set (bytes rather than bool: any byte is a valid
  // value, whatever another process left in the page).
  std::uint8_t AddressInCgram; // the last address set was a CGRAM one
  std::uint8_t Increment;      // entry mode I/D
  std::uint8_t ShiftOnWrite;   // entry mode S
  std::uint8_t DisplayOn;      // D
  std::uint8_t CursorOn;       // C: the underline
  std::uint8_t BlinkOn;        // B: the blinking block
  std::uint8_t EightBit;       // DL
  std::uint8_t TwoLines;       // N
  std::uint8_t BigFont;        // F: 5x10 dots; kept and reported, the glass is drawn 5x8
  std::uint8_t NibblePending;  // 4-bit: the high nibble came, the low one is next
  std::uint8_t HighNibble;
  std::uint8_t Shift;          // display shift to the left, 0..79
  std::uint8_t Reserved[3];
  std::uint64_t BusyUntilNs;   // the current instruction ends
};

struct THd44780State {
  THd44780Controller Controllers[2];  // the second only on a two-controller glass
  TRoleLevels Inputs;                 // the levels of the last step, held while E was high
  std::uint32_t Reserved;
  std::uint64_t LastNs;               // the time of the last step
};
static_assert(PlugBytes<THd44780State>);

// The glass's size as the model takes it: Config's, clamped into what it
// supports.
unsigned Hd44780Columns(const THd44780Config& Config);
unsigned Hd44780Rows(const THd44780Config& Config);

// 1, or 2 for a 4-row glass wider than 20 columns.
unsigned Hd44780Controllers(const THd44780Config& Config);

// Power-on, as the chip's internal reset leaves it: display cleared and
// off, 8-bit interface, 1-line mode, entry mode increment, not busy. CGRAM
// holds zeros (on the chip it is undefined).
void Reset(const THd44780Config& Config, THd44780State& State);

// The device shape (device.h). On E's falling edge (E2's for the second
// controller) the levels held while E was high are taken: a write of an
// instruction (RS low) or data (RS high), or the end of a read. While RW
// and E are high the controller drives D7..D0 (D7..D4 in 4-bit mode) with
// the busy flag and address (RS low) or the data at the address (RS high).
TDeviceOutputs Step(const THd44780Config& Config, THd44780State& State, TRoleLevels Inputs, std::uint64_t NowNs,
                    TDeviceMemory Memory = {});

// While the busy flag is being read, the moment it drops; otherwise 0.
std::uint64_t NextChangeNs(const THd44780Config& Config, const THd44780State& State);

bool Hd44780Busy(const THd44780Controller& Controller, std::uint64_t NowNs);

// The character code a cell of the glass shows (Row, Column from 0 at the
// top left), after the display shift; -1 when the cell shows nothing (its
// controller's display is off, or its line is not driven in 1-line mode).
int Hd44780CellCode(const THd44780Config& Config, const THd44780State& State, unsigned Row, unsigned Column);

// The dots of Code as Controller shows it: 8 rows of 5, bit 4 the leftmost
// dot; codes 0-15 are CGRAM glyphs (8-15 repeat 0-7), the rest the ROM.
std::array<std::uint8_t, 8> Hd44780Glyph(const THd44780Controller& Controller, std::uint8_t Code);

// The A00 character ROM, code by code (hd44780font.cpp); codes 0-15 are
// blank here, their dots are in CGRAM.
extern const std::uint8_t Hd44780RomA00[256][8];

// The UTF-8 text of a ROM code: ASCII but 0x5C (¥), 0x7E (→) and 0x7F (←);
// 0xA1-0xDF the half-width katakana of JIS X 0201; 0xE0-0xFF the Greek,
// accented and symbol glyphs, 千万円 among them (two terminal columns
// wide); U+FFFD for 0xE9 (a superscript -1, which Unicode has no single
// character for); a space for codes with no pattern. CGRAM codes 0-15 give
// the circled digit of their glyph's slot (⓪ to ⑦), the mark `plug show`
// draws that glyph under.
std::string_view Hd44780CharText(std::uint8_t Code);

// A cursor on the glass: the underline (C), the blinking block (B) or both.
struct THd44780Cursor {
  unsigned Controller;
  unsigned Row;
  unsigned Column;
  bool Underline;
  bool Blink;
};

// A CGRAM glyph shown somewhere on the glass.
struct THd44780CustomGlyph {
  unsigned Controller;
  unsigned Slot;                      // 0-7: codes Slot and Slot + 8
  std::array<std::uint8_t, 8> Rows;   // bit 4 the leftmost dot
};

// A controller's registers as `plug show` reports them.
struct THd44780Status {
  bool DisplayOn;
  bool Busy;
  bool EightBit;
  bool TwoLines;
  bool BigFont;
  bool AddressInCgram;
  std::uint8_t Address;
  std::uint8_t Shift;           // characters the display is shifted left by
};

// The screen as the user sees it at NowNs.
struct THd44780Screen {
  // One per row: each cell's Hd44780CharText, a space where it shows nothing.
  std::vector<std::string> Lines;
  // Those on the glass: none while the display is off or the cursor's
  // address is shifted out of view.
  std::vector<THd44780Cursor> Cursors;
  // Each CGRAM glyph shown, once, by controller and slot.
  std::vector<THd44780CustomGlyph> Glyphs;
  std::vector<THd44780Status> Controllers;    // 1 or 2
};

THd44780Screen Hd44780Screen(const THd44780Config& Config, const THd44780State& State, std::uint64_t NowNs);

// Rows of 5 dots as two-character-wide block pictures ("██  ██..."), for a
// terminal that shows a CGRAM glyph.
std::vector<std::string> Hd44780GlyphPicture(const std::array<std::uint8_t, 8>& Rows);
