// A capture: a dedicated thread reads the registers its channels need
// (status; data and control, whose latches it reads back) as fast as the
// back end goes or at a requested period, timestamps every read on the monotonic
// clock and keeps the changes (store.h). An optional trigger starts the
// capture proper; the changes before it are kept in a ring covering the
// pre-trigger share of the capture. The capture ends at its length, when
// asked to stop, when the trigger did not come in time, or when the memory
// limit is reached; it always keeps what it sampled. Where the back end
// counts every change, the result says how many pulses came and went
// between two reads, unseen.
//
// Besides the changes the store keeps time marks, records of an unchanged
// word: around every stall of the sampling and every 10 ms, so that each
// sample's time can be told from the records on either side of it. Once the
// capture proper has begun, another thread may read the records published
// so far (Published) and write them out while sampling goes on.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channels.h"
#include "clock.h"
#include "iospace.h"
#include "store.h"
#include "units.h"

// The least memory a capture may be given: room for one block of changes.
inline constexpr std::size_t LeastMemoryLimit = std::size_t(64) << 10;
static_assert(LeastMemoryLimit >= TChangeStore::BlockBytes);

// Where a capture with a trigger starts and ends. Times are in the sampling
// clock's units; Samples or Duration, whichever is not 0, is the length.
struct TTriggerPlan {
  std::uint64_t Samples = 0, PreSamples = 0;
  std::int64_t Duration = 0, PreTime = 0;

  // The start of what is kept before a trigger at Slot and Time: changes
  // that ended before it can go.
  std::pair<std::uint64_t, std::int64_t> Window(std::uint64_t Slot, std::int64_t Time) const;
  struct TPlacement {
    std::uint64_t StartSlot;
    std::int64_t StartTime;
    std::uint64_t EndSlot;  // one past the last sample; UINT64_MAX: not by count
    std::int64_t EndTime;   // INT64_MAX: not by time
  };
  // The capture around a trigger (or the end of the wait for it) at Slot and
  // Time: its first sample lies inside the window, no earlier than Front,
  // the oldest record kept, and no later than the record after it (Next,
  // null when there is none). First is the time of the first read.
  TPlacement Place(std::uint64_t Slot, std::int64_t Time, std::int64_t First, const TChange& Front, const TChange* Next) const;
};

// Drops the records that ended before a pre-trigger window starting at
// Window (a slot and a time, as TTriggerPlan::Window gives them), keeping
// the one in effect at its start: a record goes while the one after it lies
// at or before the start in both slot and time. The last record stays.
void DropBeforeWindow(TChangeStore& Store, std::pair<std::uint64_t, std::int64_t> Window);

struct TCaptureConfig {
  std::uint16_t Base = 0x378;
  bool DataInput = false;           // the data pins are inputs: the port must already read its pins
  std::vector<int> Channels;        // indices in AllChannels, in the files' order; empty: the status pins
  std::int64_t PeriodNs = 0;        // 0: as fast as the back end goes
  std::uint64_t Samples = 0;        // the capture's length in samples; 0: not limited by count
  std::int64_t DurationNs = 0;      // the capture's length in time; 0: not limited by time
  TTrigger Trigger;                 // empty: the capture starts at once
  int PrePercent = 0;               // the share of the length kept before the trigger
  std::int64_t TriggerTimeoutNs = 0;  // 0: wait for the trigger until stopped
  std::size_t MemoryLimit = std::size_t(256) << 20;  // bytes of stored changes
};

enum class TStopReason {
  Length,          // the samples or the time asked for were taken
  Stopped,         // Stop() was called
  MemoryFull,      // the memory limit was reached
  TriggerTimeout,  // the trigger did not come within the time-out
  NoTrigger,       // Stop() was called before the trigger came
};

struct TCaptureResult {
  std::vector<int> Channels;
  TChangeStore Changes;           // Changes[0] holds the levels at sample 0, then one per change
  std::uint64_t Samples = 0;      // sample numbers 0 to Samples - 1
  std::uint64_t Reads = 0;        // samples read over the whole run, pre-trigger ones included
  std::uint64_t Skipped = 0;      // paced: places on the schedule that went by unread while sampling was late
  std::int64_t StartNs = 0;       // monotonic time of sample 0
  std::int64_t EndNs = 0;         // monotonic time of the last sample
  std::int64_t RunNs = 0;         // the whole run's time, from its first read to its last
  std::int64_t PeriodNs = 0;      // as asked; 0: as fast as possible
  bool Scheduled = false;         // the reads were paced at PeriodNs (every sample is still a read)
  std::int64_t MinIntervalNs = 0, MaxIntervalNs = 0;  // between successive reads
  std::uint64_t Dropped = 0;      // older samples lost before sample 0 (a full record)
  std::optional<std::uint64_t> TriggerIndex;  // the sample the trigger fired on
  std::string TriggerText;
  TStopReason Reason = TStopReason::Length;
  // Where the back end counts every change (the simulated port): per
  // channel, in Channels' order, the pulses that came and went between two
  // reads over the whole run, unseen. Empty where it can't be known.
  std::vector<std::uint64_t> Unseen;

