// The plug window's contents and their refresh. Each tick hands what the
// printers printed to their output files, takes a consistent copy of the
// plug under the port's plug lock and shows it; a view changes only where
// what it shows changed, so a reader's scroll position and selection stay.
#include "plugwindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "clock.h"
#include "lcdpicture.h"
#include "logging.h"
#include "options.h"
#include "plug.h"
#include "remap.h"
#include "show.h"
#include "sim.h"
#include "simplug.h"

namespace {

const TStoredForm PlugWindow{"TPlugForm", QT_TRANSLATE_NOOP("TPlugForm", "Dalvo 1.0 插头"), 120, 140, 520, 480,
                             TBorderStyle::bsToolWindow, {-13, "宋体", 0}};

// The devices' rows are read without scrolling up to this many lines; a
// printer's page is never shorter than PageLines.
constexpr int StateLines = 30;
constexpr int PageLines = 8;
// The first width a long row may ask for, in characters.
constexpr int WidestColumns = 100;

const char* const PlugOn = QT_TRANSLATE_NOOP("TPlugForm", "端口 %1 上的插头");
const char* const LoopbackOnly = QT_TRANSLATE_NOOP(
    "TPlugForm", "端口 %1 上只有回环插头。要放上设备，请用与本窗口相同的 --io=sim 选项运行 dalvoctl plug load 文件。");
const char* const Unreadable = QT_TRANSLATE_NOOP(
    "TPlugForm", "端口 %1 上的插头无法读取：它的文件不属于你、不是普通文件，或来自另一版本的 Dalvo。");
const char* const NotSimulated = QT_TRANSLATE_NOOP(
    "TPlugForm", "插头只在共享的模拟端口上，而这个窗口的端口不是模拟端口。用 --io=sim 启动 Dalvo 即可看到插头。");
const char* const Wrapped = QT_TRANSLATE_NOOP(
    "TPlugForm",
    "这个窗口看不透访问日志（--io-log）和地址映射（--map）：只有不带这两个选项打开的共享模拟端口（--io=sim）才显示插头。");
const char* const NoPort =
    QT_TRANSLATE_NOOP("TPlugForm", "这个窗口没有可用的端口：三个标准地址都没有通过检测。");
const char* const PrinterPage = QT_TRANSLATE_NOOP("TPlugForm", "打印机 %1 已打印 %2 字节，写入 %3");

QString Arg(const std::string& Pattern, const QString& A) { return QString::fromStdString(Pattern).arg(A); }

// The length of the valid UTF-8 sequence of two to four bytes at the start
// of Bytes (no overlong form, no surrogate, nothing past U+10FFFF); 0 when
// there is none.
std::size_t Utf8Sequence(std::string_view Bytes) {
  const auto B = [&](std::size_t I) { return static_cast<unsigned char>(Bytes[I]); };
  const unsigned char Lead = B(0);
  std::size_t Length = 0;
  unsigned char Low = 0x80, High = 0xBF;  // the second byte's range
  if (Lead >= 0xC2 && Lead <= 0xDF) Length = 2;
  else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    if (Lead == 0xE0) Low = 0xA0;
    if (Lead == 0xED) High = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    if (Lead == 0xF0) Low = 0x90;
    if (Lead == 0xF4) High = 0x8F;
  }
  if (Length == 0 || Bytes.size() < Length) return 0;
  if (B(1) < Low || B(1) > High) return 0;
  for (std::size_t I = 2; I < Length; ++I)
    if (B(I) < 0x80 || B(I) > 0xBF) return 0;
  return Length;
}

