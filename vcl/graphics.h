// Drawing: TCanvas, a pen-and-brush surface on a QImage (QtGui only) with
// the exact pixel rules the trace relies on, and font and colour helpers.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "controls.h"

// A font as a window layout stores it: a pixel height (negative: the
// character height without internal leading), a face and a colour.
struct TStoredFont {
  int Height;
  const char* Name;
  QRgb Color;        // 0 means the system's window-text colour
  bool Bold = false;
  bool Underline = false;
};

// Maps the stored faces to installed ones: "宋体" and "SimSun" to a Song-style
// Simplified Chinese face, "MS Sans Serif" to a small sans face with the
// Chinese face as fallback. Call once, after the application object exists.
void RegisterFontSubstitutes();
QFont MakeFont(const TStoredFont& Stored);

// The drawing surface of a picture control. The bitmap is created at the
// first drawing, with the size that SizeOf gives at that moment, white; one
// pen (solid black, 1 pixel) and one brush (solid white), never changed.
class TCanvas : public IDrawingSurface {
public:
  TCanvas(std::function<QSize()> SizeOf, std::function<void()> Changed)
      : SizeOf(std::move(SizeOf)), Changed(std::move(Changed)) {}

  void Rectangle(int X1, int Y1, int X2, int Y2) override;
  void MoveTo(int X, int Y) override;
  void LineTo(int X, int Y) override;

  // Null until the first drawing.
  const QImage& Bitmap() const { return Image; }
  // The bounds of the pixels painted since the last call, and forget them:
  // the screen is refreshed for those pixels only.
  QRect TakeDirty() { return std::exchange(Dirty, QRect()); }
  QPoint PenPos() const { return {PenX, PenY}; }

private:
  void EnsureBitmap();
  void Plot(int X, int Y);
  std::function<QSize()> SizeOf;
  std::function<void()> Changed;
  QImage Image;
  int PenX = 0, PenY = 0;
  std::array<int, 4> LastRectangle{};
  bool Untouched = false;  // nothing drawn since LastRectangle
  QRect Dirty;
};
