// A capture: a dedicated thread reads the status register (and the data
// register when the port reads its data pins as inputs) as fast as the back
// end goes or at a requested period, timestamps every read on the monotonic
// clock and keeps the changes (store.h). An optional trigger starts the
// capture proper; the changes before it are kept in a ring covering the
// pre-trigger share of the capture. The capture ends at its length, when
// asked to stop, when the trigger did not come in time, or when the memory
// limit is reached; it always keeps what it sampled.
#pragma once

#include <atomic>
#include <exception>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channels.h"
#include "clock.h"
#include "iospace.h"
#include "store.h"

// The least memory a capture may be given: room for one block of changes.
inline constexpr std::size_t LeastMemoryLimit = std::size_t(64) << 10;
static_assert(LeastMemoryLimit >= TChangeStore::BlockBytes);

// "64 kB", "256 MB", "1 GB", "100000 bytes": a size of memory as it was
// given, in the binary units of --memory.
std::string MemorySize(std::size_t Bytes);

struct TCaptureConfig {
  std::uint16_t Base = 0x378;
  bool DataInput = false;           // also read the data register: the port must already read its pins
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
  std::uint64_t Reads = 0;        // samples really read over the whole run, pre-trigger ones included
  std::int64_t StartNs = 0;       // monotonic time of sample 0
  std::int64_t EndNs = 0;         // monotonic time of the last sample
  std::int64_t RunNs = 0;         // the whole run's time, from its first read to its last
  std::int64_t PeriodNs = 0;      // as asked; 0: as fast as possible
  bool Scheduled = false;         // sample numbers are slots of PeriodNs's schedule, not just reads in order
  std::int64_t MinIntervalNs = 0, MaxIntervalNs = 0;  // between successive reads
  std::uint64_t Dropped = 0;      // older samples lost before sample 0 (a full record)
  std::optional<std::uint64_t> TriggerIndex;  // the sample the trigger fired on
  std::string TriggerText;
  TStopReason Reason = TStopReason::Length;

  // The mean rate of the reads over the run, in samples per second.
  double AchievedRate() const;
  // The spacing of the samples: the period of their schedule, or else the
  // achieved mean.
  std::int64_t IntervalNs() const;
  // Rising plus falling edges of one channel, over the result.
  std::uint64_t Edges(int Channel) const;
  // Why the capture ended, said for a person: what happened and what to do.
  std::string Message() const;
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
                              // what the port threw (Exception) in the thread
  TCaptureResult Run() { Start(); return Wait(); }

  struct TProgress {
    std::uint64_t Samples;    // read so far
    std::uint64_t Edges;      // changes kept so far
    std::int64_t ElapsedNs;
    bool Triggered;
    bool Done;                // the thread has ended: Wait() returns at once
  };
  TProgress Progress() const;

private:
  template <bool Paced, bool Data>
  void Loop();
  template <bool Paced, bool Data>
  void Guarded();  // Loop, with what the port throws kept for Wait
  void Finish(std::uint64_t Last, std::int64_t LastNs);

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
  std::atomic<double> ProgressNsPerUnit{1.0};
};
