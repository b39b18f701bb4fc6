// Putting a plug on a shared simulated port and taking it off: the plug
// file's devices composed into the plug's image, its file written whole,
// and the port's slot turned to it under the port's plug lock.
#pragma once

#include <cstdint>
#include <vector>

#include "sim.h"
#include "simplug.h"

struct TPlugSpec;

// Puts Spec on port Base of Sim for every process, from now until it is
// cleared or replaced: the flash images it marks missing are made, its
// image is written and takes the place of the plug before. Returns the
// generation. Throws Exception when a file can't be made or the port is
// private. What the plug before had printed and not yet written out is
// written out first, or kept beside the register file (KeepUnprinted),
// and listed in Kept.
std::uint32_t LoadPlug(TSimIoSpace& Sim, std::uint16_t Base, const TPlugSpec& Spec,
                       std::vector<TKeptBytes>* Kept = nullptr);
// Puts the loopback plug back, and removes the plug's file; the printers'
// bytes as for LoadPlug.
void ClearPlug(TSimIoSpace& Sim, std::uint16_t Base, std::vector<TKeptBytes>* Kept = nullptr);

