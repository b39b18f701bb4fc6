// The sampling thread and what it leaves behind.
#include "capture.h"

#include <time.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <utility>

#include "error.h"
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

std::string MemorySize(std::size_t Bytes) {
  static constexpr std::pair<std::size_t, const char*> Units[] = {{std::size_t(1) << 30, " GB"}, {std::size_t(1) << 20, " MB"}, {std::size_t(1) << 10, " kB"}};
  for (const auto& [Size, Name] : Units)
    if (Bytes >= Size && Bytes % Size == 0) return std::to_string(Bytes / Size) + Name;
  return std::to_string(Bytes) + (Bytes == 1 ? " byte" : " bytes");
}

double TCaptureResult::AchievedRate() const {
  if (Reads < 2 || RunNs <= 0) return 0;
  return static_cast<double>(Reads - 1) * 1e9 / static_cast<double>(RunNs);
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

std::string TCaptureResult::Message() const {
  const std::string Kept = std::to_string(Samples) + " samples, " + Duration(EndNs - StartNs);
  switch (Reason) {
    case TStopReason::Length: return "capture complete: " + Kept;
    case TStopReason::Stopped: return "capture stopped early: " + Kept + " kept";
    case TStopReason::MemoryFull:
      return "capture stopped at its memory limit of " + MemorySize(Changes.LimitBytes()) + " after " +
             Kept + ", all of which are kept; for a longer capture raise the limit (--memory), record fewer pins "
             "(--pins) or sample more slowly (--rate)";
    case TStopReason::TriggerTimeout:
      return "the trigger " + TriggerText + " did not come within " + Duration(RunNs) + " (" +
             std::to_string(Reads) + " samples read); check the wiring and the condition, or wait longer (--timeout)";
    case TStopReason::NoTrigger:
      return "capture stopped before the trigger " + TriggerText + " came; the " + std::to_string(Samples) +
             " samples before it are kept";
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

void TCapture::Start() {
  const bool Paced = Config.PeriodNs > 0;
  if (Paced && Config.DataInput) Thread = std::thread(&TCapture::Guarded<true, true>, this);
  else if (Paced) Thread = std::thread(&TCapture::Guarded<true, false>, this);
  else if (Config.DataInput) Thread = std::thread(&TCapture::Guarded<false, true>, this);
  else Thread = std::thread(&TCapture::Guarded<false, false>, this);
}

template <bool Paced, bool Data>
void TCapture::Guarded() {
  try {
    Loop<Paced, Data>();
  } catch (const Exception&) {
    Error = std::current_exception();
    SharedDone.store(true, std::memory_order_release);
  }
}

void TCapture::Stop() { StopAsked.store(true, std::memory_order_relaxed); }

TCaptureResult TCapture::Wait() {
  if (Thread.joinable()) Thread.join();
  if (Error) std::rethrow_exception(std::exchange(Error, nullptr));
  return std::move(Result);
}

TCapture::TProgress TCapture::Progress() const {
  return {SharedSamples.load(std::memory_order_relaxed), SharedEdges.load(std::memory_order_relaxed),
          std::llround(static_cast<double>(SharedNow.load(std::memory_order_relaxed) -
                                           SharedStart.load(std::memory_order_relaxed)) *
                       ProgressNsPerUnit.load(std::memory_order_relaxed)),
          SharedTriggered.load(std::memory_order_relaxed), SharedDone.load(std::memory_order_acquire)};
}

template <bool Paced, bool Data>
void TCapture::Loop() {
  const std::uint16_t StatusAddress = RegisterAddress(Config.Base, TRegister::Status);
  const std::uint16_t DataAddress = RegisterAddress(Config.Base, TRegister::Data);
  TSampleWord Mask = Config.Trigger.Mask();
  for (int C : Config.Channels) Mask |= ChannelMask(AllChannels[C]);
  const auto Read = [&]() -> TSampleWord {
    TSampleWord W = Io.In(StatusAddress);
    if constexpr (Data) W = static_cast<TSampleWord>(W | Io.In(DataAddress) << 8);
    return static_cast<TSampleWord>(W & Mask);
  };
  TChangeStore& Store = Result.Changes;
  const std::int64_t Period = Config.PeriodNs;

  std::uint64_t Slot = 0;  // the sample's number: with a period, its place on the schedule
  std::uint64_t Reads = 1;
  // Times inside the loop are in the clock's own units: nanoseconds, or
  // counter ticks when sampling as fast as it goes. They become nanoseconds
  // on the monotonic clock at the end.
  const bool Tsc = !Paced && TscUsable();
  const double NsPerUnit = Tsc ? TscNsPerTick() : 1.0;
  const auto Clock = [Tsc]() { return Tsc ? TscNow() : MonotonicNs(); };
  const auto Units = [NsPerUnit](std::int64_t Ns) { return static_cast<std::int64_t>(static_cast<double>(Ns) / NsPerUnit); };
  ProgressNsPerUnit.store(NsPerUnit, std::memory_order_relaxed);

  TSampleWord Previous = Read();
  std::int64_t Now = Clock();
  const std::int64_t FirstMonotonic = Tsc ? MonotonicNs() : Now;
  const std::int64_t Origin = Now;  // the schedule's start: the first sample's time
  const std::int64_t First = Now;
  std::int64_t Last = Now;
  std::int64_t MinInterval = INT64_MAX, MaxInterval = 0, Interval = 0;
  SharedStart.store(First, std::memory_order_relaxed);
  SharedNow.store(First, std::memory_order_relaxed);
  Store.Push({0, Now, Previous});  // the limit always leaves room for one block

  std::uint64_t LastSlot = UINT64_MAX;  // the capture's last slot, once known

  // One more sample: wait for its slot when paced, read it, time it.
  const auto Next = [&]() -> TSampleWord {
    if constexpr (Paced) {
      ++Slot;
      std::int64_t Due = Origin + static_cast<std::int64_t>(Slot) * Period;
      std::int64_t T = MonotonicNs();
      if (T > Due + Period) {  // late by more than a period: the missed slots are skipped, not read in a burst
        Slot = std::min(LastSlot, static_cast<std::uint64_t>((T - Origin) / Period));
        Due = Origin + static_cast<std::int64_t>(Slot) * Period;
      }
      while (T < Due) {
        if (Due - T > SpinNs) {
          const std::int64_t Wake = Due - SpinNs;
          const timespec W{static_cast<time_t>(Wake / 1'000'000'000), static_cast<long>(Wake % 1'000'000'000)};
          clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &W, nullptr);
        }
        T = MonotonicNs();
      }
    } else {
      ++Slot;
    }
    const TSampleWord W = Read();
    Now = Clock();
    ++Reads;
    Interval = Now - Last;
    Last = Now;
    if (Interval < MinInterval) MinInterval = Interval;
    if (Interval > MaxInterval) MaxInterval = Interval;
    if (Paced || (Reads & (PublishEvery - 1)) == 0) {
      SharedSamples.store(Reads, std::memory_order_relaxed);
      SharedEdges.store(Store.Size() - 1, std::memory_order_relaxed);
      SharedNow.store(Now, std::memory_order_relaxed);
    }
    return W;
  };

  const bool BySamples = Config.Samples > 0;
  const bool ByTime = Config.DurationNs > 0;
  const std::uint64_t PreSamples = Config.Samples * static_cast<std::uint64_t>(Config.PrePercent) / 100;
  const std::int64_t PreNs = Units(Config.DurationNs / 100 * Config.PrePercent);
  std::uint64_t StartSlot = 0;
  std::int64_t StartNs = First;
  std::uint64_t EndSlot = BySamples ? Config.Samples : UINT64_MAX;  // one past the last sample
  if (BySamples && Config.Trigger.Empty()) LastSlot = EndSlot - 1;
  std::int64_t EndNs = ByTime ? First + Units(Config.DurationNs) : INT64_MAX;

  // The sample that found no room in the store is not part of the capture.
  const auto DropLast = [&] {
    --Slot, --Reads;
    Now -= Interval;
  };

  // Drops the changes that ended before the pre-trigger window, keeping the
  // one in effect at its start.
  const auto Prune = [&](std::uint64_t WindowSlot, std::int64_t WindowNs) {
    while (Store.Size() >= 2 && Store[1].Index <= WindowSlot && Store[1].TimeNs <= WindowNs) Store.PopFront();
  };
  const auto WindowOf = [&](std::uint64_t S, std::int64_t T) {
    return std::pair{BySamples ? (S > PreSamples ? S - PreSamples : 0) : S,
                     ByTime ? T - PreNs : (BySamples ? INT64_MAX : T)};
  };

  bool Triggered = Config.Trigger.Empty() || Config.Trigger.Matches(Previous, Previous, true);
  TStopReason Reason = TStopReason::Length;
  bool Ended = false;
  const std::int64_t TimeoutAt = Config.TriggerTimeoutNs > 0 ? First + Units(Config.TriggerTimeoutNs) : INT64_MAX;
  while (!Triggered) {
    if (StopAsked.load(std::memory_order_relaxed)) {
      Reason = TStopReason::NoTrigger, Ended = true;
      break;
    }
    const TSampleWord W = Next();
    if (W != Previous) {
      Triggered = Config.Trigger.Matches(Previous, W, false);
      Previous = W;
      const auto [WindowSlot, WindowNs] = WindowOf(Slot, Now);
      Prune(WindowSlot, WindowNs);
      if (!Store.Push({Slot, Now, W})) {
        Reason = TStopReason::MemoryFull, Ended = true, Triggered = false;
        break;
      }
    }
    if (!Triggered && Now >= TimeoutAt) {
      Reason = TStopReason::TriggerTimeout, Ended = true;
      break;
    }
  }

  if (Ended && Reason == TStopReason::MemoryFull) DropLast();
  if (!Config.Trigger.Empty() && (Triggered || Ended)) {
    // The capture starts where the pre-trigger window does: at the trigger,
    // or where it ended without one.
    if (Triggered) {
      Result.TriggerIndex = Slot;
      SharedTriggered.store(true, std::memory_order_relaxed);
    }
    const auto [WindowSlot, WindowNs] = WindowOf(Slot, Now);
    Prune(WindowSlot, WindowNs);
    const double Mean = Slot > 0 ? static_cast<double>(Now - First) / static_cast<double>(Slot) : 0;
    TChange& Front = Store.Front();
    const std::uint64_t Upper = Store.Size() >= 2 ? Store[1].Index - 1 : Slot;
    if (BySamples) {
      StartSlot = WindowSlot;
      StartNs = Now - static_cast<std::int64_t>(static_cast<double>(Slot - StartSlot) * Mean);
    } else if (ByTime) {
      StartNs = std::max(First, WindowNs);
      StartSlot = Mean > 0 ? Slot - std::min<std::uint64_t>(Slot, std::llround((Now - StartNs) / Mean)) : Slot;
    } else {
      StartSlot = Slot, StartNs = Now;
    }
    StartSlot = std::clamp(StartSlot, Front.Index, std::max(Front.Index, Upper));
    StartNs = std::clamp(StartNs, Front.TimeNs, std::max(Front.TimeNs, Store.Size() >= 2 ? Store[1].TimeNs : Now));
    Front.Index = StartSlot;
    Front.TimeNs = StartNs;
    if (BySamples) EndSlot = Slot + (Config.Samples - PreSamples), LastSlot = EndSlot - 1;
    if (ByTime) EndNs = Now + (Units(Config.DurationNs) - PreNs);
  }

  while (!Ended) {
    if (Slot + 1 >= EndSlot || Now >= EndNs) break;
    if (StopAsked.load(std::memory_order_relaxed)) {
      Reason = TStopReason::Stopped;
      break;
    }
    const TSampleWord W = Next();
    if (W != Previous) {
      Previous = W;
      if (!Store.Push({Slot, Now, W})) {
        Reason = TStopReason::MemoryFull;
        DropLast();
        break;
      }
    }
  }

  // The counter's rate over the whole run maps its ticks onto the monotonic
  // clock; a run too short to measure it keeps the first measurement.
  double Scale = NsPerUnit;
  if (Tsc) {
    const std::int64_t EndMonotonic = MonotonicNs(), EndUnits = Clock();
    if (EndUnits - First > Units(10'000'000))
      Scale = static_cast<double>(EndMonotonic - FirstMonotonic) / static_cast<double>(EndUnits - First);
  }
  const auto ToNs = [&](std::int64_t U) {
    return FirstMonotonic + std::llround(static_cast<double>(U - First) * Scale);
  };
  for (std::size_t I = 0; I < Store.Size(); ++I) {
    Store[I].Index -= StartSlot;
    Store[I].TimeNs = ToNs(Store[I].TimeNs);
  }
  Result.Samples = Slot - StartSlot + 1;
  Result.Reads = Reads;
  Result.StartNs = ToNs(StartNs);
  Result.EndNs = ToNs(Now);
  Result.RunNs = Result.EndNs - FirstMonotonic;
  Result.MinIntervalNs = Reads > 1 ? std::llround(static_cast<double>(MinInterval) * Scale) : 0;
  Result.MaxIntervalNs = std::llround(static_cast<double>(MaxInterval) * Scale);
  if (Result.TriggerIndex) *Result.TriggerIndex -= StartSlot;
  Result.Reason = Reason;
  SharedSamples.store(Reads, std::memory_order_relaxed);
  SharedEdges.store(Store.Size() - 1, std::memory_order_relaxed);
  SharedNow.store(Now, std::memory_order_relaxed);
  SharedDone.store(true, std::memory_order_release);
}

template void TCapture::Loop<true, true>();
template void TCapture::Loop<true, false>();
template void TCapture::Loop<false, true>();
template void TCapture::Loop<false, false>();
