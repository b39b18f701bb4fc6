// The JTAG chain's controller and registers, stepped on TCK's edges. Every
// length and index read from the shared configuration or state is clamped
// before use: the bytes are shared with other processes, and a damaged
// byte must give wrong bits, never a write out of bounds.
#include "jtag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kind.h"

namespace {

using enum TJtagController;

// The next state by TMS, 1149.1 figure 6-1.
constexpr std::array<std::array<TJtagController, 2>, 16> Next = {{
    {RunTestIdle, TestLogicReset},  // Test-Logic-Reset
    {RunTestIdle, SelectDrScan},    // Run-Test/Idle
    {CaptureDr, SelectIrScan},      // Select-DR-Scan
    {ShiftDr, Exit1Dr},             // Capture-DR
    {ShiftDr, Exit1Dr},             // Shift-DR
    {PauseDr, UpdateDr},            // Exit1-DR
    {PauseDr, Exit2Dr},             // Pause-DR
    {ShiftDr, UpdateDr},            // Exit2-DR
    {RunTestIdle, SelectDrScan},    // Update-DR
    {CaptureIr, TestLogicReset},    // Select-IR-Scan
    {ShiftIr, Exit1Ir},             // Capture-IR
    {ShiftIr, Exit1Ir},             // Shift-IR
    {PauseIr, UpdateIr},            // Exit1-IR
    {PauseIr, Exit2Ir},             // Pause-IR
    {ShiftIr, UpdateIr},            // Exit2-IR
    {RunTestIdle, SelectDrScan},    // Update-IR
}};

// The two bits every Capture-IR loads, LSB first out: 1149.1's ...01, the
// rest 0 (OpenOCD guesses unknown IR lengths from those zeros).
constexpr std::uint32_t IrCapture = 0b01;

// Bounds every loop over Taps, so a count byte above JtagMaxTaps walks the whole array and no
// further.
std::size_t TapCount(const TJtagConfig& C) { return std::min<std::size_t>(C.TapCount, JtagMaxTaps); }

unsigned IrLength(const TJtagTapConfig& T) {
  return std::clamp<unsigned>(T.IrLength, JtagMinIrLength, JtagMaxIrLength);
}

// The shift is done in 64 bits so that a Length of 32 gives 0xFFFFFFFF; a 32-bit shift by 32 would
// be undefined. A Length of 6 gives 0x3F.
std::uint32_t IrMask(unsigned Length) { return static_cast<std::uint32_t>((std::uint64_t{1} << Length) - 1); }

unsigned BoundaryLength(const TJtagTapConfig& T) {
  return std::min<unsigned>(T.BoundaryLength, JtagMaxBoundaryBits);
}

// The order decides: all ones is BYPASS before any configured opcode is compared, and an opcode
// counts only when the TAP has that register. What matches nothing ends as BYPASS too, so with a
// 6-bit IR both 0x3F and an unassigned 0x20 select the one-bit register.
TJtagInstruction Decode(const TJtagTapConfig& T, std::uint32_t Ir) {
  if (Ir == IrMask(IrLength(T))) return TJtagInstruction::Bypass;
  if (T.Idcode != 0 && Ir == T.IdcodeOpcode) return TJtagInstruction::Idcode;
  if (T.HasUsercode != 0 && Ir == T.UsercodeOpcode) return TJtagInstruction::Usercode;
  if (BoundaryLength(T) != 0) {
    if (Ir == T.SampleOpcode) return TJtagInstruction::SamplePreload;
    if (Ir == T.ExtestOpcode) return TJtagInstruction::Extest;
  }
  return TJtagInstruction::Bypass;
}

// Takes the raw byte as the state holds it, so a value outside the enumeration simply compares
// unequal.
bool UsesBoundary(std::uint8_t Instruction) {
  return Instruction == static_cast<std::uint8_t>(TJtagInstruction::SamplePreload) ||
         Instruction == static_cast<std::uint8_t>(TJtagInstruction::Extest);
}

// Test-Logic-Reset: IDCODE where there is one, else BYPASS.
void ResetInstructions(const TJtagConfig& C, TJtagState& S) {
  for (std::size_t I = 0; I < TapCount(C); ++I) {
    const TJtagTapConfig& T = C.Taps[I];
    TJtagTapState& Tap = S.Taps[I];
    const std::uint32_t Mask = IrMask(IrLength(T));
    if (T.Idcode != 0) {
      Tap.Instruction = static_cast<std::uint8_t>(TJtagInstruction::Idcode);
      Tap.Ir = T.IdcodeOpcode & Mask;
    } else {
      Tap.Instruction = static_cast<std::uint8_t>(TJtagInstruction::Bypass);
      Tap.Ir = Mask;
    }
  }
}

// The whole reset at once, TDO included, for power-on and TRST. A reset reached by TMS goes
// through Rising instead, which calls ResetInstructions alone and leaves TDO to the next falling
// edge.
void EnterReset(const TJtagConfig& C, TJtagState& S) {
  S.Controller = static_cast<std::uint8_t>(TestLogicReset);
  S.Tdo = 1;
  ResetInstructions(C, S);
}

// Count (1..64) bits of Bits from bit Start on, Start + Count within the array.
std::uint64_t LinearBits(const std::uint64_t* Bits, unsigned Start, unsigned Count) {
  const unsigned Word = Start / 64, Shift = Start % 64;
  std::uint64_t V = Bits[Word] >> Shift;
  // The second word is read only when the range crosses into it, which keeps the last word from
  // reading past the array; Shift 0 is left out because a shift by 64 is undefined. Start 60,
  // Count 10 takes 4 bits from word 0 and 6 from word 1.
  if (Shift != 0 && Shift + Count > 64) V |= Bits[Word + 1] << (64 - Shift);
  // A full 64 bits needs no mask, and building one would shift by 64.
  return Count == 64 ? V : V & ((std::uint64_t{1} << Count) - 1);
}

// Count (1..64) bits of a ring of Length bits from bit Start (< Length) on.
std::uint64_t RingBits(const std::uint64_t* Bits, unsigned Length, unsigned Start, unsigned Count) {
  // A range that runs over the ring's end is read in two pieces. Length 100, Start 90, Count 20:
  // First is 10, so bits 90-99 land in bits 0-9 and ring bits 0-9 in bits 10-19. First is below
  // Count here, hence below 64, and the shift is valid.
  if (Start + Count <= Length) return LinearBits(Bits, Start, Count);
  const unsigned First = Length - Start;
  return LinearBits(Bits, Start, First) | LinearBits(Bits, 0, Count - First) << First;
}

unsigned Words(unsigned Bits) { return (Bits + 63) / 64; }

// Loads each TAP's selected register on leaving Capture-DR and records its kind in DrLength: 1 or
// 32 for a register held in DrShift, 0 for the boundary ring. DrOut, ShiftData and UpdateData all
// go by that mark, so a new register must set it here.
void CaptureData(const TJtagConfig& C, TJtagState& S) {
  for (std::size_t I = 0; I < TapCount(C); ++I) {
    const TJtagTapConfig& T = C.Taps[I];
    TJtagTapState& Tap = S.Taps[I];
    switch (static_cast<TJtagInstruction>(Tap.Instruction)) {
      case TJtagInstruction::Idcode:
        Tap.DrShift = T.Idcode;
        Tap.DrLength = 32;
        break;
      case TJtagInstruction::Usercode:
        Tap.DrShift = T.Usercode;
        Tap.DrLength = 32;
        break;
      case TJtagInstruction::SamplePreload:
      case TJtagInstruction::Extest:
        // With no boundary cells the case falls through to the one-bit register, since DrLength 0
        // would send the shift to a ring that has no length.
        if (const unsigned Length = BoundaryLength(T); Length != 0) {
          TJtagBoundaryState& B = S.Boundary[I];
          // The capture takes the latch, so a scan reads back what the last Update-DR stored. The
          // head goes to 0 with it, because the latch holds cell 0 in bit 0.
          std::copy_n(B.Latch.begin(), Words(Length), B.Shift.begin());
          Tap.BoundaryHead = 0;
          Tap.DrLength = 0;
          break;
        }
        [[fallthrough]];
      default:
        // BYPASS: a single bit captured as 0, which delays the chain by one clock.
        Tap.DrShift = 0;
        Tap.DrLength = 1;
        break;
    }
  }
}

// The bit a TAP's selected data register puts out next.
bool DrOut(const TJtagTapConfig& T, const TJtagTapState& Tap, const TJtagBoundaryState& B) {
  // Only looks; the shift itself is done by ShiftData. RisingWork calls it after a capture or
  // shift to learn the bit to present next.
  if (Tap.DrLength != 0) return (Tap.DrShift & 1) != 0;
  // At least 1, so that a length of 0 still gives a Head of 0 and an index inside the array.
  const unsigned Length = std::max(BoundaryLength(T), 1u);
  const unsigned Head = Tap.BoundaryHead < Length ? Tap.BoundaryHead : 0;
  return ((B.Shift[Head / 64] >> (Head % 64)) & 1) != 0;
}

// One rising edge in Shift-DR: each TAP takes the bit its neighbour nearer
// TDI put out, the last one the cable's TDI. Walking from TDI's end, each
// TAP's old bit 0 is the next one's input.
void ShiftData(const TJtagConfig& C, TJtagState& S, bool Tdi) {
  bool In = Tdi;
  for (std::size_t I = TapCount(C); I-- > 0;) {
    TJtagTapState& Tap = S.Taps[I];
    bool Out;
    if (Tap.DrLength != 0) [[likely]] {
      Out = (Tap.DrShift & 1) != 0;
      // The new bit enters at the register's top: bit 31 for a 32-bit register, from where it
      // reaches bit 0 after 31 more shifts. The & 63 keeps the shift count valid whatever DrLength
      // holds.
      Tap.DrShift = (Tap.DrShift >> 1) | (std::uint64_t{In} << ((Tap.DrLength - 1u) & 63));
    } else {
      // A long register is not moved bit by bit: the cell at the head goes out, the incoming bit
      // takes its place and the head steps on. After Length edges the head is back where it began
      // and every cell is replaced, so an edge costs the same at any length.
      const unsigned Length = std::max(BoundaryLength(C.Taps[I]), 1u);
      const unsigned Head = Tap.BoundaryHead < Length ? Tap.BoundaryHead : 0;
      std::uint64_t& Word = S.Boundary[I].Shift[Head / 64];
      const std::uint64_t Bit = std::uint64_t{1} << (Head % 64);
      Out = (Word & Bit) != 0;
      Word = In ? Word | Bit : Word & ~Bit;
      Tap.BoundaryHead = static_cast<std::uint16_t>(Head + 1 == Length ? 0 : Head + 1);
    }
    In = Out;
  }
}

// The same walk as ShiftData over the instruction registers, with each TAP's own length: in a
// 6-bit IR the incoming bit enters at bit 5. Ir and Instruction stay as they were until
// UpdateInstruction, so a half-shifted opcode selects nothing.
void ShiftInstruction(const TJtagConfig& C, TJtagState& S, bool Tdi) {
  bool In = Tdi;
  for (std::size_t I = TapCount(C); I-- > 0;) {
    TJtagTapState& Tap = S.Taps[I];
    const bool Out = (Tap.IrShift & 1) != 0;
    Tap.IrShift = (Tap.IrShift >> 1) | (std::uint32_t{In} << (IrLength(C.Taps[I]) - 1));
    In = Out;
  }
}

void UpdateInstruction(const TJtagConfig& C, TJtagState& S) {
  for (std::size_t I = 0; I < TapCount(C); ++I) {
    TJtagTapState& Tap = S.Taps[I];
    // The shifted bits become the current instruction here; Decode then picks the register that
    // the next Capture-DR loads.
    Tap.Ir = Tap.IrShift & IrMask(IrLength(C.Taps[I]));
    Tap.Instruction = static_cast<std::uint8_t>(Decode(C.Taps[I], Tap.Ir));
  }
}

// The ring, read from its head, into the latch.
void UpdateData(const TJtagConfig& C, TJtagState& S) {
  for (std::size_t I = 0; I < TapCount(C); ++I) {
    const TJtagTapState& Tap = S.Taps[I];
    const unsigned Length = BoundaryLength(C.Taps[I]);
    // Only a TAP whose last capture chose the ring has cells to latch; IDCODE, USERCODE and BYPASS
    // scans change nothing on update.
    if (Tap.DrLength != 0 || !UsesBoundary(Tap.Instruction) || Length == 0) continue;
    TJtagBoundaryState& B = S.Boundary[I];
    const unsigned Head = Tap.BoundaryHead < Length ? Tap.BoundaryHead : 0;
    // Turns the ring so that the cell at the head becomes bit 0 of the latch. Length 100, Head 30:
    // word 0 takes ring bits 30-93, word 1 starts at 94 and takes 36 bits, 94-99 and then 0-29.
    // The bits above Length in the last word come out 0.
    for (unsigned W = 0; W < Words(Length); ++W) {
      unsigned Start = Head + 64 * W;
      // One subtraction is enough: Head and 64 * W are both below Length, so their sum is below
      // twice Length.
      if (Start >= Length) Start -= Length;
      B.Latch[W] = RingBits(B.Shift.data(), Length, Start, std::min(64u, Length - 64 * W));
    }
  }
}

// The register work of a rising edge, by the state it leaves; kept out of
// the edge's own path so that the edges of the other states (most of a
// controller's moves) stay a table look-up.
[[gnu::noinline]] void RisingWork(const TJtagConfig& C, TJtagState& S, TJtagController Now, bool Tdi) {
  switch (Now) {
    case CaptureDr: CaptureData(C, S); break;
    case CaptureIr:
      // Each TAP is loaded, whatever its IR length, so a scan of the chain shows a 1 followed by
      // zeros for every TAP.
      for (std::size_t I = 0; I < TapCount(C); ++I) S.Taps[I].IrShift = IrCapture;
      break;
    case ShiftDr: ShiftData(C, S, Tdi); break;
    case ShiftIr: ShiftInstruction(C, S, Tdi); break;
    default: return;
  }
  // The bit is taken after the capture or shift but held in NextTdo, and Falling puts it on TDO
  // half a clock later. The edge that leaves Capture-DR thus readies the register's bit 0, which
  // is out before the first shift. TAP 0 is the one next to TDO, so its bit is the chain's output.
  if (TapCount(C) == 0)
    S.NextTdo = 1;
  else if (Now == CaptureDr || Now == ShiftDr)
    S.NextTdo = DrOut(C.Taps[0], S.Taps[0], S.Boundary[0]);
  else
    S.NextTdo = static_cast<std::uint8_t>(S.Taps[0].IrShift & 1);
}
// One bit per state, so that Rising asks "is there register work" with a single shift and test.
constexpr unsigned WorkOnRise = 1u << static_cast<unsigned>(CaptureDr) | 1u << static_cast<unsigned>(ShiftDr) |
                                1u << static_cast<unsigned>(CaptureIr) | 1u << static_cast<unsigned>(ShiftIr);

// The work belongs to the state being left and comes before the move. The edge that leaves
// Shift-DR for Exit1-DR with TMS high therefore still shifts: an 8-bit scan is seven edges with
// TMS low and an eighth with TMS high.
void Rising(const TJtagConfig& C, TJtagState& S, TRoleLevels Inputs) {
  // The mask keeps the index within the 16 rows of Next.
  const unsigned Now = S.Controller & 15u;
  if ((WorkOnRise >> Now & 1) != 0)
    RisingWork(C, S, static_cast<TJtagController>(Now), RoleLevel(Inputs, TJtagRole::Tdi));
  const TJtagController Then = Next[Now][RoleLevel(Inputs, TJtagRole::Tms) ? 1 : 0];
  // Only on entry: further clocks with TMS high stay in Test-Logic-Reset and have nothing left to
  // reset.
  if (Then == TestLogicReset && Now != static_cast<unsigned>(TestLogicReset)) ResetInstructions(C, S);
  S.Controller = static_cast<std::uint8_t>(Then);
}

// The update latches, on the falling edge in Update-IR and Update-DR.
[[gnu::noinline]] void FallingWork(const TJtagConfig& C, TJtagState& S, TJtagController Now) {
  // Falling calls this for the two update states alone, so anything but Update-IR is Update-DR.
  if (Now == UpdateIr)
    UpdateInstruction(C, S);
  else
    UpdateData(C, S);
}
constexpr unsigned Updates = 1u << static_cast<unsigned>(UpdateDr) | 1u << static_cast<unsigned>(UpdateIr);
constexpr unsigned Shifts = 1u << static_cast<unsigned>(ShiftDr) | 1u << static_cast<unsigned>(ShiftIr);

// TDO: the bit the scan put out next while shifting, else let go (high).
void Falling(const TJtagConfig& C, TJtagState& S) {
  // The rising edge has already moved the controller, so this is the state just entered: an update
  // takes effect half a clock after the edge into Update-IR or Update-DR.
  const unsigned Now = S.Controller & 15u;
  if ((Updates >> Now & 1) != 0) FallingWork(C, S, static_cast<TJtagController>(Now));
  S.Tdo = (Shifts >> Now & 1) != 0 ? S.NextTdo & 1 : 1;
}

}  // namespace

