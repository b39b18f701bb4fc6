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

class TPrivilegedSteps;

// Where a port is opened: the system's trees, and the steps that need a
// privilege. Only tests change the roots; nothing a user gives reaches them.
struct TIoEnvironment {
  std::string ProcRoot = "/proc";
  std::string DevRoot = "/dev";
  TPpdevSystem* PpdevSystem = nullptr;  // null: the real system calls
  std::string SimDir;                   // where shared simulated ports live; empty: DefaultSimDir()
  bool FallBackToSim = true;            // auto may end on the simulated port
  std::string SysRoot = "/sys";
  std::string LockRoot = {};            // holds /run/lock, /var/lock and /tmp (TPortLocks); empty: /
  TPrivilegedSteps* Privileged = nullptr;  // null: the process's own (open.h)
  // Only find out whether direct port I/O would be granted, then give it
  // back: no back end is chosen and no port is opened.
  bool PermissionOnly = false;
};

struct TIoChoice {
  std::unique_ptr<TIoSpace> Space;  // null when the named back end can't be had
  TBackEndKind Kind = TBackEndKind::Sim;
  std::string Line;   // the start-up line for stderr, or the error; without the program's name
  // Set when auto reached no hardware and fell back to the simulated
  // interface, with why ppdev and direct port I/O were passed by.
  bool FellBack = false;
  std::string PpdevProblem, DirectProblem;
  // Why Space is null, beside Line. Refused: the command line asks for
  // what may not be had (direct port I/O at an address that is no parallel
  // port's, --any-address without real root), before any port permission;
  // a wrong command line. PrivilegesKept: a privilege could not be given
  // up, so nothing may run.
  bool Refused = false;
  bool PrivilegesKept = false;
  // For stderr before Line, a message a line: that Dalvo programs can't
  // take turns at the port, what --any-address let through.
  std::string Warning;
};

// Whether direct port I/O must be asked for before privileges are dropped,
// and at which base addresses (the standard ones, or where --map sends them).
bool WantsDirect(const TOptions& Options);
std::vector<std::uint16_t> DirectAddresses(const TOptions& Options);

// Direct is what TDirectIoSpace::Acquire gave (null with DirectWhy when it
// was refused or not asked for); where it is chosen its port locks are
// opened, and what keeps them from working is the Warning. Throws Exception
// when the access log or the shared simulated port can't be opened, or a
// port's lock file is not a plain file. Where auto may not fall back to
// the simulated port and nothing else is reachable, Space is null.
TIoChoice ChooseIoSpace(const TOptions& Options, std::unique_ptr<TDirectIoSpace> Direct,
                        const std::string& DirectWhy, const TIoEnvironment& Environment = {});
