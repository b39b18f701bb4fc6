// Choosing the back end: ppdev where it maps at least one of the addresses
// asked for, else direct port I/O where the kernel granted it, else the
// simulated interface; or the one named with --io. Also wraps the access log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "direct.h"
#include "iospace.h"
#include "options.h"
#include "ppdev.h"

struct TIoEnvironment {
  std::string ProcRoot = "/proc";
  std::string DevRoot = "/dev";
  TPpdevSystem* PpdevSystem = nullptr;  // null: the real system calls
  std::string SimDir;                   // where shared simulated ports live; empty: DefaultSimDir()
  bool FallBackToSim = true;            // auto may end on the simulated port
};

struct TIoChoice {
  std::unique_ptr<TIoSpace> Space;  // null when the named back end can't be had
  TBackEndKind Kind = TBackEndKind::Sim;
  std::string Line;   // the start-up line for stderr, or the error; without the program's name
  // Set when auto reached no hardware and fell back to the simulated
  // interface, with why ppdev and direct port I/O were passed by.
  bool FellBack = false;
  std::string PpdevProblem, DirectProblem;
};

// Whether direct port I/O must be asked for before privileges are dropped,
// and at which base addresses (the standard ones, or where --map sends them).
bool WantsDirect(const TOptions& Options);
std::vector<std::uint16_t> DirectAddresses(const TOptions& Options);

// Direct is what TDirectIoSpace::Acquire gave (null with DirectWhy when it
// was refused or not asked for). Throws Exception when the access log or the
// shared simulated port can't be opened. Where auto may not fall back to the
// simulated port and nothing else is reachable, Space is null.
TIoChoice ChooseIoSpace(const TOptions& Options, std::unique_ptr<TDirectIoSpace> Direct,
                        const std::string& DirectWhy, const TIoEnvironment& Environment = {});
