// The subcommands of dalvoctl, as one table: each row is a command's name,
// its line in dalvoctl --help, the options it takes, its --help text, and the
// function that runs it (one file each). The command line is taken apart
// here, the same way for every row: the global options, --help and
// --version, and the exit status of each kind of error.
#pragma once

#include <span>
#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "messages.h"

struct TSubcommand {
  const char* Name;
  TMessage Summary;                      // its line in dalvoctl --help
  std::span<const TOptionSpec> Options;  // besides -h/--help and the global options
  TMessage Usage;                        // dalvoctl NAME --help, before the global options
  // Returns the exit status; throws TUsageError or Exception.
  int (*Run)(TInvocation& Invocation, const TArguments& Arguments);
};

extern const std::span<const TSubcommand> Subcommands;

// dalvoctl --help.
std::string Usage();

// Runs a whole dalvoctl command line (without the program's name) as
// Invocation says where to: the global options, then the subcommand, or the
// help asked for. Errors are printed on Invocation.Err, under the name
// dalvoctl; returns the exit status.
int RunCommandLine(const std::vector<std::string>& Args, TInvocation& Invocation);

int RunGet(TInvocation& Invocation, const TArguments& Arguments);
int RunSet(TInvocation& Invocation, const TArguments& Arguments);
int RunMonitor(TInvocation& Invocation, const TArguments& Arguments);
int RunPorts(TInvocation& Invocation, const TArguments& Arguments);
int RunCapture(TInvocation& Invocation, const TArguments& Arguments);
int RunRun(TInvocation& Invocation, const TArguments& Arguments);
int RunDevice(TInvocation& Invocation, const TArguments& Arguments);
int RunPlug(TInvocation& Invocation, const TArguments& Arguments);

// The plug file of --plug or plug load, read and checked; what is wrong
// with it is a wrong command line (exit status 2), with the file's line.
struct TPlugSpec;
TPlugSpec ReadPlugOption(const std::string& Path);
// The shared simulated port under Port, where it is one; else null.
class TSimIoSpace;
TSimIoSpace* SharedSimOf(TPort& Port);
// What a server does for the plug every half second: writes the printers'
// bytes to their files; a failure is said once on Err. Nothing where the
// port is no shared simulated port.
std::function<void()> PrinterDrain(TPort& Port, std::FILE* Err);
