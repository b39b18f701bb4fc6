// The sampling thread and what it leaves behind.
#include "capture.h"

#include <time.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <utility>

#include "error.h"
#include "messages.h"
#include "pins.h"
#include "units.h"

namespace {

// Below this much time to the next sample the thread spins on the clock
// instead of sleeping: a sleep's wake-up comes late by tens of microseconds.
constexpr std::int64_t SpinNs = 80'000;

constexpr std::uint64_t PublishEvery = 1024;  // reads between progress updates when not paced

// The processor's time-stamp counter, where it counts at a constant rate in
// every state of the processor: a read costs a fraction of the monotonic
// clock's (about 15 against 55 ns on a virtual machine's kvm-clock).
bool TscUsable() {
#if defined(__x86_64__)
  static const bool Usable = [] {
    std::ifstream In("/proc/cpuinfo");
    std::string Line;
    while (std::getline(In, Line))
      if (Line.rfind("flags", 0) == 0)
        return Line.find(" constant_tsc") != std::string::npos && Line.find(" nonstop_tsc") != std::string::npos;
    return false;
  }();
  return Usable;
#else
  return false;
#endif
}

std::int64_t TscNow() {
#if defined(__x86_64__)
  return static_cast<std::int64_t>(__rdtsc());
#else
  return 0;
#endif
}

// Nanoseconds per counter tick, measured once against the monotonic clock
// over 2 ms; a capture measures it again over its own length.
double TscNsPerTick() {
  static double NsPerTick = 1;
  static std::once_flag Once;
  std::call_once(Once, [] {
    const std::int64_t M0 = MonotonicNs(), T0 = TscNow();
    std::int64_t M1 = M0;
    while (M1 - M0 < 2'000'000) M1 = MonotonicNs();
    const std::int64_t T1 = TscNow();
    if (T1 > T0) NsPerTick = static_cast<double>(M1 - M0) / static_cast<double>(T1 - T0);
  });
  return NsPerTick;
}


}  // namespace

double TCaptureResult::AchievedRate() const {
  if (Reads < 2 || RunNs <= 0) return 0;
  return static_cast<double>(Reads - 1) * 1e9 / static_cast<double>(RunNs);
}

std::int64_t TCaptureResult::LengthNs() const { return Samples ? EndNs - StartNs + IntervalNs() : 0; }

std::int64_t TCaptureResult::TriggerOffsetNs() const {
  std::size_t Hint = 0;
  return TriggerIndex ? SampleTimeNs(*TriggerIndex, Hint) - StartNs : 0;
}

std::int64_t TCaptureResult::IntervalNs() const {
  if (Scheduled && PeriodNs > 0) return PeriodNs;
  const double Rate = AchievedRate();
  return Rate > 0 ? std::max<std::int64_t>(1, std::llround(1e9 / Rate)) : 1;
}

std::uint64_t TCaptureResult::Edges(int Channel) const {
  const TChannel& C = AllChannels[Channel];
  std::uint64_t N = 0;
  for (std::size_t I = 1; I < Changes.Size(); ++I)
    if (ChannelLevel(C, Changes[I].Word) != ChannelLevel(C, Changes[I - 1].Word)) ++N;
  return N;
}

std::string TCaptureResult::Message(std::optional<std::int64_t> Held) const {
  const std::string Kept = MessageText<TMessage::SamplesKept>(std::to_string(Samples), Duration(Held.value_or(LengthNs())));
  switch (Reason) {
    case TStopReason::Length: return MessageText<TMessage::CaptureComplete>(Kept);
    case TStopReason::Stopped: return MessageText<TMessage::CaptureStoppedEarly>(Kept);
    case TStopReason::MemoryFull: return MessageText<TMessage::CaptureMemoryFull>(MemorySize(Changes.LimitBytes()), Kept);
    case TStopReason::TriggerTimeout:
      return MessageText<TMessage::CaptureTriggerTimeout>(TriggerText, Duration(RunNs), std::to_string(Reads));
    case TStopReason::NoTrigger:
      return Samples == 1 ? MessageText<TMessage::CaptureNoTriggerOne>(TriggerText)
                          : MessageText<TMessage::CaptureNoTrigger>(TriggerText, std::to_string(Samples),
                                                                    Duration(Held.value_or(LengthNs())));
  }
  return {};
}

