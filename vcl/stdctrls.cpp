// Qt widgets behind the controls. Changes made by the program are applied
// with the widget's signals blocked and the event is then run directly, so
// that an error in it travels up to the handler that made the change.
#include "stdctrls.h"

#include <QContextMenuEvent>

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QRegion>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "menus.h"

namespace {

// A change made by the program goes to the widget with its signals blocked;
// the control then runs its event itself, so an error in the event reaches
// the handler that made the change.
template <class F>
void Quietly(QObject* Widget, F&& Change) {
  const QSignalBlocker Blocker(Widget);
  Change();
}

// Check boxes and radio buttons leave the gap between mark and caption of
// the layouts' own platform (4 pixels): Qt's wider gap would cut the last
// pixel column off a two-digit pin number in the stored 33-pixel boxes.
class TIndicatorStyle : public QProxyStyle {
public:
  int pixelMetric(PixelMetric Metric, const QStyleOption* Option, const QWidget* Widget) const override {
    if (Metric == PM_CheckBoxLabelSpacing || Metric == PM_RadioButtonLabelSpacing) return 4;
    return QProxyStyle::pixelMetric(Metric, Option, Widget);
  }
};

QStyle* IndicatorStyle() {
  static QPointer<QStyle> Style;
  if (!Style) {
    Style = new TIndicatorStyle;
    Style->setParent(QApplication::instance());  // goes with the application object
  }
  return Style;
}

}  // namespace

// ---- TControl

TControl::TControl(TComponent* Owner, QWidget* Widget) : TComponent(Owner), FWidget(Widget) {}

TControl::~TControl() { delete FWidget.data(); }

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
  FWidget->setGeometry(Left, Top, Width, Height);
}

bool TControl::GetEnabled() const { return FWidget->isEnabled(); }
void TControl::SetEnabled(bool Value) { FWidget->setEnabled(Value); }

void TControl::SetFont(const TStoredFont& Font) {
  FWidget->setFont(MakeFont(Font));
  if (Font.Color != 0) {
    QPalette P = FWidget->palette();
    P.setColor(QPalette::WindowText, QColor::fromRgb(Font.Color));
    P.setColor(QPalette::ButtonText, QColor::fromRgb(Font.Color));
    FWidget->setPalette(P);
  }
}

// ---- TGroupBox, TLabel

TGroupBox::TGroupBox(TComponent* Owner, QWidget* Parent, const char* Caption)
    : TControl(Owner, new QGroupBox(QString::fromUtf8(Caption), Parent)) {
  FWidget->setFocusPolicy(Qt::NoFocus);
}

TLabel::TLabel(TComponent* Owner, QWidget* Parent, const char* Caption)
    : TControl(Owner, new QLabel(QString::fromUtf8(Caption), Parent)) {}

void TLabel::SetCaption(const std::string& Caption) {
  auto* L = static_cast<QLabel*>(FWidget.data());
  L->setText(QString::fromStdString(Caption));
  L->adjustSize();  // labels size themselves to their text
}

std::string TLabel::GetCaption() const { return static_cast<QLabel*>(FWidget.data())->text().toStdString(); }

// ---- TButton

TButton::TButton(TComponent* Owner, QWidget* Parent, const char* Caption)
    : TControl(Owner, new QPushButton(QString::fromUtf8(Caption), Parent)) {
  auto* B = static_cast<QPushButton*>(FWidget.data());
  B->setAutoDefault(true);  // Enter presses the focused button, outside dialogs too
  B->setFocusPolicy(Qt::StrongFocus);
  QObject::connect(B, &QPushButton::clicked, [this] { Raise(OnClick, this); });
}

void TButton::Click() {
  if (FWidget->isEnabled()) static_cast<QPushButton*>(FWidget.data())->click();
}

// ---- TCheckBox

TCheckBox::TCheckBox(TComponent* Owner, QWidget* Parent, const char* Caption)
    : TControl(Owner, new QCheckBox(QString::fromUtf8(Caption), Parent)) {
  Box = static_cast<QCheckBox*>(FWidget.data());
  Box->setStyle(IndicatorStyle());
  Box->setFocusPolicy(Qt::StrongFocus);
  // A user's click or Space: Qt has stored the new state before this runs.
  QObject::connect(Box, &QCheckBox::toggled, [this] { Raise(OnClick, this); });
}

