// Windows, the application object, the error box and the exit path.
#include "forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "error.h"
#include "errortext.h"

TApplication* Application = nullptr;

class TFormWindow : public QWidget {
public:
  TFormWindow(TForm* Form, Qt::WindowFlags Flags) : QWidget(nullptr, Flags), Form(Form) {}

protected:
  void closeEvent(QCloseEvent* Event) override {
    // The form decides: hide, or end the application.
    Event->ignore();
    Form->CloseRequested();
  }

private:
  TForm* Form;
};

// ---- TForm

TForm::TForm(TComponent* Owner, const TStoredForm& Stored) : TComponent(Owner) {
  Qt::WindowFlags Flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (Stored.BorderStyle == TBorderStyle::bsToolWindow) Flags |= Qt::Tool;
  FWindow = new TFormWindow(this, Flags);
  FWindow->setWindowTitle(QString::fromUtf8(Stored.Caption));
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

void TForm::Show() {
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
  const std::string Text = ErrorBoxText(Message);
  if (OnShowError) {
    OnShowError(Text, Title);
    return;
  }
  std::fprintf(stderr, "dalvo: %s\n", Text.c_str());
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
