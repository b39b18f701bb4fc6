// Register writes, the start-up probe and address choice, the exit reset and
// the output pins, checked access by access on a recording I/O space.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core_fakes.h"

namespace {

using TAccesses = std::vector<TAccess>;

// Inheriting the interface fixture lets a test body use BaseAddress, DataByte, Io and the boxes as
// its own members. GoogleTest builds a new object for each test, so no register image or recorded
// access carries over.
class LptTest : public ::testing::Test, public TInterfaceFixture {};

// Compares the whole recorded list in order, so an extra, missing or swapped access fails as
// surely as a wrong byte. The list runs on from the last Forget(), which is why tests call that
// after their setup. The macro is variadic because the expected accesses are separated by commas.
#define EXPECT_ACCESSES(...) \
  EXPECT_EQ(Io.Accesses, (TAccesses{__VA_ARGS__})) << "accesses made:\n" << FormatAccesses(Io.Accesses)

TEST_F(LptTest, WriteOutputsWritesDataThenControlAndNothingElse) {
  BaseAddress = 0x278;
  DataByte = 0x5A;
  ControlByte = 0x0B;
  WriteOutputs();
  EXPECT_ACCESSES(W(0x278, 0x5A), W(0x27A, 0x0B));

  // Both registers on every call, whichever byte changed.
  Forget();
  DataByte = 0x5B;
  WriteOutputs();
  EXPECT_ACCESSES(W(0x278, 0x5B), W(0x27A, 0x0B));
  Forget();
  ControlByte = 0x04;
  WriteOutputs();
  EXPECT_ACCESSES(W(0x278, 0x5B), W(0x27A, 0x04));
}

TEST_F(LptTest, RegistersOfLpt3) {
  BaseAddress = 0x3BC;
  DataByte = 0x00;
  ControlByte = 0x0B;
  WriteOutputs();
  // The image is what the fake answers to a read. Status sits one above the base, hence 0x3BD for
  // 0x3BC, and control two above, 0x3BE.
  Io.Image[0x3BD] = 0x78;
  ReadStatus(RegisterAddress(BaseAddress, TRegister::Status));
  EXPECT_ACCESSES(W(0x3BC, 0x00), W(0x3BE, 0x0B), R(0x3BD, 0x78));
}

// The twelve accesses of the probe, for any read-back.
TAccesses ProbeAccesses(std::array<std::uint8_t, 3> Back) {
  // Four accesses per candidate, in the order LPT1, LPT2, LPT3: test byte, read-back, clear, idle
  // control byte. Back fills in just the reads, because the clear and the control write follow
  // whether or not the candidate passed.
  return {W(0x378, 0x01), R(0x378, Back[0]), W(0x378, 0x00), W(0x37A, 0x0B),
          W(0x278, 0x01), R(0x278, Back[1]), W(0x278, 0x00), W(0x27A, 0x0B),
          W(0x3BC, 0x01), R(0x3BC, Back[2]), W(0x3BC, 0x00), W(0x3BE, 0x0B)};
}

// Chosen is 0 when no candidate read back exactly 0x01.
struct TChoiceCase {
  std::array<std::uint8_t, 3> ReadBack;  // LPT1, LPT2, LPT3
  std::uint16_t Chosen;
};

void PrintTo(const TChoiceCase& C, std::ostream* Os) {
  *Os << Hex2(C.ReadBack[0]) << "_" << Hex2(C.ReadBack[1]) << "_" << Hex2(C.ReadBack[2]);
}

class ProbeChoiceTest : public ::testing::TestWithParam<TChoiceCase>, public TInterfaceFixture {};

TEST_P(ProbeChoiceTest, LastCandidateThatReadsBackOneWins) {
  const TChoiceCase& C = GetParam();
  // The image stays as set here even though the probe writes to the same addresses, so a case can
  // make a candidate answer 0xFF straight after 0x01 was written to it.
  for (std::size_t I = 0; I < 3; ++I) Io.Image[CandidateAddresses[I]] = C.ReadBack[I];
  ProbeCandidates();
  EXPECT_EQ(BaseAddress, C.Chosen);
  EXPECT_EQ(ProbeOk, C.ReadBack) << "the read-back bytes are kept unchanged";
  EXPECT_ACCESSES(ProbeAccesses(C.ReadBack));
}

// With {0x01, 0x01, 0xFF}, 0x378 passes first, 0x278 passes next and replaces it, and 0x3BC fails
// and changes nothing, leaving 0x278. A candidate that fails doesn't undo an earlier choice.
INSTANTIATE_TEST_SUITE_P(ReadBacks, ProbeChoiceTest,
                         ::testing::Values(TChoiceCase{{0x01, 0xFF, 0xFF}, 0x378},
                                           TChoiceCase{{0x01, 0x01, 0xFF}, 0x278},
                                           TChoiceCase{{0xFF, 0xFF, 0x01}, 0x3BC},
                                           TChoiceCase{{0x01, 0x01, 0x01}, 0x3BC},
                                           TChoiceCase{{0xFF, 0x01, 0xFF}, 0x278},
                                           TChoiceCase{{0x01, 0xFF, 0x01}, 0x3BC},
                                           TChoiceCase{{0x03, 0x00, 0x81}, 0},  // only the exact byte passes
                                           TChoiceCase{{0xFF, 0xFF, 0xFF}, 0},
                                           TChoiceCase{{0x11, 0x41, 0x00}, 0}));

TEST_F(LptTest, ProbeReadsBackAtOnceAfterItsTestWrite) {
  // An interface whose data register holds the last write passes; the read
  // must come between the test byte and the clearing write.
  std::uint8_t Latch[3] = {0xFF, 0xFF, 0xFF};
  // Answers a read from the recorded writes instead of the fixed image. If the probe cleared the
  // register before reading, the last write found would be 0x00 and the candidate would fail.
  Io.OnRead = [&](std::uint16_t A) -> std::uint8_t {
    for (std::size_t I = 0; I < 3; ++I)
      if (A == CandidateAddresses[I]) {
        std::uint8_t Last = 0xFF;
        // Goes through the whole list without stopping, so the latest write to this address is the
        // one that remains; with none, the answer stays 0xFF.
        for (const TAccess& X : Io.Accesses)
          if (X.Kind == TAccess::Write && X.Address == A) Last = X.Value;
        Latch[I] = Last;
        return Last;
      }
    return 0xFF;
  };
  ProbeCandidates();
  EXPECT_EQ(Latch[0], 0x01);
  EXPECT_EQ(Latch[1], 0x01);
  EXPECT_EQ(Latch[2], 0x01);
  EXPECT_EQ(BaseAddress, 0x3BC);
}

TEST_F(LptTest, StartValuesThenTheProbe) {
  // Only LPT2 is made to answer 0x01. The other two read 0xFF, which the expected probe accesses
  // below rely on.
  Io.Image[0x278] = 0x01;
  SetStartValues();
  EXPECT_EQ(SampleInterval, 1);
  EXPECT_EQ(DataByte, 0x00);
  EXPECT_EQ(ControlByte, 0x0B);
  EXPECT_EQ(Timer.Interval, 1u);
  EXPECT_FALSE(OffButton.Enabled);
  EXPECT_TRUE(OnButton.Enabled) << "the start button is left enabled";
  EXPECT_EQ(BaseAddress, 0x278);
  EXPECT_ACCESSES(ProbeAccesses({0xFF, 0x01, 0xFF}));
  // The timer and the stop button are set before the first register access.
  ASSERT_GE(Journal.Events.size(), 3u);
  // The journal puts timer, button and register events into one sequence, which the access list
  // alone can't show.
  EXPECT_EQ(Journal.Events[0], "timer interval 1");
  EXPECT_EQ(Journal.Events[1], "off button 0");
  EXPECT_EQ(Journal.Events[2], "write 0x0378 0x01");
  // Two events come before the probe and each access adds one more: 2 + 12 = 14. Any further
  // button or timer event would break the sum.
  EXPECT_EQ(Journal.Events.size(), 2 + Io.Accesses.size());
  for (const TFakeCheckBox& B : Out) EXPECT_FALSE(B.Checked);
}

TEST_F(LptTest, SelectBaseAddressWritesOnlyTheNewAddress) {
  BaseAddress = 0x378;
  DataByte = 0x81;
  ControlByte = 0x0A;
  ProbeOk = {0x01, 0x01, 0xFF};
  // Changing the address is no new probe: the current bytes go to the new base, the old base gets
  // no closing write, and the probe results stay as they were.
  SelectBaseAddress(0x278);
  EXPECT_EQ(BaseAddress, 0x278);
  EXPECT_ACCESSES(W(0x278, 0x81), W(0x27A, 0x0A));
  EXPECT_EQ(DataByte, 0x81);
  EXPECT_EQ(ControlByte, 0x0A);
  EXPECT_EQ(ProbeOk, (std::array<std::uint8_t, 3>{0x01, 0x01, 0xFF}));
}

struct TResetCase {
  std::uint16_t Base;
  std::array<std::uint8_t, 3> ProbeOk;
};

// Names the case by its base and the candidates that passed, for example base_0x278_passed_LPT2.
// The stream is set back to decimal because the hex setting would otherwise stick.
void PrintTo(const TResetCase& C, std::ostream* Os) {
  *Os << "base_0x" << std::hex << C.Base << std::dec << "_passed";
  for (std::size_t I = 0; I < 3; ++I)
    if (C.ProbeOk[I] == 0x01) *Os << "_LPT" << I + 1;
}

class ResetTest : public ::testing::TestWithParam<TResetCase>, public TInterfaceFixture {};

// The reset goes to the three standard addresses whatever base is chosen, even 0, and whatever the
// probe found. It bypasses the program's state: DataByte, ControlByte and the boxes keep their
// values, so afterwards they no longer describe what the registers hold.
TEST_P(ResetTest, SixWritesToAllThreeStandardAddresses) {
  BaseAddress = GetParam().Base;
  ProbeOk = GetParam().ProbeOk;
  DataByte = 0x33;
  ControlByte = 0x05;
  Box(3).Checked = true;
  ResetAllInterfaces();
  EXPECT_ACCESSES(W(0x378, 0x04), W(0x37A, 0x0C), W(0x278, 0x04), W(0x27A, 0x0C), W(0x3BC, 0x04), W(0x3BE, 0x0C));
  EXPECT_EQ(BaseAddress, GetParam().Base);
  EXPECT_EQ(DataByte, 0x33);
  EXPECT_EQ(ControlByte, 0x05);
  EXPECT_TRUE(Box(3).Checked);
  EXPECT_EQ(Box(3).Changes, 0);
}

INSTANTIATE_TEST_SUITE_P(Bases, ResetTest,
                         ::testing::Values(TResetCase{0x278, {0xFF, 0x01, 0xFF}},
                                           TResetCase{0, {0x00, 0x00, 0x00}},
                                           TResetCase{0x3BC, {0x01, 0x01, 0x01}},
                                           TResetCase{0x378, {0x01, 0xFF, 0xFF}}));

// Output pins.

// The bytes the boxes stand for, computed from the boxes alone.
std::uint8_t DataFromBoxes(TInterfaceFixture& F) {
  // Pin 2 is bit 0 and pin 9 is bit 7. Pins 4 and 7 checked give 0x04 + 0x20 = 0x24.
  unsigned V = 0;
  for (int Pin = 2; Pin <= 9; ++Pin)
    if (F.Box(Pin).Checked) V |= 1u << (Pin - 2);
  return static_cast<std::uint8_t>(V);
}

std::uint8_t ControlFromBoxes(TInterfaceFixture& F) {
  // Starts from the idle byte 0x0B, in which bits 0, 1 and 3 are set. Pins 1, 14 and 17 are
  // inverted, so checking them takes their bit away, while pin 16 adds bit 2. All four checked
  // give 11 - 1 - 2 + 4 - 8 = 4. The result stays within 0 to 15, so the upper four bits are
  // clear.
  return static_cast<std::uint8_t>(0x0B - 1 * F.Box(1).Checked - 2 * F.Box(14).Checked + 4 * F.Box(16).Checked -
                                    8 * F.Box(17).Checked);
}

class OutputPinsTest : public LptTest {
protected:
  // These bytes match twelve unchecked boxes, the state from which the tests compare boxes with
  // bytes. Setting the members directly makes no access, so the recorded list starts empty.
  OutputPinsTest() {
    BaseAddress = 0x378;
    DataByte = 0x00;
    ControlByte = 0x0B;
  }
};

TEST_F(OutputPinsTest, EachBoxDrivesItsPinHighWhenChecked) {
  struct {
    int Pin;
    std::uint8_t Data, Control;  // after checking only this box
  } const Rows[] = {{2, 0x01, 0x0B}, {3, 0x02, 0x0B}, {4, 0x04, 0x0B}, {5, 0x08, 0x0B},
                    {6, 0x10, 0x0B}, {7, 0x20, 0x0B}, {8, 0x40, 0x0B}, {9, 0x80, 0x0B},
                    {1, 0x00, 0x0A}, {14, 0x00, 0x09}, {16, 0x00, 0x0F}, {17, 0x00, 0x03}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE("pin " + std::to_string(Row.Pin));
    Forget();
    // One click flips the box and leads to one write of each register. Pin 14, for example, takes
    // 2 from 0x0B and leaves 0x09, with the data byte rewritten unchanged.
    Box(Row.Pin).Click();
    EXPECT_EQ(DataByte, Row.Data);
    EXPECT_EQ(ControlByte, Row.Control);
    EXPECT_ACCESSES(W(0x378, Row.Data), W(0x37A, Row.Control));
    Forget();
    Box(Row.Pin).Click();  // and back: the same byte as before, both registers written again
    EXPECT_EQ(DataByte, 0x00);
    EXPECT_EQ(ControlByte, 0x0B);
    EXPECT_ACCESSES(W(0x378, 0x00), W(0x37A, 0x0B));
  }
}

TEST_F(OutputPinsTest, ClickingTwiceRestoresTheByteAndWritesOncePerClick) {
  Box(4).Click();
  Box(7).Click();
  ASSERT_EQ(DataByte, 0x24);
  Forget();
  Box(3).Click();
  EXPECT_EQ(DataByte, 0x26);
  Box(3).Click();
  EXPECT_EQ(DataByte, 0x24);
  EXPECT_ACCESSES(W(0x378, 0x26), W(0x37A, 0x0B), W(0x378, 0x24), W(0x37A, 0x0B));
}

TEST_F(OutputPinsTest, AllDataBoxesThenOut9) {
  for (int Pin = 2; Pin <= 9; ++Pin) Box(Pin).Click();
  EXPECT_EQ(DataByte, 0xFF);
  Box(9).Click();
  EXPECT_EQ(DataByte, 0x7F);
  Box(9).Click();
  EXPECT_EQ(DataByte, 0xFF);
  EXPECT_EQ(ControlByte, 0x0B);
  // Eight clicks to check the row and two more on pin 9 make ten, each with two writes.
  EXPECT_EQ(Io.Accesses.size(), 2u * 10);
  EXPECT_EQ(Io.LastWritten(0x378), 0xFF);
}

TEST_F(OutputPinsTest, AllControlBoxesThenOut16) {
  for (int Pin : {1, 14, 16, 17}) Box(Pin).Click();
  EXPECT_EQ(ControlByte, 0x04);
  Box(16).Click();
  EXPECT_EQ(ControlByte, 0x00);
  EXPECT_EQ(DataByte, 0x00);
  EXPECT_ACCESSES(W(0x378, 0x00), W(0x37A, 0x0A), W(0x378, 0x00), W(0x37A, 0x08), W(0x378, 0x00), W(0x37A, 0x0C),
                  W(0x378, 0x00), W(0x37A, 0x04), W(0x378, 0x00), W(0x37A, 0x00));
}

TEST_F(OutputPinsTest, ClearDataRowExample) {
  Box(2).Click();
  Box(9).Click();
  Box(16).Click();
  ASSERT_EQ(DataByte, 0x81);
  const std::uint8_t C = ControlByte;
  Forget();
  ClearOutputRow(TRegister::Data);
  // The first write puts the idle byte straight into the register while DataByte is still 0x81.
  // Unchecking pin 2 then makes it 0x80, which returns to the register for a moment, and
  // unchecking pin 9 makes it 0x00.
  EXPECT_ACCESSES(W(0x378, 0x00), W(0x378, 0x80), W(0x37A, C), W(0x378, 0x00), W(0x37A, C));
  EXPECT_EQ(DataByte, 0x00);
  EXPECT_EQ(ControlByte, C);
  EXPECT_TRUE(Box(16).Checked) << "the control row is left alone";
}

TEST_F(OutputPinsTest, ClearControlRowExample) {
  Box(5).Click();
  Box(1).Click();
  Box(17).Click();
  ASSERT_EQ(ControlByte, 0x02);
  const std::uint8_t D = DataByte;
  Forget();
  ClearOutputRow(TRegister::Control);
  // From 0x0B - 1 - 8 = 0x02: the direct idle write, then 0x03 once pin 1 is unchecked, then 0x0B
  // once pin 17 is. The data byte is rewritten at each of the two unchecking steps but not with
  // the direct write.
  EXPECT_ACCESSES(W(0x37A, 0x0B), W(0x378, D), W(0x37A, 0x03), W(0x378, D), W(0x37A, 0x0B));
  EXPECT_EQ(ControlByte, 0x0B);
  EXPECT_EQ(DataByte, D);
  EXPECT_TRUE(Box(5).Checked) << "the data row is left alone";
}

// Every subset of checked boxes of a row, against the writes worked out from
// the boxes themselves: 1 + 2k writes.
// Clears one row of a fresh interface whose row has the boxes of Mask checked
// (bit i: the i-th box of the row) and checks the writes against those worked
// out from the boxes themselves: 1 + 2k writes.
void CheckClear(TRegister Row, unsigned Mask) {
  SCOPED_TRACE(std::string(Row == TRegister::Data ? "data" : "control") + " row, boxes " + std::to_string(Mask));
  // A new interface for each mask, so boxes and bytes left by one subset can't affect the next.
  auto Fixture = std::make_unique<TInterfaceFixture>();
  TInterfaceFixture& F = *Fixture;
  F.BaseAddress = 0x278;
  F.DataByte = 0x00;
  F.ControlByte = 0x0B;
  const bool DataRow = Row == TRegister::Data;
  const std::vector<int> RowPins = DataRow ? std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9} : std::vector<int>{1, 14, 16, 17};
  // These give the other row a recognisable byte: 0x0B - 1 + 4 = 0x0E for control, or 0x02 + 0x80
  // = 0x82 for data.
  const std::vector<int> OtherPins = DataRow ? std::vector<int>{1, 16} : std::vector<int>{3, 9};
  for (std::size_t I = 0; I < RowPins.size(); ++I)
    if (Mask & (1u << I)) F.Box(RowPins[I]).Click();
  for (int Pin : OtherPins) F.Box(Pin).Click();  // the other row holds something that isn't idle
  ASSERT_EQ(F.DataByte, DataFromBoxes(F));
  ASSERT_EQ(F.ControlByte, ControlFromBoxes(F));
  const std::uint8_t Other = DataRow ? F.ControlByte : F.DataByte;
  // The clicks above were recorded too; the comparison starts after them.
  const std::size_t Before = F.Io.Accesses.size();