TCapture::TCapture(TIoSpace& Io, TCaptureConfig C) : Io(Io), Config(std::move(C)) {
  if (Config.Channels.empty())
    for (std::size_t I = 0; I < StatusChannelCount; ++I) Config.Channels.push_back(static_cast<int>(I));
  Config.MemoryLimit = std::max(Config.MemoryLimit, LeastMemoryLimit);
  Config.PrePercent = std::clamp(Config.PrePercent, 0, 100);
  Result.Changes = TChangeStore(Config.MemoryLimit);
  Result.Channels = Config.Channels;
  Result.PeriodNs = Config.PeriodNs;
  Result.Scheduled = Config.PeriodNs > 0;
  Result.TriggerText = Config.Trigger.Text;
}

TCapture::~TCapture() {
  Stop();
  if (Thread.joinable()) Thread.join();
}

namespace {

constexpr unsigned RegisterBit(TRegister R) { return 1u << static_cast<unsigned>(R); }
constexpr unsigned AllRegisters = RegisterBit(TRegister::Data) | RegisterBit(TRegister::Status) | RegisterBit(TRegister::Control);

// The back end's counts of the changes on a port; empty where it keeps none.
std::optional<TIoSpace::TToggleCounts> ToggleCounts(TIoSpace& Io, std::uint16_t Base) {
  TIoSpace::TToggleCounts Counts{};
  if (!Io.CountToggles(Base, Counts)) return std::nullopt;
  return Counts;
}

}  // namespace

void DropBeforeWindow(TChangeStore& Store, std::pair<std::uint64_t, std::int64_t> Window) {
  const auto [WindowSlot, WindowTime] = Window;
  while (Store.Size() >= 2 && Store[1].Index <= WindowSlot && Store[1].TimeNs <= WindowTime) Store.PopFront();
}

// One run of the sampling thread, in its phases: the first sample, the wait
// for the trigger, the capture proper, the changes seen against those the
// back end counted, and the result. Times are in the clock's own units:
// nanoseconds, or counter ticks when sampling as fast as it goes. They
// become nanoseconds on the monotonic clock at the end.
template <bool Paced, unsigned Registers>
class TCapture::TRun {
public:
  explicit TRun(TCapture& Owner);
  void Go() {
    FirstSample();
    WaitForTrigger();
    BeginCapture();
    Acquire();
    AccountChanges();
    Finish();
  }

private:
  void FirstSample();
  void WaitForTrigger();
  void BeginCapture();
  void Acquire();
  void AccountChanges();
  void Finish();

  // A sample as fast as it goes costs little more than its read and its
  // time: the steps of every sample are inlined into both loops, and a
  // sample with nothing to keep leaves the store alone.
  [[gnu::always_inline]] inline TSampleWord Read() const;
  [[gnu::always_inline]] inline TSampleWord Next();
  // Whether the sample just read is kept: it changed, it ends a stall, or a
  // time mark is due. When a mark is due is kept at hand: the store finds
  // its last record through its ring, with a division.
  [[gnu::always_inline]] bool Noteworthy(TSampleWord W) const {
    return W != Previous || Interval > StallUnits || Interval < EarlyUnits || Now >= MarkDue;
  }
  bool Record(TSampleWord W);  // keeps it; false when the store is full
  bool Push(const TChange& C) {
    if (!Store.Push(C)) return false;
    MarkDue = C.TimeNs + MarkUnits;
    return true;
  }
  // Paced: the next place on the schedule, past those already gone by;
  // whether it comes before End.
  bool NextTick(std::int64_t End);
  void WaitForTick() const;
  // Every sample is a read: the reads so far are the samples so far.
  std::uint64_t PreviousSlot() const { return Slot - 1; }
  std::uint64_t ReadCount() const { return Slot + 1; }
  // The sample that found no room in the store is not part of the capture.
  void DropLast() {
    --Slot;
    Now -= Interval;
  }
  void Publish();
  std::int64_t Clock() const { return Tsc ? TscNow() : MonotonicNs(); }
  std::int64_t Units(std::int64_t Ns) const { return static_cast<std::int64_t>(static_cast<double>(Ns) / NsPerUnit); }

