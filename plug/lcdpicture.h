// The HD44780 module's glass as a picture: each character's 5x8 dot matrix
// from the character ROM or CGRAM, gaps between dots and between cells,
// unlit dots faintly visible on the backlit glass, the cursor's underline
// and blinking block. The same pixels serve `plug show --png FILE` and a
// window that draws the glass (picturefile.h writes it).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device.h"
#include "hd44780.h"

// Pixels in rows from the top, 3 bytes (red, green, blue) each.
using TLcdPicture = TDevicePicture;

// The geometry in pixels: square dots of LcdDotSize with LcdDotGap between
// them, LcdCellGapX and LcdCellGapY between cells, LcdMargin of glass around.
inline constexpr unsigned LcdDotSize = 3;
inline constexpr unsigned LcdDotGap = 1;
inline constexpr unsigned LcdCellGapX = 4;
inline constexpr unsigned LcdCellGapY = 6;
inline constexpr unsigned LcdMargin = 16;

struct TLcdPoint {
  unsigned X;
  unsigned Y;
};

// The top-left pixel of dot (DotRow 0-7, DotColumn 0-4) of the cell at Row,
// Column.
TLcdPoint LcdDotOrigin(unsigned Row, unsigned Column, unsigned DotRow, unsigned DotColumn);

using TRgb = std::array<std::uint8_t, 3>;
struct TLcdPalette {
  TRgb Glass;   // the backlit glass between dots
  TRgb Unlit;   // a dot off
  TRgb Lit;     // a dot on
};

// Dark dots on yellow-green, or light dots on blue.
TLcdPalette LcdPalette(THd44780Backlight Backlight);

// The glass at NowNs, which picks the blink phase (the block is shown in
// the first 409.6 ms of every 819.2).
TLcdPicture DrawLcd(const THd44780Config& Config, const THd44780State& State, std::uint64_t NowNs);
