// Putting a plug on a shared simulated port and taking it off: the plug
// file's devices composed into the plug's image, its file written whole,
// and the port's slot turned to it under the port's plug lock.
#pragma once

#include <cstdint>

#include "sim.h"

struct TPlugSpec;

// Puts Spec on port Base of Sim for every process, from now until it is
// cleared or replaced: the flash images it marks missing are made, its
// image is written and takes the place of the plug before. Returns the
// generation. Throws Exception when a file can't be made or the port is
// private.
std::uint32_t LoadPlug(TSimIoSpace& Sim, std::uint16_t Base, const TPlugSpec& Spec);
// Puts the loopback plug back, and removes the plug's file.
void ClearPlug(TSimIoSpace& Sim, std::uint16_t Base);

