// The composed plug: every device on the simulated port's connector with its
// configuration, its state and its wiring, the plain wires and the held
// levels, in one image of plain bytes of a fixed size. The image lives in
// memory shared by every process on the port; whichever process writes a
// register steps the plug under the port's plug lock, so nothing here
// allocates, throws or makes a system call while it steps.
//
// Levels on the connector are kept as pin sets: bit N is connector pin N
// (1 to 17). The port drives the control pins always and the data pins
// unless control bit 5 has turned them around; the plug's devices drive
// status pins and, while the lines are turned around, data pins. A line
// nobody drives reads high (the port's and the devices' pull-ups). The
// hardware's inversions (nStrobe, Busy...) are applied by lpt/pins.h's
// LevelOf and RegisterBit only; a cable's own inverters are part of the
// wiring here.
//
// One pass of wiring per write: a device's inputs are the levels the port
// and the other devices put on the lines before it is stepped. A device
// that drives the turned-around data lines is seen by the others in the
// same write (the lines settle in a few passes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "kinds.h"

// Bit N: connector pin N.
using TPinSet = std::uint32_t;
constexpr TPinSet PinSetBit(int Pin) { return TPinSet{1} << Pin; }

// How one line of a device (or a cable's enable) meets the connector: a
// pin, through the cable's inverter or not, or held at a level.
struct TRoleWire {
  std::uint8_t Pin = 0;       // 1 to 17; 0 when held or not wired
  std::uint8_t Inverted = 0;  // an inverter in the cable between pin and device
  std::uint8_t Held = 0;      // held at Level instead (inputs only)
  std::uint8_t Level = 0;
  friend bool operator==(const TRoleWire&, const TRoleWire&) = default;
};
constexpr bool Wired(const TRoleWire& W) { return W.Pin != 0 || W.Held != 0; }

// A wire of the plug itself: a status pin tied to a port output (a cable's
// detect loop) or held at a level (a grounded sense line).
struct TPlugWire {
  std::uint8_t To = 0;        // a status pin
  std::uint8_t From = 0;      // a data or control pin; 0: held at Level
  std::uint8_t Inverted = 0;  // through an inverter
  std::uint8_t Level = 0;
  friend bool operator==(const TPlugWire&, const TPlugWire&) = default;
};

// A cable's buffer enable. While Pin is not at Level the gate is closed:
// with Inputs, the device sees nothing wired to it; its outputs float, or
// with OutputsLow are held low.
struct TCableGate {
  std::uint8_t Pin = 0;  // a port output; 0: no gate
  std::uint8_t Level = 0;
  std::uint8_t Inputs = 0;
  std::uint8_t OutputsLow = 0;
  friend bool operator==(const TCableGate&, const TCableGate&) = default;
};

inline constexpr std::size_t MaxRoles = 32;  // the bits of TRoleLevels

// A device's wiring as its kind's roles meet the connector.
struct TDeviceWiring {
  std::array<TRoleWire, MaxRoles> Roles{};  // by role
  TCableGate Gate{};
  // Made by ComposePlug from the above, for stepping.
  TPinSet InputPins = 0;       // every pin the device's inputs or gate read
  TRoleLevels WiredInputs = 0; // the input roles read from a pin
  TRoleLevels FixedInputs = 0; // the levels of the others (held, or unwired)
  TRoleLevels WiredOutputs = 0;
  TRoleLevels Unwired = 0;     // every input's level with nothing wired (gate closed)
  // The wired inputs' levels, the cable's inverters applied, by the data
  // lines' levels and by the control register's low nibble: a device's
  // inputs are two lookups, however many lines it has.
  std::array<TRoleLevels, 256> FromData{};
  std::array<TRoleLevels, 16> FromControl{};
};

