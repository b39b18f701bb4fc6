// The controls the windows are built from, each a thin owner of one Qt
// widget with the behaviour the windows rely on: click events that run only
// on a real change and after the new state is stored, buttons that Space and
// Enter press while focused, radio buttons whose exclusion is ours, scroll
// bars that clamp, pictures that keep their bitmap.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>

#include "classes.h"
#include "controls.h"
#include "graphics.h"

class QCheckBox;
class QPushButton;
class QLabel;
class QGroupBox;
class QScrollBar;
class QRadioButton;
class TRadioWidget;
class TImageWidget;
class TPopupMenu;

class TControl : public TComponent {
public:
  ~TControl() override;
  QWidget* Widget() const { return FWidget; }

  void SetBounds(int Left, int Top, int Width, int Height);
  bool GetEnabled() const;
  void SetEnabled(bool Value);
  void SetFont(const TStoredFont& Font);
  int TabOrder = -1;  // -1: not a tab stop

protected:
  TControl(TComponent* Owner, QWidget* Widget);
  QPointer<QWidget> FWidget;
};

class TGroupBox : public TControl {
public:
  TGroupBox(TComponent* Owner, QWidget* Parent, const char* Caption);
};

// A titled frame with no items of its own.
class TRadioGroup : public TGroupBox {
public:
  using TGroupBox::TGroupBox;
};

class TLabel : public TControl {
public:
  TLabel(TComponent* Owner, QWidget* Parent, const char* Caption);
  void SetCaption(const std::string& Caption);
  std::string GetCaption() const;
};

class TButton : public TControl, public IEnabledFlag {
public:
  TButton(TComponent* Owner, QWidget* Parent, const char* Caption);
  bool GetEnabled() const override { return TControl::GetEnabled(); }
  void SetEnabled(bool Value) override { TControl::SetEnabled(Value); }
  void Click();  // as a mouse click: nothing while disabled
  TNotifyEvent OnClick;
};

class TCheckBox : public TControl, public ICheckBoxState {
public:
  TCheckBox(TComponent* Owner, QWidget* Parent, const char* Caption);
  bool GetChecked() const override;
  // Stores the new state, then runs OnClick; nothing when unchanged.
  void SetChecked(bool Value) override;
  TNotifyEvent OnClick;
private:
  QCheckBox* Box;
};

class TRadioButton : public TControl {
public:
  TRadioButton(TComponent* Owner, QWidget* Parent, const char* Caption);
  bool GetChecked() const;
  // Checking stores the mark, unchecks the other radio buttons of the same
  // parent without an event, then runs OnClick. Unchecking runs nothing.
  // A radio button is a tab stop exactly while it is checked.
  void SetChecked(bool Value);
  TNotifyEvent OnClick;
private:
  void Mark(bool Value);
  TRadioWidget* Button;
};

class TScrollBar : public TControl {
public:
  TScrollBar(TComponent* Owner, QWidget* Parent, int Min, int Max, int Position);
  int GetPosition() const;
  // Clamps to Min..Max; OnChange runs only when the position changes.
  void SetPosition(int Value);
  TNotifyEvent OnChange;
private:
  QScrollBar* Bar;
};

// A picture shown at its top-left corner, unscaled. Canvas draws on a bitmap
// of the control's size, created at the first drawing; a stored picture can
// be given instead.
//
// Drawing may come a thousand times a second, from timer ticks. The screen is
// refreshed at most once a frame, only where the bitmap was drawn on, and
// right after the event that drew: a timer that falls due next then never
// waits behind a refresh. Nothing is painted while the window can't be seen
// (hidden, minimised, not exposed); what was drawn meanwhile is refreshed
// when it can be seen again.
class TImage : public TControl {
public:
  TImage(TComponent* Owner, QWidget* Parent);
  ~TImage() override;
  TCanvas* Canvas() { return &FCanvas; }
  void SetPicture(const QImage& Picture);
  const QImage& Picture() const;
  void SetCursor(Qt::CursorShape Shape);
  TNotifyEvent OnClick;
  TPopupMenu* PopupMenu = nullptr;  // shown where the picture is right-clicked
private:
  friend class TImageWidget;
  void Drawn();
  void Refresh();
  bool CanBeSeen() const;
  int FramePeriod() const;
  TImageWidget* View;
  bool RefreshPosted = false;
  QElapsedTimer LastFrame;  // invalid until the first refresh
  // Refreshes what the last drawings of a burst left behind, when no
  // drawing comes after them to do it.
  QTimer Latecomer;
  TCanvas FCanvas;
  QImage Stored;
};
