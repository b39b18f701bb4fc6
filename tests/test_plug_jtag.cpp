// The JTAG chain driven the way the tools drive a parallel-port cable:
// OpenOCD's bitbang driver (set TCK low with TMS and TDI, read TDO, set TCK
// high) and urjtag's DLC5 cable (get_tdo lowers TCK with TMS and TDI at 0
// and reads; clock lowers TCK with TMS and TDI, then raises it), each
// running the tool's own chain interrogation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "jtag.h"

namespace {

constexpr TRoleLevels TckBit = RoleBit(TJtagRole::Tck);
constexpr TRoleLevels TmsBit = RoleBit(TJtagRole::Tms);
constexpr TRoleLevels TdiBit = RoleBit(TJtagRole::Tdi);
constexpr TRoleLevels TrstBit = RoleBit(TJtagRole::Trst);
constexpr TRoleLevels TdoBit = RoleBit(TJtagRole::Tdo);

using TBits = std::vector<bool>;

TBits BitsOf(std::uint64_t Value, std::size_t Count) {
  TBits B(Count);
  for (std::size_t I = 0; I < Count && I < 64; ++I) B[I] = ((Value >> I) & 1) != 0;
  return B;
}

// Count <= 64.
std::uint64_t ValueOf(const TBits& B, std::size_t From, std::size_t Count) {
  std::uint64_t V = 0;
  for (std::size_t I = 0; I < Count && From + I < B.size(); ++I) V |= std::uint64_t{B[From + I]} << I;
  return V;
}

TBits Concat(TBits A, const TBits& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Bits that are neither constant nor periodic over a register's length.
TBits Noise(std::size_t Count, unsigned Seed) {
  std::mt19937 Random(Seed);
  TBits B(Count);
  for (std::size_t I = 0; I < Count; ++I) B[I] = (Random() & 1) != 0;
  return B;
}

// A TAP with the default opcodes.
TJtagTapConfig Tap(std::uint8_t IrLength, std::uint32_t Idcode = 0, std::uint16_t Boundary = 0,
                   std::optional<std::uint32_t> Usercode = std::nullopt) {
  TJtagTapConfig T = JtagTapDefaults(IrLength);
  T.Idcode = Idcode;
  T.BoundaryLength = Boundary;
  if (Usercode) {
    T.HasUsercode = 1;
    T.Usercode = *Usercode;
  }
  return T;
}

using TChain = std::vector<TJtagTapConfig>;

// The chain behind a cable: each write of the port steps it with the
// lines' new levels, and every answer is checked to drive TDO and only TDO.
class TCable {
public:
  explicit TCable(const TChain& Taps) : State(std::make_unique<TJtagState>()) {
    Config.TapCount = static_cast<std::uint32_t>(Taps.size());
    std::copy(Taps.begin(), Taps.end(), Config.Taps.begin());
    EXPECT_EQ(JtagCheck(Config).Problem, TJtagProblem::None);
    Reset(Config, *State);
    Apply(Levels);
  }
  void Apply(TRoleLevels New) {
    Levels = New;
    Out = Step(Config, *State, New, NowNs += 500, {});
    EXPECT_EQ(Out.Driven, TdoBit);
    EXPECT_EQ(Out.Levels & ~TdoBit, 0u);
  }
  void Write(bool Tck, bool Tms, bool Tdi) {
    Apply((Levels & TrstBit) | (Tck ? TckBit : 0) | (Tms ? TmsBit : 0) | (Tdi ? TdiBit : 0));
  }
  void SetTrst(bool High) { Apply(High ? Levels | TrstBit : Levels & ~TrstBit); }
  bool Tdo() const { return (Out.Levels & TdoBit) != 0; }
  TJtagController Controller() const { return static_cast<TJtagController>(State->Controller); }
  std::string_view ControllerName() const { return JtagControllerNames[State->Controller]; }
  TJtagTapView View(std::size_t Tap) const { return JtagDescribe(Config, *State, Tap); }

  TJtagConfig Config;
  std::unique_ptr<TJtagState> State;
  TDeviceOutputs Out;

private:
  TRoleLevels Levels = TrstBit;
  std::uint64_t NowNs = 0;
};

// OpenOCD's bitbang driver on its parport cable: every move of the
// controller ends with TCK low; a scan writes TCK low with TMS and TDI,
// reads TDO, writes TCK high, TMS high on the last bit.
class TOpenOcd {
public:
  enum class TAt { Reset, Idle, DrPause, IrPause };
  explicit TOpenOcd(TCable& Cable) : Cable(Cable) { Cable.Write(false, false, false); }

  void Tms(const TBits& Path) {
    for (const bool B : Path) {
      Cable.Write(false, B, false);
      Cable.Write(true, B, false);
    }
    Cable.Write(false, Path.empty() ? false : Path.back(), false);
  }
  void Tlr() {
    Tms({true, true, true, true, true, true, true});
    At = TAt::Reset;
  }
  TBits Scan(bool Ir, const TBits& In, TAt End) {
    static const std::vector<TBits> ToShiftDr = {{0, 1, 0, 0}, {1, 0, 0}, {1, 0}, {1, 1, 1, 0, 0}};
    static const std::vector<TBits> ToShiftIr = {{0, 1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 1, 0, 0}, {1, 0}};
    Tms((Ir ? ToShiftIr : ToShiftDr)[static_cast<std::size_t>(At)]);
    TBits Out(In.size());
    for (std::size_t I = 0; I < In.size(); ++I) {
      const bool Last = I + 1 == In.size();
      Cable.Write(false, Last, In[I]);
      Out[I] = Cable.Tdo();
      Cable.Write(true, Last, In[I]);
    }
    // From Exit1: on through Update to Idle, or into Pause.
    Tms(End == TAt::Idle ? TBits{1, 0} : TBits{0});
    At = End;
    return Out;
  }
  TBits ScanIr(const TBits& In, TAt End = TAt::Idle) { return Scan(true, In, End); }
  TBits ScanDr(const TBits& In, TAt End = TAt::Idle) { return Scan(false, In, End); }

  // jtag_examine_chain: from reset, a DR scan of all ones reads each TAP's
  // IDCODE (bit 0 set) or BYPASS (one 0 bit) until the ones come back.
  struct TExamined {
    std::vector<std::uint32_t> Ids;  // 0 for a TAP in BYPASS
    bool EndClean = true;           // only the ones fed in after the last TAP
  };
  TExamined Examine(std::size_t KnownTaps) {
    const std::size_t MaxTaps = std::max<std::size_t>(KnownTaps, 20) + 1;
    const TBits Got = ScanDr(TBits(MaxTaps * 32, true), TAt::DrPause);
    Tlr();
    TExamined E;
    std::size_t Bit = 0;
    for (std::size_t I = 0; I < MaxTaps; ++I) {
      const auto Id = static_cast<std::uint32_t>(ValueOf(Got, Bit, 32));
      if (Id == 0xFFFFFFFF) break;
      E.Ids.push_back((Id & 1) != 0 ? Id : 0);
      Bit += (Id & 1) != 0 ? 32 : 1;
    }
    for (; Bit + 31 < MaxTaps * 32; Bit += 32) E.EndClean = E.EndClean && ValueOf(Got, Bit, 32) == 0xFFFFFFFF;
    return E;
  }

  // jtag_validate_ircapture with every IR length left to autoprobe: an IR
  // scan of all ones (every TAP then holds BYPASS), each TAP's length
  // guessed from its captured 0...01, and the 11 fed in last read back.
  struct TIrCheck {
    std::vector<unsigned> Lengths;
    bool Captures = true;  // each TAP's two LSBs are 01
    bool Sentinel = false;
  };
  TIrCheck ValidateIrCapture(std::size_t Taps) {
    constexpr unsigned IrLenMax = 60;
    const std::size_t Total = Taps * IrLenMax + 2;
    const TBits Got = ScanIr(TBits(Total, true), TAt::Idle);
    TIrCheck C;
    std::size_t Position = 0;
    for (std::size_t I = 0; I < Taps; ++I) {
      unsigned Length = 2;
      while (ValueOf(Got, Position, Length + 1) == 1 && Length < IrLenMax) ++Length;
      C.Lengths.push_back(Length);
      C.Captures = C.Captures && (ValueOf(Got, Position, Length) & 3) == 1;
      Position += Length;
    }
    C.Sentinel = ValueOf(Got, Position, 2) == 3;
    return C;
  }

  TCable& Cable;
  TAt At = TAt::Reset;
};

// urjtag's chain code on its DLC5 cable.
class TUrjtag {
public:
  enum class TExit { Shift, Idle };
  explicit TUrjtag(TCable& Cable) : Cable(Cable) {}

  void Clock(bool Tms, bool Tdi, int N = 1) {
    for (int I = 0; I < N; ++I) {
      Cable.Write(false, Tms, Tdi);
      Cable.Write(true, Tms, Tdi);
    }
  }
  bool GetTdo() {
    Cable.Write(false, false, false);
    return Cable.Tdo();
  }
  void Reset() {
    Clock(true, false, 5);
    Clock(false, false);
    InCapture = false;
  }
  void CaptureIr() {
    Clock(true, false, 2);
    Clock(false, false);
    InCapture = true;
  }
  void CaptureDr() {
    Clock(true, false);
    Clock(false, false);
    InCapture = true;
  }
  // urj_tap_shift_register: from Capture one clock into Shift first; the
  // last bit leaves Shift unless told to stay.
  TBits Shift(const TBits& In, TExit Exit) {
    if (InCapture) Clock(false, false);
    InCapture = false;
    TBits Out(In.size());
    for (std::size_t I = 0; I < In.size(); ++I) {
      Out[I] = GetTdo();
      Clock(Exit != TExit::Shift && I + 1 == In.size(), In[I]);
    }
    if (Exit == TExit::Idle) {
      Clock(true, false);
      Clock(false, false);
    }
    return Out;
  }
  // urj_tap_detect_register_size: shift Length zeros, then each pattern;
  // the register is Length long when every pattern comes out Length late.
  int DetectRegisterSize(int MaxLength, int PatternBits = 8) {
    for (int Length = 1; Length <= MaxLength; ++Length) {
      bool Ok = true;
      for (std::uint64_t P = 1; Ok && P < (std::uint64_t{1} << PatternBits); ++P) {
        Shift(TBits(Length, false), TExit::Shift);
        const TBits Pattern = BitsOf(P, PatternBits + Length);
        const TBits Out = Shift(Pattern, TExit::Shift);
        for (std::size_t I = 0; Ok && I < Pattern.size(); ++I)
          Ok = (I + Length < Out.size() ? Out[I + Length] : false) == Pattern[I];
      }
      if (Ok) return Length;
    }
    return -1;
  }
  // urj_tap_detect_parts: the IR length, the chain length in BYPASS, then
  // from reset one bit per TAP, 31 more where it is 1, and 32 ones after.
  struct TDetected {
    int IrLength = -1;
    int ChainLength = -1;
    std::vector<std::uint32_t> Ids;  // 0 for a TAP in BYPASS
    bool EndFound = true;
  };
  TDetected DetectParts() {
    TDetected D;
    Reset();
    CaptureIr();
    D.IrLength = DetectRegisterSize(1024);
    if (D.IrLength < 1) return D;
    Shift(TBits(D.IrLength, true), TExit::Idle);
    CaptureDr();
    D.ChainLength = DetectRegisterSize(1024);
    if (D.ChainLength < 1) return D;
    Reset();
    CaptureDr();
    for (int I = 0; I < D.ChainLength; ++I) {
      if (!Shift({true}, TExit::Shift)[0]) {
        D.Ids.push_back(0);
        continue;
      }
      const TBits Rest = Shift(TBits(31, true), TExit::Shift);
      D.Ids.push_back(static_cast<std::uint32_t>(ValueOf(Rest, 0, 31) << 1 | 1));
    }
    for (int I = 0; I < 32; ++I) D.EndFound = D.EndFound && Shift({true}, TExit::Shift)[0];
    Shift({true}, TExit::Idle);
    return D;
  }

  TCable& Cable;
  bool InCapture = false;
};

std::vector<std::uint32_t> IdsOf(const TChain& Chain) {
  std::vector<std::uint32_t> Ids;
  for (const TJtagTapConfig& T : Chain) Ids.push_back(T.Idcode);
  return Ids;
}

std::vector<unsigned> IrLengthsOf(const TChain& Chain) {
  std::vector<unsigned> L;
  for (const TJtagTapConfig& T : Chain) L.push_back(T.IrLength);
  return L;
}

int TotalIr(const TChain& Chain) {
  int N = 0;
  for (const TJtagTapConfig& T : Chain) N += T.IrLength;
  return N;
}

// ---------------------------------------------------------------------------
// The controller: every state by its TMS path from Test-Logic-Reset, and
// every one left for Test-Logic-Reset by 5 TMS-high clocks or by TRST.

struct TPathCase {
  const char* Name;
  const char* Path;  // TMS levels, one clock each, from Test-Logic-Reset
  TJtagController Expected;
};

class ControllerTest : public ::testing::TestWithParam<TPathCase> {
protected:
  ControllerTest() : Cable({Tap(4, 0x4BA00477)}) {}
  void Clock(bool Tms) {
    Cable.Write(false, Tms, false);
    Cable.Write(true, Tms, false);
  }
  void Walk(const char* Path) {
    for (const char* P = Path; *P != 0; ++P) Clock(*P == '1');
  }
  TCable Cable;
};

TEST_P(ControllerTest, TmsPathReachesTheState) {
  Walk(GetParam().Path);
  EXPECT_EQ(Cable.ControllerName(), JtagControllerNames[static_cast<std::size_t>(GetParam().Expected)]);
}

TEST_P(ControllerTest, FiveTmsHighClocksReset) {
  Walk(GetParam().Path);
  for (int I = 0; I < 5; ++I) Clock(true);
  EXPECT_EQ(Cable.Controller(), TJtagController::TestLogicReset);
}

TEST_P(ControllerTest, TrstResetsWithoutAClock) {
  Walk(GetParam().Path);
  // TCK left high: TRST alone must do it.
  Cable.SetTrst(false);
  EXPECT_EQ(Cable.Controller(), TJtagController::TestLogicReset);
  EXPECT_TRUE(Cable.Tdo());
  // Held low, TRST keeps the chain in reset whatever TCK and TMS do.
  Clock(false);
  Clock(false);
  EXPECT_EQ(Cable.Controller(), TJtagController::TestLogicReset);
  Cable.SetTrst(true);
  EXPECT_EQ(Cable.Controller(), TJtagController::TestLogicReset);
  Clock(false);
  EXPECT_EQ(Cable.Controller(), TJtagController::RunTestIdle);
}

INSTANTIATE_TEST_SUITE_P(
    States, ControllerTest,
    ::testing::Values(
        TPathCase{"TestLogicResetStays", "1", TJtagController::TestLogicReset},
        TPathCase{"RunTestIdle", "0", TJtagController::RunTestIdle},
        TPathCase{"RunTestIdleStays", "00", TJtagController::RunTestIdle},
        TPathCase{"SelectDrScan", "01", TJtagController::SelectDrScan},
        TPathCase{"CaptureDr", "010", TJtagController::CaptureDr},
        TPathCase{"ShiftDr", "0100", TJtagController::ShiftDr},
        TPathCase{"ShiftDrStays", "01000", TJtagController::ShiftDr},
        TPathCase{"Exit1DrFromCapture", "0101", TJtagController::Exit1Dr},
        TPathCase{"Exit1DrFromShift", "01001", TJtagController::Exit1Dr},
        TPathCase{"PauseDr", "01010", TJtagController::PauseDr},
        TPathCase{"PauseDrStays", "010100", TJtagController::PauseDr},
        TPathCase{"Exit2Dr", "010101", TJtagController::Exit2Dr},
        TPathCase{"ShiftDrFromExit2", "0101010", TJtagController::ShiftDr},
        TPathCase{"UpdateDrFromExit1", "01011", TJtagController::UpdateDr},
        TPathCase{"UpdateDrFromExit2", "0101011", TJtagController::UpdateDr},
        TPathCase{"RunTestIdleFromUpdateDr", "010110", TJtagController::RunTestIdle},
        TPathCase{"SelectDrFromUpdateDr", "010111", TJtagController::SelectDrScan},
        TPathCase{"SelectIrScan", "011", TJtagController::SelectIrScan},
        TPathCase{"TestLogicResetFromSelectIr", "0111", TJtagController::TestLogicReset},
        TPathCase{"CaptureIr", "0110", TJtagController::CaptureIr},
        TPathCase{"ShiftIr", "01100", TJtagController::ShiftIr},
        TPathCase{"ShiftIrStays", "011000", TJtagController::ShiftIr},
        TPathCase{"Exit1IrFromCapture", "01101", TJtagController::Exit1Ir},
        TPathCase{"Exit1IrFromShift", "011001", TJtagController::Exit1Ir},
        TPathCase{"PauseIr", "011010", TJtagController::PauseIr},
        TPathCase{"PauseIrStays", "0110100", TJtagController::PauseIr},
        TPathCase{"Exit2Ir", "0110101", TJtagController::Exit2Ir},
        TPathCase{"ShiftIrFromExit2", "01101010", TJtagController::ShiftIr},
        TPathCase{"UpdateIrFromExit1", "011011", TJtagController::UpdateIr},
        TPathCase{"UpdateIrFromExit2", "01101011", TJtagController::UpdateIr},
        TPathCase{"RunTestIdleFromUpdateIr", "0110110", TJtagController::RunTestIdle},
        TPathCase{"SelectDrFromUpdateIr", "0110111", TJtagController::SelectDrScan}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Either reset puts IDCODE back in place of the instruction last latched,
// and the next DR scan from reset reads the IDCODE.
enum class TResetBy { Tms, Trst };

struct TResetCase {
  const char* Name;
  TBits From;  // TMS path from Run-Test/Idle to where the reset comes
  TResetBy By;
};

class ResetTest : public ::testing::TestWithParam<TResetCase> {};

TEST_P(ResetTest, RestoresIdcode) {
  TCable Cable({Tap(4, 0x3BA00477), Tap(8, 0x59604093, 0, 0x00C0FFEE)});
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  Tool.ScanIr(Concat(BitsOf(0xF, 4), BitsOf(0xFD, 8)));
  ASSERT_EQ(Cable.View(0).Instruction, TJtagInstruction::Bypass);
  ASSERT_EQ(Cable.View(1).Instruction, TJtagInstruction::Usercode);
  Tool.Tms(GetParam().From);
  if (GetParam().By == TResetBy::Tms) {
    Tool.Tms({1, 1, 1, 1, 1});
  } else {
    Cable.SetTrst(false);
    Cable.SetTrst(true);
  }
  EXPECT_EQ(Cable.Controller(), TJtagController::TestLogicReset);
  EXPECT_EQ(Cable.View(0).Instruction, TJtagInstruction::Idcode);
  EXPECT_EQ(Cable.View(0).Ir, 0xEu);
  EXPECT_EQ(Cable.View(1).Instruction, TJtagInstruction::Idcode);
  EXPECT_EQ(Cable.View(1).Ir, 0xFEu);
  Tool.At = TOpenOcd::TAt::Reset;
  const TBits Got = Tool.ScanDr(TBits(64, false));
  EXPECT_EQ(ValueOf(Got, 0, 32), 0x3BA00477u);
  EXPECT_EQ(ValueOf(Got, 32, 32), 0x59604093u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ResetTest,
    ::testing::Values(TResetCase{"TmsFromIdle", {}, TResetBy::Tms},
                      TResetCase{"TmsFromShiftDr", {1, 0, 0}, TResetBy::Tms},
                      TResetCase{"TmsFromPauseIr", {1, 1, 0, 1, 0}, TResetBy::Tms},
                      TResetCase{"TrstFromIdle", {}, TResetBy::Trst},
                      TResetCase{"TrstFromShiftDr", {1, 0, 0}, TResetBy::Trst},
                      TResetCase{"TrstFromPauseIr", {1, 1, 0, 1, 0}, TResetBy::Trst},
                      TResetCase{"TrstFromUpdateIr", {1, 1, 0, 1, 1}, TResetBy::Trst}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Four TMS-high clocks are not always enough: from Shift-DR they end in
// Select-IR-Scan, and the IR still holds what Update-IR latched.
TEST(JtagController, FourTmsHighClocksFromShiftDrAreNotEnough) {
  TCable Cable({Tap(4, 0x4BA00477)});
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  Tool.ScanIr(BitsOf(0xF, 4));
  Tool.Tms({1, 0, 0});  // Shift-DR
  Tool.Tms({1, 1, 1, 1});
  EXPECT_EQ(Cable.Controller(), TJtagController::SelectIrScan);
  EXPECT_EQ(Cable.View(0).Instruction, TJtagInstruction::Bypass);
  Tool.Tms({1});
  EXPECT_EQ(Cable.Controller(), TJtagController::TestLogicReset);
  EXPECT_EQ(Cable.View(0).Instruction, TJtagInstruction::Idcode);
}

// Power-on levels are not edges: a TCK found high did not rise, and the
// chain waits for its first real rising edge in Test-Logic-Reset.
TEST(JtagController, FirstLevelsAfterPowerOnAreNoEdge) {
  TJtagConfig Config;
  Config.TapCount = 1;
  Config.Taps[0] = Tap(4, 0x4BA00477);
  auto State = std::make_unique<TJtagState>();
  Reset(Config, *State);
  Step(Config, *State, TckBit | TrstBit, 0, {});
  EXPECT_EQ(State->Controller, static_cast<std::uint8_t>(TJtagController::TestLogicReset));
  Step(Config, *State, TrstBit, 1, {});
  Step(Config, *State, TckBit | TrstBit, 2, {});
  EXPECT_EQ(State->Controller, static_cast<std::uint8_t>(TJtagController::RunTestIdle));
}

// A cable without TRST or TMS leaves them at the table's unwired levels:
// TRST must not hold the chain in reset, and TMS, pulled up, must walk it
// into Test-Logic-Reset.
TEST(JtagRoles, UnwiredLevelsLetTheChainRun) {
  TRoleLevels Unwired = 0;
  for (std::size_t R = 0; R < JtagRoles.size(); ++R)
    if (JtagRoles[R].Input && JtagRoles[R].UnwiredLevel) Unwired |= TRoleLevels{1} << R;
  EXPECT_EQ(Unwired & TckBit, 0u);
  TJtagConfig Config;
  Config.TapCount = 1;
  Config.Taps[0] = Tap(4, 0x4BA00477);
  auto State = std::make_unique<TJtagState>();
  Reset(Config, *State);
  const auto Clock = [&](TRoleLevels Levels) {
    Step(Config, *State, Levels & ~TckBit, 0, {});
    Step(Config, *State, Levels | TckBit, 0, {});
  };
  Step(Config, *State, Unwired, 0, {});
  Clock(Unwired & ~TmsBit);  // TMS wired and low, TRST unwired
  EXPECT_EQ(State->Controller, static_cast<std::uint8_t>(TJtagController::RunTestIdle));
  for (int I = 0; I < 5; ++I) Clock(Unwired);  // TMS unwired too
  EXPECT_EQ(State->Controller, static_cast<std::uint8_t>(TJtagController::TestLogicReset));
  EXPECT_TRUE(JtagRoles[static_cast<std::size_t>(TJtagRole::Tdo)].Output);
}

// ---------------------------------------------------------------------------
// Interrogation by both tools: IDCODEs in chain order, TAPs without one as
// a single 0, the IR lengths from the capture pattern, the chain's length
// through BYPASS.

struct TChainCase {
  const char* Name;
  TChain Chain;
};

TChain BigChain() {
  TChain C;
  for (unsigned I = 0; I < JtagMaxTaps; ++I)
    C.push_back(I % 3 == 1 ? Tap(static_cast<std::uint8_t>(2 + I % 5))
                           : Tap(static_cast<std::uint8_t>(2 + I % 5), 0x10000001u | I << 12 | (I * 2) << 1));
  return C;
}

class ChainTest : public ::testing::TestWithParam<TChainCase> {};

TEST_P(ChainTest, OpenOcdExaminesTheIds) {
  const TChain& Chain = GetParam().Chain;
  TCable Cable(Chain);
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  const auto E = Tool.Examine(Chain.size());
  EXPECT_EQ(E.Ids, IdsOf(Chain));
  EXPECT_TRUE(E.EndClean);
  EXPECT_EQ(Cable.Controller(), TJtagController::TestLogicReset);
}

TEST_P(ChainTest, OpenOcdValidatesTheIrCapture) {
  const TChain& Chain = GetParam().Chain;
  TCable Cable(Chain);
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  const auto C = Tool.ValidateIrCapture(Chain.size());
  EXPECT_EQ(C.Lengths, IrLengthsOf(Chain));
  EXPECT_TRUE(C.Captures);
  EXPECT_TRUE(C.Sentinel);
  for (std::size_t I = 0; I < Chain.size(); ++I) {
    EXPECT_EQ(Cable.View(I).Instruction, TJtagInstruction::Bypass) << I;
    EXPECT_EQ(Cable.View(I).Ir, (std::uint64_t{1} << Chain[I].IrLength) - 1) << I;
  }
  EXPECT_EQ(Cable.Controller(), TJtagController::RunTestIdle);
}

// The IR scan itself: each TAP's capture is 0...01 of its own length, TAP 0's first.
TEST_P(ChainTest, IrCapturePatternInChainOrder) {
  const TChain& Chain = GetParam().Chain;
  TCable Cable(Chain);
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  const TBits Fed = Noise(TotalIr(Chain) + 8, 7);
  const TBits Got = Tool.ScanIr(Fed, TOpenOcd::TAt::IrPause);
  TBits Expected;
  for (const TJtagTapConfig& T : Chain) Expected = Concat(Expected, BitsOf(1, T.IrLength));
  Expected = Concat(Expected, TBits(Fed.begin(), Fed.begin() + 8));
  EXPECT_EQ(Got, Expected);
  EXPECT_EQ(Cable.Controller(), TJtagController::PauseIr);
}

// With every TAP in BYPASS, a 1 fed in after zeros comes out one clock
// per TAP later: how the tools count a chain without IDCODEs.
TEST_P(ChainTest, BypassDelaysOneClockPerTap) {
  const TChain& Chain = GetParam().Chain;
  TCable Cable(Chain);
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  Tool.ScanIr(TBits(TotalIr(Chain), true));
  const TBits Got = Tool.ScanDr(Concat(Concat(TBits(Chain.size(), false), {true}), TBits(Chain.size() + 4, false)));
  const auto First = std::find(Got.begin(), Got.end(), true);
  ASSERT_NE(First, Got.end());
  EXPECT_EQ(static_cast<std::size_t>(First - Got.begin()), 2 * Chain.size());
  EXPECT_EQ(std::count(Got.begin(), Got.end(), true), 1);
}

TEST_P(ChainTest, UrjtagDetectsTheParts) {
  const TChain& Chain = GetParam().Chain;
  TCable Cable(Chain);
  TUrjtag Tool(Cable);
  const auto D = Tool.DetectParts();
  EXPECT_EQ(D.IrLength, TotalIr(Chain));
  EXPECT_EQ(D.ChainLength, static_cast<int>(Chain.size()));
  EXPECT_EQ(D.Ids, IdsOf(Chain));
  EXPECT_TRUE(D.EndFound);
  EXPECT_EQ(Cable.Controller(), TJtagController::RunTestIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ChainTest,
    ::testing::Values(
        TChainCase{"OneTap", {Tap(4, 0x4BA00477)}},
        // An ARM core nearest TDO, then a Xilinx CPLD: the order OpenOCD prints.
        TChainCase{"TwoTaps", {Tap(4, 0x3BA00477), Tap(8, 0x59604093)}},
        TChainCase{"NoIdcodeBetween", {Tap(6, 0x0141C093), Tap(5), Tap(2, 0x00000001)}},
        TChainCase{"NoIdcodeFirst", {Tap(3), Tap(32, 0x8765432F)}},
        TChainCase{"OnlyBypass", {Tap(2), Tap(7)}},
        TChainCase{"ThirtyTwoTaps", BigChain()}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Nothing on the cable: TDO stays high, what OpenOCD calls all ones.
TEST(JtagChain, NoTapReadsAllOnes) {
  TCable Cable({});
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  const TBits Got = Tool.ScanDr(TBits(64, false));
  EXPECT_EQ(std::count(Got.begin(), Got.end(), true), 64);
}

// ---------------------------------------------------------------------------
// The data register each instruction selects, by what a DR scan reads.

struct TInstructionCase {
  const char* Name;
  TChain Chain;
  std::vector<std::uint32_t> Opcodes;             // per TAP, TAP 0 first
  std::vector<TJtagInstruction> Selected;         // per TAP
  std::vector<std::pair<unsigned, std::uint64_t>> Captured;  // registers out of TDO: length, value
};

class InstructionTest : public ::testing::TestWithParam<TInstructionCase> {};

TEST_P(InstructionTest, DrScanReadsTheSelectedRegisters) {
  const auto& P = GetParam();
  TCable Cable(P.Chain);
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  TBits Ir;
  for (std::size_t I = 0; I < P.Chain.size(); ++I) Ir = Concat(Ir, BitsOf(P.Opcodes[I], P.Chain[I].IrLength));
  Tool.ScanIr(Ir);
  for (std::size_t I = 0; I < P.Chain.size(); ++I) {
    EXPECT_EQ(Cable.View(I).Instruction, P.Selected[I]) << I;
    EXPECT_EQ(Cable.View(I).Ir, P.Opcodes[I]) << I;
  }
  std::size_t Total = 0;
  for (const auto& [Length, Value] : P.Captured) Total += Length;
  // What is fed in comes out right after the registers: their lengths add up.
  const TBits Fed = Noise(Total + 16, 3);
  const TBits Got = Tool.ScanDr(Fed);
  std::size_t At = 0;
  for (const auto& [Length, Value] : P.Captured) {
    for (std::size_t B = 0; B < Length; ++B) EXPECT_EQ(Got[At + B], B < 64 && ((Value >> B) & 1) != 0) << At + B;
    At += Length;
  }
  EXPECT_EQ(TBits(Got.begin() + static_cast<std::ptrdiff_t>(Total), Got.end()), TBits(Fed.begin(), Fed.begin() + 16));
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, InstructionTest,
    ::testing::Values(
        TInstructionCase{"Idcode", {Tap(4, 0x4BA00477)}, {0xE}, {TJtagInstruction::Idcode}, {{32, 0x4BA00477}}},
        TInstructionCase{"Usercode",
                         {Tap(8, 0x59604093, 0, 0xCAFE0001)},
                         {0xFD},
                         {TJtagInstruction::Usercode},
                         {{32, 0xCAFE0001}}},
        TInstructionCase{"UsercodeBesideBypass",
                         {Tap(4, 0x4BA00477), Tap(6, 0x0141C093, 0, 0x00000000)},
                         {0xF, 0x3D},
                         {TJtagInstruction::Bypass, TJtagInstruction::Usercode},
                         {{1, 0}, {32, 0}}},
        TInstructionCase{"UsercodeNotThere", {Tap(6, 0x0141C093)}, {0x3D}, {TJtagInstruction::Bypass}, {{1, 0}}},
        TInstructionCase{"IdcodeNotThere", {Tap(6)}, {0x3E}, {TJtagInstruction::Bypass}, {{1, 0}}},
        TInstructionCase{"Bypass", {Tap(5, 0x00000001)}, {0x1F}, {TJtagInstruction::Bypass}, {{1, 0}}},
        TInstructionCase{"UnknownOpcode", {Tap(6, 0x0141C093, 100)}, {0x2A}, {TJtagInstruction::Bypass}, {{1, 0}}},
        TInstructionCase{"UnknownOpcodeIr32", {Tap(32, 0x8765432F)}, {0x12345678}, {TJtagInstruction::Bypass}, {{1, 0}}},
        TInstructionCase{"SampleReadsThePowerOnLatch", {Tap(6, 0x0141C093, 100)}, {1}, {TJtagInstruction::SamplePreload}, {{100, 0}}},
        TInstructionCase{"SampleWithoutBoundary", {Tap(6, 0x0141C093)}, {1}, {TJtagInstruction::Bypass}, {{1, 0}}},
        TInstructionCase{"ExtestWithoutBoundary", {Tap(6, 0x0141C093)}, {0}, {TJtagInstruction::Bypass}, {{1, 0}}},
        TInstructionCase{"MixedChain",
                         {Tap(4, 0x4BA00477), Tap(8, 0x59604093, 70, 0x12345678), Tap(3)},
                         {0xE, 0xFD, 0x5},
                         {TJtagInstruction::Idcode, TJtagInstruction::Usercode, TJtagInstruction::Bypass},
                         {{32, 0x4BA00477}, {32, 0x12345678}, {1, 0}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A TAP without IDCODE is in BYPASS from reset: its 0 comes first, then the
// next TAP's IDCODE.
TEST(JtagChain, TapWithoutIdcodeReadsOneZeroBitAfterReset) {
  TCable Cable({Tap(5), Tap(4, 0x4BA00477)});
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  EXPECT_EQ(Cable.View(0).Instruction, TJtagInstruction::Bypass);
  EXPECT_EQ(Cable.View(0).Ir, 0x1Fu);
  const TBits Got = Tool.ScanDr(TBits(33, false));
  EXPECT_FALSE(Got[0]);
  EXPECT_EQ(ValueOf(Got, 1, 32), 0x4BA00477u);
}

// ---------------------------------------------------------------------------
// The boundary register: SAMPLE/PRELOAD loads the update latch, EXTEST
// captures the pins, which read back what the latch drives.

class BoundaryTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BoundaryTest, PreloadThenExtestReadsTheLatchBack) {
  const auto [Length, Extra] = GetParam();
  // A bypassed TAP on each side, so the ring's bits travel the chain.
  TCable Cable({Tap(3), Tap(8, 0x59604093, static_cast<std::uint16_t>(Length)), Tap(2)});
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  const TBits Sample = Concat(Concat(BitsOf(7, 3), BitsOf(1, 8)), BitsOf(3, 2));
  const TBits Extest = Concat(Concat(BitsOf(7, 3), BitsOf(0, 8)), BitsOf(3, 2));
  Tool.ScanIr(Sample);
  // More bits than the register holds: the ring turns past its end.
  const TBits Fed = Noise(Length + Extra + 2, static_cast<unsigned>(Length));
  const TBits Got = Tool.ScanDr(Fed);
  // Bypass 0, the power-on latch (all 0), bypass 0, then what was fed.
  EXPECT_EQ(std::count(Got.begin(), Got.begin() + Length + 2, true), 0);
  EXPECT_EQ(TBits(Got.begin() + Length + 2, Got.end()), TBits(Fed.begin(), Fed.begin() + Extra));
  // The boundary register keeps the last Length bits that passed the last TAP.
  const TBits Latched(Fed.begin() + Extra + 1, Fed.begin() + Extra + 1 + Length);
  for (int Cell = 0; Cell < Length; ++Cell) ASSERT_EQ(JtagBoundaryCell(*Cable.State, 1, Cell), Latched[Cell]) << Cell;

  Tool.ScanIr(Extest);
  EXPECT_EQ(Cable.View(1).Instruction, TJtagInstruction::Extest);
  // EXTEST's capture reads the pins: the latch. Shifting zeros through
  // updates the latch to zeros.
  const TBits Back = Tool.ScanDr(TBits(Length + 2, false));
  EXPECT_EQ(TBits(Back.begin() + 1, Back.begin() + 1 + Length), Latched);
  for (int Cell = 0; Cell < Length; ++Cell) ASSERT_FALSE(JtagBoundaryCell(*Cable.State, 1, Cell)) << Cell;
}

// Capture-DR then Update-DR with no shift leaves the latch as it was.
TEST_P(BoundaryTest, UpdateWithoutShiftKeepsTheLatch) {
  const auto [Length, Extra] = GetParam();
  TCable Cable({Tap(6, 0x0141C093, static_cast<std::uint16_t>(Length))});
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  Tool.ScanIr(BitsOf(1, 6));
  const TBits Fed = Noise(Length + Extra, 11);
  Tool.ScanDr(Fed);
  Tool.Tms({1, 0, 1, 1, 0});  // Select-DR, Capture-DR, Exit1-DR, Update-DR, Idle
  const TBits Got = Tool.ScanDr(TBits(Length, false));
  EXPECT_EQ(Got, TBits(Fed.begin() + Extra, Fed.end()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, BoundaryTest,
                         ::testing::Combine(::testing::Values(1, 2, 63, 64, 65, 127, 200, 4096),
                                            ::testing::Values(0, 1, 37, 69)),
                         [](const auto& Info) {
                           return "Cells" + std::to_string(std::get<0>(Info.param)) + "Extra" +
                                  std::to_string(std::get<1>(Info.param));
                         });

// ---------------------------------------------------------------------------
// TDO changes on TCK's falling edge only, so a tool reads the same bit
// anywhere between one falling edge and the next: after lowering TCK (both
// tools), after raising it again, or after changing TDI or TMS alone.

enum class TReadAt { AfterFalling, AfterRising, AfterTdiAndTmsChange };

struct TTimingCase {
  const char* Name;
  TReadAt At;
};

class TdoTimingTest : public ::testing::TestWithParam<TTimingCase> {};

TEST_P(TdoTimingTest, ReadsEachBitOnce) {
  constexpr std::uint32_t Id = 0xA5C3F00F;
  TCable Cable({Tap(4, Id), Tap(4, 0x4BA00477)});
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  Tool.Tms({0, 1, 0, 0});  // Shift-DR, TCK low: TAP 0's bit 0 is on TDO
  const TBits Fed = Noise(40, 5);
  TBits Got;
  for (const bool In : Fed) {
    Cable.Write(false, false, In);
    const bool AtFalling = Cable.Tdo();
    if (GetParam().At == TReadAt::AfterFalling) Got.push_back(AtFalling);
    if (GetParam().At == TReadAt::AfterTdiAndTmsChange) {
      Cable.Write(false, true, !In);
      Cable.Write(false, false, In);
      Got.push_back(Cable.Tdo());
    }
    Cable.Write(true, false, In);
    if (GetParam().At == TReadAt::AfterRising) Got.push_back(Cable.Tdo());
    EXPECT_EQ(Cable.Tdo(), AtFalling) << "TDO changed on the rising edge";
  }
  EXPECT_EQ(ValueOf(Got, 0, 32), Id);
  EXPECT_EQ(ValueOf(Got, 32, 8), 0x77u);  // the next TAP's IDCODE follows
  EXPECT_EQ(Cable.Controller(), TJtagController::ShiftDr);
}

INSTANTIATE_TEST_SUITE_P(Readers, TdoTimingTest,
                         ::testing::Values(TTimingCase{"AfterFalling", TReadAt::AfterFalling},
                                           TTimingCase{"AfterRising", TReadAt::AfterRising},
                                           TTimingCase{"AfterTdiAndTmsChange", TReadAt::AfterTdiAndTmsChange}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Outside Shift-DR TDO lets go, and the pull-up shows: at the falling edge
// after leaving Shift-DR, not at the rising edge that leaves it.
TEST(JtagTdo, LetGoAtTheFallingEdgeAfterShift) {
  TCable Cable({Tap(4, 0x4BA00475)});  // bit 1 is 0
  TOpenOcd Tool(Cable);
  Tool.Tlr();
  Tool.Tms({0, 1, 0, 0});  // Shift-DR, TCK low: bit 0 on TDO
  EXPECT_TRUE(Cable.Tdo());
  Cable.Write(true, false, false);
  Cable.Write(false, false, false);
  EXPECT_FALSE(Cable.Tdo());  // bit 1
  Cable.Write(true, true, false);  // to Exit1-DR
  EXPECT_FALSE(Cable.Tdo());
  Cable.Write(false, true, false);
  EXPECT_TRUE(Cable.Tdo());
  EXPECT_EQ(Cable.Controller(), TJtagController::Exit1Dr);
}

// ---------------------------------------------------------------------------
// Defaults and checks of the configuration.

struct TDefaultsCase {
  std::uint8_t IrLength;
  std::uint32_t Extest, Sample, Idcode, Usercode;
};

class DefaultsTest : public ::testing::TestWithParam<TDefaultsCase> {};

TEST_P(DefaultsTest, OpcodesAreTheXc9500Layout) {
  const auto& P = GetParam();
  const TJtagTapConfig T = JtagTapDefaults(P.IrLength);
  EXPECT_EQ(T.IrLength, P.IrLength);
  EXPECT_EQ(T.ExtestOpcode, P.Extest);
  EXPECT_EQ(T.SampleOpcode, P.Sample);
  EXPECT_EQ(T.IdcodeOpcode, P.Idcode);
  EXPECT_EQ(T.UsercodeOpcode, P.Usercode);
  // A TAP with every instruction it can have on the defaults passes the check.
  TJtagConfig C;
  C.TapCount = 1;
  C.Taps[0] = Tap(P.IrLength, 0x4BA00477, 10);
  if (P.Usercode != JtagNoOpcode) C.Taps[0].HasUsercode = 1;
  EXPECT_EQ(JtagCheck(C).Problem, TJtagProblem::None);
}

INSTANTIATE_TEST_SUITE_P(IrLengths, DefaultsTest,
                         ::testing::Values(TDefaultsCase{2, 0, 1, 2, JtagNoOpcode}, TDefaultsCase{3, 0, 1, 6, 5},
                                           TDefaultsCase{4, 0, 1, 0xE, 0xD}, TDefaultsCase{6, 0, 1, 0x3E, 0x3D},
                                           TDefaultsCase{8, 0, 1, 0xFE, 0xFD},
                                           TDefaultsCase{32, 0, 1, 0xFFFFFFFE, 0xFFFFFFFD}),
                         [](const auto& Info) { return "Ir" + std::to_string(Info.param.IrLength); });

struct TCheckCase {
  const char* Name;
  void (*Spoil)(TJtagConfig&);
  TJtagProblem Problem;
  std::uint8_t Tap;
};

class CheckTest : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(CheckTest, FindsTheProblem) {
  TJtagConfig C;
  C.TapCount = 3;
  C.Taps[0] = Tap(4, 0x4BA00477);
  C.Taps[1] = Tap(8, 0x59604093, 100, 0xFFFFFFFF);
  C.Taps[2] = Tap(2);
  GetParam().Spoil(C);
  const TJtagCheck R = JtagCheck(C);
  EXPECT_EQ(R.Problem, GetParam().Problem);
  if (GetParam().Problem != TJtagProblem::None) {
    EXPECT_EQ(R.Tap, GetParam().Tap);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Problems, CheckTest,
    ::testing::Values(
        TCheckCase{"Fine", [](TJtagConfig&) {}, TJtagProblem::None, 0},
        TCheckCase{"MaxTaps", [](TJtagConfig& C) {
                     C.TapCount = JtagMaxTaps;
                     for (std::size_t I = 3; I < JtagMaxTaps; ++I) C.Taps[I] = Tap(5);
                   }, TJtagProblem::None, 0},
        TCheckCase{"TooManyTaps", [](TJtagConfig& C) { C.TapCount = JtagMaxTaps + 1; }, TJtagProblem::TapCount, 0},
        TCheckCase{"IrOfOne", [](TJtagConfig& C) { C.Taps[2].IrLength = 1; }, TJtagProblem::IrLength, 2},
        TCheckCase{"IrOf33", [](TJtagConfig& C) { C.Taps[0].IrLength = 33; }, TJtagProblem::IrLength, 0},
        TCheckCase{"BoundaryTooLong", [](TJtagConfig& C) { C.Taps[1].BoundaryLength = JtagMaxBoundaryBits + 1; },
                   TJtagProblem::BoundaryLength, 1},
        TCheckCase{"IdcodeBit0", [](TJtagConfig& C) { C.Taps[0].Idcode = 0x4BA00476; }, TJtagProblem::IdcodeBit0, 0},
        TCheckCase{"IdcodeWithoutOpcode", [](TJtagConfig& C) { C.Taps[0].IdcodeOpcode = JtagNoOpcode; },
                   TJtagProblem::OpcodeMissing, 0},
        TCheckCase{"UsercodeAtTwoBits", [](TJtagConfig& C) {
                     C.Taps[2].HasUsercode = 1;
                   }, TJtagProblem::OpcodeMissing, 2},
        TCheckCase{"OpcodeTooWide", [](TJtagConfig& C) { C.Taps[0].IdcodeOpcode = 0x10; }, TJtagProblem::OpcodeTooWide, 0},
        TCheckCase{"OpcodeIsBypass", [](TJtagConfig& C) { C.Taps[1].ExtestOpcode = 0xFF; }, TJtagProblem::OpcodeIsBypass, 1},
        TCheckCase{"SampleIsExtest", [](TJtagConfig& C) { C.Taps[1].SampleOpcode = 0; }, TJtagProblem::OpcodeTwice, 1},
        TCheckCase{"UsercodeIsIdcode", [](TJtagConfig& C) { C.Taps[1].UsercodeOpcode = 0xFE; }, TJtagProblem::OpcodeTwice, 1},
        // The opcodes of instructions a TAP doesn't have are not looked at.
        TCheckCase{"AbsentInstructionsIgnored", [](TJtagConfig& C) {
                     C.Taps[2].IdcodeOpcode = 3;
                     C.Taps[2].SampleOpcode = 0x77;
                     C.Taps[2].ExtestOpcode = 1;
                   }, TJtagProblem::None, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// Damaged shared bytes: any configuration and state, stepped with any
// levels, give wrong bits at worst, never a stray access (run under ASan
// and UBSan), and the chain still answers with TDO alone.

class DamagedBytesTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(DamagedBytesTest, StepStaysInBounds) {
  std::mt19937 Random(GetParam());
  const auto Fill = [&](void* Bytes, std::size_t Size) {
    auto* P = static_cast<unsigned char*>(Bytes);
    for (std::size_t I = 0; I < Size; ++I) P[I] = static_cast<unsigned char>(Random());
  };
  auto Config = std::make_unique<TJtagConfig>();
  auto State = std::make_unique<TJtagState>();
  Fill(Config.get(), sizeof(TJtagConfig));
  // Some rows keep a sane TAP count, so the registers are reached at all.
  if (GetParam() % 2 == 0) Config->TapCount = 1 + GetParam() % JtagMaxTaps;
  for (int Round = 0; Round < 4; ++Round) {
    if (Round % 2 == 0) Reset(*Config, *State);
    else Fill(State.get(), sizeof(TJtagState));
    for (int I = 0; I < 20000; ++I) {
      const TDeviceOutputs Out = Step(*Config, *State, static_cast<TRoleLevels>(Random()), 0, {});
      ASSERT_EQ(Out.Driven, TdoBit);
      ASSERT_EQ(Out.Levels & ~TdoBit, 0u);
    }
    for (std::size_t Tap = 0; Tap < JtagMaxTaps; ++Tap) {
      const TJtagTapView View = JtagDescribe(*Config, *State, Tap);
      EXPECT_LT(static_cast<std::size_t>(View.Controller), JtagControllerNames.size());
      EXPECT_LT(static_cast<std::size_t>(View.Instruction), JtagInstructionNames.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DamagedBytesTest, ::testing::Range(1u, 9u));

}  // namespace
