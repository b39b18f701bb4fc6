// The trace picture's drawing surface on a real bitmap: the frame and fill
// of a clear, the exact pixels of a line with its end point left out, the
// bitmap made at the first drawing, and repaints asked for only when pixels
// change.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "graphics.h"
#include "trace.h"

namespace {

using TPixels = std::set<std::pair<int, int>>;

constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;

class CanvasTest : public ::testing::Test {
protected:
  TCanvas Canvas{[this] { return Size; }, [this] { ++Repaints; }};
  QSize Size{TraceWidth, TraceHeight};
  int Repaints = 0;

  TPixels BlackPixels() const {
    TPixels Found;
    const QImage& Image = Canvas.Bitmap();
    for (int Y = 0; Y < Image.height(); ++Y)
      for (int X = 0; X < Image.width(); ++X)
        if (Image.pixel(X, Y) == Black) Found.insert({X, Y});
        else EXPECT_EQ(Image.pixel(X, Y), White) << X << ", " << Y;
    return Found;
  }
  TPixels Frame() const {
    TPixels F;
    for (int X = 0; X < TraceWidth; ++X) F.insert({X, 0}), F.insert({X, TraceHeight - 1});
    for (int Y = 0; Y < TraceHeight; ++Y) F.insert({0, Y}), F.insert({TraceWidth - 1, Y});
    return F;
  }
};

TEST_F(CanvasTest, TheBitmapIsMadeAtTheFirstDrawingWithTheControlsSizeThen) {
  Canvas.MoveTo(10, 10);
  EXPECT_TRUE(Canvas.Bitmap().isNull()) << "moving the pen draws nothing";
  Size = QSize(417, 129);
  Canvas.LineTo(11, 10);
  ASSERT_FALSE(Canvas.Bitmap().isNull());
  EXPECT_EQ(Canvas.Bitmap().size(), QSize(417, 129));
  EXPECT_EQ(BlackPixels(), (TPixels{{10, 10}}));
}

TEST_F(CanvasTest, AClearFramesTheOutermostPixelsAndFillsTheRestWhite) {
  Canvas.LineTo(200, 60);  // something to clear away
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  EXPECT_EQ(BlackPixels(), Frame()) << "right and bottom coordinates lie outside the rectangle";
}

struct TLineCase {
  const char* Name;
  int X0, Y0, X1, Y1;
  TPixels Painted;
};

TPixels Column(int X, int FromY, int ToY) {  // both included
  TPixels P;
  for (int Y = FromY; FromY <= ToY ? Y <= ToY : Y >= ToY; Y += FromY <= ToY ? 1 : -1) P.insert({X, Y});
  return P;
}

TPixels Joined(TPixels A, const TPixels& B) {
  A.insert(B.begin(), B.end());
  return A;
}

class CanvasLineTest : public CanvasTest, public ::testing::WithParamInterface<TLineCase> {};

TEST_P(CanvasLineTest, PaintsFromThePenTowardsTheEndLeavingTheEndOut) {
  const TLineCase& C = GetParam();
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  Canvas.MoveTo(C.X0, C.Y0);
  Canvas.LineTo(C.X1, C.Y1);
  EXPECT_EQ(BlackPixels(), Joined(Frame(), C.Painted));
  EXPECT_EQ(Canvas.PenPos(), QPoint(C.X1, C.Y1)) << "the pen stays at the end point";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CanvasLineTest,
    ::testing::Values(
        // A steady step of the trace: one pixel.
        TLineCase{"SteadyLow", 107, 125, 108, 125, {{107, 125}}},
        TLineCase{"SteadyHigh", 7, 5, 8, 5, {{7, 5}}},
        // An edge: 20 pixels, the first 10 rows at x, the last 10 (the
        // middle row included) at x + 1, the new level's row left out.
        TLineCase{"RisingEdge", 57, 50, 58, 30, Joined(Column(57, 50, 41), Column(58, 40, 31))},
        TLineCase{"FallingEdge", 57, 30, 58, 50, Joined(Column(57, 30, 39), Column(58, 40, 49))},
        TLineCase{"Horizontal", 10, 60, 15, 60, {{10, 60}, {11, 60}, {12, 60}, {13, 60}, {14, 60}}},
        TLineCase{"Backwards", 15, 60, 12, 60, {{15, 60}, {14, 60}, {13, 60}}},
        TLineCase{"NothingForAPoint", 30, 30, 30, 30, {}},
        TLineCase{"ClippedOutside", 415, 64, 419, 64, {{415, 64}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CanvasTest, AnEdgeThenASteadyStepPaintsThePixelTheEdgeLeftOut) {
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  Canvas.MoveTo(TraceX(10), TraceY(3, 0));
  Canvas.LineTo(TraceX(10) + 1, TraceY(3, 1));
  Canvas.MoveTo(TraceX(11), TraceY(3, 1));
  Canvas.LineTo(TraceX(11) + 1, TraceY(3, 1));
  const int X = TraceX(10);
  EXPECT_EQ(BlackPixels(), Joined(Frame(), Joined(Column(X, 75, 66), Column(X + 1, 65, 55))));
}

TEST_F(CanvasTest, RepaintsAreAskedForOnlyWhenPixelsChange) {
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  EXPECT_EQ(Repaints, 1);
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  EXPECT_EQ(Repaints, 1) << "clearing a clear picture changes nothing";
  Canvas.MoveTo(20, 20);
  Canvas.LineTo(21, 20);
  EXPECT_EQ(Repaints, 2);
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  EXPECT_EQ(Repaints, 3);
  EXPECT_EQ(BlackPixels(), Frame()) << "a clear after drawing clears again";
  Canvas.Rectangle(1, 1, 10, 10);
  EXPECT_EQ(Repaints, 4) << "another rectangle is drawn";
}

TEST_F(CanvasTest, TheDirtyAreaCoversWhatWasDrawnSinceItWasLastTaken) {
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  EXPECT_EQ(Canvas.TakeDirty(), QRect(0, 0, TraceWidth, TraceHeight));
  EXPECT_TRUE(Canvas.TakeDirty().isEmpty()) << "taking it forgets it";
  Canvas.MoveTo(TraceX(3), TraceY(2, 1));
  Canvas.LineTo(TraceX(3) + 1, TraceY(2, 0));
  Canvas.MoveTo(TraceX(4), TraceY(2, 0));
  Canvas.LineTo(TraceX(4) + 1, TraceY(2, 0));
  const QRect Dirty = Canvas.TakeDirty();
  for (const auto& [X, Y] : BlackPixels()) {
    if (X == 0 || X == TraceWidth - 1 || Y == 0 || Y == TraceHeight - 1) continue;  // the frame
    EXPECT_TRUE(Dirty.contains(X, Y)) << X << ", " << Y << " drawn but not in " << Dirty.x() << "," << Dirty.y()
                                      << " " << Dirty.width() << "x" << Dirty.height();
  }
  EXPECT_LE(Dirty.width(), 3) << "two columns of the trace, not the whole picture";
  Canvas.MoveTo(410, 60);
  Canvas.LineTo(430, 60);
  EXPECT_TRUE(QRect(0, 0, TraceWidth, TraceHeight).contains(Canvas.TakeDirty())) << "clipped to the bitmap";
}

// The screen is refreshed from the dirty area frame by frame; a refresh that
// overlaps the one before makes the window system wait for the earlier one.
// A steady step leaves the line's end point, where the next step starts,
// out of its area.
TEST_F(CanvasTest, SuccessiveStepsGiveDirtyAreasThatDoNotOverlap) {
  Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
  Canvas.TakeDirty();
  QRect Before;
  for (std::uint32_t Column = 0; Column < 4; ++Column) {
    Canvas.MoveTo(TraceX(Column), TraceY(3, 1));
    Canvas.LineTo(TraceX(Column) + 1, TraceY(3, 1));
    const QRect Dirty = Canvas.TakeDirty();
    EXPECT_EQ(Dirty, QRect(TraceX(Column), TraceY(3, 1), 1, 1)) << "column " << Column;
    EXPECT_FALSE(Dirty.intersects(Before)) << "column " << Column;
    Before = Dirty;
  }
}

}  // namespace