  TCapture& Owner;
  const TCaptureConfig& Config;
  TChangeStore& Store;
  // What a sample reads, worked out once.
  TIoSpace& Port;
  const TSampleWord Mask;
  const std::uint16_t StatusAddress, DataAddress, ControlAddress;
  // Every change the samples saw, per bit of the word, against what the
  // back end counted, where it counts.
  const std::optional<TIoSpace::TToggleCounts> TogglesBefore;
  std::array<std::uint64_t, 32> Seen{};
  const std::int64_t Period;
  const bool Tsc;
  const double NsPerUnit;
  // A stall: an interval this long gets records on both sides. And a mark
  // at least this often.
  const std::int64_t StallUnits, MarkUnits;
  // Paced, a read this much sooner than a period after the one before is
  // kept too: a read late or early by a quarter period has its own time
  // in the records, so that the times of the reads between records are
  // their schedule's to within a quarter period.
  const std::int64_t EarlyUnits;
  TTriggerPlan Plan;

  TSampleWord Previous = 0;
  std::int64_t FirstMonotonic = 0;
  std::int64_t First = 0;  // the first sample's time, and the schedule's start
  std::int64_t Now = 0;
  std::int64_t MarkDue = 0;  // a mark's time after the store's last record
  std::int64_t MinInterval = INT64_MAX, MaxInterval = 0;
  std::int64_t Interval = 0;  // from the sample before: it was read at Now - Interval
  std::uint64_t Slot = 0;      // the sample's number: the reads in order
  std::uint64_t Tick = 0;      // paced: the sample's place on the schedule
  std::int64_t Due = 0;        // paced: its time
  std::uint64_t Skipped = 0;   // paced: places gone by unread, while the thread was late
  std::uint64_t Changes = 0;
  TTriggerPlan::TPlacement Placed{};
  bool Triggered = false, Ended = false;
  TStopReason Reason = TStopReason::Length;
};

