// dalvoctl: the parallel port from the shell, in the shape of the Linux pin
// tools. The global options come before the subcommand (or anywhere after
// it); each subcommand is one row of the table below and one file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "error.h"

namespace {

struct TSubcommand {
  const char* Name;
  int (*Run)(TInvocation&);
  const char* Help;
};

constexpr TSubcommand Subcommands[] = {
    {"get", RunGet, "print the levels of pins"},
    {"set", RunSet, "drive output pins, and hold, toggle or take commands"},
    {"monitor", RunMonitor, "print the edges on the input pins"},
    {"ports", RunPorts, "list the parallel ports and how they can be reached"},
    {"capture", RunCapture, "record the input pins into a VCD or CSV file"},
};

std::string Usage() {
  std::string Text =
      "Usage: dalvoctl [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGUMENTS]\n"
      "Drive and watch the pins of a PC parallel port from the shell.\n"
      "\n"
      "Commands:\n";
  for (const TSubcommand& S : Subcommands) {
    char Row[128];
    std::snprintf(Row, sizeof Row, "  %-16s %s\n", S.Name, S.Help);
    Text += Row;
  }
  Text += "\nGlobal options:\n" + GlobalOptionsHelp() +
          "  -h, --help       show this text (dalvoctl COMMAND --help: that command's)\n"
          "  --version        show the version\n"
          "\nExit status: 0 done, 1 the port can't be used (the message says why), 2 a wrong command line.\n";
  return Text;
}

// Whether a global option given before the command takes the next word as
// its value.
bool TakesNextWord(const std::string& A) { return A == "-P" || A == "--port" || A == "--io" || A == "--map" || A == "--io-log"; }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
  TInvocation I;
  I.Open = OpenPort;
  try {
    std::size_t At = 0;
    std::vector<std::string> Global;
    for (; At < Args.size(); ++At) {
      const std::string& A = Args[At];
      if (A == "--help" || A == "-h") {
        std::fputs(Usage().c_str(), stdout);
        return ExitOk;
      }
      if (A == "--version") {
        std::puts("dalvoctl (Dalvo 1.0) 1.0.0.0");
        return ExitOk;
      }
      if (A.empty() || A[0] != '-') break;
      Global.push_back(A);
      if (TakesNextWord(A) && At + 1 < Args.size()) Global.push_back(Args[++At]);
    }
    I.Arguments = Global;
    const TArguments Stray = ParseArguments(I, {});
    if (At == Args.size()) throw TUsageError("a command is needed: get, set, monitor, ports or capture (dalvoctl --help lists them)");
    const std::string Name = Args[At];
    for (const TSubcommand& S : Subcommands)
      if (Name == S.Name) {
        I.Command = Name;
        I.Arguments.assign(Args.begin() + static_cast<long>(At) + 1, Args.end());
        return S.Run(I);
      }
    throw TUsageError("unknown command '" + Name + "' (dalvoctl --help lists them)");
  } catch (const TUsageError& E) {
    PrintError(stderr, E.what());
    return ExitUsage;
  } catch (const Exception& E) {
    PrintError(stderr, E.what());
    return ExitPort;
  } catch (const std::exception& E) {
    PrintError(stderr, E.what());
    return ExitPort;
  }
}