// What stepping keeps of a device.
struct TDeviceRun {
  TPinSet Seen = 0;          // the lines as the device last saw them (InputPins of it)
  TPinSet DrivenPins = 0;    // the pins its outputs drive now
  TPinSet DrivenLevels = 0;  // their levels
  std::uint8_t Stepped = 0;  // stepped since composed
  std::array<std::uint8_t, 7> Reserved{};
  std::uint64_t NextChangeNs = 0;
};

// The most devices and wires on one plug, and the room for their
// configurations and states.
inline constexpr std::size_t PlugMaxDevices = 32;
// Each wire ends on its own status pin.
inline constexpr std::size_t PlugMaxWires = 5;
inline constexpr std::size_t PlugPoolBytes = 256 * 1024;
// A path as the system takes it, with its terminating zero.
inline constexpr std::size_t PlugPathBytes = 4096;
inline constexpr std::size_t PlugCableBytes = 32;
inline constexpr std::size_t PlugNameBytes = 32;

// A device of the plug: its kind (its row in kinds.h), its number among
// its kind's, where its configuration and state lie in the image's pool,
// its name, its file and its wiring.
struct TPlugDevice {
  TKindId Kind = 0;
  std::uint8_t Index = 0;
  std::array<std::uint8_t, 2> Reserved{};
  std::uint32_t ConfigAt = 0;  // offsets into TPlugImage::Pool
  std::uint32_t StateAt = 0;
  std::array<char, PlugNameBytes> Name{};    // as given, or the kind and its number
  std::array<char, PlugCableBytes> Cable{};  // the preset it was wired by, for plug show; may be empty
  std::array<char, PlugPathBytes> Path{};    // its memory or output file, absolute; may be empty
  TDeviceWiring Wiring;
  TDeviceRun Run;
};

// What the port reads from the plug.
struct TPlugLines {
  std::uint8_t Status = 0;      // the status register's byte, as the port reads it
  std::uint8_t Data = 0xFF;     // the data lines while turned around; undriven ones high
  std::uint8_t DataDriven = 0;  // which of them the plug drives (0 while the port drives them)
  friend bool operator==(const TPlugLines&, const TPlugLines&) = default;
};

inline constexpr std::uint32_t PlugImageMagic = 0x47554C50;  // "PLUG"
// Changes with the image's layout, so that processes of another build
// sharing the memory can tell.
inline constexpr std::uint32_t PlugImageVersion = 2;

struct TPlugImage {
  std::uint32_t Magic = 0;
  std::uint32_t Version = 0;
  std::uint32_t Bytes = 0;        // sizeof(TPlugImage) of the build that composed it
  std::uint8_t DeviceCount = 0;
  std::uint8_t WireCount = 0;
  std::uint8_t Loopback = 0;      // only the loopback plug's wires: the port may take its own fast path
  std::uint8_t Settled = 0;       // Last* below hold a step's outcome
  std::uint32_t KindCount = 0;    // the kinds of the build that composed it, so that Kind ids mean the same
  std::uint32_t PoolUsed = 0;
  std::array<TPlugDevice, PlugMaxDevices> Devices{};
  std::array<TPlugWire, PlugMaxWires> Wires{};
  std::array<std::uint8_t, 3> Reserved{};
  // The wires as lookups (made by ComposePlug): the status pins they put
  // high by the data lines' levels and by the control register's low
  // nibble, those held high, and every status pin a wire drives.
  std::array<TPinSet, 256> WiresFromData{};
  std::array<TPinSet, 16> WiresFromControl{};
  TPinSet WiresHeldHigh = 0;
  TPinSet WiresDriven = 0;
  // All devices' outputs together: the pins driven, those driven high.
  TPinSet OutputsDriven = 0;
  TPinSet OutputsHigh = 0;
  // The last step: the port's pins then, what the port read, and the
  // earliest time a device changes its outputs by itself (0: never).
  TPinSet LastPortPins = 0;
  TPlugLines LastLines{};
  std::uint64_t NextChangeNs = 0;
  // Every device's configuration and state, 8-byte aligned.
  alignas(8) std::array<std::uint8_t, PlugPoolBytes> Pool{};
};
static_assert(PlugBytes<TPlugImage>);

