// Windows and the application object. A form is built from its stored
// layout, declared as data: one row per component, in creation order, with
// the member it fills, its place, caption, font, tab order and event. The
// application object creates the forms in order (the first becomes the main
// window), runs the message loop and shows errors in the error box.
#pragma once

#include <QIcon>
#include <QWidget>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <variant>

#include "classes.h"
#include "graphics.h"
#include "stdctrls.h"
#include "timer.h"

class QApplication;
class TFormWindow;

enum class TBorderStyle { bsSingle, bsToolWindow };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// The window's own properties in a stored layout. Its captions are looked
// up in the installed translations under Context (the form's class name).
struct TStoredForm {
  const char* Context;
  const char* Caption;
  int Left, Top;                 // outer top-left corner on the screen
  int ClientWidth, ClientHeight; // fixed
  TBorderStyle BorderStyle;
  TStoredFont Font;
};

template <class F>
using TMemberRef = std::variant<TGroupBox* F::*, TRadioGroup* F::*, TButton* F::*, TCheckBox* F::*, TLabel* F::*,
                                TImage* F::*, TRadioButton* F::*, TScrollBar* F::*, TTimer* F::*>;

// One component of a stored layout.
template <class F>
struct TLayoutRow {
  TMemberRef<F> Member;
  const char* Name;
  const char* Parent = nullptr;  // null: the window itself
  int Left = 0, Top = 0, Width = 0, Height = 0;
  const char* Caption = "";
  const TStoredFont* Font = nullptr;  // null: the parent's
  int TabOrder = -1;                // -1: not a tab stop
  bool Enabled = true;
  void (F::*Event)(TObject*) = nullptr;  // OnClick, OnChange or OnTimer
  int Min = 0, Max = 100, Position = 0;  // scroll bars
  Qt::CursorShape Cursor = Qt::ArrowCursor;
};

class TForm : public TComponent {
public:
  TForm(TComponent* Owner, const TStoredForm& Stored);
  ~TForm() override;

  QWidget* Window() const;
  // Modeless: makes the window visible, raises it and activates it. A
  // visible window only comes to the front.
  void Show();
  // As the close box: runs OnClose, then hides a secondary window or ends
  // the application for the main window.
  void Close();
  bool Visible() const;
  std::string GetCaption() const;
  void SetCaption(const std::string& Caption);
  // A stored text as the installed translations give it in this window.
  std::string Translate(const char* Text) const;

  TNotifyEvent OnCreate;
  TCloseEvent OnClose;

protected:
  template <class F>
  void LoadLayout(F& Self, std::span<const TLayoutRow<F>> Rows);

private:
  friend class TFormWindow;
  friend class TApplication;
  void CloseRequested();
  QWidget* ContainerOf(const char* Parent) const;
  void ChainTabOrder();
  TFormWindow* FWindow;
  const char* Context;
  bool Closing = false;
};

class TApplication : public TComponent {
public:
  // Uses the running QApplication where there is one (tests), else makes it.
  TApplication(int& Argc, char** Argv);
  ~TApplication() override;

  void Initialize();
  std::string Title;

  // Allocates the form zero-filled and stores it in Reference before its
  // constructor runs; then runs OnCreate. An error in OnCreate is shown and
  // the form stays created; a failed construction leaves Reference null and
  // goes on to the caller.
  template <class T, class... A>
  void CreateForm(T*& Reference, A&&... Args);

  TForm* MainForm() const { return FMainForm; }
  // Shows the main window and runs the message loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // SIGINT and SIGTERM close the main window as its close box would.
  void HandleTerminationSignals();

  // A notice (information icon, OK) shown once the main window is on the
  // screen; it waits for nothing. Not the error box.
  void NoticeOnceShown(const std::string& Text);
  // Where set, notices go here instead of the notice box (tests).
  std::function<void(const std::string& Text, const std::string& Caption)> OnShowNotice;

  void HandleException(std::exception_ptr Error);
  // The error box, and the message on stderr as it was made.
  void ShowException(const std::string& Message);
  // Where set, the error box says the message through it, in the windows'
  // language, which may not be the language it was made in.
  std::function<std::string(const std::string& Message)> WindowLanguage;
  // Where set, errors go here instead of the modal error box (tests).
  std::function<void(const std::string& Text, const std::string& Caption)> OnShowError;

private:
  friend class TFormWindow;
  void Created(TForm* Form);
  void MainShown();
  std::unique_ptr<QApplication> OwnApplication;
  std::string PendingNotice;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  int SignalFds[2] = {-1, -1};
};

extern TApplication* Application;

// ---- templates

template <class T, class... A>
void TApplication::CreateForm(T*& Reference, A&&... Args) {
  void* Memory = ::operator new(sizeof(T));
  std::memset(Memory, 0, sizeof(T));
  Reference = static_cast<T*>(Memory);
  try {
    ::new (Memory) T(this, std::forward<A>(Args)...);
  } catch (...) {
    ::operator delete(Memory);
    Reference = nullptr;
    throw;
  }
  Created(Reference);
}

template <class F>
void TForm::LoadLayout(F& Self, std::span<const TLayoutRow<F>> Rows) {
  for (const TLayoutRow<F>& Row : Rows) {
    QWidget* Parent = ContainerOf(Row.Parent);
    std::visit(
        [&](auto Member) {
          using TKind = std::remove_pointer_t<std::remove_reference_t<decltype(Self.*Member)>>;
          TKind* C = nullptr;
          if constexpr (std::is_same_v<TKind, TTimer>) {
            C = new TTimer(&Self);
            if (Row.Event) C->OnTimer = [&Self, E = Row.Event](TObject* S) { (Self.*E)(S); };
          } else {
            if constexpr (std::is_same_v<TKind, TScrollBar>) {
              C = new TScrollBar(&Self, Parent, Row.Min, Row.Max, Row.Position);
              if (Row.Event) C->OnChange = [&Self, E = Row.Event](TObject* S) { (Self.*E)(S); };
            } else if constexpr (std::is_same_v<TKind, TImage>) {
              C = new TImage(&Self, Parent);
              C->SetCursor(Row.Cursor);
              if (Row.Event) C->OnClick = [&Self, E = Row.Event](TObject* S) { (Self.*E)(S); };
            } else {
              C = new TKind(&Self, Parent, Translate(Row.Caption).c_str());
              if constexpr (requires { C->OnClick; })
                if (Row.Event) C->OnClick = [&Self, E = Row.Event](TObject* S) { (Self.*E)(S); };
            }
            C->SetBounds(Row.Left, Row.Top, Row.Width, Row.Height);
            if (Row.Font) C->SetFont(*Row.Font);
            C->TabOrder = Row.TabOrder;
            if (!Row.Enabled) C->TControl::SetEnabled(false);
            if constexpr (std::is_same_v<TKind, TLabel>) C->SetCaption(Translate(Row.Caption));
          }
          C->Name = Row.Name;
          Self.*Member = C;
        },
        Row.Member);
  }
  ChainTabOrder();
}
