// The messages a window shows are in the windows' language. Under the C
// locale the windows are Chinese and stderr English: the fallback notice's
// reasons and an error's message, made in English for stderr, are said
// again in Chinese in their boxes, while stderr keeps them English. Where
// windows and stderr speak one language, the boxes show them as made.
#include <gmock/gmock.h>

#include <exception>
#include <string>
#include <vector>

#include "choose.h"
#include "error.h"
#include "fake_system.h"
#include "gui_fixture.h"
#include "iostatus.h"
#include "language.h"
#include "messages.h"
#include "options.h"
#include "writers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct TWindowLanguageCase {
  const char* Name;
  TLanguage Language;
  const char* Line;                      // in the start-up line on stderr
  std::vector<const char*> Notice;       // in the notice
  std::vector<const char*> NeverNotice;  // not in it
  const char* ErrorBox;                  // the error box's text
};

class WindowMessageTest : public GuiTest, public ::testing::WithParamInterface<TWindowLanguageCase> {
protected:
  void TearDown() override {
    GuiTest::TearDown();
    InstallTranslations({});
    RememberMessages(false);
  }
};

TEST_P(WindowMessageTest, TheBoxesSayTheMessagesInTheWindowsLanguage) {
  const TWindowLanguageCase& C = GetParam();
  // As the program goes: the language, then the port (no port anywhere:
  // auto falls back to the simulated one), then the windows.
  ASSERT_TRUE(InstallTranslations(C.Language));
  TFakeSystem Root;
  const TParseResult Parsed = ParseOptions({"dalvo"});
  ASSERT_TRUE(Parsed.Ok) << Parsed.Error;
  TIoEnvironment Environment;
  Environment.ProcRoot = Root.Proc();
  Environment.SimDir = Root.Path.string();
  const TIoChoice Io = ChooseIoSpace(Parsed.Options, nullptr, FillMessage(TMessage::NeedsRawio, {}), Environment);
  ASSERT_TRUE(Io.FellBack) << Io.Line;
  EXPECT_THAT(Io.Line, HasSubstr(C.Line)) << "stderr in the messages' language";

  Start();
  ASSERT_TRUE(InstallTranslations(C.Language));
  ShowIoStatus(Io, "/usr/bin/dalvo");
  ShowMain();
  ASSERT_TRUE(RunUntil([&] { return !Notices.empty(); }));
  for (const char* Fact : C.Notice) EXPECT_THAT(Notices[0].Text, HasSubstr(Fact));
  for (const char* Fact : C.NeverNotice) EXPECT_THAT(Notices[0].Text, Not(HasSubstr(Fact)));

  // An error the capture library throws while the windows run.
  try {
    TOutputFile File("/nonexistent-dalvo/record.vcd");
    FAIL() << "opened";
  } catch (const Exception&) {
    Application->HandleException(std::current_exception());
  }
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].Text, C.ErrorBox);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WindowMessageTest,
    ::testing::Values(
        TWindowLanguageCase{"C", {}, "ppdev: the kernel knows no parallel port (no card",
                            {"未能访问并口硬件", "内核不知道任何并口（没有并口卡，或未加载 parport_pc：sudo modprobe parport_pc）",
                             "端口 I/O 需要 CAP_SYS_RAWIO"},
                            {"the kernel knows", "CAP_SYS_RAWIO (sudo"},
                            "无法写入 /nonexistent-dalvo/record.vcd：No such file or directory；请给出一个位于你有写权限的"
                            "文件夹中的文件."},
        TWindowLanguageCase{"Chinese", {.ChineseMessages = true}, "ppdev：内核不知道任何并口",
                            {"未能访问并口硬件", "内核不知道任何并口", "端口 I/O 需要 CAP_SYS_RAWIO"},
                            {"the kernel knows"},
                            "无法写入 /nonexistent-dalvo/record.vcd：No such file or directory；请给出一个位于你有写权限的"
                            "文件夹中的文件."},
        TWindowLanguageCase{"English", {.EnglishWindows = true}, "ppdev: the kernel knows no parallel port (no card",
                            {"simulated port", "the kernel knows no parallel port (no card", "port I/O needs CAP_SYS_RAWIO"},
                            {"内核"},
                            "can't write /nonexistent-dalvo/record.vcd: No such file or directory; give a file in a "
                            "folder you may write to."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
