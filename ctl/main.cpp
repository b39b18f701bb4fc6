// dalvoctl: the parallel port from the shell, in the shape of the Linux pin
// tools. The global options come before the subcommand (or anywhere after
// it); each subcommand is one row of the table in commands.cpp and one file.
#include <clocale>
#include <string>
#include <vector>

#include "catalog.h"
#include "commands.h"

int main(int argc, char** argv) {
  // The messages in the user's language, from the first; in Chinese, the C
  // library's own (strerror) too where the system has the locale. Only
  // LC_MESSAGES: numbers and times keep the forms scripts read.
  if (InstallUserLanguage()) std::setlocale(LC_MESSAGES, "");
  const std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
  TInvocation I;
  I.Open = OpenPort;
  return RunCommandLine(Args, I);
}
