// The plug window: opened from the trace's menu with real mouse events on
// a shared simulated port of the test's own (--io=sim@NAME in a runtime
// folder of its own), it shows an LCD written through the port as the
// glass DrawLcd paints, pixel for pixel, and keeps following it; the TAPs'
// and the flash's rows as plug show gives them; a printer's page from the
// output file it keeps filled; why there is nothing to show on every other
// port; and an output file that can't be written is said once.
#include <sys/stat.h>

#include <QContextMenuEvent>
#include <QCheckBox>
#include <QMenu>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "choose.h"
#include "clock.h"
#include "gui_fixture.h"
#include "language.h"
#include "lcdpicture.h"
#include "options.h"
#include "plugfile.h"
#include "hd44780.h"
#include "jtag.h"
#include "printer.h"
#include "spiflash.h"
#include "plugload.h"
#include "plugwindow.h"
#include "show.h"
#include "simplug.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* SimName = "plugwin";

// "" when both pictures show the same pixels, else where they first differ.
std::string PixelDifference(const QImage& Shown, const QImage& Expected) {
  if (Shown.size() != Expected.size())
    return "size " + std::to_string(Shown.width()) + "x" + std::to_string(Shown.height()) + ", expected " +
           std::to_string(Expected.width()) + "x" + std::to_string(Expected.height());
  for (int Y = 0; Y < Shown.height(); ++Y)
    for (int X = 0; X < Shown.width(); ++X)
      if (Shown.pixel(X, Y) != Expected.pixel(X, Y)) return "pixel " + std::to_string(X) + "," + std::to_string(Y) + " differs";
  return "";
}

// An empty ISA bus: no parallel interface at all, and no simulated port.
class TEmptyBus : public TIoSpace {
public:
  std::uint8_t In(std::uint16_t) override { return 0xFF; }
  void Out(std::uint16_t, std::uint8_t) override {}
  std::uint8_t Update(std::uint16_t, std::uint8_t, std::uint8_t) override { return 0xFF; }
};

// lcdproc's 4-bit wiring as a program drives it through the data register:
// the module's D4-D7 on D0-D3, RS on D4, E on D6 (the data latched as E
// falls), RW grounded, each instruction given its execution time.
class TPortLcd {
public:
  explicit TPortLcd(TIoSpace& Port) : Port(Port) {}
  void Init() {
    Nibble(false, 0x3);
    std::this_thread::sleep_for(5ms);
    Nibble(false, 0x3);
    std::this_thread::sleep_for(200us);
    Nibble(false, 0x3);
    std::this_thread::sleep_for(100us);
    Nibble(false, 0x2);
    std::this_thread::sleep_for(100us);
    for (std::uint8_t C : {0x28, 0x08, 0x01, 0x06, 0x0C}) Send(false, C);  // 2 lines, clear, display on
  }
  void Line(std::uint8_t Address, const std::string& Text) {
    Send(false, static_cast<std::uint8_t>(0x80 | Address));
    for (char C : Text) Send(true, static_cast<std::uint8_t>(C));
  }

private:
  void Nibble(bool Rs, std::uint8_t N) {
    const auto Byte = static_cast<std::uint8_t>((Rs ? 0x10 : 0) | (N & 0x0F));
    Port.Out(Lpt1, Byte);
    Port.Out(Lpt1, Byte | 0x40);
    Port.Out(Lpt1, Byte);
  }
  void Send(bool Rs, std::uint8_t Byte) {
    Nibble(Rs, Byte >> 4);
    Nibble(Rs, Byte & 0x0F);
    std::this_thread::sleep_for(!Rs && Byte <= 0x03 ? 2ms : 60us);
  }
  TIoSpace& Port;
};