  // Uncheck the boxes one by one in row order, as the clear will, and note
  // the bytes each step must write.
  TAccesses Expected{W(RegisterAddress(0x278, Row), IdleValue(Row))};
  std::vector<int> Checked;
  for (int Pin : RowPins)
    if (F.Box(Pin).Checked) Checked.push_back(Pin);
  for (int Pin : Checked) {
    // Setting the field directly, not through Click or SetChecked, makes no write and leaves the
    // interface's bytes alone. For data mask 5 (pins 2 and 4) the steps give 0x04, then 0x00, each
    // followed by control 0x0E: five writes with the direct one.
    F.Box(Pin).Checked = false;
    const std::uint8_t Now = DataRow ? DataFromBoxes(F) : ControlFromBoxes(F);
    Expected.push_back(W(0x278, DataRow ? Now : Other));
    Expected.push_back(W(0x27A, DataRow ? Other : Now));
  }
  // The boxes must be checked again before the real clear, or it would find nothing to uncheck.
  for (int Pin : Checked) F.Box(Pin).Checked = true;

  F.ClearOutputRow(Row);
  const TAccesses Accesses(F.Io.Accesses.begin() + static_cast<std::ptrdiff_t>(Before), F.Io.Accesses.end());
  EXPECT_EQ(Accesses, Expected) << "accesses made:\n" << FormatAccesses(Accesses);
  EXPECT_EQ(Accesses.size(), 1 + 2 * Checked.size());
  for (int Pin : RowPins) EXPECT_FALSE(F.Box(Pin).Checked) << "pin " << Pin;
  for (int Pin : OtherPins) EXPECT_TRUE(F.Box(Pin).Checked) << "pin " << Pin;
  EXPECT_EQ(DataRow ? F.DataByte : F.ControlByte, IdleValue(Row));
  EXPECT_EQ(DataRow ? F.ControlByte : F.DataByte, Other);
  EXPECT_EQ(F.Io.LastWritten(0x278), F.DataByte);
  EXPECT_EQ(F.Io.LastWritten(0x27A), F.ControlByte);
}

