// A relay, or an LED, on one of the port's outputs: the simplest device
// there is. It is on while its line is at its active level, and it counts
// its switchings (off to on and back), as a relay board's user counts
// clicks. It drives nothing.
#pragma once

#include <array>
#include <cstdint>

#include "device.h"

enum class TRelayRole : std::uint8_t { Pin };

// The coil's (or the LED's) line; wired to nothing, it stays low.
inline constexpr std::array<TRole, 1> RelayRoles = {{
    {"pin", true, false, false, true},
}};

struct TRelayConfig {
  std::uint8_t ActiveHigh = 1;  // on while the line is high; 0: while low (a board that sinks the coil's current)
  std::array<std::uint8_t, 7> Reserved{};
};
static_assert(PlugBytes<TRelayConfig> && sizeof(TRelayConfig) == 8);

struct TRelayState {
  std::uint8_t On;
  std::uint8_t Stepped;  // On holds a step's outcome: the first step counts no switching
  std::array<std::uint8_t, 6> Reserved;
  std::uint64_t Switchings;  // changes of On since power-on
};
static_assert(PlugBytes<TRelayState> && sizeof(TRelayState) == 16);

void Reset(const TRelayConfig& Config, TRelayState& State);
TDeviceOutputs Step(const TRelayConfig& Config, TRelayState& State, TRoleLevels Inputs, std::uint64_t NowNs,
                    TDeviceMemory Memory);
inline std::uint64_t NextChangeNs(const TRelayConfig&, const TRelayState&) { return 0; }
