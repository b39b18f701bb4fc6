// A simulated I/O space: virtual SPP interfaces at chosen base addresses,
// each with a loopback plug wired like the common LPT test plug, so that
// ticking outputs 2 to 6 shows on the inputs. Every other address is an
// empty ISA bus: reads give 0xFF and writes are lost.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "iospace.h"

// Loopback plug: (data pin, status pin) pairs.
inline constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 5> LoopbackPlug = {{
    {2, 15}, {3, 13}, {4, 12}, {5, 10}, {6, 11},
}};

class TSimIoSpace : public TIoSpace {
public:
  explicit TSimIoSpace(const std::vector<std::uint16_t>& Bases);
  std::uint8_t In(std::uint16_t Address) override;
  void Out(std::uint16_t Address, std::uint8_t Value) override;

  // The status byte that a data byte produces through the plug.
  static std::uint8_t LoopbackStatus(std::uint8_t Data);

private:
  struct TPort {
    std::uint16_t Base;
    std::uint8_t Data = 0;
    std::uint8_t Control = 0;
  };
  std::vector<TPort> Ports;
};
