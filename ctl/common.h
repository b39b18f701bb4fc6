// What every subcommand of dalvoctl shares, so that all of them say things
// the same way: the global options and the choice of port, privilege
// handling, pin names and levels, periods, stopping on SIGINT/SIGTERM, exit
// codes and messages. Each subcommand is one file over this one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "choose.h"
#include "clock.h"
#include "iospace.h"
#include "options.h"
#include "port.h"
#include "pins.h"

// Exit status: 0 done, 1 a port that can't be used (or went away), 2 a
// command line that is wrong, 3 a capture stopped before its trigger came
// (its file holds what was read before it).
enum TExitCode : int { ExitOk = 0, ExitPort = 1, ExitUsage = 2, ExitNoTrigger = 3 };

// A wrong command line; the message says what is wrong and how to write it.
// Port and platform errors are Exception (lpt/error.h).
class TUsageError : public std::runtime_error {
public:
  explicit TUsageError(const std::string& Message) : std::runtime_error(Message) {}
};

// One option a subcommand accepts: "--hold-period" / -p, with or without a
// value.
struct TOptionSpec {
  const char* Long;  // without the dashes
  char Short;        // 0: none
  bool TakesValue;
};

// A command line split into options (by long name, in order) and operands.
struct TArguments {
  std::vector<std::pair<std::string, std::string>> Options;
  std::vector<std::string> Operands;
  bool Has(const std::string& Long) const;
  // The last value given for Long, if any.
  std::optional<std::string> Value(const std::string& Long) const;
};


// How a subcommand reaches the world; tests replace the port and the streams.
struct TInvocation {
  std::string Command;              // "get"
  TOptions Io;                      // --io, --map, --io-log, --exclusive, --any-address
  std::string PortSpec;             // --port as given; empty: the default port
  std::vector<std::string> Arguments;  // after the subcommand's name
  std::FILE* Out = stdout;
  std::FILE* Err = stderr;
  std::FILE* In = stdin;
  TIoEnvironment Environment;
  // Opens the port; OpenPort below, or a test's own.
  std::function<TPort(TInvocation&)> Open;
};

// Splits Arguments by Specs plus the global options, which are applied to
// Invocation as they come. Throws TUsageError.
TArguments ParseArguments(TInvocation& Invocation, const std::vector<TOptionSpec>& Specs);

// The global options, as a usage text block.
std::string GlobalOptionsHelp();

// Whether Arg, a global option given on its own, takes the next word as its
// value ("-P", "--io"; not "--io=sim").
bool GlobalOptionTakesNextWord(const std::string& Arg);

// Which port --port names (empty: the default one), opened with OpenIo as
// the window opens its ports. auto never ends on the simulated port here: a
// script must not take a simulator for its hardware. Throws Exception
// (exit 1) or TUsageError (exit 2).
TPort OpenPort(TInvocation& Invocation);

// What OpenIo ended with, as dalvoctl says it: its warning printed on Err,
// a refusal thrown as TUsageError, privileges that could not be given up as
// Exception; else its line.
std::string OpenedLine(TInvocation& Invocation, const TIoChoice& Choice);

// The addresses and maps that reach the port --port names: "0x378", "LPT1"
// to "LPT3", "/dev/parportN", or a card's base address. Default: the first
// standard address the kernel knows, else 0x378 (or the first simulated
// port). Throws TUsageError for a bad spec, Exception for a USB printer
// (PortSpecProblem in io/port.h).
void ApplyPortSpec(const std::string& Spec, TOptions& Io, const std::string& ProcRoot);

// Pins: a connector number 1 to 17 or a signal name of the pin table, in
// any case. Throws TUsageError naming the valid ones.
int ParsePin(const std::string& Text);

// Where a pin's level lives in the registers: its row of the pin table.
using TPinBit = TPin;
// Pin 1 to 17; throws TUsageError for any other.
const TPinBit& PinBit(int Pin);
// The pin's level (LevelOf: inversions undone), or its raw register bit
// with AsIs.
int PinLevel(const TPinBit& Bit, std::uint8_t Register, bool AsIs);

// Output pins are watched by reading back the registers that drive them,
// which the simulated port and direct port I/O can do beside the program
// driving them. Through ppdev only the holder of the port's claim may read
// the registers, and that is the program driving the pins. Empty when Port
// can read them back; else why not and what to do, for a message that
// starts with What ("capture: pin 2").
std::string OutputReadBackRefusal(const TPort& Port, const std::string& What);

// A level: 1/0, high/low, on/off, true/false (any case).
int ParseLevel(const std::string& Text);

// A period in nanoseconds: a bare number is milliseconds; the units us, ms,
// s and m are accepted. Throws TUsageError naming Option.
std::int64_t ParsePeriod(const std::string& Text, const std::string& Option);
// A list of periods: "200ms,800ms,0".
std::vector<std::int64_t> ParsePeriods(const std::string& Text, const std::string& Option);

// SIGINT, SIGTERM and SIGHUP end the subcommand's waiting instead of the
// process, so that it can put its pins right and report before it exits.
void CatchStopSignals();
bool StopRequested();
// How many stop signals came, and which came last (0: none).
int StopsCaught();
int LastStopSignal();

// "100k" or "2M" as a count (Binary: k, M and G are powers of 1024, for
// sizes in bytes). What names the option in the message ("capture:
// --memory"). Throws TUsageError for zero or a bad text.
std::uint64_t ParseCount(const std::string& Text, const std::string& What, bool Binary, const std::string& Example);

// A record's file (--record of run and device): a folder that takes a new
// file, checked before anything is served, in Command's words. Throws
// Exception.
void CheckRecordPath(const std::string& Command, const std::string& Path);
// --record-limit: a size in bytes (k, M, G binary), 0 for none; the
// record's default without it.
std::uint64_t RecordLimit(const std::string& Command, const TArguments& A);
inline constexpr std::int64_t NoDeadline = -1;
// Sleeps until the monotonic time Deadline (NoDeadline: until a stop
// signal); false when a stop signal came first.
bool SleepUntil(std::int64_t Deadline);
// Waits until Fd is readable (true), Deadline passes or a stop signal comes
// (false).
bool WaitFor(int Fd, std::int64_t Deadline);

// The message with every argument it quotes ('...') longer than LongQuote
// bytes, and every word longer than LongWord, cut to its first 40 bytes
// and its length: a megabyte argument must not make a megabyte error line.
inline constexpr std::size_t LongQuote = 64, LongWord = 256;
std::string ShortenQuoted(const std::string& Message);

// The message on Err, its long arguments shortened, each line under the
// program's name (PrintLines).
void PrintError(std::FILE* Err, const std::string& Message);
