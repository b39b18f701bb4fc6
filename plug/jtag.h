// A JTAG scan chain (IEEE 1149.1) on the plug: up to 32 TAPs in series,
// each with its instruction register, BYPASS, an optional IDCODE and
// USERCODE, and a boundary-scan register for SAMPLE/PRELOAD and EXTEST.
//
// Taps[0] is the TAP nearest TDO, the order in which OpenOCD and urjtag
// list a chain: the cable's TDI enters Taps[TapCount - 1], and Taps[0]'s
// TDO is the chain's TDO. All TAPs share TCK, TMS and TRST, so their
// controllers move as one and the controller state is kept once.
//
// Timing as on real parts: TMS and TDI are taken, and the registers
// capture and shift, on the rising edge of TCK; TDO changes on the falling
// edge (and only there), Update-IR and Update-DR latch on the falling edge.
// A tool that sets TCK low with TMS and TDI, reads TDO, then sets TCK high
// (OpenOCD's bitbang driver, urjtag's parallel cables) reads each bit
// exactly once. A write that raises TCK and changes TMS or TDI together
// clocks in the new levels. TRST low holds the chain in Test-Logic-Reset
// whatever TCK does. Outside Shift-IR and Shift-DR a real TDO floats; the
// model then drives it high, as the line's pull-up would show it.
//
// With no TAP at all (TapCount 0) nothing answers and TDO reads high: what
// OpenOCD reports as a chain of all ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device.h"

// The lines a chain is wired to; the numbers are bits of TRoleLevels.
enum class TJtagRole : std::uint8_t { Tck, Tms, Tdi, Trst, Tdo };

// A role's name in the plug file, its direction, and its level when wired
// to nothing: 1149.1 pulls TMS, TDI and TRST up inside every TAP, so a
// cable without TRST never resets the chain that way, and an idle TMS walks
// it towards Test-Logic-Reset. TCK has no pull: low.
// Indexed by TJtagRole.
inline constexpr std::array<TRole, 5> JtagRoles = {{
    {"tck", true, false, false},
    {"tms", true, false, true},
    {"tdi", true, false, true},
    {"trst", true, false, true},
    {"tdo", false, true, false},  // driven always
}};

inline constexpr std::size_t JtagMaxTaps = 32;
inline constexpr std::size_t JtagMaxBoundaryBits = 4096;
inline constexpr std::size_t JtagMaxIrLength = 32;
inline constexpr std::size_t JtagMinIrLength = 2;  // 1149.1: at least the 01 of Capture-IR
// An opcode the TAP doesn't have. All ones is BYPASS in every TAP, so an
// opcode that is all ones for its IR length never selects anything else.
inline constexpr std::uint32_t JtagNoOpcode = 0xFFFFFFFF;

// The TAP controller's 16 states.
enum class TJtagController : std::uint8_t {
  TestLogicReset, RunTestIdle,
  SelectDrScan, CaptureDr, ShiftDr, Exit1Dr, PauseDr, Exit2Dr, UpdateDr,
  SelectIrScan, CaptureIr, ShiftIr, Exit1Ir, PauseIr, Exit2Ir, UpdateIr,
};
// Indexed by TJtagController, spelt as 1149.1 and the tools print them.
inline constexpr std::array<std::string_view, 16> JtagControllerNames = {
    "Test-Logic-Reset", "Run-Test/Idle",
    "Select-DR-Scan", "Capture-DR", "Shift-DR", "Exit1-DR", "Pause-DR", "Exit2-DR", "Update-DR",
    "Select-IR-Scan", "Capture-IR", "Shift-IR", "Exit1-IR", "Pause-IR", "Exit2-IR", "Update-IR",
};

// What a latched instruction does; any opcode the TAP doesn't know is BYPASS.
enum class TJtagInstruction : std::uint8_t { Bypass, Idcode, Usercode, SamplePreload, Extest };
// Indexed by TJtagInstruction.
inline constexpr std::array<std::string_view, 5> JtagInstructionNames = {
    "BYPASS", "IDCODE", "USERCODE", "SAMPLE/PRELOAD", "EXTEST",
};

struct TJtagTapConfig {
  // 0 for none: the TAP selects BYPASS after reset, and a DR scan from
  // Test-Logic-Reset reads its single 0 bit. A real IDCODE has bit 0 set.
  std::uint32_t Idcode = 0;
  std::uint32_t Usercode = 0;                   // read by USERCODE when HasUsercode
  std::uint32_t IdcodeOpcode = JtagNoOpcode;
  std::uint32_t UsercodeOpcode = JtagNoOpcode;
  std::uint32_t SampleOpcode = JtagNoOpcode;    // SAMPLE/PRELOAD
  std::uint32_t ExtestOpcode = JtagNoOpcode;
  std::uint16_t BoundaryLength = 0;             // 0..JtagMaxBoundaryBits; 0: SAMPLE and EXTEST are BYPASS
  std::uint8_t IrLength = 0;                    // JtagMinIrLength..JtagMaxIrLength
  std::uint8_t HasUsercode = 0;                 // 0 or 1
};

struct TJtagConfig {
  std::uint32_t TapCount = 0;  // 0..JtagMaxTaps
  std::array<TJtagTapConfig, JtagMaxTaps> Taps{};
};
static_assert(PlugBytes<TJtagConfig>);

// A TAP of IrLength bits with the opcodes a plug file leaves out, no
// IDCODE, no USERCODE and no boundary register. 1149.1 fixes BYPASS only
// (all ones; EXTEST was all zeros until 2001); the rest is the layout of
// Xilinx's XC9500 CPLDs, whose IDCODE (all ones but bit 0) is also ARM7
// and ARM9's: EXTEST 0, SAMPLE/PRELOAD 1, IDCODE all ones less 1, USERCODE
// all ones less 2. At 2 bits USERCODE would be SAMPLE's 01: it has none.
TJtagTapConfig JtagTapDefaults(std::uint8_t IrLength);

