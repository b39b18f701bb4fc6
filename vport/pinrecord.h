// The virtual port's pin record: every output change a client made and
// every status value a client read, each with its time, as VCD or CSV in
// the shapes the capture files have (pin table names, pin levels with the
// hardware inversions undone, sigrok's and GTKWave's rules). Nothing is
// sampled, so nothing is lost: each event is one timestamp of its own.
//
// VCD: a 1 ns timescale; two events in the same nanosecond are set 1 ns
// apart so that readers, which merge repeated timestamps, keep both. Only
// level changes appear, so a status read that changed nothing leaves no
// line. CSV: one row per event (write or read) with the time of the event.
// The text goes out through the capture's output file in chunks that each
// leave a valid file, at every Flush() and whenever a chunk is full.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pins.h"

class TOutputFile;

// A channel of the record: one pin, where its level lives.
struct TRecordChannel {
  const char* Signal;
  TRegister Register;
  std::uint8_t Mask;
  bool Inverted;
};

// D0 to D7, the four control pins, then the five status pins.
extern const std::array<TRecordChannel, 17> RecordChannels;

class TPinRecord {
public:
  // Path ending in .vcd or .csv. Data, Control and Status are the registers
  // at the start of the record. Throws Exception when the file can't be
  // written or its format is unknown.
  TPinRecord(const std::string& Path, std::uint8_t Data, std::uint8_t Control, std::uint8_t Status,
             std::int64_t StartNs);
  ~TPinRecord();  // Close(), errors only reported
  TPinRecord(const TPinRecord&) = delete;
  TPinRecord& operator=(const TPinRecord&) = delete;

  // A register written (Data or Control) or a status read, at TimeNs on the
  // monotonic clock.
  void Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs);
  void Flush();  // what is buffered goes to the file; throws Exception
  void Close();  // the end mark, then the file is closed; throws Exception
  std::uint64_t Events() const { return Count; }

private:
  void Put(bool Force);
  std::unique_ptr<TOutputFile> File;
  bool Vcd;
  std::string Buffer;
  std::array<std::uint8_t, 3> Registers;  // by TRegister
  std::int64_t StartNs;
  std::uint64_t LastT = 0;  // VCD: the last timestamp written, in ns from the start
  std::uint64_t Count = 0;
  bool Closed = false;
};