// Opcodes for a TAP that gives only its IR length, set apart from all ones, which is BYPASS. A
// 6-bit IR gets EXTEST 0x00, SAMPLE 0x01, IDCODE 0x3E and USERCODE 0x3D.
TJtagTapConfig JtagTapDefaults(std::uint8_t Length) {
  TJtagTapConfig T;
  // Kept as given, with only the mask below clamped, so that JtagCheck can still report a length
  // out of range.
  T.IrLength = Length;
  const std::uint32_t Ones = IrMask(std::clamp<unsigned>(Length, JtagMinIrLength, JtagMaxIrLength));
  T.ExtestOpcode = 0;
  T.SampleOpcode = 1;
  T.IdcodeOpcode = Ones - 1;
  // With a 2-bit IR, Ones - 2 is 1, which SAMPLE already has; USERCODE then gets no opcode, and
  // JtagCheck asks for one if the TAP has a usercode.
  T.UsercodeOpcode = Ones - 2 != T.SampleOpcode ? Ones - 2 : JtagNoOpcode;
  return T;
}

// Gives the first problem found and the TAP it is in. A chain of no TAPs passes here; ValidJtag is
// what refuses it.
TJtagCheck JtagCheck(const TJtagConfig& Config) {
  if (Config.TapCount > JtagMaxTaps) return {TJtagProblem::TapCount, 0};
  for (std::size_t I = 0; I < Config.TapCount; ++I) {
    const TJtagTapConfig& T = Config.Taps[I];
    const auto Tap = static_cast<std::uint8_t>(I);
    // Must come before IrMask below, which gets the length unclamped and would shift too far for a
    // length of 64 or more.
    if (T.IrLength < JtagMinIrLength || T.IrLength > JtagMaxIrLength) return {TJtagProblem::IrLength, Tap};
    if (T.BoundaryLength > JtagMaxBoundaryBits) return {TJtagProblem::BoundaryLength, Tap};
    // 1149.1 fixes an IDCODE's bit 0 at 1; BYPASS captures a 0, and that first bit is how a scan
    // tells the two apart.
    if (T.Idcode != 0 && (T.Idcode & 1) == 0) return {TJtagProblem::IdcodeBit0, Tap};
    const std::uint32_t Ones = IrMask(T.IrLength);
    std::array<std::uint32_t, 4> Used{};
    std::size_t Count = 0;
    // Tests one opcode and, if it passes, records it for the later ones to be compared with. An
    // instruction the TAP lacks is skipped and not recorded, so its default may equal another's
    // opcode without harm.
    const auto Has = [&](bool Present, std::uint32_t Opcode) -> TJtagProblem {
      if (!Present) return TJtagProblem::None;
      if (Opcode == JtagNoOpcode) return TJtagProblem::OpcodeMissing;
      if (Opcode > Ones) return TJtagProblem::OpcodeTooWide;
      if (Opcode == Ones) return TJtagProblem::OpcodeIsBypass;
      if (std::find(Used.begin(), Used.begin() + Count, Opcode) != Used.begin() + Count) return TJtagProblem::OpcodeTwice;
      Used[Count++] = Opcode;
      return TJtagProblem::None;
    };
    // A braced list is evaluated left to right, so the four calls fill Used in this order and a
    // clash is found at the later one. Used has room for exactly these four.
    for (const TJtagProblem P : {Has(T.Idcode != 0, T.IdcodeOpcode), Has(T.HasUsercode != 0, T.UsercodeOpcode),
                                 Has(T.BoundaryLength != 0, T.SampleOpcode), Has(T.BoundaryLength != 0, T.ExtestOpcode)})
      if (P != TJtagProblem::None) return {P, Tap};
  }
  return {};
}