  // The mean rate of the reads over the run, in samples per second.
  double AchievedRate() const;
  // The spacing of the samples: the period of their schedule, or else the
  // achieved mean.
  std::int64_t IntervalNs() const;
  // The time the capture covers, as its files hold it: from sample 0 to the
  // end of the last sample, which lasts one interval.
  std::int64_t LengthNs() const;
  // The time of the trigger's sample after sample 0; 0 without a trigger.
  std::int64_t TriggerOffsetNs() const;
  // Rising plus falling edges of one channel, over the result.
  std::uint64_t Edges(int Channel) const;
  // The time of sample Index, from the records on either side of it.
  std::int64_t SampleTimeNs(std::uint64_t Index, std::size_t& Hint) const;
  // Why the capture ended, said for a person in the user's language: what
  // happened. A program adds what to do, in terms of its own options.
  // LengthNs: the length its file holds, where that is coarser than the
  // capture's own (a VCD's timescale).
  std::string Message(std::optional<std::int64_t> LengthNs = std::nullopt) const;
  bool Failed() const { return Reason == TStopReason::TriggerTimeout; }
};

class TCapture {
public:
  TCapture(TIoSpace& Io, TCaptureConfig Config);
  ~TCapture();
  TCapture(const TCapture&) = delete;
  TCapture& operator=(const TCapture&) = delete;

  void Start();               // starts the sampling thread
  void Stop();                // asks it to end; safe from any thread and from a signal handler
  TCaptureResult Wait();      // waits for the thread to end; the result. Rethrows
                              // what the port threw (Exception) in the thread.
                              // Published records must no longer be read
  TCaptureResult Run() { Start(); return Wait(); }

  struct TProgress {
    std::uint64_t Samples;    // read so far
    std::uint64_t Edges;      // changes kept so far
    std::int64_t ElapsedNs;
    bool Triggered;
    bool Done;                // the thread has ended: Wait() returns at once
  };
  TProgress Progress() const;
  const TCaptureConfig& Settings() const { return Config; }  // with the channels filled in
  void Join();  // waits for the thread to end; the records stay as published until Wait

  // What another thread may write out while the capture runs. Nothing until
  // the capture proper has begun (after the trigger); then the records
  // below Count, whose indices start at StartSlot and whose times convert
  // to the monotonic clock through ToNs.
  struct TPublished {
    bool Begun = false;
    std::size_t Count = 0;
    std::uint64_t StartSlot = 0;
    std::int64_t StartNs = 0;
    std::int64_t FirstUnits = 0, FirstNs = 0;  // a point on both clocks
    double NsPerUnit = 1;                      // as measured so far
    std::int64_t ToNs(std::int64_t Units) const {
      return FirstNs + static_cast<std::int64_t>(static_cast<double>(Units - FirstUnits) * NsPerUnit);
    }
  };
  TPublished Published() const;
  const TChangeStore& Records() const { return Result.Changes; }  // read below Published().Count only

private:
  TSampleWord SampledBits() const;  // the bits the channels and the trigger look at
  // One run of the sampling thread. Registers: which registers a sample
  // reads, a bit per TRegister.
  template <bool Paced, unsigned Registers>
  class TRun;
  template <bool Paced, unsigned Registers>
  void Guarded();  // a run, with what the port throws kept for Wait

  TIoSpace& Io;
  TCaptureConfig Config;
  TCaptureResult Result;
  std::thread Thread;
  std::atomic<bool> StopAsked{false};
  std::atomic<std::uint64_t> SharedSamples{0}, SharedEdges{0};
  std::atomic<std::int64_t> SharedStart{0}, SharedNow{0};
  std::atomic<bool> SharedTriggered{false};
  std::atomic<bool> SharedDone{false};
  std::exception_ptr Error;
  std::function<void()> Finalize;  // set by the thread, run by Wait
  std::atomic<double> ProgressNsPerUnit{1.0};
  std::atomic<std::size_t> SharedCount{0};
  std::atomic<bool> SharedBegun{false};
  std::atomic<std::uint64_t> SharedStartSlot{0};
  std::atomic<std::int64_t> SharedStartUnits{0}, SharedFirstUnits{0}, SharedFirstNs{0};
  // The latest point on both clocks, under a sequence count (odd: being written).
  std::atomic<std::uint64_t> CalibrationSeq{0};
  std::atomic<std::int64_t> CalibrationUnits{0}, CalibrationNs{0};
};
