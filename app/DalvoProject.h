// The entry routine, as a function, so that a program built around the
// windows (the benchmark's traced run) starts them exactly as dalvo does.
#pragma once

#include <string>

class TDalvoForm1;

// Something that watches a whole run: told once the windows exist, and
// again when the message loop has ended.
class TRunWatch {
public:
  virtual ~TRunWatch() = default;
  virtual void Started(TDalvoForm1& Form) = 0;
  // Empty when all went well, else why the run failed (exit status 1).
  virtual std::string Ended() = 0;
};

// The whole program: options, port, privileges, the windows, the loop.
// Returns the process's exit status.
int DalvoProject(int argc, char** argv, TRunWatch* Watch = nullptr);