void Reset(const TJtagConfig& Config, TJtagState& State) {
  State = TJtagState{};
  // Marks the levels as not yet seen, so that JtagEdge does not take the first ones for a clock
  // edge.
  State.Inputs = JtagUnseen;
  // A zeroed DrLength would mean the boundary ring; 1 makes every TAP start on the one-bit
  // register until a capture selects another.
  for (TJtagTapState& Tap : State.Taps) Tap.DrLength = 1;
  EnterReset(Config, State);
}

// One step of the chain: Inputs are the new levels and Changed the roles that differ. TRST comes
// first, then TCK's direction picks Rising or Falling; a change of TMS or TDI alone does nothing,
// as they are sampled on the rising edge.
void JtagEdge(const TJtagConfig& Config, TJtagState& State, TRoleLevels Inputs, TRoleLevels Changed) {
  // TRST is asynchronous: low, it holds the chain in reset whatever TCK does.
  if (!RoleLevel(Inputs, TJtagRole::Trst)) {
    // While TRST stays low the reset is not repeated on each change, only when TRST itself moved
    // or the controller byte is not at reset.
    if (State.Controller != static_cast<std::uint8_t>(TestLogicReset) || (Changed & RoleBit(TJtagRole::Trst)) != 0)
      EnterReset(Config, State);
    return;
  }
  // The first levels after power-on are where the lines stand, not edges.
  if ((Changed & JtagUnseen) != 0 || (Changed & RoleBit(TJtagRole::Tck)) == 0) return;
  if (RoleLevel(Inputs, TJtagRole::Tck))
    Rising(Config, State, Inputs);
  else
    Falling(Config, State);
}

