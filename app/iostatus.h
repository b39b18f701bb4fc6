// What the windows tell about where the I/O goes. The main window's title
// marks the simulated interface; when auto had to fall back to it, a notice
// says why the hardware was not reached and what fixes it, with the same
// facts as the start-up line on stderr.
#pragma once

#include <string>

#include "choose.h"

// The notice's text in the windows' language; Program is the binary that
// setcap would be given.
std::string FallbackNotice(const TIoChoice& Io, const std::string& Program);

// Call once the windows exist.
void ShowIoStatus(const TIoChoice& Io, const std::string& Program);