// The last Limit bytes of the plain file at Path, after the first line end
// in them when they are not the whole file (the page starts on a line);
// empty when there is no such file.
std::string FileTail(const std::string& Path, std::size_t Limit, bool& Cut) {
  Cut = false;
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) return {};
  std::string Bytes;
  struct stat St {};
  if (::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode)) {
    const auto Size = static_cast<std::size_t>(St.st_size);
    const std::size_t From = Size > Limit ? Size - Limit : 0;
    Bytes.resize(Size - From);
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
      const ssize_t N = ::pread(Fd, Bytes.data() + Done, Bytes.size() - Done, static_cast<off_t>(From + Done));
      if (N <= 0) break;
      Done += static_cast<std::size_t>(N);
    }
    Bytes.resize(Done);
    if (From > 0) {
      Cut = true;
      const std::size_t Line = Bytes.find('\n');
      Bytes.erase(0, Line == std::string::npos ? 0 : Line + 1);
    }
  }
  ::close(Fd);
  return Bytes;
}

// The system's fixed-pitch face. Under a Chinese locale fontconfig may
// answer "monospace" with a proportional Song face, whose box-drawing
// characters are twice as wide: then a fixed-pitch face that is installed.
QFont FixedFont() {
  QFont F = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(F).fixedPitch()) return F;
  QStringList Fixed;
  for (const QString& Family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(Family) && !QFontDatabase::isPrivateFamily(Family)) Fixed << Family;
  for (const char* Known : {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"})
    if (Fixed.contains(QLatin1String(Known))) Fixed.prepend(QLatin1String(Known));
  if (!Fixed.isEmpty()) F.setFamilies({Fixed.front()});
  return F;
}

// The height that shows the first Lines lines of View (as laid out: a
// character from a fallback face may make its line taller), or as many
// empty ones, with its frame, margins and horizontal scroll bar.
int HeightFor(const QPlainTextEdit* View, int Lines) {
  const auto* Layout = qobject_cast<QPlainTextDocumentLayout*>(View->document()->documentLayout());
  qreal Text = 0;
  int Counted = 0;
  for (QTextBlock B = View->document()->begin(); Layout && B.isValid() && Counted < Lines; B = B.next(), ++Counted)
    Text += Layout->blockBoundingRect(B).height();
  Text += (Lines - Counted) * View->fontMetrics().lineSpacing();
  const auto Margin = static_cast<int>(View->document()->documentMargin());
  return static_cast<int>(std::ceil(Text)) + 2 * (View->frameWidth() + Margin) +
         View->horizontalScrollBar()->sizeHint().height();
}

QPlainTextEdit* TextView(QWidget* Parent) {
  auto* V = new QPlainTextEdit(Parent);
  V->setReadOnly(true);
  V->setLineWrapMode(QPlainTextEdit::NoWrap);
  V->setFont(FixedFont());
  V->setTabStopDistance(8 * V->fontMetrics().horizontalAdvance(u' '));
  return V;
}

// Replaces the text of View where it changed, keeping where the reader
// had scrolled to; or, with FollowEnd, showing the end where it was shown.
void SetViewText(QPlainTextEdit* View, const QString& Text, bool FollowEnd) {
  if (View->toPlainText() == Text) return;
  QScrollBar* V = View->verticalScrollBar();
  QScrollBar* H = View->horizontalScrollBar();
  const bool AtEnd = V->value() == V->maximum();
  const int Top = V->value(), Left = H->value();
  View->setPlainText(Text);
  V->setValue(FollowEnd && AtEnd ? V->maximum() : Top);
  H->setValue(Left);
}

}  // namespace

// A picture shown pixel for pixel at the widget's top left.
class TGlassView : public QWidget {
public:
  explicit TGlassView(QWidget* Parent) : QWidget(Parent) {}
  const QImage& Picture() const { return FPicture; }
  void SetPicture(QImage Picture) {
    if (Picture == FPicture) return;
    if (Picture.size() != FPicture.size()) setFixedSize(Picture.size());
    FPicture = std::move(Picture);
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    P.drawImage(0, 0, FPicture);
  }

private:
  QImage FPicture;
};

