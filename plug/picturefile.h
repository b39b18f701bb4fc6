// A device's picture as a PNG file (libpng), for `plug show --png`.
#pragma once

#include "device.h"

// Writes Picture to Path as an 8-bit RGB PNG (libpng). Returns 0, or the
// errno of what failed: that of opening Path, of writing or closing it
// (ENOSPC on a full disk), EINVAL for a picture whose bytes do not match
// its size, EIO when libpng fails for a reason of its own. The caller words
// the failure (the message table's row for an output file), not this
// layer. A file cut short by a failure is left where it is.
int WritePng(const TDevicePicture& Picture, const char* Path);