TEST(ClearRow, EverySubsetOfTheDataRow) {
  for (unsigned Mask = 0; Mask < 256; ++Mask) CheckClear(TRegister::Data, Mask);
}

TEST(ClearRow, EverySubsetOfTheControlRow) {
  for (unsigned Mask = 0; Mask < 16; ++Mask) CheckClear(TRegister::Control, Mask);
}

TEST_F(OutputPinsTest, ClearWithNothingCheckedMakesOnlyTheDirectWrite) {
  // Even when the register already holds the idle value.
  for (TRegister Row : {TRegister::Data, TRegister::Control}) {
    Forget();
    ClearOutputRow(Row);
    EXPECT_ACCESSES(W(RegisterAddress(0x378, Row), IdleValue(Row)));
    EXPECT_EQ(DataByte, 0x00);
    EXPECT_EQ(ControlByte, 0x0B);
  }
  // Boxes that are already unchecked are not changed, so no handler runs and no pair of writes
  // follows.
  for (const TFakeCheckBox& B : Out) EXPECT_EQ(B.Changes, 0);
}

TEST_F(OutputPinsTest, SelectingAnotherAddressKeepsBoxesAndWritesTheSameBytesThere) {
  Box(4).Click();
  Box(14).Click();
  Forget();
  SelectBaseAddress(0x3BC);
  EXPECT_ACCESSES(W(0x3BC, 0x04), W(0x3BE, 0x09));
  EXPECT_TRUE(Box(4).Checked);
  EXPECT_TRUE(Box(14).Checked);
  Forget();
  Box(4).Click();
  // The later click goes to the new base alone, and pin 14's bit is still in the control byte.
  EXPECT_ACCESSES(W(0x3BC, 0x00), W(0x3BE, 0x09));
}

