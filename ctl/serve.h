// What dalvoctl run and dalvoctl device share of serving a port to other
// programs: --record read and checked with the rest of the command line,
// then the port opened with the devices of --plug on it, its record begun
// from the registers as they stand, and the printers' bytes kept going to
// their files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common.h"
#include "recorder.h"

// --record and --record-limit of Command: a file named as one that says its
// format (.vcd or .csv); an empty Path: none asked for. Throws TUsageError.
struct TRecordOption {
  std::string Path;
  std::uint64_t Limit = 0;
};
TRecordOption ReadRecordOption(const std::string& Command, const TArguments& A);

// What a server hands its clients: the port, the record of what they do
// on it, and what keeps the plug's printers' bytes going to their files.
struct TServing {
  TPort Port;
  std::unique_ptr<TRecorder> Record;  // null without --record
  std::function<void()> Drain;        // PrinterDrain: empty where the port has no plug's printers
};

// The record's folder checked and the plug file of --plug read before the
// port opens, so that either refused changes nothing; then the port opened
// as every subcommand opens it (privileges dropped there), the plug put on
// it and the record begun. The record's lines for the user go to I.Err.
// Throws TUsageError or Exception.
TServing StartServing(TInvocation& I, const TArguments& A, const std::string& Command, const TRecordOption& Record);
