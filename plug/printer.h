// A printer on the plug, speaking the IEEE 1284 compatibility handshake:
// nStrobe's falling edge latches the data lines and raises Busy; after the
// busy time nAck pulses low, and as it rises Busy falls. Busy is thus low
// again when nAck's rising edge interrupts the host, and a host that polls
// Busy (the kernel's parport_ieee1284_write_compat, which ppdev's write(2)
// runs) sees it fall at the same moment.
//
// The printed bytes go into a ring in State that another process drains
// to the output file with TakePrinted. While the ring is full the printer
// stays Busy, like one whose buffer is full, and refuses a strobe made
// regardless (counted), so a byte that was taken is never lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "device.h"

enum class TPrinterRole : unsigned {
  Strobe, D0, D1, D2, D3, D4, D5, D6, D7, Init, SelectIn, AutoFd,  // inputs
  Ack, Busy, PError, Select, Fault,                                 // outputs
};

// A role's name in the plug file, its direction, and the level an input
// takes wired to nothing: high, a printer's inputs are pulled up (so an
// unwired nInit does not hold it in reset).
// Indexed by TPrinterRole.
inline constexpr std::array<TRole, 17> PrinterRoles = {{
    {"strobe", true, false, true}, {"d0", true, false, true},     {"d1", true, false, true},
    {"d2", true, false, true},     {"d3", true, false, true},     {"d4", true, false, true},
    {"d5", true, false, true},     {"d6", true, false, true},     {"d7", true, false, true},
    {"init", true, false, true},   {"selectin", true, false, true}, {"autofd", true, false, true},
    {"ack", false, true, true},    {"busy", false, true, true},   {"perror", false, true, true},
    {"select", false, true, true}, {"fault", false, true, true},
}};

inline constexpr std::size_t PrinterRingBytes = 4096;

// Defaults: 5 µs from nStrobe's falling edge to nAck, and a 5 µs nAck
// pulse, the "approx. 5 µs" of common printers' interface timing charts.
struct TPrinterConfig {
  std::uint8_t PaperOut = 0;  // PError high, nFault low (IEEE 1284 asks both)
  std::uint8_t Offline = 0;   // Select low
  std::uint8_t Error = 0;     // nFault low
  std::array<std::uint8_t, 5> Reserved = {};
  std::uint64_t BusyNs = 5'000;  // nStrobe falling to nAck falling
  std::uint64_t AckNs = 5'000;   // nAck low; 0 counts as 1 ns, so the pulse is always there
};
static_assert(PlugBytes<TPrinterConfig> && sizeof(TPrinterConfig) == 24);

struct TPrinterState {
  std::array<std::uint8_t, PrinterRingBytes> Ring;
  std::uint64_t Printed;     // bytes taken in since power-on
  std::uint64_t Drained;     // of those, bytes handed out by TakePrinted
  std::uint64_t Refused;     // strobes while busy or not ready
  std::uint64_t DueNs;       // when the handshake moves on (0: idle)
  std::uint64_t LastStepNs;
  TRoleLevels Inputs;        // as last stepped
  TRoleLevels Outputs;       // as last answered
  std::uint8_t Phase;        // of the handshake (printer.cpp)
  std::uint8_t LastByte;
  std::array<std::uint8_t, 6> Reserved;
};
static_assert(PlugBytes<TPrinterState> && sizeof(TPrinterState) == PrinterRingBytes + 56);

void Reset(const TPrinterConfig& Config, TPrinterState& State);
TDeviceOutputs Step(const TPrinterConfig& Config, TPrinterState& State, TRoleLevels Inputs, std::uint64_t NowNs,
                    TDeviceMemory Memory);
// The end of the busy time or of the nAck pulse; or, when the outputs no
// longer match what the last step answered (TakePrinted made room, the
// configuration changed), a time not after the last step: due now. 0 when
// nothing will change.
std::uint64_t NextChangeNs(const TPrinterConfig& Config, const TPrinterState& State);

// Moves up to Out.size() printed bytes, oldest first, into Out and returns
// how many. Under the port's plug lock, like Step. Freeing room in a full
// ring makes the printer due (NextChangeNs) to drop Busy.
std::size_t TakePrinted(TPrinterState& State, std::span<std::uint8_t> Out);
// The same in two steps, for a drainer that writes the bytes out before it
// lets them go: a drainer killed in between finds them again.
std::size_t PeekPrinted(const TPrinterState& State, std::span<std::uint8_t> Out);
void DropPrinted(TPrinterState& State, std::size_t Count);

// What plug show prints about the printer.
struct TPrinterShow {
  std::uint64_t Printed;  // bytes taken in since power-on
  std::uint64_t Waiting;  // of those, still in the ring
  std::uint64_t Refused;  // strobes refused
  bool Busy;
  bool AckLow;
  bool PaperOut;
  bool Offline;
  bool Error;
  bool Resetting;  // nInit low
  bool AutoFd;     // nAutoFd low (the host asks for a line feed after CR; bytes are kept as sent)
  bool Selected;   // nSelectIn low
  std::uint8_t LastByte;
};
TPrinterShow Show(const TPrinterConfig& Config, const TPrinterState& State);