TJtagTapView JtagDescribe(const TJtagConfig& Config, const TJtagState& State, std::size_t Tap) {
  // An index past the end shows the last slot rather than reading outside the arrays.
  Tap = std::min(Tap, JtagMaxTaps - 1);
  // A byte that names no instruction is shown as BYPASS, which is also how CaptureData treats it.
  const std::uint8_t Instruction = State.Taps[Tap].Instruction;
  return {static_cast<TJtagController>(State.Controller & 15), State.Taps[Tap].Ir,
          static_cast<std::uint8_t>(IrLength(Config.Taps[Tap])),
          Instruction < JtagInstructionNames.size() ? static_cast<TJtagInstruction>(Instruction) : TJtagInstruction::Bypass};
}

// Reads the latch, so a scan in progress does not show until its Update-DR. The bounds are the
// array's, not the TAP's own BoundaryLength.
bool JtagBoundaryCell(const TJtagState& State, std::size_t Tap, std::size_t Cell) {
  if (Tap >= JtagMaxTaps || Cell >= JtagMaxBoundaryBits) return false;
  return ((State.Boundary[Tap].Latch[Cell / 64] >> (Cell % 64)) & 1) != 0;
}

// ---- the kind: [[jtag]] in the plug file

namespace {

// Digits is a least width, zero-filled: 9 with 2 digits gives 0x09, and 0 digits means no filling.
// A longer value is not cut; 16 digits with the prefix and the terminator take 19 of the 24 bytes.
std::string HexText(std::uint64_t Value, unsigned Digits) {
  char B[24];
  std::snprintf(B, sizeof B, "0x%0*llx", static_cast<int>(std::min(Digits, 16u)), static_cast<unsigned long long>(Value));
  return B;
}

constexpr TKey JtagKeys[] = {{"taps", TKeyType::TableList, "[{ idcode = 0x01414093, ir = 6 }]"}};
constexpr TKey TapKeys[] = {{"idcode", TKeyType::Integer, "0x01414093"},
                            {"ir", TKeyType::Integer, "6"},
                            {"bsr", TKeyType::Integer, "599"},
                            {"usercode", TKeyType::Integer, "0x00000000"},
                            {"opcodes", TKeyType::Table, "{ idcode = 0x09 }"}};
constexpr TKey OpcodeKeys[] = {{"idcode", TKeyType::Integer, "0x09"},
                               {"usercode", TKeyType::Integer, "0x08"},
                               {"sample", TKeyType::Integer, "0x01"},
                               {"extest", TKeyType::Integer, "0x00"}};

// The keys below the top level: those of a taps entry, and those of the opcodes table inside it.
constexpr std::span<const TKey> JtagInnerKeys[] = {TapKeys, OpcodeKeys};

void ReadTap(TKindReader& R, TJtagTapConfig& Tap) {
  // The IR length is read first because the default opcodes follow from it, and JtagTapDefaults
  // replaces the whole TAP: any key read earlier would be lost.
  const std::optional<std::int64_t> Ir = R.Integer("ir", JtagMinIrLength, JtagMaxIrLength);
  if (!Ir) RefuseKey<TMessage::PlugKeyMissing>(R, {}, std::string("taps"), std::string("ir"));
  Tap = JtagTapDefaults(static_cast<std::uint8_t>(*Ir));
  // An idcode of 0 means the TAP has none, and it then starts on BYPASS after a reset.
  if (const auto Id = R.Integer("idcode", 0, 0xFFFFFFFF, true)) {
    Tap.Idcode = static_cast<std::uint32_t>(*Id);
    if (Tap.Idcode != 0 && (Tap.Idcode & 1) == 0)
      RefuseKey<TMessage::PlugIdcodeBit0>(R, "idcode", HexText(Tap.Idcode, 0));
  }
  if (const auto Bsr = R.Integer("bsr", 0, JtagMaxBoundaryBits))
    Tap.BoundaryLength = static_cast<std::uint16_t>(*Bsr);
  if (const auto User = R.Integer("usercode", 0, 0xFFFFFFFF, true)) {
    Tap.Usercode = static_cast<std::uint32_t>(*User);
    // A flag of its own, since 0 is a usercode a device may really have and cannot stand for
    // "none".
    Tap.HasUsercode = 1;
  }
  if (const std::unique_ptr<TKindReader> Ops = R.Table("opcodes", OpcodeKeys)) {
    // A 32-bit IR is taken apart because shifting a 32-bit 1 by 32 is undefined.
    const std::uint32_t Ones = Tap.IrLength >= 32 ? 0xFFFFFFFF : (std::uint32_t{1} << Tap.IrLength) - 1;
    // A key left out keeps its default. All ones is refused because Decode takes it for BYPASS
    // before looking at any other opcode.
    const auto Opcode = [&](std::string_view Name, std::uint32_t& Into) {
      const auto V = Ops->Integer(Name, 0, 0xFFFFFFFF, true);
      if (!V) return;
      const auto U = static_cast<std::uint64_t>(*V);
      if (U > Ones)
        RefuseKey<TMessage::PlugOpcodeTooWide>(*Ops, Name, std::string(Name), HexText(U, 0), std::to_string(Tap.IrLength));
      if (U == Ones) RefuseKey<TMessage::PlugOpcodeBypass>(*Ops, Name, std::string(Name), HexText(U, 0));
      Into = static_cast<std::uint32_t>(U);
    };
    Opcode("idcode", Tap.IdcodeOpcode);
    Opcode("usercode", Tap.UsercodeOpcode);
    Opcode("sample", Tap.SampleOpcode);
    Opcode("extest", Tap.ExtestOpcode);
  }
  // The TAP is checked alone, as a chain of one, after defaults and given keys are merged, since a
  // clash may lie between the two: with ir = 6 and an idcode, sample = 0x3E meets IDCODE's
  // default.
  TJtagConfig One;
  One.TapCount = 1;
  One.Taps[0] = Tap;
  const TJtagCheck Check = JtagCheck(One);
  if (Check.Problem == TJtagProblem::OpcodeMissing)
    RefuseKey<TMessage::PlugOpcodeMissing>(R, {}, std::string("usercode"), std::string("usercode"));
  if (Check.Problem != TJtagProblem::None) RefuseKey<TMessage::PlugOpcodesShared>(R, {});
}

void ReadJtag(TKindReader& R, void* Out) {
  TJtagConfig C;
  std::vector<std::unique_ptr<TKindReader>> Taps = R.Tables("taps", TapKeys);
  if (Taps.empty()) RefuseKey<TMessage::PlugNoTap>(R, "taps");
  if (Taps.size() > JtagMaxTaps)
    RefuseKey<TMessage::PlugOutOfRange>(R, "taps", std::string("taps"), std::to_string(Taps.size()), std::string("1"),
                                        std::to_string(JtagMaxTaps));
  // The first entry in the file becomes TAP 0, the one next to TDO. The size test above keeps
  // TapCount++ within the array.
  for (const auto& Tap : Taps) ReadTap(*Tap, C.Taps[C.TapCount++]);
  std::memcpy(Out, &C, sizeof C);
}

bool ValidJtag(const void* Config) {
  const auto& C = *static_cast<const TJtagConfig*>(Config);
  return C.TapCount >= 1 && JtagCheck(C).Problem == TJtagProblem::None;
}

using TOps = TModelOps<TJtagConfig, TJtagState>;

std::size_t Taps(const TJtagConfig& C) { return std::min<std::size_t>(C.TapCount, JtagMaxTaps); }

// One line per TAP, its fields parted by tabs. The instruction has as many hex digits as its IR
// needs, rounded up: 6 bits give (6 + 3) / 4 = 2.
void DescribeJtag(std::string& T, const void* Config, const void* State, std::uint64_t) {
  const TJtagConfig& C = TOps::C(Config);
  for (std::size_t Tap = 0; Tap < Taps(C); ++Tap) {
    const TJtagTapView V = JtagDescribe(C, TOps::S(State), Tap);
    const std::uint32_t Id = C.Taps[Tap].Idcode;
    T += "  tap " + std::to_string(Tap) + "\tidcode " + (Id ? HexText(Id, 8) : std::string("none")) + "\tir " +
         std::to_string(V.IrLength) + "\tstate " +
         std::string(JtagControllerNames[static_cast<std::size_t>(V.Controller) % JtagControllerNames.size()]) +
         "\tinstruction " + HexText(V.Ir, (V.IrLength + 3u) / 4) + " " +
         std::string(JtagInstructionNames[static_cast<std::size_t>(V.Instruction) % JtagInstructionNames.size()]) +
         "\n";
  }
}

// Adds a "taps" key to the object the caller has open, with one object per TAP. The numbers are
// plain, not hex text, and a TAP without an IDCODE gets null where DescribeJtag writes "none".
void JtagJson(TJsonWriter& J, const void* Config, const void* State, std::uint64_t) {
  const TJtagConfig& C = TOps::C(Config);
  J.Key("taps");
  J.BeginArray();
  for (std::size_t Tap = 0; Tap < Taps(C); ++Tap) {
    const TJtagTapView V = JtagDescribe(C, TOps::S(State), Tap);
    J.BeginObject();
    J.Field("state", JtagControllerNames[static_cast<std::size_t>(V.Controller) % JtagControllerNames.size()]);
    J.Field("instruction", static_cast<std::uint64_t>(V.Ir));
    J.Field("instruction-name",
            JtagInstructionNames[static_cast<std::size_t>(V.Instruction) % JtagInstructionNames.size()]);
    J.Field("ir-length", static_cast<unsigned>(V.IrLength));
    J.Key("idcode");
    if (C.Taps[Tap].Idcode) J.Unsigned(C.Taps[Tap].Idcode);
    else J.Null();
    J.EndObject();
  }
  J.EndArray();
}

}  // namespace

// extern is needed on the definition: a const at namespace scope is otherwise local to its own
// source file and could not be linked to from elsewhere.
extern const TKind JtagKind = {
    .Name = "jtag",
    .Description = "a JTAG scan chain",
    .Roles = JtagRoles,
    .Keys = JtagKeys,
    .InnerKeys = JtagInnerKeys,
    .PresetKey = "cable",
    .PresetExample = "\"wiggler\"",
    .Max = 2,
    .Model = ModelOf<TJtagConfig, TJtagState>(),
    .Valid = ValidJtag,
    .Read = ReadJtag,
    .Describe = DescribeJtag,
    .Json = JtagJson,
};
