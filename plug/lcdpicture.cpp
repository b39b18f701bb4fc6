// The LCD's glass drawn dot by dot.
#include "lcdpicture.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr unsigned CellWidth = 5 * LcdDotSize + 4 * LcdDotGap;
constexpr unsigned CellHeight = 8 * LcdDotSize + 7 * LcdDotGap;
constexpr std::uint64_t BlinkHalfPeriodNs = 409'600'000;  // at the datasheet's 250 kHz

void Fill(TLcdPicture& Picture, unsigned X, unsigned Y, unsigned Width, unsigned Height, const TRgb& Colour) {
  for (unsigned Row = Y; Row < Y + Height; ++Row) {
    std::uint8_t* Pixel = Picture.Rgb.data() + (std::size_t{Row} * Picture.Width + X) * 3;
    for (unsigned Column = 0; Column < Width; ++Column, Pixel += 3) {
      Pixel[0] = Colour[0];
      Pixel[1] = Colour[1];
      Pixel[2] = Colour[2];
    }
  }
}

}  // namespace

TLcdPoint LcdDotOrigin(unsigned Row, unsigned Column, unsigned DotRow, unsigned DotColumn) {
  return {LcdMargin + Column * (CellWidth + LcdCellGapX) + DotColumn * (LcdDotSize + LcdDotGap),
          LcdMargin + Row * (CellHeight + LcdCellGapY) + DotRow * (LcdDotSize + LcdDotGap)};
}

TLcdPalette LcdPalette(THd44780Backlight Backlight) {
  if (Backlight == THd44780Backlight::Blue) return {{{0x1E, 0x3C, 0xD2}}, {{0x2A, 0x4A, 0xDC}}, {{0xEC, 0xF2, 0xFF}}};
  return {{{0x9C, 0xC4, 0x3A}}, {{0x8E, 0xB6, 0x34}}, {{0x1C, 0x30, 0x10}}};
}

TLcdPicture DrawLcd(const THd44780Config& Config, const THd44780State& State, std::uint64_t NowNs) {
  const THd44780Screen Screen = Hd44780Screen(Config, State, NowNs);
  const unsigned Rows = Hd44780Rows(Config);
  const unsigned CellColumns = Hd44780Columns(Config);
  TLcdPicture Picture;
  Picture.Width = 2 * LcdMargin + CellColumns * CellWidth + (CellColumns - 1) * LcdCellGapX;
  Picture.Height = 2 * LcdMargin + Rows * CellHeight + (Rows - 1) * LcdCellGapY;
  Picture.Rgb.resize(std::size_t{Picture.Width} * Picture.Height * 3);
  const TLcdPalette Palette = LcdPalette(Config.Backlight);
  Fill(Picture, 0, 0, Picture.Width, Picture.Height, Palette.Glass);

  const bool BlinkShown = NowNs / BlinkHalfPeriodNs % 2 == 0;
  for (unsigned Row = 0; Row < Rows; ++Row)
    for (unsigned Column = 0; Column < CellColumns; ++Column) {
      std::array<std::uint8_t, 8> Dots{};
      const int Code = Hd44780CellCode(Config, State, Row, Column);
      if (Code >= 0) {
        const unsigned K = Hd44780Controllers(Config) == 2 ? Row / 2 : 0;
        Dots = Hd44780Glyph(State.Controllers[K], static_cast<std::uint8_t>(Code));
      }
      for (const THd44780Cursor& Cursor : Screen.Cursors)
        if (Cursor.Row == Row && Cursor.Column == Column) {
          if (Cursor.Underline) Dots[7] = 0x1F;
          if (Cursor.Blink && BlinkShown) Dots.fill(0x1F);
        }
      for (unsigned DotRow = 0; DotRow < 8; ++DotRow)
        for (unsigned DotColumn = 0; DotColumn < 5; ++DotColumn) {
          const TLcdPoint At = LcdDotOrigin(Row, Column, DotRow, DotColumn);
          const bool Lit = Dots[DotRow] >> (4 - DotColumn) & 1;
          Fill(Picture, At.X, At.Y, LcdDotSize, LcdDotSize, Lit ? Palette.Lit : Palette.Unlit);
        }
    }
  return Picture;
}
