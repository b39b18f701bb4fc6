// The plug as `dalvoctl plug show` prints it and the plug window draws it:
// one line per device with its wiring, then its state, in fields and bare
// values that scripts read as they stand (as `dalvoctl ports` does).
#pragma once

#include <cstdint>
#include <string>

#include "plug.h"

// Every device of Image and its state at NowNs (monotonic); the LCDs'
// screens drawn with their CGRAM glyphs.
std::string DescribePlug(const TPlugImage& Image, std::uint64_t NowNs);
// The loopback plug, which has no image.
std::string DescribeLoopback();
