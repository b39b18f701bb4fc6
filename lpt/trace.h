// Geometry of the input trace picture: where a sweep column and a level lie,
// and which pixels a pen line covers. Pure functions, shared by the window
// layer's canvas and the tests.
#pragma once

#include <cstdint>

inline constexpr int TraceWidth = 417;
inline constexpr int TraceHeight = 129;
inline constexpr std::uint32_t LastSweepColumn = 400;  // a sweep is columns 0 to 400
inline constexpr int TraceLeft = 7;                    // column c starts at x = c + 7
inline constexpr int TraceRowPitch = 25;               // row r is low at y = 25 r
inline constexpr int TraceSwing = 20;                  // ... and high 20 pixels above

constexpr int TraceX(std::uint32_t Column) { return static_cast<int>(Column) + TraceLeft; }
constexpr int TraceY(int Row, std::uint8_t Level) { return TraceRowPitch * Row - TraceSwing * Level; }

// Calls Plot(x, y) for every pixel of the line from (X0, Y0) towards
// (X1, Y1), the end point excluded, in order from the start. One pixel per
// step of the longer axis; the shorter axis advances where the ideal line has
// crossed half-way, and exactly half-way counts as crossed. So an edge of the
// trace (1 across, 20 down) paints its first 10 rows at x and its last 10,
// the middle row included, at x + 1.
template <typename F>
void RasterizeLine(int X0, int Y0, int X1, int Y1, F&& Plot) {
  const int Dx = X1 > X0 ? X1 - X0 : X0 - X1;
  const int Dy = Y1 > Y0 ? Y1 - Y0 : Y0 - Y1;
  const int Sx = X1 > X0 ? 1 : -1;
  const int Sy = Y1 > Y0 ? 1 : -1;
  if (Dx >= Dy) {
    // Minor offset at step i is round-half-up(i * Dy / Dx).
    for (int I = 0; I < Dx; ++I) {
      const int Minor = (2 * I * Dy + Dx) / (2 * Dx);
      Plot(X0 + Sx * I, Y0 + Sy * Minor);
    }
  } else {
    for (int I = 0; I < Dy; ++I) {
      const int Minor = (2 * I * Dx + Dy) / (2 * Dy);
      Plot(X0 + Sx * Minor, Y0 + Sy * I);
    }
  }
}
