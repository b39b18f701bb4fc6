// The settings and about windows driven by real input: the address buttons
// after each probe outcome, the period on the scroll bar, hiding and showing
// again, and the main window's emblem and settings button that bring an open
// window to the front.
#include <QTimer>

#include "gui_fixture.h"

namespace {

using S = TDalvoSetupForm;

// Opens the settings window with the main window's button and waits until
// it is active.
void OpenSettings() {
  ClickOn(DalvoForm1->SetupButton);
  ASSERT_TRUE(DalvoSetupForm->Visible());
  ASSERT_TRUE(QTest::qWaitForWindowActive(DalvoSetupForm->Window()));
}

TAccesses ProbeAccesses(std::array<std::uint8_t, 3> Back) {
  return {W(Lpt1, 0x01), R(Lpt1, Back[0]), W(Lpt1, 0x00), W(Lpt1 + 2, 0x0B),
          W(Lpt2, 0x01), R(Lpt2, Back[1]), W(Lpt2, 0x00), W(Lpt2 + 2, 0x0B),
          W(Lpt3, 0x01), R(Lpt3, Back[2]), W(Lpt3, 0x00), W(Lpt3 + 2, 0x0B)};
}

// ---- probe outcomes

struct TProbeCase {
  const char* Name;
  std::vector<std::uint16_t> Ports;     // interfaces present
  std::array<std::uint8_t, 3> ReadBack;  // what the probe reads at LPT1, 2, 3
  std::vector<std::uint16_t> Selected;  // bases the settings window writes, in order
  std::uint16_t BaseAddress;
  std::array<bool, 3> Checked, Enabled;
};
void PrintTo(const TProbeCase& C, std::ostream* Os) { *Os << C.Name; }

class ProbeOutcomeTest : public GuiTest, public ::testing::WithParamInterface<TProbeCase> {
protected:
  std::array<TRadioButton*, 3> Buttons() const {
    return {DalvoSetupForm->DalvoLPT1, DalvoSetupForm->DalvoLPT2, DalvoSetupForm->DalvoLPT3};
  }
};

TEST_P(ProbeOutcomeTest, AddressButtonsFollowTheProbe) {
  const TProbeCase& C = GetParam();
  Start(C.Ports);
  TAccesses Expected = ProbeAccesses(C.ReadBack);
  for (std::uint16_t Base : C.Selected) {
    Expected.push_back(W(Base, 0x00));
    Expected.push_back(W(Base + 2, 0x0B));
  }
  EXPECT_EQ(StartupAccesses, Expected) << "accesses made:\n" << FormatAccesses(StartupAccesses);
  EXPECT_EQ(DalvoForm1->BaseAddress, C.BaseAddress);
  for (std::size_t I = 0; I < 3; ++I) {
    EXPECT_EQ(Buttons()[I]->GetChecked(), C.Checked[I]) << Buttons()[I]->Name;
    EXPECT_EQ(Buttons()[I]->GetEnabled(), C.Enabled[I]) << Buttons()[I]->Name;
  }
  EXPECT_EQ(DalvoSetupForm->TimeShow->GetCaption(), "1");
  EXPECT_EQ(DalvoSetupForm->TimeScrollBar->GetPosition(), 1);
  EXPECT_TRUE(Errors.empty());

  ShowMain();
  OpenSettings();
  // Clicks on the checked button and on the greyed ones write nothing and
  // change no mark.
  Forget();
  for (TRadioButton* B : Buttons())
    if (B->GetChecked() || !B->GetEnabled()) ClickOn(B);
  EXPECT_EQ(Writes(), TAccesses{});
  EXPECT_EQ(DalvoForm1->BaseAddress, C.BaseAddress);
  for (std::size_t I = 0; I < 3; ++I) EXPECT_EQ(Buttons()[I]->GetChecked(), C.Checked[I]) << Buttons()[I]->Name;

  // Tab goes from the scroll bar to the checked address button, if any, and
  // on to the close button.
  DalvoSetupForm->TimeScrollBar->Widget()->setFocus(Qt::TabFocusReason);
  std::vector<std::string> Visited;
  for (int I = 0; I < 3; ++I) {
    PressKey(DalvoSetupForm, Qt::Key_Tab);
    Visited.push_back(FocusName(DalvoSetupForm));
  }
  std::vector<std::string> Cycle;
  for (std::size_t I = 0; I < 3; ++I)
    if (C.Checked[I]) Cycle.push_back(Buttons()[I]->Name);
  Cycle.push_back("SetupOffButton");
  Cycle.push_back("TimeScrollBar");
  std::vector<std::string> Stops;
  for (std::size_t I = 0; I < Visited.size(); ++I) Stops.push_back(Cycle[I % Cycle.size()]);
  EXPECT_EQ(Visited, Stops);
}

INSTANTIATE_TEST_SUITE_P(
    Gui, ProbeOutcomeTest,
    ::testing::Values(TProbeCase{"AllThree", {Lpt1, Lpt2, Lpt3}, {0x01, 0x01, 0x01}, {Lpt1, Lpt2, Lpt3}, Lpt3,
                                 {false, false, true}, {true, true, true}},
                      TProbeCase{"Only278", {Lpt2}, {0xFF, 0x01, 0xFF}, {Lpt2}, Lpt2, {false, true, false},
                                 {false, true, false}},
                      TProbeCase{"Lpt1AndLpt3", {Lpt1, Lpt3}, {0x01, 0xFF, 0x01}, {Lpt1, Lpt3}, Lpt3,
                                 {false, false, true}, {true, false, true}},
                      TProbeCase{"None", {}, {0xFF, 0xFF, 0xFF}, {}, 0, {false, false, false},
                                 {false, false, false}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GuiTest, ClickOnLpt1SwitchesTheBaseAddressAndWritesTheOutputsThere) {
  Start({Lpt1, Lpt3});
  ShowMain();
  ClickOn(DalvoForm1->Out3);
  ClickOn(DalvoForm1->Out1);  // control 0x0A
  OpenSettings();
  Forget();
  ClickOn(DalvoSetupForm->DalvoLPT1);
  EXPECT_TRUE(DalvoSetupForm->DalvoLPT1->GetChecked());
  EXPECT_FALSE(DalvoSetupForm->DalvoLPT3->GetChecked());
  EXPECT_FALSE(DalvoSetupForm->DalvoLPT2->GetEnabled());
  EXPECT_EQ(DalvoForm1->BaseAddress, Lpt1);
  EXPECT_ACCESSES(W(Lpt1, 0x02), W(Lpt1 + 2, 0x0A));

  // The outputs now go to 0x378.
  Forget();
  ClickOn(DalvoForm1->Out3);
  EXPECT_ACCESSES(W(Lpt1, 0x00), W(Lpt1 + 2, 0x0A));
}

// ---- the period

struct TScrollKeyCase {
  const char* Name;
  std::vector<Qt::Key> Keys;
  int Position;
};
void PrintTo(const TScrollKeyCase& C, std::ostream* Os) { *Os << C.Name; }

class ScrollKeyTest : public GuiTest, public ::testing::WithParamInterface<TScrollKeyCase> {};

TEST_P(ScrollKeyTest, LabelPeriodAndTimerFollowTheScrollBar) {
  Start();
  ShowMain();
  OpenSettings();
  DalvoSetupForm->TimeScrollBar->Widget()->setFocus(Qt::TabFocusReason);
  Forget();
  for (Qt::Key Key : GetParam().Keys) PressKey(DalvoSetupForm, Key);
  const int P = GetParam().Position;
  EXPECT_EQ(DalvoSetupForm->TimeScrollBar->GetPosition(), P);
  EXPECT_EQ(DalvoSetupForm->TimeShow->GetCaption(), std::to_string(P));
  EXPECT_EQ(DalvoForm1->SampleInterval, P);
  EXPECT_EQ(DalvoForm1->Timer1->GetInterval(), static_cast<std::uint32_t>(P));
  EXPECT_EQ(Writes(), TAccesses{});
}

INSTANTIATE_TEST_SUITE_P(
    Gui, ScrollKeyTest,
    ::testing::Values(TScrollKeyCase{"StepRight", {Qt::Key_Right}, 2},
                      TScrollKeyCase{"StepDown", {Qt::Key_Down}, 2},
                      TScrollKeyCase{"PageStepIsOne", {Qt::Key_PageDown}, 2},
                      TScrollKeyCase{"PageBackFromTheEnd", {Qt::Key_End, Qt::Key_PageUp}, 999},
                      TScrollKeyCase{"StepLeftAtTheStart", {Qt::Key_Left}, 1},
                      TScrollKeyCase{"ToTheEnd", {Qt::Key_End}, 1000},
                      TScrollKeyCase{"PastTheEnd", {Qt::Key_End, Qt::Key_Right}, 1000},
                      TScrollKeyCase{"BackToTheStart", {Qt::Key_End, Qt::Key_Home}, 1},
                      TScrollKeyCase{"ThreeStepsAndOneBack",
                                     {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}, 3}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GuiTest, ClickOnTheScrollArrowStepsByOne) {
  Start();
  ShowMain();
  OpenSettings();
  QWidget* Bar = DalvoSetupForm->TimeScrollBar->Widget();
  const QRect Arrow = ScrollBarPart(DalvoSetupForm->TimeScrollBar, QStyle::SC_ScrollBarAddLine);
  ASSERT_FALSE(Arrow.isEmpty());
  QTest::mouseClick(Bar, Qt::LeftButton, Qt::NoModifier, Arrow.center());
  EXPECT_EQ(DalvoSetupForm->TimeShow->GetCaption(), "2");
  EXPECT_EQ(DalvoForm1->SampleInterval, 2);
  EXPECT_EQ(DalvoForm1->Timer1->GetInterval(), 2u);
}

TEST_F(GuiTest, DraggingTheThumbUpdatesLabelAndTimerOnEveryMove) {
  Start();
  ShowMain();
  OpenSettings();
  TScrollBar* Bar = DalvoSetupForm->TimeScrollBar;
  QWidget* W = Bar->Widget();
  const QRect Thumb = ScrollBarPart(Bar, QStyle::SC_ScrollBarSlider);
  ASSERT_FALSE(Thumb.isEmpty());
  QPoint At = Thumb.center();
  SendMouse(W, QEvent::MouseButtonPress, At, Qt::LeftButton);
  int Last = 1;
  int Moves = 0;
  while (At.x() < W->width() + 10) {
    At.rx() += 3;
    SendMouse(W, QEvent::MouseMove, At, Qt::LeftButton);
    const int P = Bar->GetPosition();
    EXPECT_GE(P, Last);
    if (P != Last) ++Moves;
    Last = P;
    // Every movement, not only the release.
    EXPECT_EQ(DalvoSetupForm->TimeShow->GetCaption(), std::to_string(P));
    EXPECT_EQ(DalvoForm1->SampleInterval, P);
    EXPECT_EQ(DalvoForm1->Timer1->GetInterval(), static_cast<std::uint32_t>(P));
  }
  SendMouse(W, QEvent::MouseButtonRelease, At, Qt::NoButton);
  EXPECT_GE(Moves, 3) << "the thumb should pass through several positions";
  EXPECT_EQ(Bar->GetPosition(), 1000);
  EXPECT_EQ(DalvoSetupForm->TimeShow->GetCaption(), "1000");
  EXPECT_EQ(DalvoForm1->Timer1->GetInterval(), 1000u);
}

// ---- hiding and showing again

TEST_F(GuiTest, SettingsHiddenWithCloseButtonComeBackAsLeft) {
  Start();
  ShowMain();
  OpenSettings();
  DalvoSetupForm->TimeScrollBar->Widget()->setFocus(Qt::TabFocusReason);
  for (int I = 0; I < 6; ++I) PressKey(DalvoSetupForm, Qt::Key_Right);
  ClickOn(DalvoSetupForm->DalvoLPT2);
  DalvoSetupForm->Window()->move(300, 200);
  const QPoint Place = DalvoSetupForm->Window()->pos();

  Forget();
  ClickOn(DalvoSetupForm->SetupOffButton);
  EXPECT_FALSE(DalvoSetupForm->Visible());
  EXPECT_TRUE(DalvoForm1->Visible());
  EXPECT_FALSE(App->Terminated());
  ClickOn(DalvoForm1->SetupButton);
  EXPECT_TRUE(DalvoSetupForm->Visible());
  EXPECT_EQ(Writes(), TAccesses{});

  EXPECT_EQ(DalvoSetupForm->Window()->pos(), Place);
  EXPECT_EQ(DalvoSetupForm->TimeScrollBar->GetPosition(), 7);
  EXPECT_EQ(DalvoSetupForm->TimeShow->GetCaption(), "7");
  EXPECT_EQ(DalvoForm1->Timer1->GetInterval(), 7u);
  EXPECT_FALSE(DalvoSetupForm->DalvoLPT1->GetChecked());
  EXPECT_TRUE(DalvoSetupForm->DalvoLPT2->GetChecked());
  EXPECT_FALSE(DalvoSetupForm->DalvoLPT3->GetChecked());
  EXPECT_EQ(DalvoForm1->BaseAddress, Lpt2);
}

// Closing either secondary window only hides it: the program goes on and
// no register is written.
struct TSecondaryCase {
  const char* Name;
  TControl* (*Opener)();
  TForm* (*Window)();
};
void PrintTo(const TSecondaryCase& C, std::ostream* Os) { *Os << C.Name; }

class SecondaryWindowTest : public GuiTest, public ::testing::WithParamInterface<TSecondaryCase> {};

TEST_P(SecondaryWindowTest, CloseHidesAndOpenerBringsTheSameWindowToTheFront) {
  Start();
  ShowMain();
  TForm* Form = GetParam().Window();
  EXPECT_FALSE(Form->Visible());
  const QString Title = Form->Window()->windowTitle();
  const auto Instances = [&Title] {
    int N = 0;
    for (QWidget* W : QApplication::topLevelWidgets()) N += W->windowTitle() == Title;
    return N;
  };

  ClickOn(GetParam().Opener());
  EXPECT_TRUE(Form->Visible());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Window()));

  // Back to the main window, then the opener again: the open window comes
  // to the front, no second one appears.
  DalvoForm1->Window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(DalvoForm1->Window()));
  Form->Window()->move(250, 150);
  const QPoint Place = Form->Window()->pos();
  ClickOn(GetParam().Opener());
  EXPECT_EQ(GetParam().Window(), Form);
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(QTest::qWaitForWindowActive(Form->Window()));
  EXPECT_EQ(Instances(), 1);

  // The close box hides it; the program goes on.
  Forget();
  Form->Window()->close();
  EXPECT_FALSE(Form->Visible());
  EXPECT_TRUE(DalvoForm1->Visible());
  EXPECT_FALSE(App->Terminated());
  QTest::qWait(20);
  EXPECT_EQ(Writes(), TAccesses{});

  // Opened again: the same window where it was.
  ClickOn(GetParam().Opener());
  EXPECT_EQ(GetParam().Window(), Form);
  EXPECT_TRUE(Form->Visible());
  EXPECT_EQ(Form->Window()->pos(), Place);
  EXPECT_EQ(Instances(), 1);

  // The main window still works.
  Forget();
  ClickOn(DalvoForm1->Out2);
  EXPECT_ACCESSES(W(Lpt3, 0x01), W(Lpt3 + 2, 0x0B));
}

INSTANTIATE_TEST_SUITE_P(
    Gui, SecondaryWindowTest,
    ::testing::Values(TSecondaryCase{"About", []() -> TControl* { return DalvoForm1->DalvoImage; },
                                     []() -> TForm* { return DalvoForm2; }},
                      TSecondaryCase{"Settings", []() -> TControl* { return DalvoForm1->SetupButton; },
                                     []() -> TForm* { return DalvoSetupForm; }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
