// The window's record of what it sampled: every sampled tick's time on the
// monotonic clock and its raw status byte, in a ring of fixed size. When it
// is full the oldest ticks are dropped and counted; a saved file notes the
// gap. Adding a tick is two stores and an increment. Saving turns the ring
// into a capture (changes only) and writes it with the capture's writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "capture.h"

class TSampleRecord {
public:
  static constexpr std::size_t DefaultCapacity = std::size_t(1) << 20;  // about 17 minutes of 1 ms ticks

  explicit TSampleRecord(std::size_t Capacity = DefaultCapacity);

  void Add(std::int64_t TimeNs, std::uint8_t StatusByte) {
    Times[Head] = TimeNs;
    Bytes[Head] = StatusByte;
    if (++Head == Cap) Head = 0;
    ++Total;
  }
  void Clear() { Head = 0, Total = 0; }
  std::size_t Size() const { return Total < Cap ? static_cast<std::size_t>(Total) : Cap; }
  std::size_t Capacity() const { return Cap; }
  std::uint64_t Dropped() const { return Total - Size(); }

  // The record as a capture of the five status pins. PeriodAskedNs is the
  // tick period the window asked for (0: not stated).
  TCaptureResult ToCapture(std::int64_t PeriodAskedNs = 0) const;

  // Write the record; throw Exception, saying what to do, when the file
  // can't be written or there is nothing to save.
  void SaveVcd(const std::string& Path, std::int64_t PeriodAskedNs = 0) const;
  void SaveCsv(const std::string& Path, std::int64_t PeriodAskedNs = 0) const;

private:
  void Save(const std::string& Path, std::int64_t PeriodAskedNs, bool Vcd) const;

  std::size_t Cap;
  std::unique_ptr<std::int64_t[]> Times;
  std::unique_ptr<std::uint8_t[]> Bytes;
  std::size_t Head = 0;     // where the next tick goes
  std::uint64_t Total = 0;  // ticks added since the last Clear
};
