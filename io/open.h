// Opening the port, one way for the window, every dalvoctl subcommand and
// `ports`: direct port I/O is asked for where it may be used, and only at
// parallel ports (confine.h); then every privilege is given up; then the
// back end is chosen and named. Nothing the user names (the access log, a
// device, the simulated port's file, a directory from the environment) is
// opened before the privileges are gone. Port permission (ioperm) covers
// the calling thread and the threads it starts later, so this runs before
// anything starts a thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "choose.h"
#include "direct.h"
#include "options.h"

// The process's standing and the calls that need its privilege; tests
// stand in for them.
class TPrivilegedSteps {
public:
  virtual ~TPrivilegedSteps() = default;
  virtual unsigned RealUid();           // getuid()
  virtual bool SecureExecution();       // getauxval(AT_SECURE): privilege from file capabilities or setuid
  virtual std::unique_ptr<TDirectIoSpace> Acquire(const std::vector<std::uint16_t>& Bases, std::string& Why);
  virtual bool Drop(std::string& Why);  // DropPrivileges
};

// Opens the port Options describe. Refused, PrivilegesKept or a null Space
// with Line saying why are the ways it fails; Warning goes to stderr first.
// Throws Exception when the access log or the shared simulated port can't
// be opened. With Environment.PermissionOnly no back end is chosen:
// DirectProblem says why direct port I/O would not be granted, empty when
// it would.
TIoChoice OpenIo(const TOptions& Options, const TIoEnvironment& Environment = {});
