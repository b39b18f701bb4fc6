// The plug on a shared simulated port. Its image (plug.h) is a file beside
// the port's register file, one file per generation of the plug, made whole
// under a temporary name before the port's slot names its generation; every
// process that reaches the port maps it, with the flash images it names, and
// steps it under the port's plug lock (io/sim.h). A plug file that is not
// the user's own, not a plain file or not of this build's layout is not
// mapped: the port then keeps the plug's last answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plug.h"
#include "sim.h"

// Lets this process step the plugs it meets on simulated ports. Every
// program that reaches a shared simulated port calls it once at its start.
void InstallPlugs();

// The file of generation Generation of the plug of port Base.
std::string PlugFilePath(const std::string& SimPath, std::uint16_t Base, std::uint32_t Generation);

// A copy of the plug's image as it stands now, stepped to now, taken under
// the plug lock; null for the loopback.
std::unique_ptr<TPlugImage> SnapshotPlug(TSimIoSpace& Sim, std::uint16_t Base);

// Writes what the printers (the devices with an output) of port Base's plug have printed since the last
// time to their output files, appended; the bytes written. Throws Exception
// when an output file can't be written (the bytes stay with the printer,
// which holds Busy while its buffer is full).
std::size_t DrainPrinters(TSimIoSpace& Sim, std::uint16_t Base);

// Sets Setting (empty: the only one its kind has) of the device called
// Device on port Base's plug to On, as a user flips a switch on it; the
// plug answers the port's lines at once.
enum class TSetOutcome { Done, NoDevice, NoSetting };
TSetOutcome SetOnPlug(TSimIoSpace& Sim, std::uint16_t Base, std::string_view Device, std::string_view Setting,
                      bool On);

// Before a plug is replaced or cleared: the bytes its printers hold that
// could not be written to their output files, appended to a file of their
// own beside the port's register file, so that none is lost. Throws
// Exception when even that can't be written (the plug then stays).
struct TKeptBytes {
  std::string Output;  // where they should have gone
  std::string Kept;    // where they are
  std::size_t Bytes;
};
std::vector<TKeptBytes> KeepUnprinted(TSimIoSpace& Sim, std::uint16_t Base);
