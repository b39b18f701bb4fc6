// The capture library: triggers and pre-trigger positions, edge-compressed
// storage, the bounded-memory stop, the writers' exact output on small
// fixtures, a full disk part-way through a file, and the window's record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "capture.h"
#include "clock.h"
#include "error.h"
#include "record.h"
#include "recording.h"
#include "sim.h"
#include "vcd_reader.h"
#include "writers.h"

using ::testing::HasSubstr;

namespace {

constexpr std::uint16_t Base = 0x378;
constexpr std::uint16_t StatusAddress = Base + 1;
constexpr int Fault = 0, Select = 1, PError = 2, Ack = 3, Busy = 4;  // channel indices

// The raw status byte for the given pin levels (unlisted ones low), through
// the pin table's own encoding.
std::uint8_t Status(std::map<int, int> Levels) {
  std::uint8_t S = 0;
  for (std::size_t C = 0; C < InputPins.size(); ++C) S |= RegisterBit(PinOf(InputPins[C].Pin), Levels[static_cast<int>(C)]);
  return S;
}

// A status register that changes at given reads: (first read, levels).
struct TStep {
  std::uint64_t From;
  std::map<int, int> Levels;
};

class TScriptedPort {
public:
  explicit TScriptedPort(std::vector<TStep> Steps) : Steps(std::move(Steps)) {
    Io.OnRead = [this](std::uint16_t Address) -> std::uint8_t {
      if (Address != StatusAddress) return 0xFF;
      std::uint8_t S = 0;
      for (const TStep& Step : this->Steps)
        if (Reads >= Step.From) S = Status(Step.Levels);
      ++Reads;
      return S;
    };
  }
  // Every access was a read of the status register.
  bool OnlyStatusReads() const {
    for (const TAccess& A : Io.Accesses)
      if (A.Kind != TAccess::Read || A.Address != StatusAddress) return false;
    return true;
  }
  TRecordingIoSpace Io;
  std::vector<TStep> Steps;
  std::uint64_t Reads = 0;
};

int LevelAt(const TCaptureResult& R, int Channel, std::uint64_t Sample) {
  int L = -1;
  for (std::size_t I = 0; I < R.Changes.Size() && R.Changes[I].Index <= Sample; ++I)
    L = ChannelLevel(AllChannels[Channel], R.Changes[I].Word);
  return L;
}

// The records that change the word: the store's time marks left out.
std::vector<TChange> WordChanges(const TCaptureResult& R) {
  std::vector<TChange> Out;
  for (std::size_t I = 0; I < R.Changes.Size(); ++I)
    if (I == 0 || R.Changes[I].Word != R.Changes[I - 1].Word) Out.push_back(R.Changes[I]);
  return Out;
}

TCaptureConfig Config(const std::string& Trigger, std::uint64_t Samples, int Pre) {
  TCaptureConfig C;
  C.Base = Base;
  C.Samples = Samples;
  C.PrePercent = Pre;
  std::string Error;
  if (!Trigger.empty()) {
    EXPECT_TRUE(ParseTrigger(Trigger, C.Trigger, Error)) << Error;
  }
  return C;
}

// ---- triggers and the pre-trigger position

struct TTriggerRow {
  const char* Name;
  const char* Trigger;
  std::uint64_t Samples;
  int Pre;
  std::vector<TStep> Script;
  std::uint64_t TriggerIndex;   // in the result
  std::uint64_t ResultSamples;
  int AckAtStart, BusyAtStart;  // levels at the result's sample 0
};

class TriggerPosition : public ::testing::TestWithParam<TTriggerRow> {};

TEST_P(TriggerPosition, StartsTheCaptureWhereAsked) {
  const TTriggerRow& Row = GetParam();
  TScriptedPort Port(Row.Script);
  TCapture Capture(Port.Io, Config(Row.Trigger, Row.Samples, Row.Pre));
  const TCaptureResult R = Capture.Run();
  ASSERT_EQ(R.Reason, TStopReason::Length) << R.Message();
  ASSERT_TRUE(R.TriggerIndex.has_value());
  EXPECT_EQ(*R.TriggerIndex, Row.TriggerIndex);
  EXPECT_EQ(R.Samples, Row.ResultSamples);
  EXPECT_EQ(LevelAt(R, Ack, 0), Row.AckAtStart);
  EXPECT_EQ(LevelAt(R, Busy, 0), Row.BusyAtStart);
  EXPECT_EQ(R.Changes[0].Index, 0u);
  EXPECT_TRUE(Port.OnlyStatusReads());
}

INSTANTIATE_TEST_SUITE_P(
    Capture, TriggerPosition,
    ::testing::Values(
        TTriggerRow{"RisingWithAFifthBefore", "10=r", 100, 20, {{0, {}}, {5, {{Busy, 1}}}, {50, {{Ack, 1}, {Busy, 1}}}}, 20, 100, 0, 1},
        TTriggerRow{"NothingBefore", "10=r", 100, 0, {{0, {}}, {50, {{Ack, 1}}}}, 0, 100, 1, 0},
        TTriggerRow{"FewerSamplesBeforeThanAsked", "10=r", 100, 80, {{0, {}}, {50, {{Ack, 1}}}}, 50, 70, 0, 0},
        TTriggerRow{"FallingOnTheInvertedPin", "11=f", 100, 10, {{0, {{Busy, 1}}}, {30, {}}}, 10, 100, 0, 1},
        TTriggerRow{"LevelTrueAtTheFirstSample", "10=0", 100, 50, {{0, {}}}, 0, 50, 0, 0},
        TTriggerRow{"EdgeWaitsForTheLevel", "10=r,11=1", 100, 50,
                    {{0, {}}, {20, {{Ack, 1}}}, {30, {}}, {35, {{Busy, 1}}}, {40, {{Ack, 1}, {Busy, 1}}}}, 40, 90, 0, 0},
        TTriggerRow{"EitherEdge", "10=e", 40, 25, {{0, {{Ack, 1}}}, {60, {}}}, 10, 40, 1, 0},
        TTriggerRow{"PinByNameAnyCase", "nACK=r", 10, 50, {{0, {}}, {7, {{Ack, 1}}}}, 5, 10, 0, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Capture, TriggerThatNeverComesIsAnErrorNotAnEmptySuccess) {
  TScriptedPort Port({TStep{0, {}}});
  TCaptureConfig C = Config("10=r", 100, 20);
  C.TriggerTimeoutNs = 2'000'000;
  TCapture Capture(Port.Io, C);
  const TCaptureResult R = Capture.Run();
  EXPECT_EQ(R.Reason, TStopReason::TriggerTimeout);
  EXPECT_TRUE(R.Failed());
  EXPECT_FALSE(R.TriggerIndex);
  EXPECT_THAT(R.Message(), HasSubstr("did not come"));
  EXPECT_THAT(R.Message(), ::testing::Not(HasSubstr("--"))) << "the library names no program's option";
}

TEST(Capture, StopBeforeTheTriggerKeepsThePreTriggerSamples) {
  TScriptedPort Port({{0, {}}, {3, {{Ack, 1}}}});
  TCapture Capture(Port.Io, Config("11=r", 1000, 50));
  Capture.Start();
  while (Capture.Progress().Samples < 2048) std::this_thread::yield();
  Capture.Stop();
  const TCaptureResult R = Capture.Wait();
  EXPECT_EQ(R.Reason, TStopReason::NoTrigger);
  EXPECT_FALSE(R.Failed());
  EXPECT_FALSE(R.TriggerIndex);
  // The ring keeps the pre-trigger share: half of 1000 samples.
  EXPECT_EQ(R.Samples, 501u);
  EXPECT_EQ(LevelAt(R, Ack, 0), 1);
}

// The placement arithmetic alone, in the sampling clock's units: the
// window before the trigger, the mean spacing of samples turning shares in
// samples into time and back, and the clamping to the records kept.
struct TPlaceRow {
  const char* Name;
  TTriggerPlan Plan;
  std::uint64_t Slot;
  std::int64_t Time, First;
  TChange Front;
  std::optional<TChange> Next;
  TTriggerPlan::TPlacement Expected;
};

class TriggerPlacement : public ::testing::TestWithParam<TPlaceRow> {};

TEST_P(TriggerPlacement, Table) {
  const TPlaceRow& Row = GetParam();
  const auto P = Row.Plan.Place(Row.Slot, Row.Time, Row.First, Row.Front, Row.Next ? &*Row.Next : nullptr);
  EXPECT_EQ(P.StartSlot, Row.Expected.StartSlot);
  EXPECT_EQ(P.StartTime, Row.Expected.StartTime);
  EXPECT_EQ(P.EndSlot, Row.Expected.EndSlot);
  EXPECT_EQ(P.EndTime, Row.Expected.EndTime);
}

constexpr std::uint64_t NoSlot = UINT64_MAX;
constexpr std::int64_t NoTime = INT64_MAX;

INSTANTIATE_TEST_SUITE_P(
    Capture, TriggerPlacement,
    ::testing::Values(
        // 100 samples, a fifth before the trigger at sample 100; 10 units a sample.
        TPlaceRow{"SamplesAFifthBefore", {100, 20, 0, 0}, 100, 1000, 0, {0, 0, 0}, TChange{90, 900, 1}, {80, 800, 180, NoTime}},
        TPlaceRow{"SamplesFewerBeforeThanAsked", {100, 80, 0, 0}, 50, 500, 0, {0, 0, 0}, std::nullopt, {0, 0, 70, NoTime}},
        // The ring dropped everything before sample 85: the start can't be earlier.
        TPlaceRow{"SamplesNoEarlierThanTheOldestRecord", {100, 20, 0, 0}, 100, 1000, 0, {85, 850, 0}, std::nullopt, {85, 850, 180, NoTime}},
        TPlaceRow{"SamplesTriggerAtTheFirst", {100, 50, 0, 0}, 0, 0, 0, {0, 0, 0}, std::nullopt, {0, 0, 50, NoTime}},
        // 1000 units long, a quarter before; 20 units a sample: 250 units are 12.5 samples.
        TPlaceRow{"TimeAQuarterBefore", {0, 0, 1000, 250}, 100, 2000, 0, {0, 0, 0}, TChange{95, 1900, 1}, {87, 1750, NoSlot, 2750}},
        TPlaceRow{"TimeWindowBeforeTheFirstRead", {0, 0, 1000, 250}, 10, 100, 0, {0, 0, 0}, std::nullopt, {0, 0, NoSlot, 850}},
        // No length: the capture starts at the trigger, within the records kept.
        TPlaceRow{"NoLength", {0, 0, 0, 0}, 7, 70, 0, {5, 50, 0}, std::nullopt, {7, 70, NoSlot, NoTime}},
        TPlaceRow{"NoLaterThanTheRecordAfterTheOldest", {100, 50, 0, 0}, 100, 1000, 0, {0, 0, 0}, TChange{30, 300, 1}, {29, 300, 150, NoTime}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The pre-trigger ring's pruning alone: records every 10 slots and 100
// units (record I at slot 10 I, time 100 I), a window's start, and the
// records that must be left: from the one in effect at the start on.
struct TPruneRow {
  const char* Name;
  std::size_t Records;
  std::uint64_t WindowSlot;
  std::int64_t WindowTime;
  std::size_t FirstKept;  // the number of the oldest record left
};

class PreTriggerPruning : public ::testing::TestWithParam<TPruneRow> {};

TEST_P(PreTriggerPruning, KeepsTheRecordInEffectAtTheWindowsStart) {
  const TPruneRow& Row = GetParam();
  TChangeStore Store(std::size_t(1) << 20);
  for (std::size_t I = 0; I < Row.Records; ++I)
    ASSERT_TRUE(Store.Push({10 * I, static_cast<std::int64_t>(100 * I), static_cast<TSampleWord>(I)}));
  DropBeforeWindow(Store, {Row.WindowSlot, Row.WindowTime});
  ASSERT_EQ(Store.Size(), Row.Records - Row.FirstKept);
  for (std::size_t I = 0; I < Store.Size(); ++I) {
    EXPECT_EQ(Store[I].Index, 10 * (Row.FirstKept + I)) << "record " << I;
    EXPECT_EQ(Store[I].Word, static_cast<TSampleWord>(Row.FirstKept + I)) << "record " << I;
  }
  // Still a ring that takes more.
  ASSERT_TRUE(Store.Push({10 * Row.Records, static_cast<std::int64_t>(100 * Row.Records), 0}));
  EXPECT_EQ(Store.Back().Index, 10 * Row.Records);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, PreTriggerPruning,
    ::testing::Values(
        TPruneRow{"WindowBeforeTheSecondRecordKeepsAll", 4, 5, 50, 0},
        TPruneRow{"WindowAtARecordStartsThere", 4, 10, 100, 1},
        TPruneRow{"WindowBetweenRecordsKeepsTheOneBefore", 4, 25, 250, 2},
        // Both the slot and the time must have passed a record for it to go.
        TPruneRow{"TimeHoldsBackWhatTheSlotWouldDrop", 4, 25, 150, 1},
        TPruneRow{"SlotHoldsBackWhatTheTimeWouldDrop", 4, 15, 250, 1},
        // A plan by count only, as TTriggerPlan::Window gives it.
        TPruneRow{"SlotAloneWithTimeOpen", 4, 20, NoTime, 2},
        TPruneRow{"WindowPastTheEndKeepsTheLast", 4, 1000, 100'000, 3},
        TPruneRow{"OneRecordStays", 1, 1000, 100'000, 0},
        // Whole blocks of 2048 records go from the front.
        TPruneRow{"AcrossBlocks", 5000, 10 * 4500 + 5, 100 * 4500 + 50, 4500},
        TPruneRow{"ToABlocksFirstRecord", 5000, 10 * 2048, 100 * 2048, 2048}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TParseRow {
  const char* Text;
  std::vector<TTriggerCondition> Expected;  // empty: refused
  const char* ErrorPart;
};

class TriggerParsing : public ::testing::TestWithParam<TParseRow> {};

TEST_P(TriggerParsing, Table) {
  const TParseRow& Row = GetParam();
  TTrigger T;
  std::string Error;
  const bool Ok = ParseTrigger(Row.Text, T, Error);
  if (Row.Expected.empty()) {
    EXPECT_FALSE(Ok);
    EXPECT_THAT(Error, HasSubstr(Row.ErrorPart));
  } else {
    ASSERT_TRUE(Ok) << Error;
    EXPECT_EQ(T.Conditions, Row.Expected);
  }
}

constexpr int D0 = static_cast<int>(StatusChannelCount), NStrobe = D0 + static_cast<int>(DataChannelCount);

INSTANTIATE_TEST_SUITE_P(
    Capture, TriggerParsing,
    ::testing::Values(TParseRow{"10=f", {{Ack, 'f'}}, ""},
                      TParseRow{"11=r,15=1", {{Busy, 'r'}, {Fault, '1'}}, ""},
                      TParseRow{"PError=0,select=e", {{PError, '0'}, {Select, 'e'}}, ""},
                      TParseRow{"D3=r", {{D0 + 3, 'r'}}, ""},
                      TParseRow{"1=r,nSelectIn=0", {{NStrobe, 'r'}, {NStrobe + 3, '0'}}, ""},
                      TParseRow{"10=x", {}, "not a trigger condition"},
                      TParseRow{"10", {}, "not a trigger condition"},
                      TParseRow{"10=rf", {}, "not a trigger condition"},
                      TParseRow{"99=1", {}, "no pin is called"},
                      TParseRow{"20=1", {}, "ground"},
                      TParseRow{"10=1,nAck=0", {}, "two trigger conditions"}));

// Whatever order a pin list gives, the channels come in the files' one
// order: data, control, status.
TEST(Capture, PinListsNameChannelsInTheFilesOrder) {
  std::vector<int> C;
  std::string Error;
  ASSERT_TRUE(ParseChannels("11,nack,D0,nInit", false, C, Error)) << Error;
  EXPECT_EQ(C, (std::vector<int>{D0, NStrobe + 2, Ack, Busy}));
  ASSERT_TRUE(ParseChannels("", false, C, Error));
  EXPECT_EQ(C, (std::vector<int>{Fault, Select, PError, Ack, Busy}));
  ASSERT_TRUE(ParseChannels("", true, C, Error));
  EXPECT_EQ(C, (std::vector<int>{D0, D0 + 1, D0 + 2, D0 + 3, D0 + 4, D0 + 5, D0 + 6, D0 + 7, Fault, Select, PError, Ack, Busy}));
  EXPECT_FALSE(ParseChannels("10,10", false, C, Error));
  EXPECT_THAT(Error, HasSubstr("twice"));
}

// ---- storage

TEST(Capture, KeepsOnlyChangesOfTheChosenPins) {
  // nAck changes three times, Select (not recorded) twice.
  TScriptedPort Port({{0, {}}, {100, {{Ack, 1}}}, {200, {{Ack, 1}, {Select, 1}}}, {300, {{Select, 1}}},
                      {400, {}}, {500, {{Ack, 1}}}});
  TCaptureConfig C = Config("", 1000, 0);
  C.Channels = {Ack};
  TCapture Capture(Port.Io, C);
  const TCaptureResult R = Capture.Run();
  EXPECT_EQ(R.Samples, 1000u);
  EXPECT_EQ(R.Reads, 1000u);
  const std::vector<TChange> Changes = WordChanges(R);
  ASSERT_EQ(Changes.size(), 4u);
  const std::uint64_t At[] = {0, 100, 300, 500};
  for (std::size_t I = 0; I < 4; ++I) {
    EXPECT_EQ(Changes[I].Index, At[I]);
    EXPECT_EQ(ChannelLevel(AllChannels[Ack], Changes[I].Word), I % 2);
  }
  EXPECT_EQ(R.Edges(Ack), 3u);
  EXPECT_TRUE(Port.OnlyStatusReads());
}

TEST(Capture, StopsAtTheMemoryLimitAndKeepsWhatItHas) {
  // Every read flips nAck: one change per sample.
  TRecordingIoSpace Io;
  std::uint64_t N = 0;
  Io.OnRead = [&](std::uint16_t) { return Status({{Ack, static_cast<int>(N++ % 2)}}); };
  TCaptureConfig C = Config("", 0, 0);
  C.MemoryLimit = 2 * TChangeStore::BlockBytes;
  TCapture Capture(Io, C);
  const TCaptureResult R = Capture.Run();
  EXPECT_EQ(R.Reason, TStopReason::MemoryFull);
  EXPECT_EQ(R.Changes.Size(), 2 * TChangeStore::BlockSize);
  EXPECT_LE(R.Changes.Bytes(), C.MemoryLimit);
  // The sample that found no room is not counted; everything before it is kept.
  EXPECT_EQ(R.Samples, R.Changes.Size());
  EXPECT_EQ(R.Changes.Back().Index, R.Samples - 1);
  EXPECT_THAT(R.Message(), HasSubstr("memory limit"));
  EXPECT_THAT(R.Message(), HasSubstr("all of which are kept"));
  EXPECT_THAT(R.Message(), ::testing::Not(HasSubstr("--"))) << "the library names no program's option";
}

TEST(Capture, StopEndsAnOpenEndedCapture) {
  TScriptedPort Port({TStep{0, {}}});
  TCapture Capture(Port.Io, Config("", 0, 0));
  Capture.Start();
  while (Capture.Progress().Samples < 1024) std::this_thread::yield();
  Capture.Stop();
  const TCaptureResult R = Capture.Wait();
  EXPECT_EQ(R.Reason, TStopReason::Stopped);
  EXPECT_EQ(R.Samples, R.Reads);
  EXPECT_GE(R.Samples, 1024u);
}

TEST(Capture, PacedSamplesNeverComeBeforeTheirSlot) {
  TScriptedPort Port({TStep{0, {}}});
  TCaptureConfig C = Config("", 20, 0);
  C.PeriodNs = 200'000;
  TCapture Capture(Port.Io, C);
  const TCaptureResult R = Capture.Run();
  EXPECT_EQ(R.Samples, 20u);
  EXPECT_GE(R.EndNs - R.StartNs, 19 * C.PeriodNs);
  EXPECT_EQ(R.IntervalNs(), C.PeriodNs);
}

TEST(Capture, DataPinsComeFromTheDataRegister) {
  TRecordingIoSpace Io;
  std::uint64_t N = 0;
  Io.OnRead = [&](std::uint16_t A) -> std::uint8_t { return A == Base ? (N++ < 10 ? 0x00 : 0x08) : Status({}); };
  TCaptureConfig C = Config("", 20, 0);
  C.DataInput = true;
  std::string Error;
  ASSERT_TRUE(ParseChannels("D3,10", true, C.Channels, Error));
  TCapture Capture(Io, C);
  const TCaptureResult R = Capture.Run();
  EXPECT_EQ(R.Edges(C.Channels[0]), 1u);
  EXPECT_EQ(LevelAt(R, C.Channels[0], 10), 1);
  for (const TAccess& A : Io.Accesses) EXPECT_EQ(A.Kind, TAccess::Read);
}

// Output pins are read back from the registers that drive them: only the
// registers the pins need are read, and the control pins' hardware
// inversions are undone.
struct TOutputRow {
  const char* Pins;
  std::vector<std::uint16_t> Reads;   // the addresses read, in order, per sample
  std::map<std::string, int> Levels;  // by signal, at sample 0
};

class CaptureOutputs : public ::testing::TestWithParam<TOutputRow> {};

TEST_P(CaptureOutputs, ReadTheLatchesTheyNeed) {
  const TOutputRow& Row = GetParam();
  TRecordingIoSpace Io;
  Io.Image[Base] = 0xA5;               // D0, D2, D5 and D7 high
  Io.Image[StatusAddress] = Status({{Ack, 1}});
  Io.Image[Base + 2] = 0x05;           // nStrobe low (inverted), nAutoFd high (inverted), nInit high, nSelectIn high (inverted)
  TCaptureConfig C = Config("", 3, 0);
  std::string Error;
  ASSERT_TRUE(ParseChannels(Row.Pins, false, C.Channels, Error)) << Error;
  const TCaptureResult R = TCapture(Io, C).Run();
  std::vector<std::uint16_t> Read;
  for (const TAccess& A : Io.Accesses) {
    EXPECT_EQ(A.Kind, TAccess::Read) << FormatAccess(A);
    Read.push_back(A.Address);
  }
  std::vector<std::uint16_t> Expected;
  for (int I = 0; I < 3; ++I) Expected.insert(Expected.end(), Row.Reads.begin(), Row.Reads.end());
  EXPECT_EQ(Read, Expected);
  for (const auto& [Signal, Level] : Row.Levels) {
    int Channel = -1;
    for (std::size_t I = 0; I < AllChannels.size(); ++I)
      if (Signal == AllChannels[I].Signal) Channel = static_cast<int>(I);
    EXPECT_EQ(LevelAt(R, Channel, 0), Level) << Signal;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureOutputs,
    ::testing::Values(TOutputRow{"2,9,D1", {Base}, {{"D0", 1}, {"D7", 1}, {"D1", 0}}},
                      TOutputRow{"1,14,16,17", {Base + 2}, {{"nStrobe", 0}, {"nAutoFd", 1}, {"nInit", 1}, {"nSelectIn", 1}}},
                      TOutputRow{"nAck,nStrobe,D2", {StatusAddress, Base, Base + 2}, {{"nAck", 1}, {"nStrobe", 0}, {"D2", 1}}},
                      TOutputRow{"10,11", {StatusAddress}, {{"nAck", 1}, {"Busy", 0}}}));

// A port that counts every change says how many pulses came and went
// between two reads. The pulses are made on the simulated port in the
// middle of the capture's reads of the status register.
class TPulsingSim : public TIoSpace {
public:
  explicit TPulsingSim(std::map<std::uint64_t, std::vector<std::uint8_t>> Writes) : Sim({Base}), Writes(std::move(Writes)) {}
  std::uint8_t In(std::uint16_t Address) override {
    if (Address == StatusAddress) {
      if (const auto It = Writes.find(Reads++); It != Writes.end())
        for (std::uint8_t Data : It->second) Sim.Out(Base, Data);
    }
    return Sim.In(Address);
  }
  void Out(std::uint16_t Address, std::uint8_t Value) override { Sim.Out(Address, Value); }
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override { return Sim.Update(Address, Mask, Bits); }
  bool CountToggles(std::uint16_t At, TToggleCounts& Counts) override { return Sim.CountToggles(At, Counts); }
  TSimIoSpace Sim;
  std::map<std::uint64_t, std::vector<std::uint8_t>> Writes;
  std::uint64_t Reads = 0;
};

TEST(Capture, SaysHowManyPulsesCameAndWentBetweenSamples) {
  // D3 (pin 5) drives nAck through the plug, D0 (pin 2) nFault.
  TPulsingSim Io({{100, {0x08, 0x00}},                // a pulse on D3 that no read sees
                  {200, {0x08}},                      // D3 high: seen
                  {300, {0x09, 0x08, 0x09, 0x08}},    // two pulses on D0, unseen
                  {400, {0x88, 0x08}}});              // D7, not recorded
  TCaptureConfig C = Config("", 500, 0);
  std::string Error;
  ASSERT_TRUE(ParseChannels("10,15,5,11", false, C.Channels, Error)) << Error;
  const TCaptureResult R = TCapture(Io, C).Run();
  EXPECT_EQ(R.Edges(Ack), 1u);
  EXPECT_EQ(R.Edges(Fault), 0u);
  EXPECT_EQ(R.Unseen, (std::vector<std::uint64_t>{1, 2, 1, 0}));

  // A port that can't count says nothing either way.
  TScriptedPort Plain({TStep{0, {}}});
  EXPECT_TRUE(TCapture(Plain.Io, Config("", 10, 0)).Run().Unseen.empty());
}

// ---- writers

// A capture built by hand: levels by channel at sample numbers and times.
struct TFixture {
  std::vector<int> Channels;
  std::int64_t PeriodNs;
  struct TRow {
    std::uint64_t Index;
    std::int64_t TimeNs;
    std::map<int, int> Levels;
  };
  std::vector<TRow> Rows;
  std::uint64_t Samples;
  std::int64_t EndNs;

  TCaptureResult Make() const {
    TCaptureResult R;
    R.Channels = Channels;
    R.PeriodNs = PeriodNs;
    R.Scheduled = PeriodNs > 0;
    for (const TRow& Row : Rows) R.Changes.Push({Row.Index, Start + Row.TimeNs, Status(Row.Levels)});
    R.Samples = R.Reads = Samples;
    R.StartNs = Start;
    R.EndNs = Start + EndNs;
    R.RunNs = EndNs;
    R.MinIntervalNs = EndNs / static_cast<std::int64_t>(Samples - 1) - 100;
    R.MaxIntervalNs = EndNs / static_cast<std::int64_t>(Samples - 1) * 3 / 2;
    return R;
  }
  static constexpr std::int64_t Start = 123'456'789'000;
};

const TFixture FiveMs{{Ack, Busy}, 1'000'000,
                      {{0, 0, {{Ack, 1}}}, {2, 2'000'100, {}}, {3, 3'000'400, {{Busy, 1}}}}, 5, 4'000'000};

std::string Vcd(const TCaptureResult& R) {
  TStringSink S;
  WriteVcd(R, {"2026-12-15T10:00:00"}, S);
  return S.Text;
}
std::string Csv(const TCaptureResult& R) {
  TStringSink S;
  WriteCsv(R, {"2026-12-15T10:00:00"}, S);
  return S.Text;
}

// A port that notes the time of every read of its status register, and
// is slow now and then (every 2000th read takes 300 us), as a port behind
// a busy bus or a thread put aside is. nAck changes every 7th read.
class TTimedPort : public TIoSpace {
public:
  explicit TTimedPort(std::size_t Capacity) : Times(Capacity) {}
  std::uint8_t In(std::uint16_t Address) override {
    if (Address != StatusAddress) return 0xFF;
    const std::size_t N = Count++;
    if (N % 2000 == 1999) {
      const std::int64_t Until = MonotonicNs() + 300'000;
      while (MonotonicNs() < Until) {
      }
    }
    if (N < Times.size()) Times[N] = MonotonicNs();
    return Status({{Ack, static_cast<int>(N / 7 % 2)}});
  }
  void Out(std::uint16_t, std::uint8_t) override {}
  std::uint8_t Update(std::uint16_t Address, std::uint8_t, std::uint8_t) override { return In(Address); }
  std::vector<std::int64_t> Times;
  std::size_t Count = 0;
};

// Threads that keep every processor busy while they live.
class TBusyLoops {
public:
  TBusyLoops() {
    for (unsigned I = 0; I < 2 * std::max(1u, std::thread::hardware_concurrency()); ++I)
      Threads.emplace_back([this] {
        while (!Done.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~TBusyLoops() {
    Done = true;
    for (std::thread& T : Threads) T.join();
  }

private:
  std::atomic<bool> Done{false};
  std::vector<std::thread> Threads;
};

// A paced capture that falls behind, beside busy loops: every row of its
// CSV is a read, in order, at that read's time (between the reads before
// and after it); every change in its VCD lies at the time of the read that
// saw it, to the timescale; the counts agree and the import hint gives the
// rate of the rows.
TEST(Capture, PacedCaptureUnderLoadWritesOnlyReadsAtTheirOwnTimes) {
  constexpr std::uint64_t Samples = 20'000;
  TTimedPort Port(Samples + 16);
  TCaptureConfig C = Config("", Samples, 0);
  C.PeriodNs = 20'000;
  TCaptureResult R;
  {
    const TBusyLoops Load;
    R = TCapture(Port, C).Run();
  }
  ASSERT_EQ(Port.Count, R.Reads);
  EXPECT_EQ(R.Samples, R.Reads) << "without a trigger every read is a sample, and nothing else is";
  EXPECT_GT(R.Skipped, 0u) << "the slow reads put the sampling behind its schedule";
  const auto ReadTime = [&](std::uint64_t K) { return Port.Times[static_cast<std::size_t>(K)]; };

  // The CSV: a row per read, each between its neighbours' reads.
  const std::string Text = Csv(R);
  const auto Hint = Text.find(":samplerate=");
  ASSERT_NE(Hint, std::string::npos);
  EXPECT_EQ(std::stoll(Text.substr(Hint + 12)),
            std::llround(static_cast<double>(R.Samples - 1) * 1e9 / static_cast<double>(R.EndNs - R.StartNs)))
      << "the hint's rate is the rows' own";
  std::istringstream Lines(Text);
  std::uint64_t Row = 0, Misplaced = 0;
  std::string FirstMisplaced;
  for (std::string L; std::getline(Lines, L);) {
    if (L.empty() || L[0] < '0' || L[0] > '9') continue;
    const auto Time = R.StartNs + std::llround(std::stod(L.substr(0, L.find(','))) * 1e9);
    const std::int64_t After = Row > 0 ? ReadTime(Row - 1) : INT64_MIN;
    const std::int64_t Before = Row + 1 < R.Reads ? ReadTime(Row + 1) : INT64_MAX;
    if ((Time < After || Time > Before) && Misplaced++ == 0)
      FirstMisplaced = "row " + std::to_string(Row) + " at " + std::to_string(Time - R.StartNs) + " ns; reads at " +
                       std::to_string(After - R.StartNs) + ", " + std::to_string(ReadTime(Row) - R.StartNs) + ", " +
                       std::to_string(Before - R.StartNs);
    ++Row;
  }
  EXPECT_EQ(Row, R.Reads) << "a row for every read, and none that is not one";
  EXPECT_EQ(Misplaced, 0u) << FirstMisplaced;

  // The VCD: nAck's changes at the times of the reads that saw them.
  const TVcdTrace V = ReadVcd(Vcd(R));
  ASSERT_TRUE(V.Ok) << V.Error;
  const auto& Changes = V.Levels.at("nAck");
  ASSERT_EQ(Changes.size(), (R.Reads - 1) / 7 + 1);
  for (std::size_t I = 1; I < Changes.size(); ++I) {
    const std::int64_t Time = R.StartNs + Changes[I].first * V.UnitNs;
    const std::uint64_t Read = 7 * I;  // the read that saw the change
    EXPECT_GE(Time, ReadTime(Read) - V.UnitNs / 2) << "change " << I;
    if (Read + 1 < R.Reads) {
      EXPECT_LE(Time, ReadTime(Read + 1) + V.UnitNs / 2) << "change " << I;
    }
  }
}

TEST(Writers, VcdOfAOneMillisecondCapture) {
  TCaptureResult R = FiveMs.Make();
  R.TriggerIndex = 2;
  R.TriggerText = "10=f";
  EXPECT_EQ(Vcd(R),
            "$date 2026-12-15T10:00:00 $end\n"
            "$version Dalvo 1.0 $end\n"
            "$comment period asked 1 ms; rate achieved 1 kHz over 5 samples read, intervals 999.9 us to 1.5 ms $end\n"
            "$comment trigger 10=f fired at sample 2, 2 ms after the start $end\n"
            "$timescale 1 ms $end\n"
            "$scope module lpt $end\n"
            "$var wire 1 ! nAck $end\n"
            "$var wire 1 \" Busy $end\n"
            "$upscope $end\n"
            "$enddefinitions $end\n"
            "#0\n$dumpvars\n1!\n0\"\n$end\n"
            "#2\n0!\n"
            "#3\n1\"\n"
            "#5\n");
}

// Each row carries its sample's own time: that of its record, or between
// the records on either side of it.
TEST(Writers, CsvHasOneRowPerSampleAtItsOwnTimeAndTheGapNoted) {
  TCaptureResult R = FiveMs.Make();
  R.Dropped = 7;
  EXPECT_EQ(Csv(R),
            "; Dalvo 1.0 capture, 2026-12-15T10:00:00\n"
            "; period asked 1 ms; rate achieved 1 kHz over 5 samples read, intervals 999.9 us to 1.5 ms\n"
            "; gap: 7 older samples were dropped before the first one here, because the record was full\n"
            "; one row per sample; its time is the sample's own, for information: sigrok-cli takes the rows as evenly "
            "spaced at the samplerate, the rate achieved, and skips the time column. Import with sigrok-cli -I "
            "csv:header=yes:column_formats=-,2l:samplerate=1000 -i FILE\n"
            "time_s,nAck,Busy\n"
            "0.000000000,1,0\n"
            "0.001000050,1,0\n"
            "0.002000100,0,0\n"
            "0.003000400,0,1\n"
            "0.004000000,0,1\n");
}

// A stall shows in the time column: the records on both sides of it are
// kept, and the rows between records are spread evenly between them.
TEST(Writers, CsvShowsAStallBetweenSamples) {
  const TFixture Stalled{{Ack}, 0, {{0, 0, {}}, {3, 60, {}}, {4, 9'000'060, {}}, {6, 9'000'100, {{Ack, 1}}}}, 8, 9'000'140};
  const std::string Text = Csv(Stalled.Make());
  EXPECT_THAT(Text, ::testing::EndsWith("time_s,nAck\n"
                                        "0.000000000,0\n0.000000020,0\n0.000000040,0\n0.000000060,0\n"
                                        "0.009000060,0\n0.009000080,0\n"
                                        "0.009000100,1\n0.009000140,1\n"));
}

// The import hint gives sigrok the rows' rate in whole hertz, not the
// inverse of a period rounded to whole nanoseconds.
TEST(Writers, CsvImportHintHasTheRateOfTheRows) {
  struct TRow {
    std::int64_t PeriodNs;
    std::uint64_t Samples;
    std::int64_t SpanNs;
    const char* Rate;
  };
  const TRow Rows[] = {{1'000'000, 5, 4'000'000, "samplerate=1000"},
                       {3, 10, 27, "samplerate=333333333"},
                       {0, 1001, 50'000, "samplerate=20000000"},
                       {0, 47'619'049, 1'000'000'000, "samplerate=47619048"},   // "every 21 ns"
                       {0, 47'619'049, 1'009'980'000, "samplerate=47148506"}};  // the same rows over 1.00998 s
  for (const TRow& Row : Rows) {
    TCaptureResult R;
    R.Channels = {Ack};
    R.PeriodNs = Row.PeriodNs;
    R.Scheduled = Row.PeriodNs > 0;
    R.Samples = R.Reads = Row.Samples;
    R.StartNs = 1'000;
    R.EndNs = R.RunNs = 1'000 + Row.SpanNs;
    EXPECT_THAT(SigrokCsvOption(R), ::testing::EndsWith(Row.Rate));
  }
}

TEST(Writers, FastCaptureKeepsAPulseShorterThanItsMeanIntervalAndEndsAfterTheLastSample) {
  // 1001 reads in 50 us: 20 MHz on average, but a pulse at 52 and 54 ns came
  // closer than that: the timescale holds it, so nothing sampled is lost.
  const TFixture Fast{{Ack, Busy}, 0,
                      {{0, 0, {}}, {1, 52, {{Ack, 1}}}, {2, 54, {}}, {3, 120, {{Ack, 1}}}}, 1001, 50'000};
  const std::string Text = Vcd(Fast.Make());
  EXPECT_THAT(Text, HasSubstr("$comment period asked none, as fast as possible; rate achieved 20 MHz"));
  EXPECT_THAT(Text, HasSubstr("$timescale 1 ns $end\n"));
  EXPECT_THAT(Text, ::testing::EndsWith(
                        "$enddefinitions $end\n#0\n$dumpvars\n0!\n0\"\n$end\n#52\n1!\n#54\n0!\n#120\n1!\n#50050\n"));
}

TEST(Writers, FastCaptureWithoutCloseChangesKeepsTheTimescaleOfItsMeanInterval) {
  const TFixture Fast{{Ack, Busy}, 0, {{0, 0, {}}, {1, 520, {{Ack, 1}}}, {2, 1'200, {}}}, 1001, 50'000};
  const std::string Text = Vcd(Fast.Make());
  EXPECT_THAT(Text, HasSubstr("$timescale 10 ns $end\n"));
  EXPECT_THAT(Text, ::testing::EndsWith("#52\n1!\n#120\n0!\n#5005\n"));
}

struct TScaleRow {
  std::int64_t ResolutionNs;
  const char* Expected;
};
class Timescale : public ::testing::TestWithParam<TScaleRow> {};
TEST_P(Timescale, CoarsestThatHoldsTheResolution) {
  EXPECT_STREQ(ChooseTimescale(GetParam().ResolutionNs).Text, GetParam().Expected);
}
INSTANTIATE_TEST_SUITE_P(Writers, Timescale,
                         ::testing::Values(TScaleRow{1'000'000, "1 ms"}, TScaleRow{1'090'000, "1 ms"},
                                           TScaleRow{999'000, "100 us"}, TScaleRow{10'000, "10 us"},
                                           TScaleRow{1'000, "1 us"}, TScaleRow{50, "10 ns"}, TScaleRow{3, "1 ns"},
                                           TScaleRow{250'000'000, "100 ms"}, TScaleRow{5'000'000'000, "1 s"}));

// A capture with many changes, for files larger than a chunk.
TCaptureResult Busy1000x(std::uint64_t Changes) {
  TCaptureResult R;
  R.Channels = {Fault, Select, PError, Ack, Busy};
  R.PeriodNs = 1'000;
  R.Scheduled = true;
  for (std::uint64_t I = 0; I < Changes; ++I)
    R.Changes.Push({I * 3, static_cast<std::int64_t>(I * 3'000), Status({{Ack, static_cast<int>(I % 2)}, {Busy, static_cast<int>(I / 2 % 2)}})});
  R.Samples = R.Reads = Changes * 3;
  R.EndNs = R.RunNs = static_cast<std::int64_t>(R.Samples - 1) * 1'000;
  return R;
}

TEST(Writers, FullDiskLeavesAValidPrefix) {
  const TCaptureResult R = Busy1000x(50'000);
  const std::string Full = Vcd(R);
  const auto Path = std::filesystem::temp_directory_path() / ("dalvo-full-" + std::to_string(::getpid()) + ".vcd");
  constexpr rlim_t Room = 200'000;  // the "disk": a file size limit, well past the header, short of the whole
  ASSERT_GT(Full.size(), Room);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit L{Room, Room};
    ::setrlimit(RLIMIT_FSIZE, &L);
    try {
      TOutputFile File(Path);
      WriteVcd(R, {"2026-12-15T10:00:00"}, File);
      File.Close();
    } catch (const Exception& E) {
      ::_exit(std::string(E.what()).find("cut back to a valid one of ") != std::string::npos &&
                      std::string(E.what()).find("holding the capture's first ") != std::string::npos
                  ? 0
                  : 2);
    }
    ::_exit(1);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  ASSERT_EQ(WEXITSTATUS(Status), 0) << "1: no failure reported, 2: the message does not say the file is valid";
  std::ifstream In(Path);
  const std::string Text((std::istreambuf_iterator<char>(In)), {});
  std::filesystem::remove(Path);
  ASSERT_LE(Text.size(), Room);
  // Cut back to the last step that fit whole: within a step of the limit.
  ASSERT_GT(Text.size(), Room - 64);
  const TVcdTrace Cut = ReadVcd(Text), Whole = ReadVcd(Full);
  ASSERT_TRUE(Cut.Ok) << Cut.Error;
  // Every change in the cut file is the whole file's, and it ends after its last change.
  for (const auto& [Name, Levels] : Cut.Levels) {
    const auto& All = Whole.Levels.at(Name);
    ASSERT_LE(Levels.size(), All.size());
    EXPECT_TRUE(std::equal(Levels.begin(), Levels.end(), All.begin())) << Name;
    EXPECT_GT(Cut.End, Levels.back().first);
  }
  EXPECT_EQ(Text.back(), '\n');
}

// The file written while a capture runs: valid at every flush, with the
// same changes as the finished file. Nothing stands at the path before the
// first flush.
TEST(Writers, FileOnTheWayIsValidAtEveryFlushAndHasEveryChange) {
  const auto Dir = std::filesystem::temp_directory_path() / ("dalvo-stream-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  for (const bool AsVcd : {true, false}) {
    // nAck toggles every 3000 reads.
    TRecordingIoSpace Io;
    std::uint64_t N = 0;
    Io.OnRead = [&](std::uint16_t) { return Status({{Ack, static_cast<int>(N++ / 3000 % 2)}}); };
    TCaptureConfig C = Config("", 2'000'000, 0);
    TCapture Capture(Io, C);
    const std::string Path = (Dir / (AsVcd ? "c.vcd" : "c.csv")).string();
    TOutputFile File(Path);
    TStreamWriter Stream(Capture, AsVcd, {"2026-12-15T10:00:00"}, File);
    EXPECT_FALSE(std::filesystem::exists(Path)) << "a file before anything was sampled";
    Capture.Start();
    int Valid = 0;
    while (!Capture.Progress().Done) {
      Stream.Flush();
      if (std::filesystem::exists(Path)) {
        std::ifstream In(Path);
        const std::string Text((std::istreambuf_iterator<char>(In)), {});
        if (AsVcd) {
          const TVcdTrace V = ReadVcd(Text);
          EXPECT_TRUE(V.Ok) << V.Error;
        } else {
          EXPECT_EQ(Text.back(), '\n');
        }
        ++Valid;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Capture.Join();
    Stream.Flush();
    std::ifstream In(Path);
    const std::string Streamed((std::istreambuf_iterator<char>(In)), {});
    const TCaptureResult R = Capture.Wait();
    EXPECT_GT(Valid, 0) << "the capture ended before a flush";
    if (AsVcd) {
      const TVcdTrace On = ReadVcd(Streamed), Done = ReadVcd(Vcd(R));
      ASSERT_TRUE(On.Ok) << On.Error;
      ASSERT_EQ(On.Levels.at("nAck").size(), Done.Levels.at("nAck").size());
      for (std::size_t I = 0; I < On.Levels.at("nAck").size(); ++I)
        EXPECT_EQ(On.Levels.at("nAck")[I].second, Done.Levels.at("nAck")[I].second);
      EXPECT_THAT(On.Comments, ::testing::Contains(HasSubstr("capture in progress")));
    } else {
      // Every row but the last sample's, in order, levels as the finished file has them.
      const std::string Done = Csv(R);
      const auto Rows = [](const std::string& Text) {
        std::vector<std::string> Levels;
        std::istringstream Lines(Text.substr(Text.find("time_s")));
        std::string L;
        std::getline(Lines, L);
        while (std::getline(Lines, L)) Levels.push_back(L.substr(L.find(',')));
        return Levels;
      };
      const auto On = Rows(Streamed), All = Rows(Done);
      ASSERT_EQ(All.size(), R.Samples);
      ASSERT_GE(On.size() + 1, All.size());
      EXPECT_TRUE(std::equal(On.begin(), On.end(), All.begin()));
    }
  }
  std::filesystem::remove_all(Dir);
}

// The library names no option of any program: the one whose command line
// chose the file gives its own, and its way to standard output if it has one.
TEST(Writers, UnwritableFileIsRefusedWithWhatToDo) {
  const struct {
    const char* ChooseFile;
    const char* StandardOutput;
    const char* Ends;
  } Rows[] = {
      {"", "", "; give a file in a folder you may write to"},
      {"--record FILE", "", "; give a file in a folder you may write to (--record FILE)"},
      {"-o FILE", "-o -", "; give a file in a folder you may write to (-o FILE), or -o - for standard output"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Ends);
    TFileAdvice Advice;
    Advice.ChooseFile = Row.ChooseFile;
    Advice.StandardOutput = Row.StandardOutput;
    try {
      TOutputFile File("/nonexistent-folder/capture.vcd", Advice);
      ADD_FAILURE() << "opened";
    } catch (const Exception& E) {
      EXPECT_THAT(E.what(), ::testing::StartsWith("can't write /nonexistent-folder/capture.vcd: "));
      EXPECT_THAT(E.what(), ::testing::EndsWith(Row.Ends));
    }
  }
}

TEST(Writers, FormatFromTheFileName) {
  EXPECT_EQ(FormatOfPath("a.vcd"), "vcd");
  EXPECT_EQ(FormatOfPath("dir.x/a.CSV"), "csv");
  EXPECT_EQ(FormatOfPath("dir.vcd/a"), "");
  EXPECT_EQ(FormatOfPath("a.txt"), "");
}

// The rows a capture and a pin record both write: a channel's identifier
// is its place among the file's channels, a change of a bit no channel of
// the file shows writes nothing, and a time before the start is 0.
TEST(Writers, RowsNameTheFilesChannelsByPlace) {
  const std::vector<int> Channels = {D0, Ack, Busy};  // in FileOrder
  const auto Bit = [](int Channel) { return ChannelMask(AllChannels[static_cast<std::size_t>(Channel)]); };
  const TSampleWord Before = 0, Now = Bit(D0) | Bit(Ack) | Bit(Select);
  std::string Vcd = "#7\n";
  AppendVcdChanges(Vcd, Channels, Before, Now);
  EXPECT_EQ(Vcd, "#7\n1!\n1\"\n") << "D0 is the first channel, nAck the second; Select is not in the file";
  std::string Unseen;
  AppendVcdChanges(Unseen, Channels, Now, Now ^ Bit(Select));
  EXPECT_EQ(Unseen, "");
  std::string Csv;
  AppendCsvRow(Csv, -5, Channels, Now);
  AppendCsvRow(Csv, 1'000'000'001, Channels, Before);
  // Busy's pin is high when its bit is clear.
  EXPECT_EQ(Csv, "0.000000000,1,1,1\n1.000000001,0,0,1\n");
  std::string Head;
  const std::string Note = "a note";
  AppendCsvHeader(Head, std::span(&Note, 1), Channels);
  EXPECT_EQ(Head, "; a note\ntime_s,D0,nAck,Busy\n");
}

// ---- the window's record

TEST(Record, DropsTheOldestWhenFullAndNotesTheGap) {
  TSampleRecord Record(4);
  for (int I = 0; I < 6; ++I) Record.Add(1'000'000'000 + I * 1'000'000, Status({{Ack, I % 2}}));
  EXPECT_EQ(Record.Size(), 4u);
  EXPECT_EQ(Record.Dropped(), 2u);
  const TCaptureResult R = Record.ToCapture(1'000'000);
  EXPECT_EQ(R.Samples, 4u);
  EXPECT_EQ(R.StartNs, 1'002'000'000);
  EXPECT_EQ(R.Changes.Size(), 4u);
  EXPECT_EQ(LevelAt(R, Ack, 0), 0);
  EXPECT_EQ(LevelAt(R, Ack, 3), 1);
  const auto Path = std::filesystem::temp_directory_path() / ("dalvo-record-" + std::to_string(::getpid()) + ".vcd");
  Record.SaveVcd(Path, 1'000'000);
  std::ifstream In(Path);
  const std::string Text((std::istreambuf_iterator<char>(In)), {});
  std::filesystem::remove(Path);
  const TVcdTrace V = ReadVcd(Text);
  ASSERT_TRUE(V.Ok) << V.Error;
  EXPECT_EQ(V.UnitNs, 1'000'000);
  EXPECT_THAT(V.Comments, ::testing::Contains(HasSubstr("gap: 2 older samples were dropped")));
  EXPECT_EQ(V.Levels.at("nAck"), (std::vector<std::pair<std::int64_t, int>>{{0, 0}, {1, 1}, {2, 0}, {3, 1}}));
  EXPECT_EQ(V.End, 4);

  Record.Clear();
  EXPECT_EQ(Record.Size(), 0u);
  EXPECT_EQ(Record.Dropped(), 0u);
}

TEST(Record, SavingNothingOrNowhereSaysWhatToDo) {
  TSampleRecord Record(8);
  try {
    Record.SaveCsv("/tmp/never-written.csv");
    FAIL() << "saved an empty record";
  } catch (const Exception& E) {
    EXPECT_THAT(E.what(), HasSubstr("press start"));
  }
  Record.Add(1, 0);
  try {
    Record.SaveCsv("/nonexistent-folder/r.csv");
    FAIL() << "saved into a missing folder";
  } catch (const Exception& E) {
    EXPECT_THAT(E.what(), HasSubstr("can't write"));
  }
}

}  // namespace
