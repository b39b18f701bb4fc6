// dalvoctl ports: what the kernel knows about the parallel ports, who holds
// them, whether this user may open them, whether direct port I/O is there.
// It reads /proc and /dev only: no port is opened and no register touched.
#pragma once

#include <string>
#include <vector>

#include "ppdev.h"

// The report, one line per port, then direct I/O, then any USB printer
// adapter. DirectWhy is empty when direct port I/O was granted.
std::string DescribePorts(const std::vector<TParport>& Ports, const std::string& DevRoot, const std::string& DirectWhy);
