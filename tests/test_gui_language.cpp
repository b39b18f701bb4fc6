// What the windows say and in which language: the title with each back end,
// the notice after auto's fallback to the simulated port, the choice of
// language from the locale, what the program says without a display, the
// messages on stderr, and every caption measured against its control in
// both languages.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "choose.h"
#include "direct.h"
#include "error.h"
#include "fake_system.h"
#include "gui_fixture.h"
#include "iostatus.h"
#include "language.h"
#include "messages.h"
#include "options.h"
#include "sim.h"

namespace {

// The window fixture with the windows' translation installed or not; the
// program installs it before it creates the windows.
class LanguageTest : public GuiTest {
protected:
  void StartIn(bool English) {
    ASSERT_TRUE(InstallTranslations({.EnglishWindows = English}));
    Start();
  }
  void TearDown() override {
    GuiTest::TearDown();
    InstallTranslations({});
  }
};

TIoChoice ChoiceOf(TBackEndKind Kind, bool FellBack = false) {
  TIoChoice Io;
  Io.Kind = Kind;
  Io.FellBack = FellBack;
  if (FellBack) {
    Io.PpdevProblem = "/dev/parport0: permission denied (join group lp)";
    Io.DirectProblem = "port I/O needs CAP_SYS_RAWIO";
  }
  return Io;
}

// ---- the title

struct TTitleCase {
  const char* Name;
  TBackEndKind Kind;
  bool English;
  const char* Title;
};

class TitleTest : public LanguageTest, public ::testing::WithParamInterface<TTitleCase> {};

TEST_P(TitleTest, TheTitleMarksTheSimulatedPortOnly) {
  const TTitleCase& C = GetParam();
  StartIn(C.English);
  ShowIoStatus(ChoiceOf(C.Kind), "/usr/bin/dalvo");
  EXPECT_EQ(DalvoForm1->GetCaption(), C.Title);
  EXPECT_EQ(Application->Title, "Dalvo 1.0") << "the error box keeps its caption";
}

INSTANTIATE_TEST_SUITE_P(
    Back, TitleTest,
    ::testing::Values(TTitleCase{"SimChinese", TBackEndKind::Sim, false, "Dalvo 1.0 [模拟]"},
                      TTitleCase{"SimEnglish", TBackEndKind::Sim, true, "Dalvo 1.0 [simulated]"},
                      TTitleCase{"PpdevChinese", TBackEndKind::Ppdev, false, "Dalvo 1.0"},
                      TTitleCase{"PpdevEnglish", TBackEndKind::Ppdev, true, "Dalvo 1.0"},
                      TTitleCase{"DirectChinese", TBackEndKind::Direct, false, "Dalvo 1.0"},
                      TTitleCase{"DirectEnglish", TBackEndKind::Direct, true, "Dalvo 1.0"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- the notice

struct TNoticeCase {
  const char* Name;
  TIoChoice (*Io)();
  bool English;
  std::vector<std::string> Says;  // empty: no notice at all
};

class NoticeTest : public LanguageTest, public ::testing::WithParamInterface<TNoticeCase> {};

TEST_P(NoticeTest, ANoticeFollowsOnlyAutosFallbackOnceTheMainWindowIsShown) {
  const TNoticeCase& C = GetParam();
  StartIn(C.English);
  ShowIoStatus(C.Io(), "/usr/bin/dalvo");
  QCoreApplication::processEvents();
  EXPECT_TRUE(Notices.empty()) << "a notice before the main window is shown";
  ShowMain();
  if (C.Says.empty()) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(Notices.empty()) << Notices.front().Text;
    return;
  }
  ASSERT_TRUE(RunUntil([&] { return !Notices.empty(); }));
  EXPECT_TRUE(Notices[0].MainVisible);
  EXPECT_EQ(Notices[0].Caption, "Dalvo 1.0");
  for (const std::string& Fact : C.Says)
    EXPECT_NE(Notices[0].Text.find(Fact), std::string::npos) << "no \"" << Fact << "\" in:\n" << Notices[0].Text;
  EXPECT_TRUE(Errors.empty()) << "the notice is not the error box";

  // Hidden and shown again, the main window brings no second notice.
  DalvoForm1->Window()->hide();
  ShowMain();
  QCoreApplication::processEvents();
  EXPECT_EQ(Notices.size(), 1u);
}

const std::vector<std::string> CommonFacts = {"/dev/parport0: permission denied (join group lp)",
                                              "port I/O needs CAP_SYS_RAWIO", "sudo adduser $USER lp",
                                              "sudo modprobe parport_pc", "sudo setcap cap_sys_rawio+ep /usr/bin/dalvo",
                                              "lockdown", "Secure Boot", "/proc/sys/dev/parport"};

std::vector<std::string> With(std::vector<std::string> Facts, std::initializer_list<std::string> More) {
  Facts.insert(Facts.end(), More);
  return Facts;
}

INSTANTIATE_TEST_SUITE_P(
    Io, NoticeTest,
    ::testing::Values(
        TNoticeCase{"FallbackChinese", [] { return ChoiceOf(TBackEndKind::Sim, true); }, false,
                    With(CommonFacts, {"模拟接口", "重新登录", "只让它访问并口", "ppdev 加 lp 组"})},
        TNoticeCase{"FallbackEnglish", [] { return ChoiceOf(TBackEndKind::Sim, true); }, true,
                    With(CommonFacts, {"simulated port", "log in again", "parallel ports only", "ppdev with group lp"})},
        TNoticeCase{"SimAskedFor", [] { return ChoiceOf(TBackEndKind::Sim); }, true, {}},
        TNoticeCase{"Ppdev", [] { return ChoiceOf(TBackEndKind::Ppdev); }, false, {}},
        TNoticeCase{"Direct", [] { return ChoiceOf(TBackEndKind::Direct); }, true, {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- the language from the locale

struct TLocaleCase {
  const char* Name;
  std::vector<std::pair<const char*, const char*>> Environment;
  const char* Chosen;
};

class LocaleTest : public ::testing::TestWithParam<TLocaleCase> {};

// Runs in a process of its own: Qt reads the locale once per process.
TEST_P(LocaleTest, TheLocaleChoosesTheLanguageAsQtReadsIt) {
  QProcess Probe;
  QProcessEnvironment Environment;
  for (const auto& [Name, Value] : GetParam().Environment) Environment.insert(Name, Value);
  Probe.setProcessEnvironment(Environment);
  Probe.start(DALVO_LANGUAGE_PROBE, {});
  ASSERT_TRUE(Probe.waitForFinished(30000)) << Probe.errorString().toStdString();
  EXPECT_EQ(Probe.readAllStandardOutput().trimmed().toStdString(), GetParam().Chosen);
}

using E = std::vector<std::pair<const char*, const char*>>;
INSTANTIATE_TEST_SUITE_P(
    Env, LocaleTest,
    ::testing::Values(
        TLocaleCase{"Nothing", E{}, "windows=zh messages=en"},
        TLocaleCase{"C", E{{"LANG", "C"}}, "windows=zh messages=en"},
        TLocaleCase{"Posix", E{{"LANG", "POSIX"}}, "windows=zh messages=en"},
        TLocaleCase{"CUtf8", E{{"LANG", "C.UTF-8"}}, "windows=zh messages=en"},
        TLocaleCase{"ChinaChinese", E{{"LANG", "zh_CN.UTF-8"}}, "windows=zh messages=zh"},
        TLocaleCase{"TaiwanChinese", E{{"LANG", "zh_TW.UTF-8"}}, "windows=zh messages=zh"},
        TLocaleCase{"English", E{{"LANG", "en_US.UTF-8"}}, "windows=en messages=en"},
        TLocaleCase{"German", E{{"LANG", "de_DE.UTF-8"}}, "windows=en messages=en"},
        TLocaleCase{"MessagesBeatLang", E{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}},
                    "windows=zh messages=zh"},
        TLocaleCase{"MessagesC", E{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "C"}}, "windows=zh messages=en"},
        TLocaleCase{"AllBeatsMessages", E{{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}},
                    "windows=en messages=en"},
        TLocaleCase{"AllC", E{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "C"}}, "windows=zh messages=en"},
        TLocaleCase{"LanguageBeatsLang", E{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en"}}, "windows=en messages=en"},
        TLocaleCase{"LanguageListFirst", E{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}},
                    "windows=zh messages=zh"},
        // Qt takes LANGUAGE even over the C locale (gettext would not).
        TLocaleCase{"LanguageOverC", E{{"LANG", "C"}, {"LANGUAGE", "de"}}, "windows=en messages=en"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- without a display

// The program itself, built beside these tests (build/app/dalvo).
std::string DalvoProgram() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "dalvo").string();
}

struct TDisplayCase {
  const char* Name;
  std::vector<std::pair<const char*, const char*>> Environment;
  std::vector<const char*> Arguments;
  const char* Says;  // PROGRAM: the program's path
};

class DisplayTest : public ::testing::TestWithParam<TDisplayCase> {};

// Without a display the program says so in the user's language, with the
// ways to get one, and ends with 2 before it opens a port; where a platform
// is named or a display set it goes on to open the port (here an access log
// in a missing folder ends it there instead of a window).
TEST_P(DisplayTest, WithoutADisplayTheProgramSaysHowToGetOne) {
  const std::string Program = DalvoProgram();
  ASSERT_TRUE(std::filesystem::exists(Program)) << Program << ": build the dalvo target too";
  QTemporaryDir Runtime;
  QProcessEnvironment Environment;
  Environment.insert("XDG_RUNTIME_DIR", Runtime.path());
  // The sanitizers' settings of the sanitized build, as the tests run with.
  for (const char* Name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* Value = std::getenv(Name)) Environment.insert(Name, Value);
  for (const auto& [Name, Value] : GetParam().Environment) Environment.insert(Name, Value);
  QStringList Arguments{"--io=sim", "--io-log=" + Runtime.path() + "/missing/io.log"};
  for (const char* A : GetParam().Arguments) Arguments << A;
  QProcess Dalvo;
  Dalvo.setProcessEnvironment(Environment);
  Dalvo.start(QString::fromStdString(Program), Arguments);
  ASSERT_TRUE(Dalvo.waitForFinished(30000)) << Dalvo.errorString().toStdString();
  QString Says = QString::fromUtf8(GetParam().Says);
  Says.replace(QStringLiteral("PROGRAM"), QString::fromStdString(Program));
  const QString Err = QString::fromUtf8(Dalvo.readAllStandardError());
  EXPECT_EQ(Dalvo.exitStatus(), QProcess::NormalExit) << Err.toStdString();
  EXPECT_EQ(Dalvo.exitCode(), 2) << Err.toStdString();
  EXPECT_TRUE(Err.startsWith(QStringLiteral("dalvo: ") + Says)) << Err.toStdString();
  EXPECT_EQ(Err.count(QStringLiteral("dalvo: ")), 1) << Err.toStdString();
  EXPECT_EQ(Dalvo.readAllStandardOutput().toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Env, DisplayTest,
    ::testing::Values(
        TDisplayCase{"NoDisplayEnglish", E{{"LANG", "en_US.UTF-8"}}, {},
                     "no display to show the window on: DISPLAY and WAYLAND_DISPLAY are unset. Run it on a desktop, or "
                     "under a virtual display: xvfb-run -a PROGRAM; or set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland), or "
                     "pick a Qt platform with -platform\n"},
        TDisplayCase{"NoDisplayC", E{{"LANG", "C"}}, {}, "no display to show the window on: DISPLAY and WAYLAND_DISPLAY"},
        TDisplayCase{"NoDisplayChinese", E{{"LANG", "zh_CN.UTF-8"}}, {},
                     "没有可显示窗口的显示器：DISPLAY 和 WAYLAND_DISPLAY 均未设置。请在桌面上运行，或在虚拟显示器下运行："
                     "xvfb-run -a PROGRAM；或者设置 DISPLAY（X11）或 WAYLAND_DISPLAY（Wayland），或用 -platform 选择 Qt "
                     "平台\n"},
        TDisplayCase{"EmptyDisplay", E{{"LANG", "en_US.UTF-8"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {},
                     "no display to show the window on"},
        // Each way of having one gets past the check, to the port.
        TDisplayCase{"PlatformOption", E{{"LANG", "en_US.UTF-8"}}, {"-platform", "offscreen"},
                     "Cannot open the access log"},
        TDisplayCase{"PlatformOptionInline", E{{"LANG", "en_US.UTF-8"}}, {"--platform=offscreen"},
                     "Cannot open the access log"},
        TDisplayCase{"PlatformVariable", E{{"LANG", "en_US.UTF-8"}, {"QT_QPA_PLATFORM", "offscreen"}}, {},
                     "Cannot open the access log"},
        TDisplayCase{"X11", E{{"LANG", "en_US.UTF-8"}, {"DISPLAY", ":97"}}, {}, "Cannot open the access log"},
        TDisplayCase{"Wayland", E{{"LANG", "en_US.UTF-8"}, {"WAYLAND_DISPLAY", "wayland-97"}}, {},
                     "Cannot open the access log"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A damaged register file of the simulated port ends the program before
// its window, as a missing port does: its one line says what is wrong with
// the file and what to do, and the file is left for the programs that may
// still use it.
TEST(DamagedSimFile, EndsTheProgramSayingWhatToDo) {
  const std::string Program = DalvoProgram();
  ASSERT_TRUE(std::filesystem::exists(Program)) << Program << ": build the dalvo target too";
  QTemporaryDir Runtime;
  const std::string Path = SimFilePath(Runtime.path().toStdString(), "");
  { TSimIoSpace Sim({0x378}, Path); }
  {
    std::fstream F(Path, std::ios::in | std::ios::out | std::ios::binary);
    F.write("DAMAGED!", 8);
  }
  QProcessEnvironment Environment;
  Environment.insert("XDG_RUNTIME_DIR", Runtime.path());
  Environment.insert("LANG", "en_US.UTF-8");
  for (const char* Name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* Value = std::getenv(Name)) Environment.insert(Name, Value);
  QProcess Dalvo;
  Dalvo.setProcessEnvironment(Environment);
  Dalvo.start(QString::fromStdString(Program), {"-platform", "offscreen", "--io=sim"});
  ASSERT_TRUE(Dalvo.waitForFinished(30000)) << Dalvo.errorString().toStdString();
  const std::string Err = Dalvo.readAllStandardError().toStdString();
  EXPECT_EQ(Dalvo.exitStatus(), QProcess::NormalExit) << Err;
  EXPECT_EQ(Dalvo.exitCode(), 2) << Err;
  EXPECT_EQ(Err, "dalvo: The simulated port's file " + Path +
                     " can't be used: it does not begin as a register file of Dalvo's. If no program is using the port, "
                     "remove the file and the port starts afresh; or give the port another name with --io=sim@NAME\n");
  std::ifstream In(Path, std::ios::binary);
  std::string Head(8, '\0');
  In.read(Head.data(), 8);
  EXPECT_EQ(Head, "DAMAGED!") << "the file is left as it was";
}

// ---- the messages on stderr

// The messages as the option parser, the ppdev back end and the choice of
// back end really make them, on fake /proc trees: each is made under a
// Chinese locale and again under an English one.
std::string OptionError(std::vector<std::string> Arguments) {
  Arguments.insert(Arguments.begin(), "dalvo");
  return ParseOptions(Arguments).Error;
}

// Opens every device and fails the claim with ClaimErrno (ENXIO: what the
// kernel does when --exclusive meets a port another driver is registered
// on); or fails the open itself with OpenErrno.
class TFakePpdev : public TPpdevSystem {
public:
  int OpenErrno = 0;
  int ClaimErrno = ENXIO;
  int Open(const std::string&) override {
    errno = OpenErrno;
    return OpenErrno ? -1 : 7;
  }
  int Ioctl(int, unsigned long Request, void*) override {
    if (Request != PPCLAIM || !ClaimErrno) return 0;
    errno = ClaimErrno;
    return -1;
  }
  void Close(int) override {}
  bool IsParportDevice(const std::string&) override { return true; }
};

// The start-up line, or the message that ends the program, for the command
// line Arguments on a system whose ports are Ports: (base-addr, devices/active),
// and where direct port I/O was refused for DirectWhy.
std::string StartLine(std::vector<std::string> Arguments, std::vector<std::pair<const char*, const char*>> Ports = {},
                      TMessage DirectWhy = TMessage::NeedsRawio, TFakePpdev System = {}) {
  TFakeSystem Root;
  for (std::size_t N = 0; N < Ports.size(); ++N)
    Root.Parport(static_cast<int>(N), Ports[N].first, {.Active = Ports[N].second});
  Arguments.insert(Arguments.begin(), "dalvo");
  const TParseResult Parsed = ParseOptions(Arguments);
  if (!Parsed.Ok) return Parsed.Error;
  TIoEnvironment Environment;
  Environment.ProcRoot = Root.Proc();
  Environment.PpdevSystem = &System;
  Environment.SimDir = Root.Path.string();
  return ChooseIoSpace(Parsed.Options, nullptr, FillMessage(DirectWhy, {}), Environment).Line;
}

TFakePpdev Failing(int OpenErrno, int ClaimErrno) {
  TFakePpdev System;
  System.OpenErrno = OpenErrno;
  System.ClaimErrno = ClaimErrno;
  return System;
}

// What opening the port ends with (its warning where it has one, else its
// line) for a user whose binary has the file capability, or for real root,
// on a machine with a PCI parallel card at 0xe800.
std::string OpenLine(std::vector<std::string> Arguments, bool AsRoot = false) {
  TFakeSystem Root;
  Root.PciDevice("0000:05:00.0", 0x070102, {{0xE800, 0xE807, TFakeSystem::IoBar}});
  Arguments.insert(Arguments.begin(), "dalvo");
  TFakePrivileges Privileges;
  Privileges.Uid = AsRoot ? 0 : 1000;
  Privileges.Secure = !AsRoot;
  Privileges.Grant = AsRoot;
  TFakePpdev System;
  TIoEnvironment Environment;
  Environment.ProcRoot = Root.Proc();
  Environment.SysRoot = Root.Sys();
  Environment.DevRoot = Root.Dev();
  Environment.PpdevSystem = &System;
  Environment.SimDir = Root.Path.string();
  Environment.Privileged = &Privileges;
  const TIoChoice Choice = OpenIo(ParseOptions(Arguments).Options, Environment);
  return Choice.Warning.empty() ? Choice.Line : Choice.Warning;
}

// The program's end when the shared simulated port's directory is missing.
std::string SimDirMissing() {
  TIoEnvironment Environment;
  Environment.SimDir = "/nonexistent-dalvo-dir";
  try {
    ChooseIoSpace(ParseOptions({"dalvo", "--io=sim"}).Options, nullptr, "not tried", Environment);
  } catch (const Exception& E) {
    return E.what();
  }
  return "a simulated port in a missing directory";
}

// The shared simulated port's file with every slot taken, its path written
// as FILE.
std::string SimFileFull() {
  QTemporaryDir Dir;
  const std::string Path = SimFilePath(Dir.path().toStdString(), "");
  std::vector<std::uint16_t> Bases;
  for (std::uint16_t B = 0x100; Bases.size() < 17; B += 8) Bases.push_back(B);
  try {
    TSimIoSpace Sim(Bases, Path);
  } catch (const Exception& E) {
    std::string Message = E.what();
    return Message.replace(Message.find(Path), Path.size(), "FILE");
  }
  return "a file with room for 17 ports";
}

// A register file of version 999, its path written as FILE and this
// program's version as N.
std::string SimFileOtherVersion() {
  QTemporaryDir Dir;
  const std::string Path = SimFilePath(Dir.path().toStdString(), "");
  { TSimIoSpace Sim({0x378}, Path); }
  {
    std::fstream F(Path, std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(offsetof(TSimFileImage, Version));
    const std::uint32_t Other = 999;
    F.write(reinterpret_cast<const char*>(&Other), sizeof Other);
  }
  try {
    TSimIoSpace Sim({0x378}, Path);
  } catch (const Exception& E) {
    std::string Message = E.what();
    Message.replace(Message.find(Path), Path.size(), "FILE");
    const std::string Own = std::to_string(SimFileVersion);
    return Message.replace(Message.rfind(Own), Own.size(), "N");
  }
  return "a file of another version";
}

// What the port locks say on a system with no folder for them, the root
// written as ROOT.
std::string NoLockFolder() {
  QTemporaryDir Root;
  std::string Said = TPortLocks({0x378}, Root.path().toStdString()).Warning();
  for (std::size_t At; (At = Said.find(Root.path().toStdString())) != std::string::npos;)
    Said.replace(At, Root.path().size(), "ROOT");
  return Said;
}

struct TMessageCase {
  const char* Name;
  std::string (*Message)();
  const char* Chinese;  // {ENOENT}, {EIO}: the system's text for that error
};

class MessageTest : public ::testing::TestWithParam<TMessageCase> {
protected:
  void TearDown() override { InstallTranslations({}); }
};

TEST_P(MessageTest, ChineseUnderAChineseLocaleEnglishOtherwise) {
  QString Chinese = QString::fromUtf8(GetParam().Chinese);
  Chinese.replace(QStringLiteral("{ENOENT}"), QString::fromUtf8(std::strerror(ENOENT)))
      .replace(QStringLiteral("{EIO}"), QString::fromUtf8(std::strerror(EIO)));
  ASSERT_TRUE(InstallTranslations({.ChineseMessages = true}));
  EXPECT_EQ(GetParam().Message(), Chinese.toStdString());
  ASSERT_TRUE(InstallTranslations({}));
  const std::string English = GetParam().Message();
  EXPECT_TRUE(std::all_of(English.begin(), English.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }))
      << English;
  ASSERT_TRUE(InstallTranslations({.EnglishWindows = true}));
  EXPECT_EQ(GetParam().Message(), English);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTest,
    ::testing::Values(
        TMessageCase{"UnknownBackEnd", [] { return OptionError({"--io=bogus"}); },
                     "--io：未知的访问方式 'bogus'（auto、ppdev、direct 或 sim）"},
        // A part is the user's text: a place in it stays as typed.
        TMessageCase{"PlacesInAPart", [] { return OptionError({"--io=%2%1"}); },
                     "--io：未知的访问方式 '%2%1'（auto、ppdev、direct 或 sim）"},
        TMessageCase{"ValueMissing", [] { return OptionError({"--map"}); }, "--map 需要一个值：--map=..."},
        TMessageCase{"MapNotStandard", [] { return OptionError({"--map=0x300=0xd010"}); },
                     "--map：0x300 不是标准地址（0x378, 0x278, 0x3bc）"},
        TMessageCase{"SimNowhere", [] { return OptionError({"--io=sim:0x300"}); },
                     "--io=sim：0x300 既不是标准地址（0x378, 0x278, 0x3bc），也不是 --map 的目标"},
        TMessageCase{"SimMapUnreached", [] { return OptionError({"--io=sim", "--map=0x378=0xd010"}); },
                     "--map=0x378=0xd010：模拟端口在 0xd010 没有接口，因此 0x378 什么也访问不到（在那里放一个："
                     "--io=sim:0xd010）"},
        TMessageCase{"SimNameUnusable", [] { return OptionError({"--io=sim@../x"}); },
                     "--io=sim@名称：'../x' 不是可用的名称（1 到 64 个字母、数字、'_'、'-' 或 '.'，不能含 '..'），"
                     "例如 --io=sim@test1"},
        TMessageCase{"SimNameAfterAddresses", [] { return OptionError({"--io=sim:0x378@x"}); },
                     "--io=sim：名称写在地址之前：--io=sim@名称:0x378"},
        TMessageCase{"ExclusiveWithoutPpdev", [] { return OptionError({"--io=sim", "--exclusive"}); },
                     "--exclusive 只用于 ppdev：请与 --io=ppdev 或 auto 一起使用"},
        TMessageCase{"UnknownOption", [] { return OptionError({"--frobnicate"}); }, "未知选项 '--frobnicate'"},
        TMessageCase{"StrayArgument", [] { return OptionError({"extra"}); }, "多余的参数 'extra'"},
        TMessageCase{"FallbackLine", [] { return StartLine({}); },
                     "无法访问任何并口，因此 I/O 转到模拟接口，地址 0x378（回环插头：输出 2 至 6 驱动输入 15、13、"
                     "12、10、11）。ppdev：内核不知道任何并口（没有并口卡，或未加载 parport_pc：sudo modprobe "
                     "parport_pc）。直接端口 I/O：端口 I/O 需要 CAP_SYS_RAWIO（对 dalvo 或 dalvoctl 程序执行 sudo "
                     "setcap cap_sys_rawio+ep）"},
        TMessageCase{"NoKernelPortIo",
                     [] {
                       return StartLine({"--io=direct"}, {}, TMessage::NoKernelPortIo);
                     },
                     "--io=direct：此内核没有端口 I/O（ioperm：ENOSYS，编译时未启用 "
                     "CONFIG_X86_IOPL_IOPERM）；请改用 ppdev"},
        TMessageCase{"HeldByLp", [] { return StartLine({"--io=ppdev"}, {{"888\t1912\n", "lp\n"}}); },
                     "--io=ppdev：经 ppdev 无法访问任何并口：/dev/parport0 被打印机驱动 lp 占用（释放：sudo "
                     "modprobe -r lp；要让 lp 开机时不再占用它：echo blacklist lp | sudo tee "
                     "/etc/modprobe.d/no-lp.conf）"},
        TMessageCase{"HeldByAnotherProgram", [] { return StartLine({"--io=ppdev"}, {{"888\t1912\n", "ppdev0\n"}}); },
                     "--io=ppdev：经 ppdev 无法访问任何并口：/dev/parport0 正忙：另一个程序正通过 ppdev 占用它"
                     "（ppdev0）；请结束该程序（fuser -v /dev/parport0 可找到它）后重试"},
        TMessageCase{"HeldByADriver", [] { return StartLine({"--io=ppdev"}, {{"888\t1912\n", "plip\n"}}); },
                     "--io=ppdev：经 ppdev 无法访问任何并口：/dev/parport0 被驱动 plip 占用（释放：sudo "
                     "modprobe -r plip）"},
        // Each reason holds "; " itself.
        TMessageCase{"TwoHeldPorts",
                     [] { return StartLine({}, {{"888\t1912\n", "lp\n"}, {"632\t1656\n", "ppdev1\n"}}); },
                     "无法访问任何并口，因此 I/O 转到模拟接口，地址 0x378（回环插头：输出 2 至 6 驱动输入 15、13、"
                     "12、10、11）。ppdev：/dev/parport0 被打印机驱动 lp 占用（释放：sudo modprobe -r lp；要让 lp "
                     "开机时不再占用它：echo blacklist lp | sudo tee /etc/modprobe.d/no-lp.conf）；/dev/parport1 正忙："
                     "另一个程序正通过 ppdev 占用它（ppdev1）；请结束该程序（fuser -v /dev/parport1 可找到它）后重试。"
                     "直接端口 I/O：端口 I/O 需要 CAP_SYS_RAWIO（对 dalvo 或 dalvoctl 程序执行 sudo setcap "
                     "cap_sys_rawio+ep）"},
        TMessageCase{"ExclusiveRefused", [] { return StartLine({"--io=ppdev", "--exclusive"}, {{"888\t1912\n", ""}}); },
                     "--io=ppdev：经 ppdev 无法访问任何并口：/dev/parport0 无法独占：该端口上已注册了另一个驱动"
                     "（通常是打印机驱动 lp：sudo modprobe -r lp）；或者去掉 --exclusive"},
        // The parts that once stayed English inside a Chinese line: a card
        // standing in for a standard address, the ports found elsewhere, and
        // the system's plain error.
        TMessageCase{"CardAt",
                     [] {
                       return StartLine({"--io=ppdev", "--map=0x378=0xd010"}, {{"53264\t53268\n", ""}}, TMessage::NeedsRawio,
                                        Failing(0, 0));
                     },
                     "I/O 经 ppdev：/dev/parport0（并口卡位于 0xd010）（地址 0x378）"},
        TMessageCase{"OnlyElsewhere", [] { return StartLine({"--io=ppdev"}, {{"53264\t53268\n", ""}, {"garbage\n", ""}}); },
                     "--io=ppdev：经 ppdev 无法访问任何并口：标准地址上没有并口（找到的是 parport0（地址 0xd010）, "
                     "parport1（地址无法读取））"},
        TMessageCase{"SystemError",
                     [] { return StartLine({"--io=ppdev"}, {{"888\t1912\n", ""}}, TMessage::NeedsRawio, Failing(EIO, 0)); },
                     "--io=ppdev：经 ppdev 无法访问任何并口：/dev/parport0：{EIO}"},
        TMessageCase{"UsbAdapter", [] { return StartLine({"--map=0x378=/dev/usb/lp0"}); },
                     "--map=0x378=/dev/usb/lp0：/dev/usb/lp0 是 USB 打印机转接器：它只传送打印任务，完全不能"
                     "访问引脚（其端口 ioctl 会失败）；请使用主板上的并口或 PCI/PCIe 并口卡"},
        TMessageCase{"SimDirMissing", SimDirMissing,
                     "无法在 /nonexistent-dalvo-dir/ 中创建模拟端口的文件：{ENOENT}（请让该目录可写，或把 "
                     "XDG_RUNTIME_DIR 设为你自己的目录）"},
        TMessageCase{"SimFileFull", SimFileFull, "模拟端口的文件 FILE 已容纳不下更多端口；请删除它以重新开始"},
        TMessageCase{"SimFileOtherVersion", SimFileOtherVersion,
                     "模拟端口的文件 FILE 无法使用：它是另一个版本的 Dalvo 的寄存器文件（版本 999；本程序的是版本 "
                     "N）。如果没有程序在使用该端口，请删除这个文件，端口即可重新开始；或用 --io=sim@名称 给端口另起名称"},
        TMessageCase{"NoLockFolder", NoLockFolder,
                     "警告：Dalvo 程序在此无法轮流使用端口：ROOT/run/lock, ROOT/var/lock, ROOT/tmp 中没有一个是可存放其锁文件的"
                     "文件夹，因此两个程序同时改动同一端口时，可能互相抵消对方的改动（执行 sudo mkdir -p -m 1777 /run/lock "
                     "后即可轮流使用）"},
        TMessageCase{"DirectBeyondAParallelPort", [] { return OpenLine({"--io=direct", "--map=0x378=0x70"}); },
                     "拒绝在 0x70 进行直接端口 I/O：它不是并口的地址（不是标准地址，不是内核列出的基址，也不在 "
                     "PCI 并口的 I/O 范围内），而在别处进行端口 I/O 可能使机器死机或重启；卡的实际地址见 "
                     "/proc/sys/dev/parport/*/base-addr（十进制）或 lspci -v（其 I/O ports），加载 parport_pc"
                     "（多功能 I/O 卡则加载 parport_serial）后内核就会列出它"},
        TMessageCase{"DirectAcrossABar", [] { return OpenLine({"--io=direct", "--map=0x378=0xe806"}); },
                     "拒绝在 0xe806 进行直接端口 I/O：其寄存器 0xe806-0xe808 越过了 PCI 并口 0000:05:00.0 的 "
                     "I/O 范围 0xe800-0xe807 的末尾；卡的实际地址见 /proc/sys/dev/parport/*/base-addr（十进制）或 "
                     "lspci -v（其 I/O ports），加载 parport_pc（多功能 I/O 卡则加载 parport_serial）后内核就会列出它"},
        TMessageCase{"AnyAddressUnderFileCapabilities", [] { return OpenLine({"--io=direct", "--any-address"}); },
                     "拒绝 --any-address：本程序的特权来自文件能力（file capabilities）或 setuid，而不是来自 "
                     "root 用户，这种特权只能用于并口"},
        TMessageCase{"AnyAddressWarning",
                     [] { return OpenLine({"--io=direct", "--any-address", "--map=0x378=0x70"}, true); },
                     "警告：--any-address：在 0x70 进行直接端口 I/O，但没有任何迹象表明那里是并口；错误的地址"
                     "可能使机器死机或重启"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The usage text is translated as a whole; this checks the translation
// covers its lines.
TEST(UsageTest, TheUsageTextIsTranslatedAsAWhole) {
  ASSERT_TRUE(InstallTranslations({.ChineseMessages = true}));
  const std::string Chinese = UsageText("/usr/bin/dalvo");
  InstallTranslations({});
  EXPECT_EQ(Chinese.rfind("用法：/usr/bin/dalvo [--io=auto|ppdev|direct|sim[@名称][:地址列表|:none]]", 0), 0u) << Chinese;
  for (const char* Line : {"  --exclusive      ppdev：独占端口（PPEXCL）", "sim@名称 则改用", "  --version        显示版本\n"})
    EXPECT_NE(Chinese.find(Line), std::string::npos) << Line << " not in:\n" << Chinese;
}

// The whole table, each message filled with markers for its parts: under a
// Chinese locale every one reads differently and keeps exactly the parts
// of its English, so no message goes out half translated or loses a part.
TEST(MessageTableTest, EveryMessageHasAChineseTextWithTheSameParts) {
  const std::array<std::string_view, 9> Markers = {"<1>", "<2>", "<3>", "<4>", "<5>", "<6>", "<7>", "<8>", "<9>"};
  const auto Parts = [&](const std::string& Text) {
    std::string Found;
    for (const std::string_view M : Markers)
      if (Text.find(M) != std::string::npos) Found += M;
    return Found;
  };
  for (const TMessageEntry& Entry : MessageTable) {
    ASSERT_TRUE(InstallTranslations({}));
    const std::string English = FillMessage(Entry.Id, Markers);
    ASSERT_TRUE(InstallTranslations({.ChineseMessages = true}));
    const std::string Chinese = FillMessage(Entry.Id, Markers);
    EXPECT_NE(Chinese, English) << Entry.Context << ": " << Entry.Pattern;
    EXPECT_EQ(Parts(Chinese), Parts(English)) << Entry.Pattern << "\n" << Chinese;
  }
  InstallTranslations({});
}

// ---- captions against their controls

// What a control's caption needs beyond the room it has, with the fonts the
// package depends on; empty when it fits. A caption needs the width of its
// ink: the advance after the last glyph is blank.
std::string Misfit(TControl* Control) {
  QWidget* W = Control->Widget();
  const QFontMetrics FontMetrics(W->font());
  struct {
    const QFontMetrics& F;
    int horizontalAdvance(const QString& Text) const { return F.tightBoundingRect(Text).right() + 1; }
  } Metrics{FontMetrics};
  QStyle* Style = W->style();
  const auto Say = [&](const QString& Text, int Need, int Room) {
    return Control->Name + " \"" + Text.toStdString() + "\" needs " + std::to_string(Need) + " px, has " +
           std::to_string(Room);
  };
  if (auto* Button = qobject_cast<QAbstractButton*>(W)) {
    QStyleOptionButton Option;
    Option.initFrom(W);
    Option.text = Button->text();
    const QStyle::SubElement Contents = qobject_cast<QCheckBox*>(W)      ? QStyle::SE_CheckBoxContents
                                        : qobject_cast<QRadioButton*>(W) ? QStyle::SE_RadioButtonContents
                                                                         : QStyle::SE_PushButtonContents;
    const int Room = Style->subElementRect(Contents, &Option, W).width();
    const int Need = Metrics.horizontalAdvance(Button->text());
    return Need > Room ? Say(Button->text(), Need, Room) : "";
  }
  if (auto* Group = qobject_cast<QGroupBox*>(W)) {
    QStyleOptionGroupBox Option;
    Option.initFrom(W);
    Option.text = Group->title();
    Option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    Option.textAlignment = Group->alignment();
    const int Left = Style->subControlRect(QStyle::CC_GroupBox, &Option, QStyle::SC_GroupBoxLabel, W).left();
    const int Need = Left + Metrics.horizontalAdvance(Group->title());
    return Need > W->width() ? Say(Group->title(), Need, W->width()) : "";
  }
  if (auto* Label = qobject_cast<QLabel*>(W)) {
    // A label sizes itself to its text: it must stay inside its parent and
    // clear of every control beside it that is not a label.
    const QRect Text(W->pos(), QSize(Metrics.horizontalAdvance(Label->text()), W->height()));
    if (Text.right() >= W->parentWidget()->width())
      return Say(Label->text(), Text.right() + 1, W->parentWidget()->width());
    for (QObject* O : W->parentWidget()->children()) {
      auto* Sibling = qobject_cast<QWidget*>(O);
      if (Sibling && Sibling != W && !qobject_cast<QLabel*>(Sibling) && Sibling->geometry().intersects(Text))
        return Say(Label->text(), Text.right() + 1, Sibling->x());
    }
  }
  return "";
}

QString CaptionOf(QWidget* W) {
  if (auto* Button = qobject_cast<QAbstractButton*>(W)) return Button->text();
  if (auto* Group = qobject_cast<QGroupBox*>(W)) return Group->title();
  if (auto* Label = qobject_cast<QLabel*>(W)) return Label->text();
  return {};
}

bool HasChinese(const QString& Text) {
  return std::any_of(Text.begin(), Text.end(), [](QChar C) { return C.script() == QChar::Script_Han; });
}

class CaptionTest : public LanguageTest, public ::testing::WithParamInterface<bool> {};

// Also catches a window text that was never marked for translation: the
// build's check can only see the marked ones.
TEST_P(CaptionTest, EveryTextIsInTheChosenLanguage) {
  StartIn(GetParam());
  bool AnyChinese = false;
  for (TForm* Form : std::initializer_list<TForm*>{DalvoForm1, DalvoForm2, DalvoSetupForm}) {
    AnyChinese |= HasChinese(QString::fromStdString(Form->GetCaption()));
    if (GetParam()) {
      EXPECT_FALSE(HasChinese(QString::fromStdString(Form->GetCaption()))) << Form->GetCaption();
    }
    for (TComponent* C : Form->Components())
      if (auto* Control = dynamic_cast<TControl*>(C)) {
        const QString Caption = CaptionOf(Control->Widget());
        AnyChinese |= HasChinese(Caption);
        if (GetParam()) {
          EXPECT_FALSE(HasChinese(Caption)) << C->Name << " \"" << Caption.toStdString() << "\"";
        }
      }
  }
  if (!GetParam()) {
    EXPECT_TRUE(AnyChinese) << "the Chinese texts stay the windows' own";
  }
}

TEST_P(CaptionTest, EveryCaptionFitsItsControl) {
  StartIn(GetParam());
  int Measured = 0;
  for (TForm* Form : std::initializer_list<TForm*>{DalvoForm1, DalvoForm2, DalvoSetupForm}) {
    for (TComponent* C : Form->Components()) {
      auto* Control = dynamic_cast<TControl*>(C);
      if (!Control) continue;
      const QString Family = QFontInfo(Control->Widget()->font()).family();
      EXPECT_TRUE(Family == "AR PL UMing CN" || Family == "DejaVu Sans")
          << C->Name << " is drawn in " << Family.toStdString();
      const std::string Problem = Misfit(Control);
      EXPECT_EQ(Problem, "") << Form->GetCaption();
      ++Measured;
    }
  }
  EXPECT_GT(Measured, 30);
}

INSTANTIATE_TEST_SUITE_P(Language, CaptionTest, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "English" : "Chinese"; });

}  // namespace
