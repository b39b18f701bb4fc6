// dalvoctl and the virtual port's preload library in the user's language:
// the built programs run under a Chinese, an English and the C locale, in
// an environment of nothing else. Chinese under zh_CN, English under the
// others; every line on stderr under the program's name in both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

std::string ReadText(const std::filesystem::path& Path) {
  std::stringstream S;
  S << std::ifstream(Path).rdbuf();
  return S.str();
}

// Program with Arguments and the environment Environment only, its output
// and errors kept apart in Dir.
TRun RunProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                const std::vector<std::string>& Environment, const std::filesystem::path& Dir) {
  const std::string Out = Dir / "out", Err = Dir / "err";
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    const int O = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int E = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (O < 0 || E < 0 || ::dup2(O, 1) < 0 || ::dup2(E, 2) < 0) ::_exit(126);
    std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
    for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    std::vector<char*> Envp;
    for (const std::string& V : Environment) Envp.push_back(const_cast<char*>(V.c_str()));
    Envp.push_back(nullptr);
    ::execve(Program.c_str(), Argv.data(), Envp.data());
    ::_exit(127);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return {WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status), ReadText(Out), ReadText(Err)};
}

enum class TLanguage { Chinese, English, C };

std::string Locale(TLanguage L) {
  return L == TLanguage::Chinese ? "LANG=zh_CN.UTF-8" : L == TLanguage::English ? "LANG=en_US.UTF-8" : "LANG=C.UTF-8";
}

// ---- dalvoctl

struct TCtlCase {
  const char* Name;
  std::vector<std::string> Arguments;  // SIM: a simulated port of this test's own
  int Status;
  bool ToOut;           // the text is on stdout (help), else on stderr
  const char* Chinese;  // what it says, in part
  const char* English;
};

class CtlLanguageTest : public ::testing::TestWithParam<std::tuple<TCtlCase, TLanguage>> {
protected:
  TTempDir Dir;
};

