// Input sampling: the pixels of the pen lines, the steps of the trace, and
// what each tick of the timer does at every point of a sweep, idle or
// sampling, on a 417 x 129 fake picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core_fakes.h"
#include "error.h"

namespace {

using TPoint = TFakeCanvas::TPoint;

std::vector<TPoint> Line(int X0, int Y0, int X1, int Y1) {
  std::vector<TPoint> P;
  RasterizeLine(X0, Y0, X1, Y1, [&](int X, int Y) { P.push_back({X, Y}); });
  return P;
}

TEST(RasterizeLine, TraceEdgesSplitTenAndTen) {
  std::vector<TPoint> Down, Up;
  for (int I = 0; I < 20; ++I) Down.push_back({I < 10 ? 7 : 8, 5 + I});
  for (int I = 0; I < 20; ++I) Up.push_back({I < 10 ? 7 : 8, 25 - I});
  EXPECT_EQ(Line(7, 5, 8, 25), Down);
  EXPECT_EQ(Line(7, 25, 8, 5), Up);
  EXPECT_EQ(Line(7, 25, 8, 25), (std::vector<TPoint>{{7, 25}}));
  EXPECT_TRUE(Line(3, 3, 3, 3).empty()) << "the end point is never painted";
  EXPECT_EQ(Line(0, 0, 4, 0), (std::vector<TPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(Line(0, 0, 0, -3), (std::vector<TPoint>{{0, 0}, {0, -1}, {0, -2}}));
}

// Any line: one pixel per step of the longer axis from the start, connected,
// moving towards the end, ending next to the end point, and never more than
// half a pixel off the ideal line.
TEST(RasterizeLine, AnyLineIsConnectedAndCloseToTheIdealLine) {
  std::mt19937 Random(417129);
  for (int N = 0; N < 2000; ++N) {
    const int X0 = int(Random() % 41) - 20, Y0 = int(Random() % 41) - 20;
    const int X1 = int(Random() % 41) - 20, Y1 = int(Random() % 41) - 20;
    SCOPED_TRACE("(" + std::to_string(X0) + ", " + std::to_string(Y0) + ") to (" + std::to_string(X1) + ", " +
                 std::to_string(Y1) + ")");
    const std::vector<TPoint> P = Line(X0, Y0, X1, Y1);
    const int Dx = std::abs(X1 - X0), Dy = std::abs(Y1 - Y0);
    ASSERT_EQ(static_cast<int>(P.size()), std::max(Dx, Dy));
    if (P.empty()) continue;
    EXPECT_EQ(P.front(), (TPoint{X0, Y0}));
    const TPoint Last = P.back();
    EXPECT_LE(std::abs(X1 - Last.X), 1);
    EXPECT_LE(std::abs(Y1 - Last.Y), 1);
    EXPECT_NE(Last, (TPoint{X1, Y1}));
    for (std::size_t I = 0; I < P.size(); ++I) {
      if (I > 0) {
        const int Sx = P[I].X - P[I - 1].X, Sy = P[I].Y - P[I - 1].Y;
        EXPECT_LE(std::abs(Sx), 1);
        EXPECT_LE(std::abs(Sy), 1);
        EXPECT_GE(Sx * (X1 - X0), 0) << "moves away from the end";
        EXPECT_GE(Sy * (Y1 - Y0), 0) << "moves away from the end";
      }
      // Twice the distance along the minor axis from the ideal line.
      const long Cross = long(P[I].X - X0) * (Y1 - Y0) - long(P[I].Y - Y0) * (X1 - X0);
      EXPECT_LE(2 * std::abs(Cross), long(std::max(Dx, Dy))) << "pixel " << I;
    }
  }
}

class TraceTest : public ::testing::Test, public TInterfaceFixture {
protected:
  TraceTest() {
    BaseAddress = 0x378;
    Timer.Enabled = true;
    Io.Image[0x379] = 0x87;  // every input low
  }
  void Ticks(int N) {
    for (int I = 0; I < N; ++I) SampleTick();
  }
  void Status(std::uint8_t S) { Io.Image[0x379] = S; }
  static int Y(int Row, int Level) { return 25 * Row - 20 * Level; }
  int Reads() const {
    int N = 0;
    for (const TAccess& A : Io.Accesses) N += A.Kind == TAccess::Read && A.Address == 0x379;
    return N;
  }
  // Every painted pixel is white or the frame, except those listed.
  void ExpectOnlyFrameAnd(const std::vector<TPoint>& Black) {
    int Expected = 2 * TraceWidth + 2 * (TraceHeight - 2);
    for (const TPoint& P : Black) {
      EXPECT_EQ(Canvas.At(P.X, P.Y), TFakeCanvas::Black) << "(" << P.X << ", " << P.Y << ")";
      ++Expected;
    }
    EXPECT_EQ(Canvas.CountBlack(), Expected);
    for (int Y = 0; Y < TraceHeight; ++Y)
      for (int X = 0; X < TraceWidth; ++X) ASSERT_NE(Canvas.At(X, Y), TFakeCanvas::Unpainted);
  }
};

// Pixels of one step of one trace, for every row, the first, a middle and
// the last column, and each pair of old and new levels.
TEST_F(TraceTest, DrawTraceStepPaintsOnePixelOrATwentyPixelEdge) {
  for (std::uint32_t Column : {0u, 1u, 200u, 399u, 400u})
    for (int Channel = 0; Channel < 5; ++Channel)
      for (int Old : {0, 1})
        for (int New : {0, 1}) {
          const int Row = InputPins[static_cast<std::size_t>(Channel)].TraceRow;
          SCOPED_TRACE("column " + std::to_string(Column) + ", row " + std::to_string(Row) + ", " +
                       std::to_string(Old) + " to " + std::to_string(New));
          Canvas.Rectangle(0, 0, TraceWidth, TraceHeight);
          PrevLevels = {1, 0, 1, 0, 1};
          Levels = {0, 1, 0, 1, 0};
          PrevLevels[static_cast<std::size_t>(Channel)] = static_cast<std::uint8_t>(Old);
          Levels[static_cast<std::size_t>(Channel)] = static_cast<std::uint8_t>(New);
          DrawTraceStep(Column, Row, Channel);

          const int X = static_cast<int>(Column) + 7;
          std::vector<TPoint> Expected;
          if (Old == New) {
            Expected.push_back({X, Y(Row, New)});
          } else {
            // From the old level's y (included) towards the new one's.
            const int Step = New > Old ? -1 : 1;
            for (int I = 0; I < 20; ++I) Expected.push_back({I < 10 ? X : X + 1, Y(Row, Old) + Step * I});
          }
          EXPECT_EQ(Canvas.LastLine, Expected);
          ExpectOnlyFrameAnd(Expected);
          EXPECT_EQ(Canvas.PenX, X + 1) << "the next step starts where this one stopped";
          EXPECT_EQ(Canvas.PenY, Y(Row, New));
        }
}

TEST_F(TraceTest, EveryTickDisablesTheTimerFirstAndEnablesItLast) {
  Ticks(1);  // idle at column 0: clear and one read
  EXPECT_EQ(Journal.Events, (std::vector<std::string>{"timer enabled 0", "rect 0 0 417 129", "read 0x0379 0x87",
                                                      "timer enabled 1"}));
  StartSampling();
  Forget();
  Ticks(1);  // sampling at column 0: clear and two reads
  EXPECT_EQ(Journal.Events, (std::vector<std::string>{"timer enabled 0", "rect 0 0 417 129", "read 0x0379 0x87",
                                                      "read 0x0379 0x87", "timer enabled 1"}));
  Forget();
  Ticks(1);  // sampling at column 1: one read
  EXPECT_EQ(Journal.Events,
            (std::vector<std::string>{"timer enabled 0", "read 0x0379 0x87", "timer enabled 1"}));
  EXPECT_EQ(Timer.Interval, 1000u) << "a tick leaves the period alone";
}

TEST_F(TraceTest, IdleFromStartShowsOnlyTheFrameAndStillReadsEveryTick) {
  Status(0x78);  // every input high, but nobody pressed start
  Ticks(50);
  ExpectOnlyFrameAnd({});
  EXPECT_EQ(Canvas.Rectangles, 50) << "idle at column 0 clears on every tick";
  EXPECT_EQ(Reads(), 50);
  EXPECT_EQ(SweepColumn, 0u);
  EXPECT_EQ(PrevLevels, (std::array<std::uint8_t, 5>{1, 1, 1, 1, 1}));
  for (const TFakeCheckBox& B : Input) EXPECT_EQ(B.Changes, 0);
  EXPECT_TRUE(Timer.Enabled);
}

TEST_F(TraceTest, IdleTicksInsideASweepChangeNothing) {
  Levels = {1, 0, 1, 0, 1};
  PrevLevels = {0, 1, 0, 1, 0};
  Input[2].Checked = true;
  for (std::uint32_t Column = 1; Column <= 400; ++Column) {
    SweepColumn = Column;
    Forget();
    SampleTick();
    ASSERT_EQ(Journal.Events, (std::vector<std::string>{"timer enabled 0", "timer enabled 1"})) << Column;
    ASSERT_EQ(SweepColumn, Column);
  }
  EXPECT_EQ(Levels, (std::array<std::uint8_t, 5>{1, 0, 1, 0, 1}));
  EXPECT_EQ(PrevLevels, (std::array<std::uint8_t, 5>{0, 1, 0, 1, 0}));
  EXPECT_EQ(Canvas.Rectangles, 0);
  EXPECT_TRUE(Input[2].Checked);
  for (const TFakeCheckBox& B : Input) EXPECT_EQ(B.Changes, 0);
}

TEST_F(TraceTest, FullSweepOfASteadyLevelThenANewSweep) {
  Status(0x78);  // every input high
  StartSampling();
  Ticks(401);  // a sweep is 401 ticks
  EXPECT_EQ(SweepColumn, 401u);
  EXPECT_EQ(Canvas.Rectangles, 1);
  EXPECT_EQ(Reads(), 402) << "column 0 reads twice";
  std::vector<TPoint> Trace;
  for (int Row = 1; Row <= 5; ++Row)
    for (int X = 7; X <= 407; ++X) Trace.push_back({X, Y(Row, 1)});
  ExpectOnlyFrameAnd(Trace);
  for (int Row = 1; Row <= 5; ++Row) EXPECT_EQ(Canvas.At(408, Y(Row, 1)), TFakeCanvas::White);
  for (const TFakeCheckBox& B : Input) EXPECT_TRUE(B.Checked);

  // The next tick starts a new sweep: clear, then column 0.
  Forget();
  Ticks(1);
  EXPECT_EQ(Canvas.Rectangles, 2);
  EXPECT_EQ(SweepColumn, 1u);
  EXPECT_EQ(Reads(), 2);
  Trace.clear();
  for (int Row = 1; Row <= 5; ++Row) Trace.push_back({7, Y(Row, 1)});
  ExpectOnlyFrameAnd(Trace);
}

TEST_F(TraceTest, InputBoxesFollowEachSample) {
  struct {
    std::uint8_t Status;
    std::array<bool, 5> Checked;  // Input15, Input13, Input12, Input10, Input11
  } const Samples[] = {
      {0x08, {true, false, false, false, true}},  // Busy clear: pin 11 high
      {0x80, {false, false, false, false, false}},
      {0x50, {false, true, false, true, true}},
      {0xF8, {true, true, true, true, false}},
  };
  StartSampling();
  for (const auto& S : Samples) {
    Status(S.Status);
    Ticks(1);
    for (std::size_t I = 0; I < 5; ++I)
      EXPECT_EQ(Input[I].Checked, S.Checked[I]) << "status 0x" << std::hex << int(S.Status) << ", channel " << I;
  }
}

TEST_F(TraceTest, StoppingAtAColumnAndStartingAgainResumesThere) {
  StartSampling();
  Ticks(100);
  StopSampling();
  ASSERT_EQ(SweepColumn, 100u);
  const TFakeCanvas::TImage Frozen = Canvas.Image();
  const auto Boxes = Input;

  Status(0x78);  // every input rises while stopped
  Forget();
  Ticks(30);
  EXPECT_EQ(Reads(), 0);
  EXPECT_EQ(SweepColumn, 100u);
  EXPECT_TRUE(Canvas.Image() == Frozen) << "stop freezes the trace";
  for (std::size_t I = 0; I < 5; ++I) EXPECT_EQ(Input[I].Checked, Boxes[I].Checked);

  StartSampling();
  Ticks(1);
  EXPECT_EQ(SweepColumn, 101u);
  EXPECT_EQ(Canvas.Rectangles, 1) << "start resumes without a clear";
  std::vector<TPoint> Expected;
  for (int Row = 1; Row <= 5; ++Row) {
    for (int X = 7; X < 107; ++X) Expected.push_back({X, Y(Row, 0)});  // columns 0 to 99 stay
    for (int I = 0; I < 20; ++I) Expected.push_back({I < 10 ? 107 : 108, Y(Row, 0) - I});  // the edge at 100
  }
  ExpectOnlyFrameAnd(Expected);
  for (const TFakeCheckBox& B : Input) EXPECT_TRUE(B.Checked);
}

TEST_F(TraceTest, StoppedAfterTheLastColumnClearsOnEveryTick) {
  StartSampling();
  Ticks(401);
  StopSampling();
  ASSERT_EQ(SweepColumn, 401u);
  Forget();
  Ticks(1);
  EXPECT_EQ(SweepColumn, 0u);
  EXPECT_EQ(Canvas.Rectangles, 2);
  EXPECT_EQ(Reads(), 1);
  ExpectOnlyFrameAnd({});
  Ticks(3);
  EXPECT_EQ(Canvas.Rectangles, 5) << "every later idle tick clears again";
  EXPECT_EQ(Reads(), 4);
}

TEST_F(TraceTest, LevelChangeBetweenTheTwoColumnZeroReadsIsAnEdge) {
  std::vector<std::uint8_t> Reading = {0x87, 0x78};  // all low at the clear, all high at the sample
  std::size_t Next = 0;
  Io.OnRead = [&](std::uint16_t) { return Reading[std::min(Next++, Reading.size() - 1)]; };
  StartSampling();
  Ticks(1);
  std::vector<TPoint> Expected;
  for (int Row = 1; Row <= 5; ++Row)
    for (int I = 0; I < 20; ++I) Expected.push_back({I < 10 ? 7 : 8, Y(Row, 0) - I});
  ExpectOnlyFrameAnd(Expected);
  // A level that then holds paints the end point the edge left unpainted.
  Ticks(1);
  for (int Row = 1; Row <= 5; ++Row) Expected.push_back({8, Y(Row, 1)});
  ExpectOnlyFrameAnd(Expected);
}

TEST_F(TraceTest, StartAndStopOnlySwitchSamplingAndTheButtons) {
  SweepColumn = 42;
  StartSampling();
  EXPECT_EQ(Sampling, 1);
  EXPECT_EQ(Journal.Events, (std::vector<std::string>{"on button 0", "off button 1"}));
  Forget();
  StopSampling();
  EXPECT_EQ(Sampling, 0);
  EXPECT_EQ(Journal.Events, (std::vector<std::string>{"on button 1", "off button 0"}));
  EXPECT_EQ(SweepColumn, 42u);
  EXPECT_EQ(Canvas.Rectangles, 0);
  EXPECT_TRUE(Io.Accesses.empty());
}

// An I/O space that goes away inside a tick: the error reaches the caller
// and the timer stays off, so no further tick comes.
TEST_F(TraceTest, AnErrorInsideATickLeavesTheTimerDisabled) {
  for (std::uint32_t Column : {0u, 5u}) {
    SCOPED_TRACE("column " + std::to_string(Column));
    SweepColumn = Column;
    Sampling = 1;
    Timer.Enabled = true;
    Io.OnRead = [](std::uint16_t) -> std::uint8_t { throw Exception("Cannot read the status register"); };
    EXPECT_THROW(SampleTick(), Exception);
    EXPECT_FALSE(Timer.Enabled);
  }
}

}  // namespace
