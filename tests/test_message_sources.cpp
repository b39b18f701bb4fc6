// Every text the programs without Qt say is a row of the message table
// (io/messages.h), so that it is translated: the sources of ctl/, vport/,
// capture/ and io/ are read, and a throw, a print or a reason being made
// with English words in a string literal fails, but for the few listed
// below with their reasons. The scanner itself is tried on lines made up
// for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A literal that may stand where a message is made: the file, the literal,
// and why it is no text to translate.
struct TAllowed {
  const char* File;
  const char* Literal;
  const char* Why;
};

const TAllowed Allowed[] = {
    {"ctl/common.cpp", "ppoll", "the system call's name, before the system's reason"},
};

// The places where a text for the user is made: a throw or an exception
// made, a line printed or said, a reason kept for later.
const std::regex Openers(
    R"((\bthrow\b|\b(Exception|TUsageError)\s*\(|\b(PrintError|PrintLines|ProgramLines|Say|Tell|Fault|Refuse)\s*\()"
    R"(|\bstd::(fprintf|fputs|puts|printf)\s*\(|\bLines\.push_back\s*\(|\b\w*(Why|Error|Warning|Problem|Refusal)\s*=[^=]))");

// The statement from At to its ';', string and character literals skipped.
std::string Statement(const std::string& Text, std::size_t At) {
  std::size_t I = At;
  for (char Quote = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (Quote) {
      if (C == '\\') ++I;
      else if (C == Quote) Quote = 0;
    } else if (C == '"' || C == '\'') {
      Quote = C;
    } else if (C == ';' || C == '{') {
      break;
    }
  }
  return Text.substr(At, I - At);
}

// The string literals of a statement, as written (escapes left in).
std::vector<std::string> Literals(const std::string& Statement) {
  std::vector<std::string> Found;
  for (std::size_t I = 0; I < Statement.size(); ++I) {
    if (Statement[I] == '\'') {  // a character literal: '"' is no string
      I = Statement.find('\'', I + (Statement[I + 1] == '\\' ? 3 : 2));
      if (I == std::string::npos) break;
      continue;
    }
    if (Statement[I] != '"') continue;
    // An option's key looked up ("format" in A.Has("format")) is no text.
    const bool Key = Statement.rfind("Has(", I) == I - 4 || Statement.rfind("Value(", I) == I - 6;
    std::string Literal;
    for (++I; I < Statement.size() && Statement[I] != '"'; ++I) {
      if (Statement[I] == '\\') Literal += Statement[I++];
      Literal += Statement[I];
    }
    if (!Key) Found.push_back(Literal);
  }
  return Found;
}

// Whether a literal holds words for a person: two letters in a row once
// escapes and printf's conversions are taken out. An option's name
// ("--pins", "-o -") is the same in every language.
bool HasWords(const std::string& Literal) {
  static const std::regex Escapes(R"(\\([0-7]{1,3}|x[0-9a-fA-F]+|.))");
  static const std::regex Conversions(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z|j|t)?[a-zA-Z])");
  static const std::regex Option(R"(^(-{1,2}[a-z][-a-z]*( -)?)$)");
  static const std::regex Word("[A-Za-z]{2}");
  const std::string Bare = std::regex_replace(std::regex_replace(Literal, Escapes, " "), Conversions, " ");
  return !std::regex_match(Literal, Option) && std::regex_search(Bare, Word);
}

struct TFinding {
  std::string File;
  int Line;
  std::string Literal;
};

// The literals with words in Text's message statements that Allowed does
// not list for File.
std::vector<TFinding> Scan(const std::string& File, const std::string& Text) {
  std::vector<TFinding> Found;
  std::size_t Scanned = 0;  // the end of the last statement read: a throw's exception is in it
  for (auto M = std::sregex_iterator(Text.begin(), Text.end(), Openers); M != std::sregex_iterator(); ++M) {
    const auto At = static_cast<std::size_t>(M->position());
    if (At < Scanned) continue;
    // Not inside a comment: nothing but code before it on its line.
    const std::size_t LineStart = Text.rfind('\n', At) + 1;
    if (Text.substr(LineStart, At - LineStart).find("//") != std::string::npos) continue;
    const std::string Said = Statement(Text, At);
    Scanned = At + Said.size();
    for (const std::string& Literal : Literals(Said)) {
      if (!HasWords(Literal)) continue;
      bool Listed = false;
      for (const TAllowed& A : Allowed) Listed |= File == A.File && Literal == A.Literal;
      if (!Listed)
        Found.push_back({File, static_cast<int>(std::count(Text.begin(), Text.begin() + static_cast<long>(At), '\n')) + 1,
                         Literal});
    }
  }
  return Found;
}