TEST_P(CtlLanguageTest, SaysItInTheUsersLanguageUnderItsOwnName) {
  const auto& [C, Language] = GetParam();
  std::vector<std::string> Arguments;
  for (const std::string& A : C.Arguments)
    Arguments.push_back(A == "SIM" ? "--io=sim@language-" + std::to_string(::getpid()) : A);
  const TRun R = RunProgram(DALVOCTL, Arguments, {"XDG_RUNTIME_DIR=" + Dir.Path.string(), Locale(Language)}, Dir.Path);
  EXPECT_EQ(R.Status, C.Status) << R.Err;
  const std::string& Said = C.ToOut ? R.Out : R.Err;
  EXPECT_THAT(Said, HasSubstr(Language == TLanguage::Chinese ? C.Chinese : C.English));
  EXPECT_THAT(Said, ::testing::Not(HasSubstr(Language == TLanguage::Chinese ? C.English : C.Chinese)));
  if (!C.ToOut) {
    EXPECT_THAT(R.Err, StartsWith("dalvoctl: "));
    std::istringstream Lines(R.Err);
    for (std::string Line; std::getline(Lines, Line);)
      EXPECT_THAT(Line, StartsWith("dalvoctl: ")) << "in every language the line is under the program's name";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CtlLanguageTest,
    ::testing::Combine(
        ::testing::Values(
            TCtlCase{"UnknownCommand", {"frobnicate"}, 2, false,
                     "dalvoctl: 未知命令 'frobnicate'（dalvoctl --help 列出它们）\n",
                     "dalvoctl: unknown command 'frobnicate' (dalvoctl --help lists them)\n"},
            TCtlCase{"CommandNeeded", {}, 2, false, "需要一个命令：get、set、monitor、ports、capture、run、device 或 plug",
                     "a command is needed: get, set, monitor, ports, capture, run, device or plug"},
            TCtlCase{"Help", {"--help"}, 0, true, "用法：dalvoctl [全局选项] 命令 [选项] [参数]\n",
                     "Usage: dalvoctl [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGUMENTS]\n"},
            TCtlCase{"CommandHelp", {"capture", "--help"}, 0, true, "\n全局选项：\n  --io=auto|ppdev|direct|sim[@名称]",
                     "\nGlobal options:\n  --io=auto|ppdev|direct|sim[@NAME]"},
            TCtlCase{"BackEnd", {"--io=bogus", "get"}, 2, false, "--io：未知的访问方式 'bogus'（auto、ppdev、direct 或 sim）",
                     "--io: unknown back end 'bogus' (auto, ppdev, direct or sim)"},
            TCtlCase{"OptionOfACommand", {"SIM", "get", "--frob"}, 2, false, "get：未知选项 '--frob'（dalvoctl get --help 列出它们）",
                     "get: unknown option '--frob' (dalvoctl get --help lists them)"},
            TCtlCase{"Ground", {"SIM", "get", "18"}, 2, false, "引脚 18 是地线；信号引脚是 1 到 17",
                     "pin 18 is ground; the signal pins are 1 to 17"},
            TCtlCase{"InputSet", {"SIM", "set", "10=1"}, 2, false, "引脚 10（nAck）是输入",
                     "pin 10 (nAck) is an input"},
            TCtlCase{"Period", {"SIM", "monitor", "--period=soon"}, 2, false, "--period：'soon' 不是时长",
                     "--period: 'soon' is not a period"},
            TCtlCase{"NoOutput", {"SIM", "capture", "--samples", "10"}, 2, false, "capture：请给出输出文件",
                     "capture: give the output file"},
            TCtlCase{"Unwritable", {"SIM", "capture", "--samples", "10", "-o", "/nonexistent-dalvo/c.vcd"}, 1, false,
                     "无法写入 /nonexistent-dalvo/c.vcd：", "can't write /nonexistent-dalvo/c.vcd: "},
            TCtlCase{"AdviceOfTheCommand", {"SIM", "capture", "--samples", "10", "-o", "/nonexistent-dalvo/c.vcd"}, 1, false,
                     "（-o 文件），或用 -o - 写到标准输出", "(-o FILE), or -o - for standard output"},
            TCtlCase{"Trigger", {"SIM", "capture", "-o", "x.vcd", "--trigger", "10=q"}, 2, false,
                     "capture：--trigger：\"10=q\" 不是触发条件", "capture: --trigger: \"10=q\" is not a trigger condition"},
            TCtlCase{"Run", {"SIM", "run"}, 2, false, "run：需要一个要运行的命令", "run: a command to run is needed"},
            TCtlCase{"Device", {"device", "a/b"}, 2, false, "device：'a/b' 不是节点名称",
                     "device: 'a/b' is not a node name"}),
        ::testing::Values(TLanguage::Chinese, TLanguage::English, TLanguage::C)),
    [](const auto& Info) {
      const TLanguage L = std::get<1>(Info.param);
      return std::string(std::get<0>(Info.param).Name) +
             (L == TLanguage::Chinese ? "Chinese" : L == TLanguage::English ? "English" : "C");
    });

// ---- the preload library in a client

class PreloadLanguageTest : public ::testing::TestWithParam<TLanguage> {
protected:
  TTempDir Dir;
};

// A client whose run is gone (its shared memory missing) is told so once,
// as dalvo, in its own language, when it opens the device.
TEST_P(PreloadLanguageTest, TheClientIsToldWhyInItsLanguage) {
  std::string Preload = DALVO_PRELOAD;
#ifdef DALVO_ASAN_RUNTIME
  Preload = std::string(DALVO_ASAN_RUNTIME) + " " + Preload;  // the sanitized library's runtime first
#endif
  const TRun R = RunProgram("/bin/sh", {"-c", "exec 3<>/dev/parport0"},
                            {"LD_PRELOAD=" + Preload, "DALVO_VPORT_SHARED=/nonexistent-dalvo/shared", Locale(GetParam())},
                            Dir.Path);
  EXPECT_NE(R.Status, 0) << "the open succeeded";
  EXPECT_THAT(R.Err, HasSubstr(GetParam() == TLanguage::Chinese
                                   ? "dalvo: /dev/parport0：无法打开虚拟端口的共享内存 /nonexistent-dalvo/shared："
                                   : "dalvo: /dev/parport0: can't open the virtual port's shared memory "
                                     "/nonexistent-dalvo/shared: "));
  EXPECT_THAT(R.Err, HasSubstr(GetParam() == TLanguage::Chinese ? "为它提供服务的 dalvoctl run 已经结束了吗？\n"
                                                               : "has the dalvoctl run that serves it ended?\n"));
}

INSTANTIATE_TEST_SUITE_P(Locales, PreloadLanguageTest,
                         ::testing::Values(TLanguage::Chinese, TLanguage::English, TLanguage::C),
                         [](const auto& Info) {
                           return Info.param == TLanguage::Chinese   ? "Chinese"
                                  : Info.param == TLanguage::English ? "English"
                                                                     : "C";
                         });

}  // namespace
