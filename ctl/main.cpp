// dalvoctl: the parallel port from the shell, in the shape of the Linux pin
// tools. The global options come before the subcommand (or anywhere after
// it); each subcommand is one row of the table in commands.cpp and one file.
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
  TInvocation I;
  I.Open = OpenPort;
  return RunCommandLine(Args, I);
}
