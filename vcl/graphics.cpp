// Pixel rules of the canvas. Pixels are written straight into the 32-bit
// bitmap: a trace step is at most 21 pixels, and a tick must stay cheap.
#include "graphics.h"

#include <QGuiApplication>
#include <algorithm>
#include <array>

#include "trace.h"

namespace {
constexpr QRgb PenColor = 0xFF000000;
constexpr QRgb BrushColor = 0xFFFFFFFF;
constexpr const char* SongFace = "AR PL UMing CN";
}  // namespace

void RegisterFontSubstitutes() {
  QFont::insertSubstitutions("宋体", {SongFace, "WenQuanYi Zen Hei"});
  QFont::insertSubstitutions("SimSun", {SongFace, "WenQuanYi Zen Hei"});
  QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", SongFace});
}

QFont MakeFont(const TStoredFont& Stored) {
  QFont F(QString::fromUtf8(Stored.Name));
  F.setPixelSize(Stored.Height < 0 ? -Stored.Height : Stored.Height);
  F.setBold(Stored.Bold);
  F.setUnderline(Stored.Underline);
  return F;
}

void TCanvas::EnsureBitmap() {
  if (!Image.isNull()) return;
  Image = QImage(SizeOf(), QImage::Format_RGB32);
  Image.fill(BrushColor);
}

void TCanvas::Plot(int X, int Y) {
  if (X < 0 || Y < 0 || X >= Image.width() || Y >= Image.height()) return;
  reinterpret_cast<QRgb*>(Image.scanLine(Y))[X] = PenColor;
  // Exactly the pixels painted, not the line's end point: the next step
  // starts there, and the screen refresh of one frame then never overlaps
  // the one before, which the X server may still be reading.
  Dirty |= QRect(X, Y, 1, 1);
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  EnsureBitmap();
  // The same rectangle again, with nothing drawn since, changes no pixel:
  // an idle sweep at column 0 clears the picture at every tick.
  const std::array<int, 4> Corners{X1, Y1, X2, Y2};
  if (Untouched && Corners == LastRectangle) return;
  const int L = std::max(std::min(X1, X2), 0), R = std::min(std::max(X1, X2), Image.width());
  const int T = std::max(std::min(Y1, Y2), 0), B = std::min(std::max(Y1, Y2), Image.height());
  const int Left = std::min(X1, X2), Right = std::max(X1, X2) - 1;
  const int Top = std::min(Y1, Y2), Bottom = std::max(Y1, Y2) - 1;
  // Whole rows are filled, then the two frame pixels set: the clear runs at
  // every idle tick at column 0, a thousand times a second.
  for (int Y = T; Y < B && L < R; ++Y) {
    QRgb* Line = reinterpret_cast<QRgb*>(Image.scanLine(Y));
    const bool Edge = Y == Top || Y == Bottom;
    std::fill(Line + L, Line + R, Edge ? PenColor : BrushColor);
    if (Edge) continue;
    if (Left >= L && Left < R) Line[Left] = PenColor;
    if (Right >= L && Right < R) Line[Right] = PenColor;
  }
  LastRectangle = Corners;
  Untouched = true;
  Dirty |= QRect(QPoint(L, T), QPoint(R - 1, B - 1));
  if (Changed) Changed();
}

void TCanvas::MoveTo(int X, int Y) {
  PenX = X;
  PenY = Y;
}

void TCanvas::LineTo(int X, int Y) {
  EnsureBitmap();
  RasterizeLine(PenX, PenY, X, Y, [this](int Px, int Py) { Plot(Px, Py); });
  Untouched = false;
  PenX = X;
  PenY = Y;
  if (Changed) Changed();
}