// Whether Image, found in shared memory, is one ComposePlug could have made
// in this build: magic, version, size, counts, every device's kind, slot
// offsets, wiring pins and configuration within bounds. A process checks a
// plug it maps before it steps it.
bool ValidPlugImage(const TPlugImage& Image);

// Device N's configuration and state, or null where the image is damaged
// (the offsets are checked at every use: another process may scribble).
const void* DeviceConfig(const TPlugImage& Image, std::size_t N);
void* DeviceState(TPlugImage& Image, std::size_t N);
const void* DeviceState(const TPlugImage& Image, std::size_t N);
template <class T>
T* StateOf(TPlugImage& Image, std::size_t N) {
  return static_cast<T*>(DeviceState(Image, N));
}
template <class T>
const T* ConfigOf(const TPlugImage& Image, std::size_t N) {
  return static_cast<const T*>(DeviceConfig(Image, N));
}

// The room a plug's devices take in the pool; ComposePlug leaves out what
// doesn't fit, the plug file refuses it.
std::size_t PoolBytesOf(std::span<const TKindId> Kinds);

struct TPlugSpec;  // pluglist.h

// Puts the plug Spec into Image, every device at power-on (Reset). Spec
// is a plug the plug file's checks passed (ReadPlugFile, LoopbackPlugSpec);
// anything beyond the image's room is left out. The port should call
// StepPlug with its registers right after, before anyone reads.
void ComposePlug(const TPlugSpec& Spec, TPlugImage& Image);

// The port's registers changed (or time went on, for a device with a
// NextChangeNs due): steps the devices whose inputs changed or are due and
// returns what the port reads. DataLatch is the data register, Control the
// control register (bit 5, DataInputBit, turns the data lines around).
// Memories[N] is device N's memory (a flash's image, mapped), in the order
// of PlugDevices; a shorter span gives the others none. Allocates nothing,
// throws nothing, makes no system call.
TPlugLines StepPlug(TPlugImage& Image, std::uint8_t DataLatch, std::uint8_t Control, std::uint64_t NowNs,
                    std::span<TDeviceMemory> Memories);

// When a device next changes its outputs with no input changing: the port
// calls StepPlug again at that time, before anyone reads. 0 for never.
std::uint64_t PlugNextChangeNs(const TPlugImage& Image);

// Finishes what a process killed while stepping left half done (a flash's
// program or erase): the port lock's next owner calls it first.
void RecoverPlug(TPlugImage& Image, std::span<TDeviceMemory> Memories);

// Device N's state was changed from outside a step (a printer's buffer
// emptied): the next StepPlug steps it, whatever the time.
void MarkDeviceDue(TPlugImage& Image, std::size_t N);

// The plug is the loopback plug alone (five data lines to the five status
// pins, nothing else), which the port steps on its own fast path.
bool PlugIsLoopback(const TPlugImage& Image);

// A device as `plug show` lists it.
struct TPlugDeviceView {
  TKindId Kind;
  std::size_t Index;   // among the devices of its kind, from 0
  std::size_t Number;  // among all devices: its place in Memories
  std::string Name;    // as given, or the kind and its number
  std::string Cable;   // the preset it was wired by, or empty
  std::string Wiring;  // its lines, such as "tck=D2 tms=D1 tdi=D3 trst=D4 tdo=Busy"
  std::string Path;    // its memory or output file; else empty
};
// The devices of Image whose kind and slots are sound.
std::vector<TPlugDeviceView> PlugDevices(const TPlugImage& Image);
// The plug's own wires, such as "nFault=D6 PError=low".
std::string PlugWiresText(const TPlugImage& Image);

// A line's wiring as the plug file writes it: "D2", "!D0", "low", "high".
std::string RoleWireText(const TRoleWire& Wire);