QImage GlassImage(const TDevicePicture& Picture) {
  const auto W = static_cast<int>(Picture.Width), H = static_cast<int>(Picture.Height);
  if (W <= 0 || H <= 0 || Picture.Rgb.size() != static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 3)
    return {};
  QImage Image(W, H, QImage::Format_RGB32);
  for (int Y = 0; Y < H; ++Y) {
    const std::uint8_t* From = Picture.Rgb.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) * 3;
    auto* To = reinterpret_cast<QRgb*>(Image.scanLine(Y));
    for (int X = 0; X < W; ++X, From += 3) To[X] = qRgb(From[0], From[1], From[2]);
  }
  return Image;
}

std::string PrintedText(std::string_view Bytes) {
  std::string Text;
  Text.reserve(Bytes.size());
  for (std::size_t I = 0; I < Bytes.size();) {
    const auto C = static_cast<unsigned char>(Bytes[I]);
    if ((C >= 0x20 && C < 0x7F) || C == '\t' || C == '\n') {
      Text += static_cast<char>(C);
      ++I;
    } else if (C == '\r') {
      // CR LF is one line end; a lone CR ends the line too (the page has
      // no overprinting).
      Text += '\n';
      I += I + 1 < Bytes.size() && Bytes[I + 1] == '\n' ? 2 : 1;
    } else if (const std::size_t N = C >= 0x80 ? Utf8Sequence(Bytes.substr(I)) : 0; N != 0) {
      Text.append(Bytes.substr(I, N));
      I += N;
    } else {
      char Hex[12];
      std::snprintf(Hex, sizeof Hex, "⟨%02X⟩", C);
      Text += Hex;
      if (C == '\f') Text += '\n';
      ++I;
    }
  }
  return Text;
}

