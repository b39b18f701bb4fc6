// Windows, the application object, the error box and the exit path.
#include "forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

#include "error.h"
#include "errortext.h"
#include "say.h"

TApplication* Application = nullptr;

class TFormWindow : public QWidget {
public:
  TFormWindow(TForm* Form, Qt::WindowFlags Flags) : QWidget(nullptr, Flags), Form(Form) {}
  bool SkipTaskbar = false;

protected:
  void showEvent(QShowEvent* Event) override {
    QWidget::showEvent(Event);
    if (Application && Application->MainForm() == Form) Application->MainShown();
  }

  void closeEvent(QCloseEvent* Event) override {
    // The form decides: hide, or end the application.
    Event->ignore();
    Form->CloseRequested();
  }

private:
  TForm* Form;
};

namespace {

xcb_atom_t InternAtom(xcb_connection_t* Connection, const char* Name) {
  xcb_intern_atom_reply_t* Reply =
      xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 0, std::strlen(Name), Name), nullptr);
  const xcb_atom_t Atom = Reply ? Reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(Reply);
  return Atom;
}

// Asks an X11 window manager to give Window no task-bar entry. Set on the
// unmapped window just before it is shown: Qt merges its own states into
// the property then, and the manager drops it when the window is hidden.
void MarkSkipTaskbar(QWidget* Window) {
  if (QGuiApplication::platformName() != u"xcb") return;
  auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* Connection = X11 ? X11->connection() : nullptr;
  if (!Connection) return;
  const xcb_atom_t State = InternAtom(Connection, "_NET_WM_STATE");
  const xcb_atom_t Skip = InternAtom(Connection, "_NET_WM_STATE_SKIP_TASKBAR");
  if (State == XCB_ATOM_NONE || Skip == XCB_ATOM_NONE) return;
  xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(Window->winId()), State,
                      XCB_ATOM_ATOM, 32, 1, &Skip);
  xcb_flush(Connection);
}

}  // namespace

// ---- TForm

// A tool window is an ordinary top-level window with a close box only and
// no task-bar entry. Not Qt::Tool: Qt makes such a window transient for its
// hidden group leader and of utility type, and window managers such as
// mutter then keep it above every other window of the program.
TForm::TForm(TComponent* Owner, const TStoredForm& Stored) : TComponent(Owner), Context(Stored.Context) {
  const Qt::WindowFlags Flags =
      Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  FWindow = new TFormWindow(this, Flags);
  FWindow->SkipTaskbar = Stored.BorderStyle == TBorderStyle::bsToolWindow;
  FWindow->setWindowTitle(QString::fromStdString(Translate(Stored.Caption)));
  FWindow->setFont(MakeFont(Stored.Font));
  FWindow->setFixedSize(Stored.ClientWidth, Stored.ClientHeight);
  FWindow->move(Stored.Left, Stored.Top);
  FWindow->setAttribute(Qt::WA_QuitOnClose, false);  // the main form's close ends the loop, nothing else
}

TForm::~TForm() {
  DestroyComponents();
  delete FWindow;
}

QWidget* TForm::Window() const { return FWindow; }
bool TForm::Visible() const { return FWindow->isVisible(); }

std::string TForm::GetCaption() const { return FWindow->windowTitle().toStdString(); }
void TForm::SetCaption(const std::string& Caption) { FWindow->setWindowTitle(QString::fromStdString(Caption)); }

std::string TForm::Translate(const char* Text) const {
  return QCoreApplication::translate(Context, Text).toStdString();
}

void TForm::Show() {
  if (!FWindow->isVisible() && FWindow->SkipTaskbar) MarkSkipTaskbar(FWindow);
  FWindow->show();
  FWindow->raise();
  FWindow->activateWindow();
}

void TForm::Close() { CloseRequested(); }

void TForm::CloseRequested() {
  const bool Main = Application && Application->MainForm() == this;
  if (Main && Closing) return;  // the main window closes once
  TCloseAction Action = caHide;
  Closing = Main;
  // An error in the close handler is shown; the window still goes, so a
  // failing device never keeps the program from ending.
  if (OnClose) Dispatch([&] { OnClose(this, Action); });
  if (Action == caNone) {
    Closing = false;
    return;
  }
  if (Main) {
    Application->Terminate();
  } else {
    FWindow->hide();
  }
}

QWidget* TForm::ContainerOf(const char* Parent) const {
  if (!Parent) return FWindow;
  auto* C = dynamic_cast<TControl*>(FindComponent(Parent));
  return C ? C->Widget() : FWindow;
}