// The windows on a port opened from the command line's options as the entry
// chooses it, in a runtime folder of the test's own; and another program's
// view of the same shared port, which loads the plug and drives it.
class PlugWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* Old = std::getenv("XDG_RUNTIME_DIR")) SavedRuntime = Old;
    ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1);
    InstallPlugs();
  }
  void TearDown() override {
    delete App;
    App = nullptr;
    DalvoForm1 = nullptr;
    DalvoForm2 = nullptr;
    DalvoSetupForm = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Io.reset();
    Others.reset();
    if (SavedRuntime) ::setenv("XDG_RUNTIME_DIR", SavedRuntime->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }

  // The program's options after its name, as dalvo takes them.
  void Start(const std::vector<std::string>& Arguments) {
    std::vector<std::string> Line = {"dalvo"};
    Line.insert(Line.end(), Arguments.begin(), Arguments.end());
    const TParseResult Parsed = ParseOptions(Line);
    ASSERT_TRUE(Parsed.Ok) << Parsed.Error;
    TIoChoice Choice = ChooseIoSpace(Parsed.Options, nullptr, "");
    ASSERT_TRUE(Choice.Space) << Choice.Line;
    StartOn(std::move(Choice.Space));
  }
  void StartOn(std::unique_ptr<TIoSpace> Space) {
    Io = std::move(Space);
    static int Argc = 1;
    static char Arg0[] = "dalvo_gui_tests";
    static char* Argv[] = {Arg0, nullptr};
    App = new TApplication(Argc, Argv);
    App->OnShowError = [this](const std::string& Text, const std::string&) { Errors.push_back(Text); };
    Application->Initialize();
    Application->Title = "Dalvo 1.0";
    Application->CreateForm(DalvoForm1, *Io);
    Application->CreateForm(DalvoForm2);
    Application->CreateForm(DalvoSetupForm);
    DalvoForm1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(DalvoForm1->Window()));
  }

  // Another program on the port: dalvoctl's view of it.
  TSimIoSpace& Other() {
    if (!Others) Others = std::make_unique<TSimIoSpace>(std::vector<std::uint16_t>{Lpt1}, SimFilePath(DefaultSimDir(), SimName));
    return *Others;
  }
  std::uint32_t Load(const std::string& PlugText) {
    Dir.Write("plug.toml", PlugText);
    return LoadPlug(Other(), Lpt1, ReadPlugFile(Dir / "plug.toml"));
  }
  std::unique_ptr<TPlugImage> Snapshot() { return SnapshotPlug(Other(), Lpt1); }

  // Right-clicks the trace and clicks the menu's plug item with the mouse.
  void OpenPlugWindow(const QString& ItemText = "查看插头") {
    QWidget* Picture = DalvoForm1->InputImage->Widget();
    const QPoint At = Picture->rect().center();
    QContextMenuEvent Event(QContextMenuEvent::Mouse, At, Picture->mapToGlobal(At));
    QApplication::sendEvent(Picture, &Event);
    QMenu* Menu = DalvoForm1->InputImageMenu->Shown();
    ASSERT_NE(Menu, nullptr) << "no menu on a right click";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Menu));
    QAction* Item = nullptr;
    for (QAction* A : Menu->actions())
      if (A->text() == ItemText) Item = A;
    ASSERT_NE(Item, nullptr) << "no plug item in the trace's menu";
    QTest::mouseClick(Menu, Qt::LeftButton, Qt::NoModifier, Menu->actionGeometry(Item).center());
    EXPECT_FALSE(Menu->isVisible());
    ASSERT_TRUE(RunUntil([] { return DalvoForm1->PlugForm && DalvoForm1->PlugForm->Visible(); }, 5000))
        << "the plug window did not open";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Plug()->Window()));
  }
  static TPlugForm* Plug() { return DalvoForm1->PlugForm; }

  // The glass as the window shows it on the screen.
  static QImage ShownGlass(std::size_t I) {
    return Plug()->GlassWidget(I)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  QImage ExpectedGlass() {
    const std::unique_ptr<TPlugImage> Image = Snapshot();
    EXPECT_TRUE(Image);
    if (!Image) return {};
    // Read by Qt itself from DrawLcd's bytes, not through the window's
    // conversion.
    const TLcdPicture P =
        DrawLcd(*ConfigOf<THd44780Config>(*Image, 0), *StateOf<THd44780State>(*Image, 0),
                static_cast<std::uint64_t>(MonotonicNs()));
    const auto W = static_cast<int>(P.Width), H = static_cast<int>(P.Height);
    return QImage(P.Rgb.data(), W, H, 3 * W, QImage::Format_RGB888).convertToFormat(QImage::Format_RGB32);
  }
  std::string ExpectedState() {
    const std::unique_ptr<TPlugImage> Image = Snapshot();
    return Image ? DescribePlug(*Image, static_cast<std::uint64_t>(MonotonicNs())) : "";
  }

  TTempDir Dir;
  std::optional<std::string> SavedRuntime;
  std::unique_ptr<TIoSpace> Io;
  std::unique_ptr<TSimIoSpace> Others;
  TApplication* App = nullptr;
  std::vector<std::string> Errors;
};