std::string ReadAll(const std::filesystem::path& Path) {
  std::ifstream In(Path);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// ---- the scanner on lines made up for it

struct TScanCase {
  const char* Name;
  const char* Code;
  bool Found;
};

class ScannerTest : public ::testing::TestWithParam<TScanCase> {};

TEST_P(ScannerTest, FindsEnglishWhereAMessageIsMadeOnly) {
  EXPECT_EQ(!Scan("x.cpp", GetParam().Code).empty(), GetParam().Found) << GetParam().Code;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScannerTest,
    ::testing::Values(
        TScanCase{"Throw", R"(throw Exception("the port is gone");)", true},
        TScanCase{"UsageError", R"(throw TUsageError("pin " + Text + " is ground");)", true},
        TScanCase{"ExceptionMadeForLater", R"(return TUsageError(Option + ": bad");)", true},
        TScanCase{"Row", R"(throw Exception(MessageText<TMessage::PinIsGround>(Text));)", false},
        TScanCase{"AcrossLines", "throw Exception(Path +\n  \" did not appear\");", true},
        TScanCase{"PrefixByHand", R"(std::fprintf(stderr, "dalvoctl: %s\n", Line.c_str());)", true},
        TScanCase{"ConversionsOnly", R"(std::fprintf(I.Out, "%s\n", Line.c_str());)", false},
        TScanCase{"EscapesOnly", R"(std::fputs("\r\033[K", I.Err);)", false},
        TScanCase{"PrintError", R"(PrintError(I.Err, "run: stopped");)", true},
        TScanCase{"Said", R"(Say("can't map");)", true},
        TScanCase{"ReasonKept", R"(R.Why = std::string("can't open ") + Path;)", true},
        TScanCase{"ReasonNamedMore", R"(std::string DirectWhy = "not tried";)", true},
        TScanCase{"Comparison", R"(if (Error == "x") return;)", false},
        TScanCase{"OptionLookedUp", R"(throw TUsageError(A.Has("format") ? Text : Other);)", false},
        TScanCase{"OptionName", R"(throw Exception(MessageText<TMessage::About>("--pins", Error));)", false},
        TScanCase{"CharacterLiteral", R"(throw Exception(Text + '"' + Name);)", false},
        TScanCase{"Comment", "// throw Exception(\"not code\");\nint X;", false},
        TScanCase{"NotAMessage", R"(const std::string Name = "parport" + N;)", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- the sources

TEST(MessageSources, EveryTextSaidIsARowOfTheTable) {
  const std::filesystem::path Root = DALVO_SOURCE_DIR;
  std::vector<TFinding> Found;
  int Files = 0;
  for (const char* Dir : {"ctl", "vport", "capture", "io"})
    for (const auto& Entry : std::filesystem::directory_iterator(Root / Dir)) {
      const std::string Ext = Entry.path().extension().string();
      if (Ext != ".cpp" && Ext != ".h") continue;
      ++Files;
      const std::string File = std::string(Dir) + "/" + Entry.path().filename().string();
      for (TFinding& F : Scan(File, ReadAll(Entry.path()))) Found.push_back(std::move(F));
    }
  EXPECT_GT(Files, 40) << "the sources were not found under " << Root;
  for (const TFinding& F : Found)
    ADD_FAILURE() << F.File << ":" << F.Line << ": \"" << F.Literal
                  << "\" is said in English only: make it a row of io/messages.h, with its Chinese in "
                     "app/translations/dalvo_zh_CN.ts";
  // Each exception still stands where it was listed.
  for (const TAllowed& A : Allowed)
    EXPECT_NE(ReadAll(Root / A.File).find(std::string("\"") + A.Literal + "\""), std::string::npos)
        << A.File << " no longer has \"" << A.Literal << "\": take it off the list";
}

}  // namespace