template <bool Paced, unsigned Registers>
TCapture::TRun<Paced, Registers>::TRun(TCapture& Owner)
    : Owner(Owner), Config(Owner.Config), Store(Owner.Result.Changes), Port(Owner.Io), Mask(Owner.SampledBits()),
      StatusAddress(RegisterAddress(Config.Base, TRegister::Status)),
      DataAddress(RegisterAddress(Config.Base, TRegister::Data)),
      ControlAddress(RegisterAddress(Config.Base, TRegister::Control)),
      TogglesBefore(ToggleCounts(Port, Config.Base)), Period(Config.PeriodNs), Tsc(!Paced && TscUsable()),
      NsPerUnit(Tsc ? TscNsPerTick() : 1.0), StallUnits(Paced ? Period + Period / 4 : Units(20'000)),
      MarkUnits(Units(10'000'000)), EarlyUnits(Paced ? Period - Period / 4 : 0) {
  Plan.Samples = Config.Samples;
  Plan.PreSamples = Config.Samples * static_cast<std::uint64_t>(Config.PrePercent) / 100;
  Plan.Duration = Config.DurationNs > 0 ? Units(Config.DurationNs) : 0;
  Plan.PreTime = Units(Config.DurationNs / 100 * Config.PrePercent);
}

template <bool Paced, unsigned Registers>
TSampleWord TCapture::TRun<Paced, Registers>::Read() const {
  TSampleWord W = 0;
  if constexpr ((Registers & RegisterBit(TRegister::Status)) != 0)
    W |= static_cast<TSampleWord>(Port.In(StatusAddress)) << WordShift(TRegister::Status);
  if constexpr ((Registers & RegisterBit(TRegister::Data)) != 0)
    W |= static_cast<TSampleWord>(Port.In(DataAddress)) << WordShift(TRegister::Data);
  if constexpr ((Registers & RegisterBit(TRegister::Control)) != 0)
    W |= static_cast<TSampleWord>(Port.In(ControlAddress)) << WordShift(TRegister::Control);
  return static_cast<TSampleWord>(W & Mask);
}

// The sample the capture starts from: its levels are the first record.
template <bool Paced, unsigned Registers>
void TCapture::TRun<Paced, Registers>::FirstSample() {
  Owner.ProgressNsPerUnit.store(NsPerUnit, std::memory_order_relaxed);
  Previous = Read();
  Now = Clock();
  FirstMonotonic = Tsc ? MonotonicNs() : Now;
  First = Now;
  Owner.SharedStart.store(First, std::memory_order_relaxed);
  Owner.SharedNow.store(First, std::memory_order_relaxed);
  Owner.SharedFirstUnits.store(First, std::memory_order_relaxed);
  Owner.SharedFirstNs.store(FirstMonotonic, std::memory_order_relaxed);
  Push({0, Now, Previous});  // the limit always leaves room for one block
  Placed = {0, First, Config.Samples > 0 ? Config.Samples : UINT64_MAX,
            Plan.Duration > 0 ? First + Plan.Duration : INT64_MAX};
  Triggered = Config.Trigger.Empty() || Config.Trigger.Matches(Previous, Previous, true);
}

template <bool Paced, unsigned Registers>
void TCapture::TRun<Paced, Registers>::Publish() {
  Owner.SharedSamples.store(ReadCount(), std::memory_order_relaxed);
  Owner.SharedEdges.store(Changes, std::memory_order_relaxed);
  Owner.SharedNow.store(Now, std::memory_order_relaxed);
  if (Tsc) {
    const std::uint64_t Seq = Owner.CalibrationSeq.load(std::memory_order_relaxed);
    Owner.CalibrationSeq.store(Seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Owner.CalibrationUnits.store(Now, std::memory_order_relaxed);
    Owner.CalibrationNs.store(MonotonicNs(), std::memory_order_relaxed);
    Owner.CalibrationSeq.store(Seq + 2, std::memory_order_release);
  } else {
    Owner.CalibrationUnits.store(Now, std::memory_order_relaxed);
    Owner.CalibrationNs.store(Now, std::memory_order_relaxed);
  }
}

// Paced: late by more than half a period, the places that went by are
// skipped, not read in a burst, and no sample stands for them: a sample is
// a read. The next read waits for its place, so no two reads come closer
// than half a period unless the thread was held up between them.
template <bool Paced, unsigned Registers>
bool TCapture::TRun<Paced, Registers>::NextTick(std::int64_t End) {
  ++Tick;
  Due = First + static_cast<std::int64_t>(Tick) * Period;
  const std::int64_t T = MonotonicNs();
  if (T > Due + Period / 2) {
    const auto Next = static_cast<std::uint64_t>((T - First + Period - 1) / Period);
    Skipped += Next - Tick;
    Tick = Next;
    Due = First + static_cast<std::int64_t>(Tick) * Period;
  }
  return Due < End;
}

template <bool Paced, unsigned Registers>
void TCapture::TRun<Paced, Registers>::WaitForTick() const {
  std::int64_t T = MonotonicNs();
  while (T < Due) {
    if (Due - T > SpinNs) {
      const std::int64_t Wake = Due - SpinNs;
      const timespec W{static_cast<time_t>(Wake / 1'000'000'000), static_cast<long>(Wake % 1'000'000'000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &W, nullptr);
    }
    T = MonotonicNs();
  }
}

// One more sample: wait for its slot when paced, read it, time it.
template <bool Paced, unsigned Registers>
TSampleWord TCapture::TRun<Paced, Registers>::Next() {
  if constexpr (Paced) WaitForTick();
  ++Slot;
  const TSampleWord W = Read();
  const std::int64_t Before = Now;
  Now = Clock();
  Interval = Now - Before;
  if (Interval < MinInterval) MinInterval = Interval;
  if (Interval > MaxInterval) MaxInterval = Interval;
  if (Paced || (ReadCount() & (PublishEvery - 1)) == 0) Publish();
  return W;
}

// Keeps the sample just read, and before a stall the one before it too.
template <bool Paced, unsigned Registers>
bool TCapture::TRun<Paced, Registers>::Record(TSampleWord W) {
  if (Interval > StallUnits && Store.Back().Index < PreviousSlot() && !Push({PreviousSlot(), Now - Interval, Previous}))
    return false;
  if (!Push({Slot, Now, W})) return false;
  if (W != Previous) {
    ++Changes;
    for (TSampleWord Bits = W ^ Previous; Bits; Bits &= Bits - 1) ++Seen[static_cast<std::size_t>(std::countr_zero(Bits))];
  }
  Previous = W;
  return true;
}

// Samples until the trigger, keeping the changes of the pre-trigger window
// only; or until stopped, the store is full or the time-out passes.
template <bool Paced, unsigned Registers>
void TCapture::TRun<Paced, Registers>::WaitForTrigger() {
  const std::int64_t TimeoutAt = Config.TriggerTimeoutNs > 0 ? First + Units(Config.TriggerTimeoutNs) : INT64_MAX;
  while (!Triggered) {
    if (Owner.StopAsked.load(std::memory_order_relaxed)) {
      Reason = TStopReason::NoTrigger, Ended = true;
      return;
    }
    const TSampleWord Before = Previous;
    if constexpr (Paced) NextTick(INT64_MAX);
    const TSampleWord W = Next();
    if (W != Before) {
      Triggered = Config.Trigger.Matches(Before, W, false);
      DropBeforeWindow(Store, Plan.Window(Slot, Now));
    }
    if (Noteworthy(W) && !Record(W)) {
      Reason = TStopReason::MemoryFull, Ended = true, Triggered = false;
      DropLast();
      return;
    }
    if (!Triggered && Now >= TimeoutAt) {
      Reason = TStopReason::TriggerTimeout, Ended = true;
      return;
    }
  }
}

// The capture starts where the pre-trigger window does: at the trigger, or
// where the wait ended without one. From here on the records only grow:
// another thread may write them out.
template <bool Paced, unsigned Registers>
void TCapture::TRun<Paced, Registers>::BeginCapture() {
  if (!Config.Trigger.Empty() && (Triggered || Ended)) {
    if (Triggered) {
      Owner.Result.TriggerIndex = Slot;
      Owner.SharedTriggered.store(true, std::memory_order_relaxed);
    }
    DropBeforeWindow(Store, Plan.Window(Slot, Now));
    Placed = Plan.Place(Slot, Now, First, Store.Front(), Store.Size() >= 2 ? &Store[1] : nullptr);
    Store.Front().Index = Placed.StartSlot;
    Store.Front().TimeNs = Placed.StartTime;
    MarkDue = Store.Back().TimeNs + MarkUnits;  // the front may be the last record too
  }
  Owner.SharedStartSlot.store(Placed.StartSlot, std::memory_order_relaxed);
  Owner.SharedStartUnits.store(Placed.StartTime, std::memory_order_relaxed);
  Owner.SharedCount.store(Store.Size(), std::memory_order_relaxed);
  Owner.SharedBegun.store(!Ended || Reason != TStopReason::TriggerTimeout, std::memory_order_release);
}

// The capture proper, to its length, a stop or a full store; then a mark at
// the last sample, so that a file written on the way reaches it.
template <bool Paced, unsigned Registers>
void TCapture::TRun<Paced, Registers>::Acquire() {
  if (!Ended) {
    // Paced, the last read is the last place on the schedule before the
    // end; as fast as it goes, the first read at or after it.
    const auto More = [this] {
      if constexpr (Paced) return NextTick(Placed.EndTime);
      return Now < Placed.EndTime;
    };
    while (Slot + 1 < Placed.EndSlot && More()) {
      if (Owner.StopAsked.load(std::memory_order_relaxed)) {
        Reason = TStopReason::Stopped;
        break;
      }
      const TSampleWord W = Next();
      if (!Noteworthy(W)) continue;
      if (!Record(W)) {
        Reason = TStopReason::MemoryFull;
        DropLast();
        break;
      }
      Owner.SharedCount.store(Store.Size(), std::memory_order_release);
    }
  }
  if (Reason != TStopReason::MemoryFull && Store.Back().Index < Slot && Push({Slot, Now, Previous}))
    Owner.SharedCount.store(Store.Size(), std::memory_order_release);
}

// A pulse the samples missed is two changes they did not see. The counts
// are taken just outside the run, so a single change there is not taken
// for a pulse.
template <bool Paced, unsigned Registers>
void TCapture::TRun<Paced, Registers>::AccountChanges() {
  if (!TogglesBefore) return;
  const std::optional<TIoSpace::TToggleCounts> TogglesAfter = ToggleCounts(Port, Config.Base);
  if (!TogglesAfter) return;
  for (int C : Config.Channels) {
    const TChannel& Ch = AllChannels[C];
    const auto Bit = static_cast<std::size_t>(Ch.WordBit - WordShift(Ch.Register));
    const auto R = static_cast<std::size_t>(Ch.Register);
    const std::uint64_t Real = (*TogglesAfter)[R][Bit] - (*TogglesBefore)[R][Bit], Saw = Seen[Ch.WordBit];
    Owner.Result.Unseen.push_back(Real > Saw ? (Real - Saw) / 2 : 0);
  }
}

// The result. The counter's rate over the whole run maps its ticks onto the
// monotonic clock; a run too short to measure it keeps the first measurement.
template <bool Paced, unsigned Registers>
void TCapture::TRun<Paced, Registers>::Finish() {
  double Scale = NsPerUnit;
  if (Tsc) {
    const std::int64_t EndMonotonic = MonotonicNs(), EndUnits = Clock();
    if (EndUnits - First > Units(10'000'000))
      Scale = static_cast<double>(EndMonotonic - FirstMonotonic) / static_cast<double>(EndUnits - First);
  }
  TCaptureResult& Result = Owner.Result;
  Result.Samples = Slot - Placed.StartSlot + 1;
  Result.Reads = ReadCount();
  Result.Skipped = Skipped;
  Result.MinIntervalNs = Result.Reads > 1 ? std::llround(static_cast<double>(MinInterval) * Scale) : 0;
  Result.MaxIntervalNs = std::llround(static_cast<double>(MaxInterval) * Scale);
  if (Result.TriggerIndex) *Result.TriggerIndex -= Placed.StartSlot;
  Result.Reason = Reason;
  // The records become the result's in Wait, once no other thread reads them.
  Owner.Finalize = [&Result, Scale, First = First, FirstMonotonic = FirstMonotonic, Start = Placed.StartSlot,
                    StartTime = Placed.StartTime, End = Now] {
    const auto ToNs = [&](std::int64_t U) { return FirstMonotonic + std::llround(static_cast<double>(U - First) * Scale); };
    TChangeStore& Store = Result.Changes;
    for (std::size_t I = 0; I < Store.Size(); ++I) {
      Store[I].Index -= Start;
      Store[I].TimeNs = ToNs(Store[I].TimeNs);
    }
    Result.StartNs = ToNs(StartTime);
    Result.EndNs = ToNs(End);
    Result.RunNs = Result.EndNs - FirstMonotonic;
  };
  Publish();
  Owner.SharedDone.store(true, std::memory_order_release);
}

TSampleWord TCapture::SampledBits() const {
  TSampleWord Mask = Config.Trigger.Mask();
  for (int C : Config.Channels) Mask |= ChannelMask(AllChannels[C]);
  return Mask;
}

void TCapture::Start() {
  // The registers the channels and the trigger need, as one of the loop's
  // instances.
  const TSampleWord Mask = SampledBits();
  unsigned Registers = 0;
  for (const TRegister R : {TRegister::Data, TRegister::Status, TRegister::Control})
    if (Mask & RegisterMask(R)) Registers |= RegisterBit(R);
  using TLoop = void (TCapture::*)();
  const auto Table = []<std::size_t... R>(std::index_sequence<R...>) {
    return std::array<std::array<TLoop, AllRegisters + 1>, 2>{{{&TCapture::Guarded<false, R>...}, {&TCapture::Guarded<true, R>...}}};
  }(std::make_index_sequence<AllRegisters + 1>());
  Thread = std::thread(Table[Config.PeriodNs > 0][Registers], this);
}

template <bool Paced, unsigned Registers>
void TCapture::Guarded() {
  try {
    TRun<Paced, Registers>(*this).Go();
  } catch (const Exception&) {
    Error = std::current_exception();
    SharedDone.store(true, std::memory_order_release);
  }
}

void TCapture::Stop() { StopAsked.store(true, std::memory_order_relaxed); }

void TCapture::Join() {
  if (Thread.joinable()) Thread.join();
}

TCaptureResult TCapture::Wait() {
  Join();
  if (Error) std::rethrow_exception(std::exchange(Error, nullptr));
  if (Finalize) std::exchange(Finalize, nullptr)();
  return std::move(Result);
}

TCapture::TProgress TCapture::Progress() const {
  return {SharedSamples.load(std::memory_order_relaxed), SharedEdges.load(std::memory_order_relaxed),
          std::llround(static_cast<double>(SharedNow.load(std::memory_order_relaxed) -
                                           SharedStart.load(std::memory_order_relaxed)) *
                       ProgressNsPerUnit.load(std::memory_order_relaxed)),
          SharedTriggered.load(std::memory_order_relaxed), SharedDone.load(std::memory_order_acquire)};
}

std::pair<std::uint64_t, std::int64_t> TTriggerPlan::Window(std::uint64_t Slot, std::int64_t Time) const {
  const bool BySamples = Samples > 0, ByTime = Duration > 0;
  return {BySamples ? (Slot > PreSamples ? Slot - PreSamples : 0) : Slot,
          ByTime ? Time - PreTime : (BySamples ? INT64_MAX : Time)};
}

TTriggerPlan::TPlacement TTriggerPlan::Place(std::uint64_t Slot, std::int64_t Time, std::int64_t First, const TChange& Front,
                                            const TChange* Next) const {
  const auto [WindowSlot, WindowTime] = Window(Slot, Time);
  // The samples' mean spacing turns a share in samples into time, and back.
  const double Mean = Slot > 0 ? static_cast<double>(Time - First) / static_cast<double>(Slot) : 0;
  TPlacement P{Slot, Time, UINT64_MAX, INT64_MAX};
  if (Samples > 0) {
    P.StartSlot = WindowSlot;
    P.StartTime = Time - static_cast<std::int64_t>(static_cast<double>(Slot - P.StartSlot) * Mean);
  } else if (Duration > 0) {
    P.StartTime = std::max(First, WindowTime);
    P.StartSlot = Mean > 0 ? Slot - std::min<std::uint64_t>(Slot, std::llround(static_cast<double>(Time - P.StartTime) / Mean)) : Slot;
  }
  // Not before the oldest record kept, nor past the one after it: the level
  // at the start is the oldest record's.
  const std::uint64_t Upper = Next ? Next->Index - 1 : Slot;
  P.StartSlot = std::clamp(P.StartSlot, Front.Index, std::max(Front.Index, Upper));
  P.StartTime = std::clamp(P.StartTime, Front.TimeNs, std::max(Front.TimeNs, Next ? Next->TimeNs : Time));
  if (Samples > 0) P.EndSlot = Slot + (Samples - PreSamples);
  if (Duration > 0) P.EndTime = Time + (Duration - PreTime);
  return P;
}

std::int64_t TCaptureResult::SampleTimeNs(std::uint64_t Index, std::size_t& Hint) const {
  // The records on either side of Index; past the last one, the last sample.
  while (Hint + 1 < Changes.Size() && Changes[Hint + 1].Index <= Index) ++Hint;
  if (Changes.Empty()) return StartNs;
  const TChange& A = Changes[Hint];
  const bool Last = Hint + 1 >= Changes.Size();
  const std::uint64_t BIndex = Last ? (Samples > 0 ? Samples - 1 : A.Index) : Changes[Hint + 1].Index;
  const std::int64_t BTime = Last ? EndNs : Changes[Hint + 1].TimeNs;
  if (Index <= A.Index || BIndex <= A.Index) return A.TimeNs;
  return A.TimeNs + static_cast<std::int64_t>(static_cast<double>(BTime - A.TimeNs) * static_cast<double>(Index - A.Index) /
                                              static_cast<double>(BIndex - A.Index));
}

TCapture::TPublished TCapture::Published() const {
  TPublished P;
  P.Begun = SharedBegun.load(std::memory_order_acquire);
  if (!P.Begun) return P;
  P.Count = SharedCount.load(std::memory_order_acquire);
  P.StartSlot = SharedStartSlot.load(std::memory_order_relaxed);
  P.FirstUnits = SharedFirstUnits.load(std::memory_order_relaxed);
  P.FirstNs = SharedFirstNs.load(std::memory_order_relaxed);
  P.NsPerUnit = ProgressNsPerUnit.load(std::memory_order_relaxed);
  std::uint64_t Before, After;
  std::int64_t Units, Ns;
  do {
    Before = CalibrationSeq.load(std::memory_order_acquire);
    Units = CalibrationUnits.load(std::memory_order_relaxed);
    Ns = CalibrationNs.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    After = CalibrationSeq.load(std::memory_order_relaxed);
  } while (Before != After || (Before & 1));
  // The counter's rate over the run so far, once long enough to measure.
  if (Units - P.FirstUnits > 0 && Ns - P.FirstNs > 10'000'000)
    P.NsPerUnit = static_cast<double>(Ns - P.FirstNs) / static_cast<double>(Units - P.FirstUnits);
  P.StartNs = P.ToNs(SharedStartUnits.load(std::memory_order_relaxed));
  return P;
}
