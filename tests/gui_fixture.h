// What the window tests share: an I/O space that simulates interfaces and
// keeps every access (and can be told to fail), a fixture that starts the
// program's three windows as the entry does, with the error box and the
// notice box recorded instead of shown, and functions that press real keys
// and mouse buttons.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dalvo.h"
#include "dalvo2.h"
#include "dalvosetup.h"
#include "error.h"
#include "forms.h"
#include "recording.h"
#include "sim.h"

using TAccesses = std::vector<TAccess>;

// Accesses print in the access log's format in failure messages.
inline void PrintTo(const TAccess& A, std::ostream* Os) { *Os << FormatAccess(A); }

inline std::string FormatAccesses(const TAccesses& List) {
  std::string Text;
  for (const TAccess& A : List) Text += "  " + FormatAccess(A) + "\n";
  return Text;
}

// Simulated interfaces with a loopback plug at the given bases; every access
// is kept in order. BeforeAccess runs ahead of each access and may throw, as
// a back end that the system refuses would.
class TRecordedSimIoSpace : public TIoSpace {
public:
  explicit TRecordedSimIoSpace(const std::vector<std::uint16_t>& Bases) : Sim(Bases) {}
  std::uint8_t In(std::uint16_t Address) override {
    if (BeforeAccess) BeforeAccess(TAccess::Read, Address);
    const std::uint8_t Value = Sim.In(Address);
    Accesses.push_back(R(Address, Value));
    return Value;
  }
  void Out(std::uint16_t Address, std::uint8_t Value) override {
    if (BeforeAccess) BeforeAccess(TAccess::Write, Address);
    Sim.Out(Address, Value);
    Accesses.push_back(W(Address, Value));
  }
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override {
    const std::uint8_t Old = In(Address);
    Out(Address, MergeBits(Old, Mask, Bits));
    return Old;
  }
  bool CountToggles(std::uint16_t Base, TToggleCounts& Counts) override { return Sim.CountToggles(Base, Counts); }

  TSimIoSpace Sim;
  TAccesses Accesses;
  std::function<void(TAccess::TKind Kind, std::uint16_t Address)> BeforeAccess;
};

struct TShownError {
  std::string Text;
  std::string Caption;
  bool MainVisible;  // whether the main window was on the screen at that moment
};

inline constexpr std::uint16_t Lpt1 = 0x378, Lpt2 = 0x278, Lpt3 = 0x3BC;
inline const std::vector<std::uint16_t> AllPorts = {Lpt1, Lpt2, Lpt3};

// Starts the windows the way the entry routine does and tears all of them
// down again after each test.
class GuiTest : public ::testing::Test {
protected:
  void TearDown() override { EndProgram(); }

  // Builds the application object and creates the three windows in order
  // against simulated interfaces at Ports. Nothing is shown and no message
  // is dispatched, so no timer tick has come yet.
  void Start(const std::vector<std::uint16_t>& Ports = AllPorts,
             std::function<void(TAccess::TKind, std::uint16_t)> Fail = nullptr) {
    Io = std::make_unique<TRecordedSimIoSpace>(Ports);
    Io->BeforeAccess = std::move(Fail);
    static int Argc = 1;
    static char Arg0[] = "dalvo_gui_tests";
    static char* Argv[] = {Arg0, nullptr};
    App = new TApplication(Argc, Argv);
    App->OnShowError = [this](const std::string& Text, const std::string& Caption) {
      Errors.push_back({Text, Caption, DalvoForm1 && DalvoForm1->Visible()});
    };
    App->OnShowNotice = [this](const std::string& Text, const std::string& Caption) {
      Notices.push_back({Text, Caption, DalvoForm1 && DalvoForm1->Visible()});
    };
    Application->Initialize();
    Application->Title = "Dalvo 1.0";
    Application->CreateForm(DalvoForm1, *Io);
    Application->CreateForm(DalvoForm2);
    Application->CreateForm(DalvoSetupForm);
    StartupAccesses = Io->Accesses;
  }