// Random clicks, clears and address changes: after every step the bytes are
// what the boxes say and the registers hold the bytes.
TEST_F(OutputPinsTest, BoxesAndBytesStayInStepOverALongRandomSequence) {
  std::mt19937 Random(20240611);  // fixed seed: the same sequence on every run
  // The registers as the interface would hold them.
  std::vector<int> Register(0x10000, -1);
  // Replays the recorded writes into the model, then forgets them so that none is applied twice.
  // An address not yet written holds -1, which no byte can equal.
  const auto Apply = [&] {
    for (const TAccess& A : Io.Accesses)
      if (A.Kind == TAccess::Write) Register[A.Address] = A.Value;
    Forget();
  };
  // Puts both bytes into the model first. Without this, an opening step that writes nothing, or a
  // clear that writes one register, would be compared with -1.
  WriteOutputs();
  Apply();
  for (int Step = 0; Step < 20000; ++Step) {
    const unsigned Action = Random() % 16;
    std::string What;
    if (Action < 12) {
      // Out and OutputPins share one index, so the same number picks the box and its pin for the
      // message.
      Out[Action].Click();
      What = "click pin " + std::to_string(OutputPins[Action].Pin);
    } else if (Action == 12) {
      ClearOutputRow(TRegister::Data);
      What = "clear data row";
    } else if (Action == 13) {
      ClearOutputRow(TRegister::Control);
      What = "clear control row";
    } else if (Action == 14) {
      const std::uint16_t A = CandidateAddresses[Random() % 3];
      SelectBaseAddress(A);
      What = "select " + std::to_string(A);
    } else {
      Out[Random() % 12].SetChecked(Random() % 2);  // set from the program: a no-op when unchanged
      What = "set a box";
    }
    // Boxes and bytes are compared before the registers, so a failure tells a wrong byte from a
    // missing write. ASSERT ends the test at the first bad step, since later ones would repeat the
    // same mismatch.
    ASSERT_EQ(DataByte, DataFromBoxes(*this)) << "step " << Step << ": " << What;
    ASSERT_EQ(ControlByte, ControlFromBoxes(*this)) << "step " << Step << ": " << What;
    ASSERT_EQ(ControlByte & 0xF0, 0) << "step " << Step;
    Apply();
    ASSERT_EQ(Register[BaseAddress], DataByte) << "step " << Step << ": " << What;
    ASSERT_EQ(Register[RegisterAddress(BaseAddress, TRegister::Control)], ControlByte)
        << "step " << Step << ": " << What;
  }
}

}  // namespace
