// The message table and the filling in of its patterns: the parts go in at
// their places and nowhere else, the translator sees the pattern and never a
// part, and the table itself holds each message once with its parts in
// order and without the program's name.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"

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

}  // namespace
