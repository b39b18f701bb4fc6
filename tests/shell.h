// Running commands from the tests that drive programs from outside: a
// command line through sh with its output and status, whether a program is
// installed, and a file's whole text.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

// Runs Command with sh; its standard output and error, and its status.
struct TShell {
  int Status;
  std::string Output;
};

inline TShell Shell(const std::string& Command) {
  TShell R{-1, {}};
  FILE* P = ::popen((Command + " 2>&1").c_str(), "r");
  if (!P) return R;
  std::array<char, 4096> B;
  while (const std::size_t N = std::fread(B.data(), 1, B.size(), P)) R.Output.append(B.data(), N);
  const int S = ::pclose(P);
  R.Status = WIFEXITED(S) ? WEXITSTATUS(S) : 128 + WTERMSIG(S);
  return R;
}

inline bool Have(const char* Command) {
  return std::system((std::string("command -v ") + Command + " >/dev/null").c_str()) == 0;
}

inline std::string Slurp(const std::string& Path) {
  std::stringstream S;
  S << std::ifstream(Path).rdbuf();
  return S.str();
}
