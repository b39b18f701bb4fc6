// What every device on the plug has in common. A device sees the wire
// levels of the lines it is wired to, by role (TCK, MOSI, E...), and
// answers with the levels of the lines it drives. Its configuration and its
// state are plain bytes with no pointers: they live in memory shared by
// every process on the simulated port, so each process steps the one
// device, under the port's plug lock. A model never allocates, never throws
// and never makes a system call while it steps: it runs inside other
// people's programs, in the middle of their port write.
//
// Each model (jtag.h, spiflash.h, hd44780.h, printer.h, relay.h) has the same shape:
//   struct TXxxConfig                 trivially copyable, filled from the plug file
//   struct TXxxState                  trivially copyable, lives in shared memory
//   void Reset(const TXxxConfig&, TXxxState&)        power-on
//   TDeviceOutputs Step(const TXxxConfig&, TXxxState&, TRoleLevels Inputs,
//                       std::uint64_t NowNs, TDeviceMemory Memory)
//        the inputs have just become Inputs (some changed) at NowNs; the
//        answer holds the outputs from this moment on
//   std::uint64_t NextChangeNs(const TXxxConfig&, const TXxxState&)
//        when the outputs next change with no input changing (a printer's
//        nAck pulse), 0 for never; the port steps the device again with the
//        same inputs at that time, before anyone can read the outputs
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

// Wire levels by role: bit R is the level (1 = high) of role R. Each model
// numbers its roles in an enum of its own, inputs and outputs alike, and
// describes them in a table of TRole indexed by that enum.
using TRoleLevels = std::uint32_t;

// A role of a device: its name in the plug file (tck = "D2"), its
// direction, the level it takes when wired to nothing (the chip's own
// pull-up, or a module's grounded pin), and whether the device does
// anything useful without it. An output that the device drives only while
// one of its inputs is at a level (a flash's MISO while CS is low, an LCD's
// data lines while RW is high) names that input: wired so that it never
// gets there, the output never drives, and its line is free for another.
struct TRole {
  std::string_view Name;
  bool Input;
  bool Output;
  bool UnwiredLevel;
  bool Required = false;
  std::string_view DrivesWhile = {};
  bool DrivesWhileLevel = false;
};

constexpr TRoleLevels RoleBit(auto Role) { return TRoleLevels{1} << static_cast<unsigned>(Role); }
constexpr bool RoleLevel(TRoleLevels Levels, auto Role) { return (Levels & RoleBit(Role)) != 0; }

// A device's answer: the levels of its output roles, and which of them it
// drives now (a flash's MISO floats while CS is high; an LCD drives its
// data lines only while read). A line nobody drives reads high, pulled up.
struct TDeviceOutputs {
  TRoleLevels Levels = 0;
  TRoleLevels Driven = 0;
  friend bool operator==(const TDeviceOutputs&, const TDeviceOutputs&) = default;
};

// Memory of the device's own that is not part of its state: a flash's
// contents, mapped from its image file. Empty for devices without.
using TDeviceMemory = std::span<std::uint8_t>;

// A picture of a device (an LCD's glass): rows from the top, 3 bytes
// (red, green, blue) a pixel.
struct TDevicePicture {
  unsigned Width = 0;
  unsigned Height = 0;
  std::vector<std::uint8_t> Rgb;
};

// States and configurations are copied between processes as bytes.
template <class T>
concept PlugBytes = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>;