const char* const Lcd20x4 = "[[hd44780]]\nwiring = \"4bit\"\nsize = \"20x4\"\n";

TEST_F(PlugWindowTest, TheLcdWrittenThroughThePortIsDrawnAsItsGlassAndFollowed) {
  Start({"--io=sim@plugwin"});
  Load(Lcd20x4);
  TPortLcd Lcd(Other());
  Lcd.Init();
  Lcd.Line(0x00, "Hello, plug");
  Lcd.Line(0x40, "Dalvo 20x4 glass");
  const std::unique_ptr<TPlugImage> Written = Snapshot();
  ASSERT_TRUE(Written);
  const THd44780Screen Screen = Hd44780Screen(*ConfigOf<THd44780Config>(*Written, 0), *StateOf<THd44780State>(*Written, 0),
                                              static_cast<std::uint64_t>(MonotonicNs()));
  ASSERT_EQ(Screen.Lines.size(), 4u);
  EXPECT_EQ(Screen.Lines[0], "Hello, plug         ") << "the port did not reach the LCD";
  EXPECT_EQ(Screen.Lines[1], "Dalvo 20x4 glass    ");

  OpenPlugWindow();
  EXPECT_EQ(Plug()->HeadingText(), "端口 0x378 上的插头");
  ASSERT_EQ(Plug()->GlassCount(), 1u);
  const QImage Expected = ExpectedGlass();
  ASSERT_FALSE(Expected.isNull());
  EXPECT_EQ(PixelDifference(Plug()->GlassPicture(0), Expected), "");
  EXPECT_EQ(PixelDifference(ShownGlass(0), Expected), "") << "the glass on the screen";
  EXPECT_EQ(Plug()->StateText(), ExpectedState());
  EXPECT_NE(Plug()->StateText().find("│Dalvo 20x4 glass    │"), std::string::npos) << Plug()->StateText();
  EXPECT_EQ(Plug()->StateText().find("tap "), std::string::npos) << "no JTAG rows without a chain";
  EXPECT_EQ(Plug()->PageText(), "");

  // Written on while the window is open: the ticks alone bring it.
  Lcd.Line(0x14, "row three");
  const QImage Later = ExpectedGlass();
  EXPECT_NE(PixelDifference(Later, Expected), "");
  EXPECT_TRUE(RunUntil([&] { return PixelDifference(ShownGlass(0), Later).empty(); }, 5000))
      << PixelDifference(ShownGlass(0), Later);
  EXPECT_TRUE(Plug()->RefreshTimer->GetEnabled());

  // Closed, it stops; opened again, the same window shows the glass at once.
  TPlugForm* First = Plug();
  Plug()->Window()->close();
  EXPECT_FALSE(Plug()->Visible());
  EXPECT_FALSE(Plug()->RefreshTimer->GetEnabled());
  Lcd.Line(0x54, "row four");
  const QImage Reopened = ExpectedGlass();
  QTest::qWait(3 * PlugRefreshMs);
  EXPECT_EQ(PixelDifference(Plug()->GlassPicture(0), Later), "") << "refreshed while closed";
  OpenPlugWindow();
  EXPECT_EQ(Plug(), First);
  EXPECT_EQ(PixelDifference(Plug()->GlassPicture(0), Reopened), "");
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// In English, the menu's item, the window's title and its texts.
class EnglishPlugWindowTest : public PlugWindowTest {
protected:
  void TearDown() override {
    PlugWindowTest::TearDown();
    InstallTranslations({});
  }
};

TEST_F(EnglishPlugWindowTest, TheWindowSpeaksTheWindowsLanguage) {
  ASSERT_TRUE(InstallTranslations({.EnglishWindows = true}));
  Start({"--io=sim@plugwin"});
  OpenPlugWindow("Show the plug");
  EXPECT_EQ(Plug()->GetCaption(), "Dalvo 1.0 Plug");
  EXPECT_EQ(Plug()->HeadingText(), "Port 0x378 has only the loopback plug. To put devices on it, run dalvoctl plug load "
                                   "FILE with the same --io=sim option as this window.");
  Load("[[printer]]\noutput = \"printout.bin\"\n");
  EXPECT_TRUE(RunUntil([&] { return Plug()->HeadingText() == "The plug on port 0x378"; }, 5000)) << Plug()->HeadingText();
  EXPECT_EQ(Plug()->PageCaption(), "Printer 0 has printed 0 bytes, written to " + Dir / "printout.bin");
}

// A JTAG chain on the Wiggler and a flash on RayeR's cable, driven through
// the port: the window gives their rows as plug show does, and no glass.
TEST_F(PlugWindowTest, TheTapsAndTheFlashAreShownWithTheirState) {
  Start({"--io=sim@plugwin"});
  Load("[[jtag]]\ncable = \"wiggler\"\ntaps = [ { idcode = 0x05045093, ir = 8 }, { idcode = 0x01414093, ir = 6 } ]\n"
       "[[spi-flash]]\ncable = \"rayer\"\nsize = \"64k\"\nimage = \"flash.bin\"\n");
  TSimIoSpace& Port = Other();
  constexpr std::uint8_t Trst = 0x10;  // D4 high: the chain not held in reset
  // RDID on the flash: /CS D5, SCK D6, MOSI D7, MISO on nAck (status bit 6).
  constexpr std::uint8_t Cs = 0x20, Sck = 0x40, Mosi = 0x80;
  Port.Out(Lpt1, Trst | Cs);
  Port.Out(Lpt1, Trst);
  std::uint32_t Id = 0;
  for (int Bit = 31; Bit >= 0; --Bit) {
    const std::uint8_t Out = Bit >= 24 && ((0x9F >> (Bit - 24)) & 1) ? Mosi : 0;
    Port.Out(Lpt1, Trst | Out);
    Port.Out(Lpt1, Trst | Out | Sck);
    if (Bit < 24) Id |= static_cast<std::uint32_t>((Port.In(Lpt1 + 1) >> 6) & 1) << Bit;
  }
  Port.Out(Lpt1, Trst | Cs);
  EXPECT_EQ(Id, 0xEF4017u) << "the flash's JEDEC ID through the port";
  // The chain to Shift-IR: TCK D2, TMS D1.
  for (int Tms : {1, 1, 1, 1, 1, 0, 1, 1, 0, 0}) {
    const auto Out = static_cast<std::uint8_t>(Trst | Cs | Tms << 1);
    Port.Out(Lpt1, Out);
    Port.Out(Lpt1, Out | 0x04);
  }

  OpenPlugWindow();
  EXPECT_EQ(Plug()->GlassCount(), 0u);
  const std::string State = Plug()->StateText();
  EXPECT_EQ(State, ExpectedState());
  for (const char* Row : {"tap 0\tidcode 0x05045093\tir 8\tstate Shift-IR", "tap 1\tidcode 0x01414093\tir 6\tstate Shift-IR",
                          "jedec 0xef4017\tsize 65536\tstatus 0x00", "last command\t0x9f RDID, done"})
    EXPECT_NE(State.find(Row), std::string::npos) << "no row " << Row << " in\n" << State;
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

// Bytes strobed into the printer as the kernel's compatibility mode does
// (Busy waited for before each): the window hands them to the output file
// and shows them as the page's text.
class PrinterWindowTest : public PlugWindowTest {
protected:
  void Print(const std::string& Bytes) {
    TSimIoSpace& Port = Other();
    Port.Out(Lpt1 + 2, 0x04);  // nInit high, nStrobe high
    for (char C : Bytes) {
      // Busy is inverted in the status register: bit 7 set while it is low.
      ASSERT_TRUE(QTest::qWaitFor([&] { return (Port.In(Lpt1 + 1) & 0x80) != 0; }, 2000)) << "the printer stays busy";
      Port.Out(Lpt1, static_cast<std::uint8_t>(C));
      Port.Out(Lpt1 + 2, 0x05);
      Port.Out(Lpt1 + 2, 0x04);
    }
  }
};

// The printer's front panel as check boxes: a click sets paper-out as
// plug set does, and the status lines follow for every program on the
// port; a change made elsewhere shows in the box.
TEST_F(PrinterWindowTest, AClickRunsOutOfPaperAndTheBoxesFollowPlugSet) {
  Start({"--io=sim@plugwin"});
  Load("[[printer]]\nname = \"lp\"\noutput = \"printout.bin\"\n");
  Other().Out(Lpt1 + 2, 0x04);  // nInit high
  OpenPlugWindow();
  ASSERT_EQ(Plug()->SwitchCount(), 3u);
  QCheckBox* PaperOut = Plug()->SwitchBox(0);
  EXPECT_EQ(PaperOut->text(), "lp paper-out");
  EXPECT_FALSE(PaperOut->isChecked());
  EXPECT_EQ(Other().In(Lpt1 + 1) & 0x20, 0) << "paper in: PError low";
  QTest::mouseClick(PaperOut, Qt::LeftButton, Qt::NoModifier, QPoint(4, PaperOut->height() / 2));
  EXPECT_TRUE(PaperOut->isChecked());
  EXPECT_EQ(Other().In(Lpt1 + 1) & 0x20, 0x20) << "paper out: PError high";
  ASSERT_EQ(SetOnPlug(Other(), Lpt1, "lp", "offline", true), TSetOutcome::Done);
  EXPECT_TRUE(RunUntil([&] { return Plug()->SwitchBox(1)->isChecked(); }, 2000)) << "offline set elsewhere";
  EXPECT_EQ(Other().In(Lpt1 + 1) & 0x10, 0) << "offline: Select low";
  EXPECT_TRUE(Errors.empty());
}

TEST_F(PrinterWindowTest, ThePageShowsWhatWasPrintedAsText) {
  Start({"--io=sim@plugwin"});
  Load("[[printer]]\noutput = \"printout.bin\"\n");
  const std::string Bytes = "Hello, printer\r\n\x1b@Line 2\fPage 2\n";
  Print(Bytes);
  OpenPlugWindow();
  const std::string Expected = "Hello, printer\n⟨1B⟩@Line 2⟨0C⟩\nPage 2\n";
  EXPECT_TRUE(RunUntil([&] { return Plug()->PageText() == Expected; }, 5000)) << Plug()->PageText();
  EXPECT_EQ(Plug()->PageCaption(),
            "打印机 0 已打印 " + std::to_string(Bytes.size()) + " 字节，写入 " + Dir / "printout.bin");
  std::ifstream File(Dir / "printout.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(File), {}), Bytes) << "the window drained the printer";

  // More printed while the window is open comes onto the page.
  Print("More\n");
  EXPECT_TRUE(RunUntil([&] { return Plug()->PageText() == Expected + "More\n"; }, 5000)) << Plug()->PageText();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

TEST_F(PrinterWindowTest, AnOutputFileThatCantBeWrittenIsSaidOnceAndTheTicksStop) {
  Start({"--io=sim@plugwin"});
  Load("[[printer]]\noutput = \"printout.bin\"\n");
  std::filesystem::remove(Dir / "printout.bin");
  std::filesystem::create_directory(Dir / "printout.bin");  // where the file should be
  Print("x");
  OpenPlugWindow();
  ASSERT_TRUE(RunUntil([&] { return !Errors.empty(); }, 5000));
  QTest::qWait(5 * PlugRefreshMs);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find(Dir / "printout.bin"), std::string::npos) << Errors[0];
  EXPECT_FALSE(Plug()->RefreshTimer->GetEnabled());
}

// ---- nothing to show

struct TNothingCase {
  const char* Name;
  std::vector<std::string> Arguments;  // empty: an empty bus, no simulated port
  bool Unreadable;                     // a plug whose file the window's port refuses
  const char* Heading;
  bool Loopback;                       // the loopback's wires shown
};
void PrintTo(const TNothingCase& C, std::ostream* Os) { *Os << C.Name; }

class NothingToShowTest : public PlugWindowTest, public ::testing::WithParamInterface<TNothingCase> {};

TEST_P(NothingToShowTest, TheWindowSaysWhy) {
  const TNothingCase& C = GetParam();
  if (C.Unreadable) {
    const std::uint32_t Generation = Load(Lcd20x4);
    // Others may write it: no process of the user maps it any more.
    ASSERT_EQ(::chmod(PlugFilePath(Other().FilePath(), Lpt1, Generation).c_str(), 0666), 0);
  }
  std::vector<std::string> Arguments = C.Arguments;
  for (std::string& A : Arguments)
    if (A == "--io-log=") A += Dir / "io.log";
  if (Arguments.empty()) StartOn(std::make_unique<TEmptyBus>());
  else Start(Arguments);
  OpenPlugWindow();
  EXPECT_EQ(Plug()->HeadingText(), C.Heading);
  EXPECT_EQ(Plug()->StateText(), C.Loopback ? DescribeLoopback() : "");
  EXPECT_EQ(Plug()->GlassCount(), 0u);
  EXPECT_EQ(Plug()->PageText(), "");
  // The next ticks say the same.
  QTest::qWait(3 * PlugRefreshMs);
  EXPECT_EQ(Plug()->HeadingText(), C.Heading);
  EXPECT_TRUE(Errors.empty()) << Errors.front();
}

const char* const WrappedText =
    "这个窗口看不透访问日志（--io-log）和地址映射（--map）：只有不带这两个选项打开的共享模拟端口（--io=sim）才显示插头。";

INSTANTIATE_TEST_SUITE_P(
    Gui, NothingToShowTest,
    ::testing::Values(
        TNothingCase{"Loopback", {"--io=sim@plugwin"}, false,
                     "端口 0x378 上只有回环插头。要放上设备，请用与本窗口相同的 --io=sim 选项运行 dalvoctl plug load 文件。", true},
        TNothingCase{"UnreadablePlug", {"--io=sim@plugwin"}, true,
                     "端口 0x378 上的插头无法读取：它的文件不属于你、不是普通文件，或来自另一版本的 Dalvo。", false},
        TNothingCase{"AccessLog", {"--io=sim@plugwin", "--io-log="}, false, WrappedText, false},
        TNothingCase{"AddressMap", {"--io=sim@plugwin:0xd010", "--map=0x378=0xd010"}, false, WrappedText, false},
        TNothingCase{"NoInterface", {"--io=sim@plugwin:none"}, false,
                     "这个窗口没有可用的端口：三个标准地址都没有通过检测。", false},
        TNothingCase{"NotSimulated", {}, false,
                     "插头只在共享的模拟端口上，而这个窗口的端口不是模拟端口。用 --io=sim 启动 Dalvo 即可看到插头。", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- the printed bytes as text

struct TPrintedCase {
  const char* Name;
  std::string Bytes;
  std::string Text;
};
void PrintTo(const TPrintedCase& C, std::ostream* Os) { *Os << C.Name; }

class PrintedTextTest : public ::testing::TestWithParam<TPrintedCase> {};

TEST_P(PrintedTextTest, TextStaysAndEveryOtherByteIsShownInHex) {
  EXPECT_EQ(PrintedText(GetParam().Bytes), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Gui, PrintedTextTest,
    ::testing::Values(TPrintedCase{"Ascii", "Total:\t42 EUR\n", "Total:\t42 EUR\n"},
                      TPrintedCase{"CrLfIsOneLineEnd", "a\r\nb\r\n", "a\nb\n"},
                      TPrintedCase{"LoneCrEndsTheLine", "a\rb", "a\nb"},
                      TPrintedCase{"CrAtTheEnd", "a\r", "a\n"},
                      TPrintedCase{"EscapeSequence", "\x1b" "E bold\x1b" "F", "⟨1B⟩E bold⟨1B⟩F"},
                      TPrintedCase{"FormFeedStartsANewLine", "one\ftwo", "one⟨0C⟩\ntwo"},
                      TPrintedCase{"NulAndDelete", std::string("a\0b\x7f", 4), "a⟨00⟩b⟨7F⟩"},
                      TPrintedCase{"Utf8", "价格 ¥5 → 𝄞", "价格 ¥5 → 𝄞"},
                      TPrintedCase{"Latin1IsNotText", "caf\xe9!", "caf⟨E9⟩!"},
                      TPrintedCase{"Overlong", "\xc0\xaf", "⟨C0⟩⟨AF⟩"},
                      TPrintedCase{"Surrogate", "\xed\xa0\x80", "⟨ED⟩⟨A0⟩⟨80⟩"},
                      TPrintedCase{"BeyondUnicode", "\xf4\x90\x80\x80", "⟨F4⟩⟨90⟩⟨80⟩⟨80⟩"},
                      TPrintedCase{"CutShort", "ok\xe4\xbd", "ok⟨E4⟩⟨BD⟩"},
                      TPrintedCase{"StrayContinuation", "\x80x", "⟨80⟩x"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(GlassImageTest, EveryPixelKeepsItsColourAndAMismatchedPictureIsRefused) {
  const TLcdPicture Picture{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252}};
  const QImage Image = GlassImage(Picture);
  ASSERT_EQ(Image.size(), QSize(2, 2));
  EXPECT_EQ(Image.pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(Image.pixel(1, 0), qRgb(4, 5, 6));
  EXPECT_EQ(Image.pixel(0, 1), qRgb(7, 8, 9));
  EXPECT_EQ(Image.pixel(1, 1), qRgb(250, 251, 252));
  EXPECT_TRUE(GlassImage(TLcdPicture{2, 2, {1, 2, 3}}).isNull());
  EXPECT_TRUE(GlassImage(TLcdPicture{}).isNull());
}

}  // namespace