TPlugForm::TPlugForm(TComponent* Owner, TIoSpace& Io, std::function<std::uint16_t()> Base)
    : TForm(Owner, PlugWindow), Io(Io), Base(std::move(Base)) {
  // Unlike the stored windows it takes the size of what is on the plug.
  QWidget* W = Window();
  W->setMinimumSize(0, 0);
  W->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  W->resize(PlugWindow.ClientWidth, PlugWindow.ClientHeight);

  auto* Column = new QVBoxLayout(W);
  Heading = new QLabel(W);
  Heading->setWordWrap(true);
  Heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Column->addWidget(Heading);
  SwitchRow = new QHBoxLayout;
  Column->addLayout(SwitchRow);
  GlassColumn = new QVBoxLayout;
  Column->addLayout(GlassColumn);
  State = TextView(W);
  Column->addWidget(State, 1);
  PageTitle = new QLabel(W);
  PageTitle->setWordWrap(true);
  Column->addWidget(PageTitle);
  Page = TextView(W);
  Page->setMinimumHeight(HeightFor(Page, PageLines));
  Column->addWidget(Page, 1);
  Column->addStretch(0);  // takes the room the page leaves, when there is none
  State->hide();
  PageTitle->hide();
  Page->hide();

  RefreshTimer = new TTimer(this);
  RefreshTimer->Name = "RefreshTimer";
  RefreshTimer->SetEnabled(false);
  RefreshTimer->SetInterval(PlugRefreshMs);
  RefreshTimer->OnTimer = [this](TObject* S) { RefreshTimerTimer(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

void TPlugForm::Open() {
  RefreshTimer->SetEnabled(false);
  const bool First = !Shown;
  Shown = true;
  Show();
  Refresh();
  // At the first showing it takes the width of the devices' longest row
  // and the height of what it shows, as far as the screen has room.
  if (First) {
    QWidget* W = Window();
    const int Widest = std::min(static_cast<int>(State->document()->size().width()),
                                WidestColumns * State->fontMetrics().horizontalAdvance(u'0'));
    const int Rows = Widest + 2 * State->frameWidth() + State->verticalScrollBar()->sizeHint().width();
    const QMargins Around = W->layout()->contentsMargins();
    QSize Size(std::max(W->width(), Rows + Around.left() + Around.right()), std::max(W->height(), W->sizeHint().height()));
    if (const QScreen* Screen = W->screen()) Size = Size.boundedTo(Screen->availableGeometry().size() * 9 / 10);
    W->resize(Size);
  }
  RefreshTimer->SetEnabled(true);
}

// An error (the port vanished, an output file that can't be written) is
// shown once: the ticks stop until the window is opened again.
void TPlugForm::RefreshTimerTimer(TObject*) {
  RefreshTimer->SetEnabled(false);
  Refresh();
  RefreshTimer->SetEnabled(true);
}

void TPlugForm::FormClose(TObject*, TCloseAction&) { RefreshTimer->SetEnabled(false); }

void TPlugForm::Refresh() {
  // The plug is reached through the simulated port itself; the wrappers
  // don't hand it on.
  if (dynamic_cast<TLoggedIoSpace*>(&Io) || dynamic_cast<TRemappedIoSpace*>(&Io)) return ShowNothing(Translate(Wrapped));
  auto* Sim = dynamic_cast<TSimIoSpace*>(&Io);
  if (!Sim || Sim->FilePath().empty()) return ShowNothing(Translate(NotSimulated));
  const std::uint16_t Port = Base();
  if (Port == 0) return ShowNothing(Translate(NoPort));
  const QString Address = QString::fromStdString(HexAddress(Port));

  DrainPrinters(*Sim, Port);
  const std::unique_ptr<TPlugImage> Image = SnapshotPlug(*Sim, Port);
  if (!Image) {
    if (Sim->PlugGeneration(Port) != 0) return ShowNothing(Arg(Translate(Unreadable), Address).toStdString());
    return ShowNothing(Arg(Translate(LoopbackOnly), Address).toStdString(), DescribeLoopback());
  }
  const auto Now = static_cast<std::uint64_t>(MonotonicNs());
  Heading->setText(Arg(Translate(PlugOn), Address));
  std::vector<std::pair<std::string, QImage>> Pictures;
  std::vector<TSwitchState> SwitchesNow;
  std::string PageCaption, PagePathNow;
  for (const TPlugDeviceView& D : PlugDevices(*Image)) {
    const TKind& K = KindOf(D.Kind);
    const void* Config = DeviceConfig(*Image, D.Number);
    const void* State = DeviceState(*Image, D.Number);
    for (std::size_t S = 0; S < K.Settings.size(); ++S)
      SwitchesNow.push_back({D.Name, std::string(K.Settings[S].Name), K.Get(Config, State, S)});
    if (K.Draw) {
      Pictures.emplace_back(DeviceHeading(D), GlassImage(K.Draw(Config, State, Now)));
    } else if (K.FileUse == TDeviceFileUse::Output && PagePathNow.empty() && !D.Path.empty()) {
      // The page of the first device that prints.
      PageCaption = QString::fromStdString(Translate(PrinterPage))
                        .arg(D.Index)
                        .arg(static_cast<qulonglong>(K.OutputDone ? K.OutputDone(State) : 0))
                        .arg(QString::fromStdString(D.Path))
                        .toStdString();
      PagePathNow = D.Path;
    }
  }
  ShowSwitches(SwitchesNow);
  ShowGlasses(std::move(Pictures));
  ShowState(DescribePlug(*Image, Now));
  ShowPage(PageCaption, PagePathNow);
}

void TPlugForm::ShowSwitches(const std::vector<TSwitchState>& Now) {
  const bool Same = Now.size() == Switches.size() &&
                    std::equal(Now.begin(), Now.end(), Switches.begin(), [](const TSwitchState& A, const TSwitch& B) {
                      return A.Device == B.Device && A.Setting == B.Setting;
                    });
  if (!Same) {
    for (TSwitch& S : Switches) delete S.Box;
    Switches.clear();
    for (const TSwitchState& S : Now) {
      auto* Box = new QCheckBox(QString::fromStdString(S.Device + " " + S.Setting), Window());
      const std::size_t I = Switches.size();
      // An error (the port went away) goes where every handler's goes.
      QObject::connect(Box, &QCheckBox::clicked, Box, [this, I](bool On) { Dispatch([&] { Flip(I, On); }); });
      SwitchRow->addWidget(Box);
      Switches.push_back({Box, S.Device, S.Setting});
    }
  }
  for (std::size_t I = 0; I < Now.size(); ++I)
    if (Switches[I].Box->isChecked() != Now[I].On) {
      const QSignalBlocker Quiet(Switches[I].Box);
      Switches[I].Box->setChecked(Now[I].On);
    }
}

void TPlugForm::Flip(std::size_t I, bool On) {
  auto* Sim = dynamic_cast<TSimIoSpace*>(&Io);
  const std::uint16_t Port = Base();
  if (!Sim || Port == 0 || I >= Switches.size()) return;
  SetOnPlug(*Sim, Port, Switches[I].Device, Switches[I].Setting, On);
  Refresh();
}

void TPlugForm::ShowNothing(const std::string& Why, const std::string& Text) {
  Heading->setText(QString::fromStdString(Why));
  ShowSwitches({});
  ShowGlasses({});
  ShowState(Text);
  ShowPage({}, {});
}

void TPlugForm::ShowGlasses(std::vector<std::pair<std::string, QImage>> Pictures) {
  while (Glasses.size() > Pictures.size()) {
    delete Glasses.back().Caption;
    delete Glasses.back().View;
    Glasses.pop_back();
  }
  while (Glasses.size() < Pictures.size()) {
    TGlass G{new QLabel(Window()), new TGlassView(Window())};
    GlassColumn->addWidget(G.Caption);
    GlassColumn->addWidget(G.View);
    Glasses.push_back(G);
  }
  for (std::size_t I = 0; I < Pictures.size(); ++I) {
    const QString Caption = QString::fromStdString(Pictures[I].first);
    if (Glasses[I].Caption->text() != Caption) Glasses[I].Caption->setText(Caption);
    Glasses[I].View->SetPicture(std::move(Pictures[I].second));
  }
}

void TPlugForm::ShowState(const std::string& Text) {
  State->setVisible(!Text.empty());
  SetViewText(State, QString::fromStdString(Text), false);
  const int Height = HeightFor(State, std::min(State->blockCount(), StateLines));
  if (State->maximumHeight() != Height) State->setFixedHeight(Height);
}

void TPlugForm::ShowPage(const std::string& Caption, const std::string& Path) {
  PageTitle->setVisible(!Path.empty());
  Page->setVisible(!Path.empty());
  PageTitle->setText(QString::fromStdString(Caption));
  if (Path.empty()) {
    PagePath.clear();
    SetViewText(Page, {}, true);
    return;
  }
  // Read again only when the file changed (or another file is shown).
  struct stat St {};
  const bool Exists = ::stat(Path.c_str(), &St) == 0;
  const std::int64_t Size = Exists ? St.st_size : -1;
  const std::int64_t Changed = Exists ? std::int64_t(St.st_mtim.tv_sec) * 1'000'000'000 + St.st_mtim.tv_nsec : -1;
  if (Path == PagePath && Size == PageSize && Changed == PageChangedNs) return;
  PagePath = Path;
  PageSize = Size;
  PageChangedNs = Changed;
  bool Cut = false;
  const std::string Bytes = FileTail(Path, PrintedPageBytes, Cut);
  SetViewText(Page, QString::fromStdString((Cut ? "…\n" : "") + PrintedText(Bytes)), true);
}

std::string TPlugForm::HeadingText() const { return Heading->text().toStdString(); }
std::string TPlugForm::StateText() const { return State->isHidden() ? "" : State->toPlainText().toStdString(); }
std::string TPlugForm::PageText() const { return Page->isHidden() ? "" : Page->toPlainText().toStdString(); }
std::string TPlugForm::PageCaption() const { return PageTitle->isHidden() ? "" : PageTitle->text().toStdString(); }
const QImage& TPlugForm::GlassPicture(std::size_t I) const { return Glasses.at(I).View->Picture(); }
QWidget* TPlugForm::GlassWidget(std::size_t I) const { return Glasses.at(I).View; }
