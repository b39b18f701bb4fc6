// The plug as `dalvoctl plug show` prints it and the plug window draws it:
// one line per device with its wiring, then its state, in fields and bare
// values that scripts read as they stand (as `dalvoctl ports` does); and
// the same as JSON for test scripts (`plug show --json`).
#pragma once

#include <cstdint>
#include <string>

#include "plug.h"

// Every device of Image and its state at NowNs (monotonic); the LCDs'
// screens drawn with their CGRAM glyphs.
std::string DescribePlug(const TPlugImage& Image, std::uint64_t NowNs);
// The loopback plug, which has no image.
std::string DescribeLoopback();

// The same as one JSON object: {"devices": [{"kind", "name", ...the
// kind's fields}], "wires": "..."}. Image null: the loopback plug.
std::string PlugJson(const TPlugImage* Image, std::uint64_t NowNs);

// A device's heading: "jtag 0 (wiggler)", with its name where one was given.
std::string DeviceHeading(const TPlugDeviceView& D);