  // Destroys the application object and with it the windows.
  void EndProgram() {
    delete App;
    App = nullptr;
    DalvoForm1 = nullptr;
    DalvoForm2 = nullptr;
    DalvoSetupForm = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Shows the main window as the message loop does and waits until it is
  // on the screen and active; timer ticks run meanwhile.
  void ShowMain() {
    DalvoForm1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(DalvoForm1->Window()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(DalvoForm1->Window()));
  }

  // Marks the start of the accesses a test looks at.
  void Forget() { Io->Accesses.clear(); }
  TAccesses Writes() const {
    TAccesses Result;
    for (const TAccess& A : Io->Accesses)
      if (A.Kind == TAccess::Write) Result.push_back(A);
    return Result;
  }

  std::unique_ptr<TRecordedSimIoSpace> Io;
  TApplication* App = nullptr;
  TAccesses StartupAccesses;
  std::vector<TShownError> Errors;
  std::vector<TShownError> Notices;  // the notice boxes, recorded the same way
};

#define EXPECT_ACCESSES(...) \
  EXPECT_EQ(Io->Accesses, (TAccesses{__VA_ARGS__})) << "accesses made:\n" << FormatAccesses(Io->Accesses)

// Runs the message loop until Done holds, one pass at a time, so that a
// 1 ms timer can't keep it going long past that moment. False on time-out.
inline bool RunUntil(const std::function<bool()>& Done, int TimeoutMs = 10000) {
  QDeadlineTimer Deadline(TimeoutMs);
  while (!Done()) {
    if (Deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QTest::qSleep(1);
  }
  return true;
}

// ---- real input

// A left click where a user would aim: a check box or radio button on its
// mark, anything else in its middle.
inline void ClickOn(TControl* Control) {
  QWidget* W = Control->Widget();
  const bool Mark = W->inherits("QCheckBox") || W->inherits("QRadioButton");
  const QPoint At = Mark ? QPoint(7, W->height() / 2) : W->rect().center();
  QTest::mouseClick(W, Qt::LeftButton, Qt::NoModifier, At);
}

// A key pressed and released while Form's window is active: it goes to the
// window's focus widget.
inline void PressKey(TForm* Form, Qt::Key Key) {
  QWidget* Target = Form->Window()->focusWidget();
  ASSERT_NE(Target, nullptr) << "no focus widget in " << Form->Window()->windowTitle().toStdString();
  QTest::keyClick(Target, Key);
}

// The name of the component whose widget has the focus in Form's window.
inline std::string FocusName(TForm* Form) {
  QWidget* F = Form->Window()->focusWidget();
  for (TComponent* C : Form->Components())
    if (auto* Ctl = dynamic_cast<TControl*>(C); Ctl && Ctl->Widget() == F) return C->Name;
  return F ? "<unnamed widget>" : "<none>";
}

// Where the parts of a horizontal scroll bar lie.
inline QRect ScrollBarPart(TScrollBar* Bar, QStyle::SubControl Part) {
  auto* W = static_cast<QAbstractSlider*>(Bar->Widget());
  QStyleOptionSlider Opt;
  Opt.initFrom(W);
  Opt.subControls = QStyle::SC_All;
  Opt.orientation = Qt::Horizontal;
  Opt.state |= QStyle::State_Horizontal;
  Opt.minimum = W->minimum();
  Opt.maximum = W->maximum();
  Opt.sliderPosition = W->sliderPosition();
  Opt.sliderValue = W->value();
  Opt.singleStep = W->singleStep();
  Opt.pageStep = W->pageStep();
  return W->style()->subControlRect(QStyle::CC_ScrollBar, &Opt, Part, W);
}

// Mouse events with the button held, as a drag delivers them.
inline void SendMouse(QWidget* W, QEvent::Type Type, QPoint At, Qt::MouseButtons Held) {
  const Qt::MouseButton Button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent E(Type, At, W->mapToGlobal(At), Button, Held, Qt::NoModifier);
  QApplication::sendEvent(W, &E);
}