void TForm::ChainTabOrder() {
  // Children of a group box are visited at the group box's own place.
  std::vector<QWidget*> Chain;
  std::function<void(QWidget*)> Walk = [&](QWidget* Container) {
    std::vector<TControl*> Siblings;
    for (TComponent* C : Components())
      if (auto* Ctl = dynamic_cast<TControl*>(C); Ctl && Ctl->TabOrder >= 0 && Ctl->Widget()->parentWidget() == Container)
        Siblings.push_back(Ctl);
    std::stable_sort(Siblings.begin(), Siblings.end(), [](TControl* A, TControl* B) { return A->TabOrder < B->TabOrder; });
    for (TControl* S : Siblings) {
      if (dynamic_cast<TGroupBox*>(S)) Walk(S->Widget());
      else Chain.push_back(S->Widget());
    }
  };
  Walk(FWindow);
  for (std::size_t I = 1; I < Chain.size(); ++I) QWidget::setTabOrder(Chain[I - 1], Chain[I]);
  // The first tab stop holds the focus when the window first becomes active.
  if (!Chain.empty()) Chain.front()->setFocus();
}

// ---- TApplication

TApplication::TApplication(int& Argc, char** Argv) : TComponent(nullptr) {
  // Timed waits of this thread end when they are due, not up to the kernel's
  // default 50 µs later: at a 1 ms period that slack is a twentieth of every
  // tick. Set before Qt starts its threads, which inherit it.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  if (!QApplication::instance()) OwnApplication = std::make_unique<QApplication>(Argc, Argv);
  QApplication::setQuitOnLastWindowClosed(false);
  Application = this;
}

TApplication::~TApplication() {
  DestroyComponents();  // the windows go before the Qt application object
  if (SignalFds[0] >= 0) {
    ::close(SignalFds[0]);
    ::close(SignalFds[1]);
  }
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() { RegisterFontSubstitutes(); }

void TApplication::Created(TForm* Form) {
  if (Form->OnCreate) Dispatch([Form] { Form->OnCreate(Form); });
  if (!FMainForm) FMainForm = Form;
}

void TApplication::Run() {
  if (FTerminated) return;
  if (FMainForm) FMainForm->Show();
  QApplication::exec();
}

void TApplication::Terminate() {
  FTerminated = true;
  QApplication::exit(0);  // leaves every running loop, an open error box's included
}

void TApplication::NoticeOnceShown(const std::string& Text) { PendingNotice = Text; }

void TApplication::MainShown() {
  if (PendingNotice.empty()) return;
  // Queued, so the box opens over the window once that is on the screen.
  QTimer::singleShot(0, FMainForm->Window(), [this, Text = std::exchange(PendingNotice, {})] {
    if (FTerminated) return;
    if (OnShowNotice) {
      OnShowNotice(Text, Title);
      return;
    }
    auto* Box = new QMessageBox(QMessageBox::Information, QString::fromStdString(Title), QString::fromStdString(Text),
                                QMessageBox::Ok, FMainForm ? FMainForm->Window() : nullptr);
    Box->setAttribute(Qt::WA_DeleteOnClose);
    Box->show();
  });
}

void TApplication::HandleException(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    ShowException(E.what());
  } catch (...) {
    ShowException("Unknown error");
  }
}

void TApplication::ShowException(const std::string& Message) {
  const std::string Text = ErrorBoxText(WindowLanguage ? WindowLanguage(Message) : Message);
  if (OnShowError) {
    OnShowError(Text, Title);
    return;
  }
  PrintLines(stderr, ErrorBoxText(Message));
  QMessageBox Box(QMessageBox::Critical, QString::fromStdString(Title), QString::fromStdString(Text), QMessageBox::Ok);
  Box.setWindowModality(Qt::ApplicationModal);
  Box.exec();
}

namespace {
int SignalWriteFd = -1;
void OnTerminationSignal(int) {
  const char Byte = 1;
  [[maybe_unused]] const ssize_t N = ::write(SignalWriteFd, &Byte, 1);
}
}  // namespace

void TApplication::HandleTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalFds) != 0) return;
  SignalWriteFd = SignalFds[0];
  ::fcntl(SignalFds[0], F_SETFL, O_NONBLOCK);
  auto* Notifier = new QSocketNotifier(SignalFds[1], QSocketNotifier::Read, QApplication::instance());
  QObject::connect(Notifier, &QSocketNotifier::activated, [this] {
    char Buffer[16];
    [[maybe_unused]] const ssize_t N = ::read(SignalFds[1], Buffer, sizeof Buffer);
    // A second signal while the main window is closing ends the program:
    // its close handler's error box may wait for an OK that nobody gives.
    if (FMainForm && !FMainForm->Closing) FMainForm->Close();
    else Terminate();
  });
  struct sigaction Action {};
  Action.sa_handler = OnTerminationSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &Action, nullptr);
  ::sigaction(SIGTERM, &Action, nullptr);
}