bool TCheckBox::GetChecked() const { return Box->isChecked(); }

void TCheckBox::SetChecked(bool Value) {
  if (Value == Box->isChecked()) return;
  Quietly(Box, [&] { Box->setChecked(Value); });
  if (OnClick) OnClick(this);
}

// ---- TRadioButton

// Qt's own exclusion raises an event for the button that goes off and
// refuses to uncheck; the click goes through TRadioButton instead.
class TRadioWidget : public QRadioButton {
public:
  TRadioWidget(TRadioButton* Owner, const QString& Text, QWidget* Parent) : QRadioButton(Text, Parent), Owner(Owner) {
    setAutoExclusive(false);
  }
  TRadioButton* Owner;

protected:
  void nextCheckState() override {
    if (!isChecked()) Dispatch([this] { Owner->SetChecked(true); });
  }
};

TRadioButton::TRadioButton(TComponent* Owner, QWidget* Parent, const char* Caption)
    : TControl(Owner, new TRadioWidget(this, QString::fromUtf8(Caption), Parent)) {
  Button = static_cast<TRadioWidget*>(FWidget.data());
  Button->setStyle(IndicatorStyle());
  Mark(false);
}

bool TRadioButton::GetChecked() const { return Button->isChecked(); }

void TRadioButton::Mark(bool Value) {
  Quietly(Button, [&] { Button->setChecked(Value); });
  Button->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioButton::SetChecked(bool Value) {
  if (Value == GetChecked()) return;
  Mark(Value);
  if (!Value) return;
  if (QWidget* Parent = Button->parentWidget())
    for (TRadioWidget* Other : Parent->findChildren<TRadioWidget*>(Qt::FindDirectChildrenOnly))
      if (Other != Button) Other->Owner->Mark(false);
  if (OnClick) OnClick(this);
}

// ---- TScrollBar

// Qt's scroll bar inverts its keys so that Up and Page Up step back, which
// also makes Left step forward and Right step back on a horizontal bar.
// Left and Right step back and forward here, the way the thumb moves.
class TScrollBarWidget : public QScrollBar {
public:
  using QScrollBar::QScrollBar;

protected:
  void keyPressEvent(QKeyEvent* E) override {
    if (orientation() == Qt::Horizontal && (E->key() == Qt::Key_Left || E->key() == Qt::Key_Right)) {
      triggerAction(E->key() == Qt::Key_Right ? SliderSingleStepAdd : SliderSingleStepSub);
      E->accept();
      return;
    }
    QScrollBar::keyPressEvent(E);
  }
};

TScrollBar::TScrollBar(TComponent* Owner, QWidget* Parent, int Min, int Max, int Position)
    : TControl(Owner, new TScrollBarWidget(Qt::Horizontal, Parent)) {
  Bar = static_cast<QScrollBar*>(FWidget.data());
  Bar->setRange(Min, Max);
  Bar->setSingleStep(1);
  Bar->setPageStep(1);  // a page step moves by one, as a line step does
  Bar->setValue(Position);
  Bar->setFocusPolicy(Qt::StrongFocus);
  // User scrolling, thumb drags included: every movement.
  QObject::connect(Bar, &QScrollBar::valueChanged, [this] { Raise(OnChange, this); });
}

int TScrollBar::GetPosition() const { return Bar->value(); }

void TScrollBar::SetPosition(int Value) {
  Value = std::clamp(Value, Bar->minimum(), Bar->maximum());
  if (Value == Bar->value()) return;
  Quietly(Bar, [&] { Bar->setValue(Value); });
  if (OnChange) OnChange(this);
}

// ---- TImage

class TImageWidget : public QWidget {
public:
  TImageWidget(TImage* Owner, QWidget* Parent) : QWidget(Parent), Owner(Owner) {
    setFocusPolicy(Qt::NoFocus);
    // The picture covers the control, so nothing behind it is painted first:
    // a refresh of a few trace columns stays a refresh of those pixels.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
  }

protected:
  void paintEvent(QPaintEvent* E) override {
    const QImage& Shown = Owner->Canvas()->Bitmap().isNull() ? Owner->Picture() : Owner->Canvas()->Bitmap();
    QPainter P(this);
    const QRect Area = E->rect() & Shown.rect();
    if (!Area.isEmpty()) P.drawImage(Area.topLeft(), Shown, Area);
    // Where there is no picture (before the first drawing), the face colour.
    const QRegion Rest = QRegion(E->rect()) - Area;
    for (const QRect& R : Rest) P.fillRect(R, palette().window());
  }
  void mousePressEvent(QMouseEvent* E) override { Pressed = E->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* E) override {
    const bool Click = Pressed && E->button() == Qt::LeftButton && rect().contains(E->position().toPoint());
    Pressed = false;
    if (Click) Raise(Owner->OnClick, Owner);
  }
  void contextMenuEvent(QContextMenuEvent* E) override {
    if (!Owner->PopupMenu) return E->ignore();
    Owner->PopupMenu->Popup(E->globalPos());
  }
  // The window can be seen again: what was drawn while it could not is
  // refreshed now.
  bool eventFilter(QObject* Watched, QEvent* E) override {
    const QEvent::Type T = E->type();
    if (T == QEvent::Expose || T == QEvent::Show || T == QEvent::WindowStateChange)
      QTimer::singleShot(0, this, [this] { Owner->Refresh(); });
    return QWidget::eventFilter(Watched, E);
  }
  void showEvent(QShowEvent* E) override {
    // The top-level window and its platform window exist once shown; watch
    // them for the moments the window becomes visible again.
    QWidget* Top = window();
    if (Top != Watched) {
      Watched = Top;
      Top->installEventFilter(this);
    }
    if (QWindow* Handle = Top->windowHandle(); Handle && Handle != WatchedHandle) {
      WatchedHandle = Handle;
      Handle->installEventFilter(this);
    }
    QWidget::showEvent(E);
  }

private:
  TImage* Owner;
  bool Pressed = false;
  QPointer<QWidget> Watched;
  QPointer<QWindow> WatchedHandle;
};

TImage::TImage(TComponent* Owner, QWidget* Parent)
    : TControl(Owner, new TImageWidget(this, Parent)),
      View(static_cast<TImageWidget*>(FWidget.data())),
      FCanvas([this] { return FWidget ? FWidget->size() : QSize(); }, [this] { Drawn(); }) {
  Latecomer.setSingleShot(true);
  QObject::connect(&Latecomer, &QTimer::timeout, [this] { Refresh(); });
}

int TImage::FramePeriod() const {
  const QScreen* Screen = FWidget ? FWidget->screen() : nullptr;
  const qreal Rate = Screen && Screen->refreshRate() > 1 ? Screen->refreshRate() : 60.0;
  return static_cast<int>(1000.0 / Rate);
}

void TImage::Drawn() {
  // Unseen, the drawn area waits for the window to be seen again.
  if (RefreshPosted || !CanBeSeen()) return;
  const int Frame = FramePeriod();
  const qint64 Since = LastFrame.isValid() ? LastFrame.elapsed() : Frame;
  if (Since >= Frame) {
    // Runs as soon as the drawing event is over: the timer that drew has
    // just started its next period, the longest time a refresh can have.
    RefreshPosted = true;
    QMetaObject::invokeMethod(View, [this] { Refresh(); }, Qt::QueuedConnection);
  } else if (!Latecomer.isActive()) {
    // Drawing that goes on refreshes at its own pace; this only catches the
    // last of it, a frame after it fell due, so it never races a fast timer.
    Latecomer.start(static_cast<int>(2 * Frame - Since));
  }
}

bool TImage::CanBeSeen() const {
  if (!FWidget || !FWidget->isVisible()) return false;
  const QWidget* Top = FWidget->window();
  if (Top->isMinimized()) return false;
  const QWindow* Handle = Top->windowHandle();
  return Handle && Handle->isExposed();
}

void TImage::Refresh() {
  RefreshPosted = false;
  Latecomer.stop();
  // The drawn area is kept until the window can be seen.
  if (!CanBeSeen()) return;
  const QRect Dirty = FCanvas.TakeDirty();
  if (Dirty.isEmpty()) return;
  LastFrame.start();
  View->repaint(Dirty);
}

TImage::~TImage() = default;

void TImage::SetPicture(const QImage& Picture) {
  Stored = Picture;
  View->update();
}

const QImage& TImage::Picture() const { return Stored; }

void TImage::SetCursor(Qt::CursorShape Shape) { View->setCursor(Shape); }
