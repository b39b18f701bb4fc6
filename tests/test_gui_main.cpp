// The main window driven by real mouse clicks and key presses: output boxes
// and clear buttons down to the register writes, start, stop and the trace
// drawn by the ticks, the keyboard order, the error box and the way out.
#include <QPointer>
#include <QTimer>

#include "errortext.h"
#include "gui_fixture.h"
#include "trace.h"

namespace {

using F = TDalvoForm1;

// An exact match on opaque colours: a grey pixel is neither Black nor White, so a blurred or
// half-drawn line fails whichever of the two is expected.
bool Black(const QImage& Image, int X, int Y) { return Image.pixel(X, Y) == qRgb(0, 0, 0); }
bool White(const QImage& Image, int X, int Y) { return Image.pixel(X, Y) == qRgb(255, 255, 255); }

// "" when both pictures show the same pixels, else where they first differ.
std::string PixelDifference(const QImage& A, const QImage& B) {
  // The sizes come first because the loop takes its limits from A alone and would read outside a
  // smaller B.
  if (A.size() != B.size()) return "sizes differ";
  // Row by row, so the pixel named is the topmost difference and, within that row, the leftmost.
  for (int Y = 0; Y < A.height(); ++Y)
    for (int X = 0; X < A.width(); ++X)
      if (A.pixel(X, Y) != B.pixel(X, Y)) return "pixel " + std::to_string(X) + "," + std::to_string(Y) + " differs";
  return "";
}

// ---- one event, end to end

TEST_F(GuiTest, ClickOnBox3RaisesPin3WithTwoWrites) {
  Start();
  ShowMain();
  // Drops the accesses recorded so far, or the start-up's port writes would stand in front of the
  // two expected from the click.
  Forget();
  ClickOn(DalvoForm1->Out3);
  EXPECT_TRUE(DalvoForm1->Out3->GetChecked());
  // Data pin N is bit N - 2 of the data byte: pin 3 gives 1 << 1 = 0x02.
  EXPECT_EQ(DalvoForm1->DataByte, 0x02);
  // The data register is written first, then the control register at base + 2. A data box repeats
  // the control byte too, here unchanged at 0x0B.
  EXPECT_ACCESSES(W(Lpt3, 0x02), W(Lpt3 + 2, 0x0B));

  Forget();
  ClickOn(DalvoForm1->Out3);
  EXPECT_FALSE(DalvoForm1->Out3->GetChecked());
  EXPECT_EQ(DalvoForm1->DataByte, 0x00);
  EXPECT_ACCESSES(W(Lpt3, 0x00), W(Lpt3 + 2, 0x0B));
}

// ---- the clear buttons

struct TClearCase {
  const char* Name;
  // Pointers to members, not to boxes: the table is built before Start() has created the form, and
  // the test binds them to DalvoForm1 when it runs.
  std::vector<TCheckBox* F::*> Ticked;  // clicked before the clear, in order
  TButton* F::*Button;
  // Compared in order and in full, so an extra, missing or swapped write fails.
  TAccesses Expected;  // what the clear writes
  std::uint8_t Data, Control;
  std::vector<TCheckBox* F::*> StillTicked;  // the other row's boxes
};
void PrintTo(const TClearCase& C, std::ostream* Os) { *Os << C.Name; }

class ClearTest : public GuiTest, public ::testing::WithParamInterface<TClearCase> {};

// Ticks the boxes with real clicks, forgets the writes those made, then clicks the clear button
// and checks the writes, both stored bytes and the boxes.
TEST_P(ClearTest, ClickOnClearButton) {
  const TClearCase& C = GetParam();
  Start();
  ShowMain();
  for (auto Box : C.Ticked) ClickOn(DalvoForm1->*Box);
  Forget();
  ClickOn(DalvoForm1->*C.Button);
  EXPECT_ACCESSES(C.Expected);
  EXPECT_EQ(DalvoForm1->DataByte, C.Data);
  EXPECT_EQ(DalvoForm1->ControlByte, C.Control);
  for (auto Box : C.Ticked) {
    // The loop walks Ticked, so a box listed in StillTicked alone would never be checked:
    // StillTicked has to be a subset of Ticked.
    const bool Kept = std::find(C.StillTicked.begin(), C.StillTicked.end(), Box) != C.StillTicked.end();
    EXPECT_EQ((DalvoForm1->*Box)->GetChecked(), Kept) << (DalvoForm1->*Box)->Name;
  }
}

// The clear writes its register whole, then each box that changes writes both registers again. In
// ControlRow, boxes 1 and 17 have taken 0x0B to 0x02, as the port inverts bits 0 and 3. The clear
// writes 0x0B; box 1 coming off writes 0x03, box 17 then 0x0B, each after the untouched data byte
// 0x08. With nothing ticked no box changes, and the first write stands alone.
INSTANTIATE_TEST_SUITE_P(
    Gui, ClearTest,
    ::testing::Values(
        // Pins 2 and 9 come off one by one; box 16 of the other row stays.
        TClearCase{"DataRow", {&F::Out2, &F::Out9, &F::Out16}, &F::OutButton1,
                   {W(Lpt3, 0x00), W(Lpt3, 0x80), W(Lpt3 + 2, 0x0F), W(Lpt3, 0x00), W(Lpt3 + 2, 0x0F)}, 0x00, 0x0F,
                   {&F::Out16}},
        TClearCase{"ControlRow", {&F::Out1, &F::Out17, &F::Out5}, &F::OutButton2,
                   {W(Lpt3 + 2, 0x0B), W(Lpt3, 0x08), W(Lpt3 + 2, 0x03), W(Lpt3, 0x08), W(Lpt3 + 2, 0x0B)}, 0x08,
                   0x0B, {&F::Out5}},
        TClearCase{"DataRowWithNothingTicked", {}, &F::OutButton1, {W(Lpt3, 0x00)}, 0x00, 0x0B, {}},
        TClearCase{"ControlRowWithNothingTicked", {}, &F::OutButton2, {W(Lpt3 + 2, 0x0B)}, 0x00, 0x0B, {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- start and stop

TEST_F(GuiTest, StartAndStopButtonsSwitchSamplingAndEachOther) {
  Start();
  ShowMain();
  EXPECT_TRUE(DalvoForm1->InputOnButton->GetEnabled());
  EXPECT_FALSE(DalvoForm1->InputOffButton->GetEnabled());

  // Placed before the first click, so the empty access list at the end covers all three clicks of
  // this test.
  Forget();
  ClickOn(DalvoForm1->InputOnButton);
  EXPECT_EQ(DalvoForm1->Sampling, 1);
  EXPECT_FALSE(DalvoForm1->InputOnButton->GetEnabled());
  EXPECT_TRUE(DalvoForm1->InputOffButton->GetEnabled());

  // A greyed button takes no click.
  ClickOn(DalvoForm1->InputOnButton);
  EXPECT_EQ(DalvoForm1->Sampling, 1);
  EXPECT_FALSE(DalvoForm1->InputOnButton->GetEnabled());

  ClickOn(DalvoForm1->InputOffButton);
  EXPECT_EQ(DalvoForm1->Sampling, 0);
  EXPECT_TRUE(DalvoForm1->InputOnButton->GetEnabled());
  EXPECT_FALSE(DalvoForm1->InputOffButton->GetEnabled());
  EXPECT_ACCESSES();  // the buttons touch no register
}

// ---- ticks and the trace picture

// The loopback plug wires data pin 3 to input 13 (row 4) and pin 4 to
// input 12 (row 3); the other inputs stay low.
TEST_F(GuiTest, TicksDrawTheTraceOfTheInputsAndSetTheInputBoxes) {
  // The test calls the tick handler itself, which lets it change the outputs between two ticks and
  // know which column each one draws.
  Start();
  const TCanvas& Canvas = *DalvoForm1->InputImage->Canvas();
  EXPECT_TRUE(Canvas.Bitmap().isNull()) << "the picture is created by the first tick";

  // Pin 3 goes high before sampling starts, so the first column already has one high input among
  // four low ones.
  ClickOn(DalvoForm1->Out3);
  ClickOn(DalvoForm1->InputOnButton);
  Forget();
  DalvoForm1->Timer1Timer(DalvoForm1->Timer1);
  // Column 0: one read for the clear, one for the column.
  const std::uint8_t Status = TSimIoSpace::LoopbackStatus(0x02);
  EXPECT_ACCESSES(R(Lpt3 + 1, Status), R(Lpt3 + 1, Status));

  // Held by reference and read again after the second tick, so it must go on naming the canvas's
  // live bitmap.
  const QImage& Image = Canvas.Bitmap();
  // An ASSERT, as the pixel checks below reach as far as 416,128 and must not run on a smaller
  // picture.
  ASSERT_EQ(Image.size(), QSize(TraceWidth, TraceHeight));
  // The four corners, then one point inside the top edge and one inside the left edge.
  for (const auto& [X, Y] : {std::pair{0, 0}, {416, 0}, {0, 128}, {416, 128}, {200, 0}, {0, 60}})
    EXPECT_TRUE(Black(Image, X, Y)) << "frame at " << X << "," << Y;
  EXPECT_TRUE(White(Image, 1, 1));
  EXPECT_TRUE(White(Image, 300, 60));

  struct TRow {
    TCheckBox* F::*Box;
    int Y;  // where column 0 is painted
    int OtherY;  // the other level's line, left white
    bool High;
  };
  const TRow Rows[] = {{&F::Input11, 25, 5, false}, {&F::Input10, 50, 30, false}, {&F::Input12, 75, 55, false},
                       {&F::Input13, 80, 100, true}, {&F::Input15, 125, 105, false}};
  for (const TRow& Row : Rows) {
    const std::string Name = (DalvoForm1->*Row.Box)->Name;
    EXPECT_TRUE(Black(Image, TraceX(0), Row.Y)) << Name;
    EXPECT_TRUE(White(Image, TraceX(0), Row.OtherY)) << Name;
    EXPECT_EQ((DalvoForm1->*Row.Box)->GetChecked(), Row.High) << Name;
  }
  // SweepColumn is the next column to draw: 1 once column 0 is painted.
  EXPECT_EQ(DalvoForm1->SweepColumn, 1u);
  EXPECT_TRUE(DalvoForm1->Timer1->GetEnabled()) << "each tick starts the timer again";

  // Pin 3 goes low: an edge of 20 pixels in column 1, 10 rows at x and 10 at x + 1.
  ClickOn(DalvoForm1->Out3);
  DalvoForm1->Timer1Timer(DalvoForm1->Timer1);
  // Input 13's line drops from 80 to 100. These four points are the ends of both halves: 80 and 89
  // at x, 90 and 99 at x + 1.
  EXPECT_TRUE(Black(Image, TraceX(1), 80));
  EXPECT_TRUE(Black(Image, TraceX(1), 89));
  EXPECT_TRUE(Black(Image, TraceX(1) + 1, 90));
  EXPECT_TRUE(Black(Image, TraceX(1) + 1, 99));
  EXPECT_TRUE(White(Image, TraceX(1) + 1, 100)) << "the end point is left for the next step";
  EXPECT_FALSE(DalvoForm1->Input13->GetChecked());

  // Stopped: the trace, the column and the boxes freeze.
  ClickOn(DalvoForm1->Out4);
  // Pin 4 has just gone high, so input 12 differs from the last sample: a tick that still sampled
  // would tick its box and move its line.
  ClickOn(DalvoForm1->InputOffButton);
  // A deep copy, since Image follows the canvas and would compare equal to itself whatever the
  // tick did.
  const QImage Frozen = Image.copy();
  DalvoForm1->Timer1Timer(DalvoForm1->Timer1);
  EXPECT_EQ(PixelDifference(Image, Frozen), "");
  EXPECT_EQ(DalvoForm1->SweepColumn, 2u);
  EXPECT_FALSE(DalvoForm1->Input12->GetChecked());
}

TEST_F(GuiTest, RealTicksDrawIntoThePictureOnTheScreen) {
  Start();
  ShowMain();
  const TCanvas& Canvas = *DalvoForm1->InputImage->Canvas();
  // The wait runs the event loop, so here the timer itself fires. An idle tick is enough to create
  // the picture.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Canvas.Bitmap().isNull(); }, 5000)) << "no tick came";
  EXPECT_TRUE(Black(Canvas.Bitmap(), 0, 0));
  // 55 is input 12's high level; white here shows that idle ticks have drawn no sample, so the
  // columns checked below come from sampling.
  EXPECT_TRUE(White(Canvas.Bitmap(), TraceX(0), 55));

  ClickOn(DalvoForm1->Out4);  // input 12 goes high
  ClickOn(DalvoForm1->InputOnButton);
  ASSERT_TRUE(RunUntil([&] { return DalvoForm1->SweepColumn >= 5; })) << "sampling ticks did not come";
  ClickOn(DalvoForm1->InputOffButton);
  // Read after the stop, when the count no longer moves; taken earlier it could miss a column
  // drawn in between.
  const std::uint32_t Columns = DalvoForm1->SweepColumn;
  ASSERT_LE(Columns, LastSweepColumn) << "a wrap would clear what is checked below";
  const QImage& Image = Canvas.Bitmap();
  // In each sampled column input 12 has to be at its high line, 55, and off its low line, 75.
  for (std::uint32_t C = 0; C < Columns; ++C) {
    EXPECT_TRUE(Black(Image, TraceX(C), 55)) << "column " << C;
    EXPECT_TRUE(White(Image, TraceX(C), 75)) << "column " << C;
  }
  // The first column not yet drawn. The limit asserted above also keeps this index within the
  // sweep.
  EXPECT_TRUE(White(Image, TraceX(Columns), 55));
  EXPECT_TRUE(DalvoForm1->Input12->GetChecked());

  // Stopped: later ticks change nothing.
  const QImage Frozen = Image.copy();
  // The start-up timer period is 1, so this leaves room for many ticks.
  QTest::qWait(50);
  EXPECT_EQ(DalvoForm1->SweepColumn, Columns);
  EXPECT_EQ(PixelDifference(Canvas.Bitmap(), Frozen), "");

  // The control shows the bitmap at its top-left corner, unscaled.
  const QImage Shown = DalvoForm1->InputImage->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // grab() takes in the whole control, so the bitmap's rectangle is cut out first; PixelDifference
  // needs equal sizes.
  EXPECT_EQ(PixelDifference(Shown.copy(0, 0, TraceWidth, TraceHeight), Frozen), "");
}

// ---- the error box

struct TErrorTextCase {
  const char* Name;
  std::string Message;
  std::string Shown;
};
void PrintTo(const TErrorTextCase& C, std::ostream* Os) { *Os << C.Name; }

// Not based on GuiTest: the text is worked out without a window or a port.
class ErrorBoxTextTest : public ::testing::TestWithParam<TErrorTextCase> {};

TEST_P(ErrorBoxTextTest, FullStopAfterLettersDigitsAndChinese) {
  EXPECT_EQ(ErrorBoxText(GetParam().Message), GetParam().Shown);
}

// The cases fit one rule: a full stop is added when the last character sorts above '.', which is
// 0x2E. So '/' (0x2F), digits, ':' and '?' get one, while blank, '!', ')', ',', '-' and '.' itself
// don't, and an empty message stays empty.
INSTANTIATE_TEST_SUITE_P(
    Gui, ErrorBoxTextTest,
    ::testing::Values(TErrorTextCase{"Letter", "Not enough timers available", "Not enough timers available."},
                      TErrorTextCase{"Digit", "Access denied at 0x378", "Access denied at 0x378."},
                      TErrorTextCase{"Chinese", "端口不可用", "端口不可用."},
                      TErrorTextCase{"Question", "Port busy?", "Port busy?."},
                      TErrorTextCase{"Colon", "Port:", "Port:."},
                      TErrorTextCase{"Slash", "I/O", "I/O."},
                      TErrorTextCase{"FullStop", "Port busy.", "Port busy."},
                      TErrorTextCase{"Bang", "Port busy!", "Port busy!"},
                      TErrorTextCase{"Comma", "Port busy,", "Port busy,"},
                      TErrorTextCase{"Dash", "Port busy -", "Port busy -"},
                      TErrorTextCase{"Paren", "Port busy (LPT1)", "Port busy (LPT1)"},
                      TErrorTextCase{"Blank", "Port busy ", "Port busy "},
                      TErrorTextCase{"Empty", "", ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// An error in a creation handler: shown before the main window is seen, the
// rest of that handler skipped, start-up going on to the next window.
struct TStartupErrorCase {
  const char* Name;
  int FailingAccess;  // index of the access that throws
  std::string Message;
  std::string Shown;
  std::uint16_t BaseAddress;  // as the start-up leaves it
};
void PrintTo(const TStartupErrorCase& C, std::ostream* Os) { *Os << C.Name; }

class StartupErrorTest : public GuiTest, public ::testing::WithParamInterface<TStartupErrorCase> {};

TEST_P(StartupErrorTest, ErrorIsShownAndStartupGoesOn) {
  const TStartupErrorCase& C = GetParam();
  // Counts reads and writes alike from 0. Count++ compares the old value, so exactly one access
  // throws and the later ones go through.
  int Count = 0;
  Start(AllPorts, [&Count, &C](TAccess::TKind, std::uint16_t) {
    if (Count++ == C.FailingAccess) throw Exception(C.Message);
  });
  // An ASSERT, because Errors[0] is read next.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].Text, C.Shown);
  EXPECT_EQ(Errors[0].Caption, "Dalvo 1.0");
  EXPECT_FALSE(Errors[0].MainVisible);

  // A handler that failed must still leave its form created and its pointer set; the checks below
  // go through all three.
  ASSERT_NE(DalvoForm1, nullptr);
  ASSERT_NE(DalvoForm2, nullptr);
  ASSERT_NE(DalvoSetupForm, nullptr);
  EXPECT_EQ(App->MainForm(), DalvoForm1);
  // A start-up that isn't cut short ends on Lpt3, as the clicks in the next two tests show, so
  // Lpt1 marks how far the settings window's handler came.
  EXPECT_EQ(DalvoForm1->BaseAddress, C.BaseAddress);
  // What the main window's handler did before the probe stands.
  EXPECT_EQ(DalvoForm1->SampleInterval, 1);
  EXPECT_EQ(DalvoForm1->Timer1->GetInterval(), 1u);
  EXPECT_FALSE(DalvoForm1->InputOffButton->GetEnabled());
  // Holds in both cases, even when the settings window's own handler is cut short.
  EXPECT_EQ(DalvoSetupForm->TimeShow->GetCaption(), "1");

  // The message loop shows the main window; closing it ends the loop.
  bool ShownByLoop = false;
  // Timers tied to Context die with it, so the 20-second one can't fire in a later test once this
  // one has returned.
  QObject Context;
  // A zero timer runs when the loop starts, so the lambda sees what Run() itself has done about
  // showing the window.
  QTimer::singleShot(0, &Context, [&] {
    ShownByLoop = DalvoForm1->Visible();
    DalvoForm1->Window()->close();
  });
  // A way out if closing the window fails to end the loop: the test then fails instead of hanging.
  QTimer::singleShot(20000, &Context, [] { QApplication::exit(1); });
  App->Run();
  EXPECT_TRUE(ShownByLoop);
  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(Errors.size(), 1u);
}

// Indices count from 0: the probe's twelve accesses are 0 to 11, so 12 is the settings window's
// first. Failing at 0, no port has been found yet and the base address stays 0.
INSTANTIATE_TEST_SUITE_P(
    Gui, StartupErrorTest,
    ::testing::Values(
        // The very first probe write of the main window.
        TStartupErrorCase{"InMainWindow", 0, "ioperm refused for 0x378", "ioperm refused for 0x378.", 0},
        // The settings window's first write, after the twelve of the probe:
        // LPT1 is already the base address when writing to it fails.
        TStartupErrorCase{"InSettingsWindow", 12, "端口写入失败", "端口写入失败.", Lpt1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The hook throws at every read of the status register, so a single error box means that no
// further tick came, not that the next read worked.
TEST_F(GuiTest, ErrorInATickIsShownOnceAndStopsTheTicks) {
  Start(AllPorts, [](TAccess::TKind Kind, std::uint16_t Address) {
    if (Kind == TAccess::Read && Address == Lpt3 + 1) throw Exception("Status register unreadable");
  });
  // Start-up must get by without reading this register; an error now would be the start-up's and
  // not a tick's.
  ASSERT_TRUE(Errors.empty());
  ShowMain();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Errors.empty(); }, 5000)) << "no tick came";
  // Time for a second tick to come and add a second box, if the timer were still running.
  QTest::qWait(100);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].Text, "Status register unreadable.");
  EXPECT_EQ(Errors[0].Caption, "Dalvo 1.0");
  // A tick has to start the timer again itself, and the one that threw did not.
  EXPECT_FALSE(DalvoForm1->Timer1->GetEnabled());

  // The loop goes on.
  Forget();
  ClickOn(DalvoForm1->Out3);
  EXPECT_ACCESSES(W(Lpt3, 0x02), W(Lpt3 + 2, 0x0B));
}

TEST_F(GuiTest, ErrorInAClickIsShownAndTheLoopGoesOn) {
  // Off during start-up so that the probe's writes succeed; the hook holds a reference and sees
  // each later change.
  bool Refuse = false;
  Start(AllPorts, [&Refuse](TAccess::TKind Kind, std::uint16_t) {
    if (Refuse && Kind == TAccess::Write) throw Exception("Write refused");
  });
  ShowMain();
  Refuse = true;
  ClickOn(DalvoForm1->Out3);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].Text, "Write refused.");
  EXPECT_EQ(Errors[0].Caption, "Dalvo 1.0");

  Refuse = false;
  Forget();
  ClickOn(DalvoForm1->Out4);
  // 0x06 is pin 3's 0x02 with pin 4's 0x04: the refused click had already changed the data byte,
  // and the next click carries it to the port. Writes() leaves reads out of the comparison.
  EXPECT_EQ(Writes(), (TAccesses{W(Lpt3, 0x06), W(Lpt3 + 2, 0x0B)}));
  EXPECT_EQ(Errors.size(), 1u);
}

// ---- the way out

TEST_F(GuiTest, ClosingTheMainWindowWithTheOthersOpenEndsTheProgramOnce) {
  Start();
  std::size_t Mark = 0;
  bool OthersOpen = false;
  QObject Context;
  QTimer::singleShot(0, &Context, [&] {
    ClickOn(DalvoForm1->DalvoImage);
    ClickOn(DalvoForm1->SetupButton);
    OthersOpen = DalvoForm2->Visible() && DalvoSetupForm->Visible();
    // The longest period, so that no tick falls between the close and the
    // end of the loop.
    DalvoSetupForm->TimeScrollBar->Widget()->setFocus();
    QTest::keyClick(DalvoSetupForm->TimeScrollBar->Widget(), Qt::Key_End);
    // Taken after the clicks and the key press, so what follows in the list comes from closing.
    Mark = Io->Accesses.size();
    DalvoForm1->Window()->close();
    DalvoForm1->Window()->close();  // a second request, as from the task bar
  });
  QTimer::singleShot(20000, &Context, [] { QApplication::exit(1); });
  App->Run();

  EXPECT_TRUE(OthersOpen);
  EXPECT_TRUE(App->Terminated());
  // Three ports, each with its data register and then its control register at + 2. If the second
  // close request ran the exit again there would be twelve writes.
  const TAccesses Exit{W(0x378, 0x04), W(0x37A, 0x0C), W(0x278, 0x04),
                       W(0x27A, 0x0C), W(0x3BC, 0x04), W(0x3BE, 0x0C)};
  EXPECT_EQ(TAccesses(Io->Accesses.begin() + static_cast<long>(Mark), Io->Accesses.end()), Exit)
      << "accesses made:\n" << FormatAccesses(Io->Accesses);

  // The platform then destroys the three windows; nothing more is written.
  const std::size_t Before = Io->Accesses.size();
  // A QPointer turns null when its widget is destroyed, which a plain pointer can't show. They are
  // taken while the forms still exist.
  QPointer<QWidget> Main = DalvoForm1->Window(), About = DalvoForm2->Window(), Setup = DalvoSetupForm->Window();
  EndProgram();
  EXPECT_TRUE(Main.isNull());
  EXPECT_TRUE(About.isNull());
  EXPECT_TRUE(Setup.isNull());
  EXPECT_EQ(Io->Accesses.size(), Before);
}

// ---- the keyboard

struct TTabCase {
  const char* Name;
  bool Sampling;
  const char* SamplingButton;  // the enabled one of start and stop
};
void PrintTo(const TTabCase& C, std::ostream* Os) { *Os << C.Name; }

class TabOrderTest : public GuiTest, public ::testing::WithParamInterface<TTabCase> {};

TEST_P(TabOrderTest, TabVisitsTheButtonsAndOutputBoxesOnly) {
  Start();
  ShowMain();
  // The form's own idea of the focus, then Qt's: the two must agree.
  EXPECT_EQ(FocusName(DalvoForm1), "OutButton1") << "the first tab stop holds the focus at start";
  EXPECT_EQ(QApplication::focusWidget(), DalvoForm1->OutButton1->Widget());
  // Clicking start can move the focus, so it is put back for both cases to begin their round at
  // OutButton1.
  if (GetParam().Sampling) {
    ClickOn(DalvoForm1->InputOnButton);
    DalvoForm1->OutButton1->Widget()->setFocus(Qt::OtherFocusReason);
  }
  std::vector<std::string> Visited;
  // Sixteen presses make one full round back to OutButton1. The input boxes and the greyed one of
  // start and stop must not turn up.
  for (int I = 0; I < 16; ++I) {
    PressKey(DalvoForm1, Qt::Key_Tab);
    Visited.push_back(FocusName(DalvoForm1));
  }
  const std::vector<std::string> Expected{"OutButton2", "Out2",  "Out3",  "Out4",        "Out5",
                                          "Out6",       "Out7",  "Out8",  "Out9",        "Out1",
                                          "Out14",      "Out16", "Out17", "SetupButton", GetParam().SamplingButton,
                                          "OutButton1"};
  EXPECT_EQ(Visited, Expected);
}

INSTANTIATE_TEST_SUITE_P(Gui, TabOrderTest,
                         ::testing::Values(TTabCase{"Idle", false, "InputOnButton"},
                                           TTabCase{"Sampling", true, "InputOffButton"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TKeyCase {
  const char* Name;
  TButton* F::*Button;
  Qt::Key Key;
  // Captures nothing and reads the form pointers when called, as the forms don't exist when the
  // table is built.
  std::function<bool()> Pressed;  // whether the button's click ran
};
void PrintTo(const TKeyCase& C, std::ostream* Os) { *Os << C.Name; }

class ButtonKeyTest : public GuiTest, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(ButtonKeyTest, SpaceOrEnterPressesTheFocusedButton) {
  Start();
  ShowMain();
  // Gives the clear button something to undo: with Out5 never ticked, its Pressed check would be
  // true without any key.
  ClickOn(DalvoForm1->Out5);
  (DalvoForm1->*GetParam().Button)->Widget()->setFocus(Qt::TabFocusReason);
  PressKey(DalvoForm1, GetParam().Key);
  EXPECT_TRUE(GetParam().Pressed());
}

// Every Pressed has to be false before the key: the settings window is hidden, Sampling is 0 and
// Out5 is ticked.
INSTANTIATE_TEST_SUITE_P(
    Gui, ButtonKeyTest,
    ::testing::Values(
        TKeyCase{"EnterOnSetupButton", &F::SetupButton, Qt::Key_Return, [] { return DalvoSetupForm->Visible(); }},
        TKeyCase{"SpaceOnSetupButton", &F::SetupButton, Qt::Key_Space, [] { return DalvoSetupForm->Visible(); }},
        TKeyCase{"EnterOnStart", &F::InputOnButton, Qt::Key_Return, [] { return DalvoForm1->Sampling == 1; }},
        TKeyCase{"SpaceOnStart", &F::InputOnButton, Qt::Key_Space, [] { return DalvoForm1->Sampling == 1; }},
        TKeyCase{"EnterOnDataClear", &F::OutButton1, Qt::Key_Return, [] { return !DalvoForm1->Out5->GetChecked(); }},
        TKeyCase{"SpaceOnDataClear", &F::OutButton1, Qt::Key_Space, [] { return !DalvoForm1->Out5->GetChecked(); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GuiTest, EnterOnAnOutputBoxDoesNothingAndSpaceTogglesIt) {
  Start();
  ShowMain();
  DalvoForm1->Out5->Widget()->setFocus(Qt::TabFocusReason);
  Forget();
  // Both the main Enter key and the keypad's, which Qt reports as different keys.
  PressKey(DalvoForm1, Qt::Key_Return);
  PressKey(DalvoForm1, Qt::Key_Enter);
  EXPECT_FALSE(DalvoForm1->Out5->GetChecked());
  EXPECT_FALSE(DalvoSetupForm->Visible());
  EXPECT_EQ(DalvoForm1->Sampling, 0);
  // This also rules out the clear buttons, as a clear writes its register even with nothing
  // ticked.
  EXPECT_ACCESSES();

  PressKey(DalvoForm1, Qt::Key_Space);
  EXPECT_TRUE(DalvoForm1->Out5->GetChecked());
  EXPECT_ACCESSES(W(Lpt3, 0x08), W(Lpt3 + 2, 0x0B));
}

TEST_F(GuiTest, UserCannotToggleAnInputBox) {
  Start();
  ShowMain();
  ClickOn(DalvoForm1->Out3);  // input 13 reads high
  ClickOn(DalvoForm1->InputOnButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return DalvoForm1->Input13->GetChecked(); }, 5000));
  // Stopped first, since a sampling tick sets the boxes again and could hide a toggle.
  ClickOn(DalvoForm1->InputOffButton);
  Forget();
  // One box is ticked and the others are clear, so a toggle would show in either direction. The
  // second click goes straight to the box's widget.
  for (TCheckBox* Box :
       {DalvoForm1->Input11, DalvoForm1->Input10, DalvoForm1->Input12, DalvoForm1->Input13, DalvoForm1->Input15}) {
    const bool Before = Box->GetChecked();
    ClickOn(Box);
    QTest::mouseClick(Box->Widget(), Qt::LeftButton);
    EXPECT_EQ(Box->GetChecked(), Before) << Box->Name;
    EXPECT_FALSE(Box->Widget()->hasFocus()) << Box->Name;
  }
  EXPECT_TRUE(DalvoForm1->Input13->GetChecked());
  EXPECT_EQ(Writes(), TAccesses{});
}

}  // namespace