// What is wrong with a configuration, for the plug file to report. Opcodes
// count only for the instructions the TAP has: IDCODE with an Idcode,
// USERCODE with HasUsercode, SAMPLE/PRELOAD and EXTEST with a boundary
// register.
enum class TJtagProblem : std::uint8_t {
  None,
  TapCount,        // more than JtagMaxTaps
  IrLength,        // outside JtagMinIrLength..JtagMaxIrLength
  BoundaryLength,  // more than JtagMaxBoundaryBits
  IdcodeBit0,      // an IDCODE's bit 0 must be 1
  OpcodeMissing,   // an instruction the TAP has with JtagNoOpcode
  OpcodeTooWide,   // more bits than the IR holds
  OpcodeIsBypass,  // all ones
  OpcodeTwice,     // two instructions share an opcode
};
struct TJtagCheck {
  TJtagProblem Problem = TJtagProblem::None;
  std::uint8_t Tap = 0;  // which TAP, for the problems of one
};
TJtagCheck JtagCheck(const TJtagConfig& Config);

struct TJtagTapState {
  std::uint64_t DrShift;        // IDCODE, USERCODE or BYPASS stage; bit 0 goes out next
  std::uint32_t Ir;             // the latched instruction's bits
  std::uint32_t IrShift;        // the instruction register's stage
  std::uint16_t BoundaryHead;   // the ring's bit that goes out next
  std::uint8_t Instruction;     // TJtagInstruction of Ir
  std::uint8_t DrLength;        // DrShift's length, 1 or 32; 0 while the boundary ring is in use
};

inline constexpr std::size_t JtagBoundaryWords = JtagMaxBoundaryBits / 64;
struct TJtagBoundaryState {
  // The shift stage as a ring: cell I is bit (BoundaryHead + I) mod the
  // length, so a shift is one bit read and written whatever the length.
  std::array<std::uint64_t, JtagBoundaryWords> Shift;
  // The update latch, cell I at bit I (cell 0 nearest TDO): what EXTEST
  // drives onto the pins. With no real pins each pin reads back what its
  // latch drives, so Capture-DR under SAMPLE/PRELOAD and EXTEST loads the
  // latch. All 0 at power-on; Test-Logic-Reset keeps it.
  std::array<std::uint64_t, JtagBoundaryWords> Latch;
};

struct TJtagState {
  TRoleLevels Inputs;   // as last stepped; JtagUnseen before the first step
  std::uint8_t Controller;  // TJtagController
  std::uint8_t Tdo;         // the chain's TDO level, 0 or 1
  std::uint8_t NextTdo;     // TAP 0's bit 0 of the register being scanned: TDO at the next falling edge in Shift
  std::array<TJtagTapState, JtagMaxTaps> Taps;
  std::array<TJtagBoundaryState, JtagMaxTaps> Boundary;  // apart: only boundary scans touch it
};
static_assert(PlugBytes<TJtagState>);

// Power-on: Test-Logic-Reset, each TAP on IDCODE (BYPASS without one).
// The first Step after it learns the levels without taking them for edges
// (a TCK found high did not just rise); the port should step the chain
// with the pins' levels right after power-on.
void Reset(const TJtagConfig& Config, TJtagState& State);

// Step's work when TCK or TRST changed; call Step.
void JtagEdge(const TJtagConfig& Config, TJtagState& State, TRoleLevels Inputs, TRoleLevels Changed);

inline constexpr TRoleLevels JtagInputs =
    RoleBit(TJtagRole::Tck) | RoleBit(TJtagRole::Tms) | RoleBit(TJtagRole::Tdi) | RoleBit(TJtagRole::Trst);
inline constexpr TRoleLevels JtagUnseen = TRoleLevels{1} << 31;

inline TDeviceOutputs JtagOutputs(const TJtagState& State) {
  return {State.Tdo != 0 ? RoleBit(TJtagRole::Tdo) : 0, RoleBit(TJtagRole::Tdo)};
}

// On every port write: a change of TMS or TDI alone costs a compare; only
// an edge of TCK or TRST does any work.
inline TDeviceOutputs Step(const TJtagConfig& Config, TJtagState& State, TRoleLevels Inputs, std::uint64_t /*NowNs*/,
                           TDeviceMemory /*Memory*/) {
  Inputs &= JtagInputs;
  const TRoleLevels Changed = Inputs ^ State.Inputs;
  State.Inputs = Inputs;
  if ((Changed & (RoleBit(TJtagRole::Tck) | RoleBit(TJtagRole::Trst) | JtagUnseen)) != 0)
    JtagEdge(Config, State, Inputs, Changed);
  return JtagOutputs(State);
}

// TDO changes only with TCK or TRST.
inline std::uint64_t NextChangeNs(const TJtagConfig&, const TJtagState&) { return 0; }

// One TAP as `plug show` prints it.
struct TJtagTapView {
  TJtagController Controller;    // the same for every TAP of the chain
  std::uint32_t Ir;              // latched at the last Update-IR or reset
  std::uint8_t IrLength;
  TJtagInstruction Instruction;  // what Ir selects
};
// Tap < Config.TapCount.
TJtagTapView JtagDescribe(const TJtagConfig& Config, const TJtagState& State, std::size_t Tap);
// Boundary cell Cell's update latch (cell 0 nearest TDO): what the pin
// behind it is driven to under EXTEST. Cell < the TAP's BoundaryLength.
bool JtagBoundaryCell(const TJtagState& State, std::size_t Tap, std::size_t Cell);
