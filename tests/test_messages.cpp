// The message table and the filling in of its patterns: the parts go in at
// their places and nowhere else, the translator sees the pattern and never a
// part, and the table itself holds each message once with its parts in
// order and without the program's name. The Chinese compiled in for the
// programs without Qt: every row has it, with the same places, and the
// user's language is read from the environment as the window reads it; a
// remembered message is said again in another language; a message's lines
// each go under the program's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog.h"
#include "messages.h"
#include "say.h"

namespace {

// Brackets each pattern with its context, as a translation that keeps the
// places would; leaves "unknown option '%1'" untranslated.
std::string Bracketing(const char* Context, const char* Pattern) {
  if (std::string(Pattern) == "unknown option '%1'") return {};
  return std::string("[") + Context + "] " + Pattern;
}

class MessageTextTest : public ::testing::Test {
protected:
  void TearDown() override { SetMessageTranslator(nullptr); }
};

struct TFillCase {
  const char* Name;
  TMessage Id;
  std::vector<std::string> Parts;
  bool Translated;
  const char* Text;
};

void PrintTo(const TFillCase& C, std::ostream* Os) { *Os << C.Name; }

class FillTest : public MessageTextTest, public ::testing::WithParamInterface<TFillCase> {};

TEST_P(FillTest, PartsGoInAtTheirPlacesOnly) {
  const TFillCase& C = GetParam();
  SetMessageTranslator(C.Translated ? &Bracketing : nullptr);
  const std::vector<std::string_view> Parts(C.Parts.begin(), C.Parts.end());
  EXPECT_EQ(FillMessage(C.Id, Parts), C.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillTest,
    ::testing::Values(
        TFillCase{"English", TMessage::UnknownBackEnd, {"bogus"}, false,
                  "--io: unknown back end 'bogus' (auto, ppdev, direct or sim)"},
        TFillCase{"NoParts", TMessage::IoLogNeedsName, {}, false, "--io-log: a file name is needed"},
        TFillCase{"APlaceTwice", TMessage::OptionNeedsItsValue, {"--map"}, false, "--map needs a value: --map=..."},
        TFillCase{"PartsInTheirOrder", TMessage::MapTargetOverlaps, {"0x379", "0x378"}, false,
                  "--map: 0x379 overlaps the registers of the standard address 0x378"},
        TFillCase{"PlacesInAPartStay", TMessage::MapDeviceNeedsPpdev, {"%2", "%1"}, false,
                  "--map=%2=%1: a device target needs --io=ppdev or auto"},
        TFillCase{"ThePatternIsTranslated", TMessage::MapTwice, {"0x378"}, true, "[options] --map: 0x378 is mapped twice"},
        TFillCase{"APartIsNot", TMessage::DeviceError, {"unknown option '%1'", "EIO"}, true,
                  "[ppdev] unknown option '%1': EIO"},
        TFillCase{"NoTranslationLeavesTheEnglish", TMessage::UnknownOption, {"-x"}, true, "unknown option '-x'"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(MessageTextTest, ReasonsAreJoinedThroughTheirOwnPattern) {
  EXPECT_EQ(JoinReasons({}), "");
  EXPECT_EQ(JoinReasons({"one"}), "one");
  EXPECT_EQ(JoinReasons({"one", "two; more", "three"}), "one; two; more; three");
  SetMessageTranslator(&Bracketing);
  EXPECT_EQ(JoinReasons({"one", "two"}), "[startup] one; two");
}

// The checked form gives what the table's function gives.
TEST_F(MessageTextTest, TheCheckedFormFillsTheSame) {
  SetMessageTranslator(&Bracketing);
  EXPECT_EQ(MessageText<TMessage::HeldByDriver>("/dev/parport0", std::string("plip")),
            "[ppdev] /dev/parport0 is held by the driver plip (free it: sudo modprobe -r plip)");
}

TEST(MessageTableTest, EachMessageOnceWithItsPlacesInOrderAndNoProgramName) {
  std::set<std::pair<std::string, std::string>> Seen;
  for (const TMessageEntry& E : MessageTable) {
    const std::string Pattern = E.Pattern;
    EXPECT_TRUE(Seen.insert({E.Context, Pattern}).second) << "twice: " << Pattern;
    EXPECT_FALSE(std::string(E.Context).empty()) << Pattern;
    for (int N = 1; N <= MessagePlaces(E.Pattern); ++N)
      EXPECT_NE(Pattern.find("%" + std::to_string(N)), std::string::npos) << "no %" << N << " in " << Pattern;
    EXPECT_NE(Pattern.rfind("dalvo", 0), 0u) << "the one who prints names the program: " << Pattern;
  }
}

// ---- the Chinese compiled in

// Which %N a pattern holds, each once however often it stands.
std::set<int> Places(const std::string& Pattern) {
  std::set<int> Found;
  for (std::size_t I = 0; I + 1 < Pattern.size(); ++I)
    if (Pattern[I] == '%' && Pattern[I + 1] >= '1' && Pattern[I + 1] <= '9') Found.insert(Pattern[I + 1] - '0');
  return Found;
}

// The build fails on a row the .ts leaves untranslated; this is the catalog
// made from it, its escaping included: each row found by its context and
// English, with the places of the English and no English left.
TEST(ChineseCatalogTest, EveryRowHasItsChineseWithItsPlaces) {
  int Rows = 0;
  for (const TMessageEntry& E : MessageTable) {
    ++Rows;
    const std::string Chinese = ChinesePattern(E.Context, E.Pattern);
    ASSERT_FALSE(Chinese.empty()) << "no Chinese for [" << E.Context << "] " << E.Pattern;
    EXPECT_EQ(Places(Chinese), Places(E.Pattern)) << E.Pattern << "\n" << Chinese;
    EXPECT_NE(Chinese, E.Pattern) << "left in English";
    const std::string English = E.Pattern;
    EXPECT_EQ(Chinese.back() == '\n', English.back() == '\n') << "a help text ends its last line, a message does not:\n"
                                                              << Chinese;
  }
  EXPECT_GE(ChineseCatalog.size(), static_cast<std::size_t>(Rows));
}

// What the XML of the .ts escapes and what C++ escapes come out as written.
TEST(ChineseCatalogTest, QuotesBackslashesAndLinesSurviveTheCatalog) {
  EXPECT_EQ(ChinesePattern("capture", "no pin is called \"%1\"; choose among %2"),
            "没有名为 \"%1\" 的引脚；请从以下引脚中选择：%2");
  EXPECT_EQ(ChinesePattern("device", "device: '%1' is not a node name: use letters, digits, '-' and '_'"),
            "device：'%1' 不是节点名称：请使用字母、数字、'-' 和 '_'");
  const std::string Help = ChinesePattern("help", MessageEntry(TMessage::MonitorUsage).Pattern);
  EXPECT_NE(Help.find("<秒>.<纳秒>\\t<rising|falling>\\t\"<名称>\""), std::string::npos) << Help;
  EXPECT_EQ(ChinesePattern("nowhere", "unknown option '%1'"), "") << "a context of its own";
  EXPECT_EQ(ChinesePattern("options", "no such text"), "");
}

struct TEnvironmentCase {
  const char* Name;
  std::map<std::string, std::string> Environment;
  bool Chinese;
};

void PrintTo(const TEnvironmentCase& C, std::ostream* Os) { *Os << C.Name; }

const std::map<std::string, std::string>* Current = nullptr;
const char* FromCurrent(const char* Name) {
  const auto Found = Current->find(Name);
  return Found == Current->end() ? nullptr : Found->second.c_str();
}

class EnvironmentTest : public ::testing::TestWithParam<TEnvironmentCase> {};

// The same rows as the window's (gui.Env/LocaleTest), read without Qt.
TEST_P(EnvironmentTest, ChineseAsTheWindowReadsTheLocale) {
  Current = &GetParam().Environment;
  EXPECT_EQ(ChineseWanted(&FromCurrent), GetParam().Chinese);
}

using TEnv = std::map<std::string, std::string>;
INSTANTIATE_TEST_SUITE_P(
    Env, EnvironmentTest,
    ::testing::Values(TEnvironmentCase{"Nothing", TEnv{}, false}, TEnvironmentCase{"C", TEnv{{"LANG", "C"}}, false},
                      TEnvironmentCase{"Posix", TEnv{{"LANG", "POSIX"}}, false},
                      TEnvironmentCase{"CUtf8", TEnv{{"LANG", "C.UTF-8"}}, false},
                      TEnvironmentCase{"ChinaChinese", TEnv{{"LANG", "zh_CN.UTF-8"}}, true},
                      TEnvironmentCase{"TaiwanChinese", TEnv{{"LANG", "zh_TW.UTF-8"}}, true},
                      TEnvironmentCase{"BareChinese", TEnv{{"LANG", "zh"}}, true},
                      TEnvironmentCase{"NotChinese", TEnv{{"LANG", "zu_ZA.UTF-8"}}, false},
                      TEnvironmentCase{"English", TEnv{{"LANG", "en_US.UTF-8"}}, false},
                      TEnvironmentCase{"German", TEnv{{"LANG", "de_DE.UTF-8"}}, false},
                      TEnvironmentCase{"MessagesBeatLang", TEnv{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, true},
                      TEnvironmentCase{"MessagesC", TEnv{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "C"}}, false},
                      TEnvironmentCase{"AllBeatsMessages", TEnv{{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}, false},
                      TEnvironmentCase{"AllC", TEnv{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "C"}}, false},
                      TEnvironmentCase{"EmptyAllIsUnset", TEnv{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}}, true},
                      TEnvironmentCase{"LanguageBeatsLang", TEnv{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en"}}, false},
                      TEnvironmentCase{"LanguageListFirst", TEnv{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, true},
                      TEnvironmentCase{"LanguageListSecond", TEnv{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en:zh_CN"}}, false},
                      TEnvironmentCase{"LanguageOverC", TEnv{{"LANG", "C"}, {"LANGUAGE", "de"}}, false},
                      TEnvironmentCase{"ChineseLanguageOverC", TEnv{{"LANG", "C"}, {"LANGUAGE", "zh_CN"}}, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- a message said again

class SayAgainTest : public MessageTextTest {
protected:
  void TearDown() override {
    RememberMessages(false);
    MessageTextTest::TearDown();
  }
};

// Made in English, as stderr under the C locale has it, and said again in
// Chinese for a window: the message and the messages among its parts, but
// not a part that is the user's or the system's text.
TEST_F(SayAgainTest, ARememberedMessageIsSaidAgainWithItsPartsInAnotherLanguage) {
  RememberMessages(true);
  const std::string Reasons = JoinReasons({MessageText<TMessage::DeviceMissingNoPpdev>("/dev/parport0"),
                                           MessageText<TMessage::DeviceError>("/dev/parport1", "Input/output error")});
  const std::string Said = MessageText<TMessage::NoPortReachable>(Reasons, MessageText<TMessage::NeedsRawio>());
  EXPECT_EQ(SayAgain(Said, &ChinesePattern),
            "无法访问任何并口。ppdev：/dev/parport0 不存在（未加载 ppdev：sudo modprobe ppdev）；/dev/parport1：Input/output "
            "error。直接端口 I/O：端口 I/O 需要 CAP_SYS_RAWIO（对 dalvo 或 dalvoctl 程序执行 sudo setcap cap_sys_rawio+ep）");
  EXPECT_EQ(SayAgain(Said, nullptr), Said) << "the English patterns give the English again";
  EXPECT_EQ(SayAgain("a text of nobody's", &ChinesePattern), "a text of nobody's");
}

TEST_F(SayAgainTest, NothingIsRememberedUnlessAskedAndOnlyTheLatest) {
  const std::string Before = MessageText<TMessage::DeviceMissing>("/dev/parport7");
  EXPECT_EQ(SayAgain(Before, &ChinesePattern), Before) << "made while nothing was remembered";
  RememberMessages(true);
  const std::string First = MessageText<TMessage::DeviceMissing>("/dev/first");
  for (int I = 0; I < 1024; ++I) MessageText<TMessage::DeviceMissing>("/dev/x" + std::to_string(I));
  EXPECT_EQ(SayAgain(First, &ChinesePattern), First) << "forgotten after 1024 newer ones";
  EXPECT_EQ(SayAgain(MessageText<TMessage::DeviceMissing>("/dev/x5"), &ChinesePattern), "/dev/x5 不存在");
}

// ---- the program's name before each line

TEST(ProgramLinesTest, EachLineUnderTheProgramsName) {
  const std::string Was = ProgramName();
  SetProgramName("dalvoctl");
  EXPECT_EQ(ProgramLines("one"), "dalvoctl: one\n");
  EXPECT_EQ(ProgramLines("one\ntwo"), "dalvoctl: one\ndalvoctl: two\n");
  EXPECT_EQ(ProgramLines(""), "dalvoctl: \n");
  SetProgramName("dalvo");
  EXPECT_EQ(ProgramLines("用法：x"), "dalvo: 用法：x\n") << "the name stays in every language";
  char* Text = nullptr;
  std::size_t Size = 0;
  std::FILE* Stream = ::open_memstream(&Text, &Size);
  PrintLines(Stream, "a\nb");
  std::fclose(Stream);
  EXPECT_EQ(std::string(Text, Size), "dalvo: a\ndalvo: b\n");
  std::free(Text);
  SetProgramName(Was == "dalvoctl" ? "dalvoctl" : "dalvo");
}

}  // namespace
