// The virtual port's pin record: every output change a client made and
// every status value a client read, each with its time, as VCD or CSV in
// the shapes the capture files have: all 17 pins as the capture's channels,
// in the files' one order (FileOrder), their levels the pin table's, the
// header and every row written by the capture's own writers (writers.h),
// sigrok's and GTKWave's rules. Nothing is sampled, so nothing is lost: each event is one
// timestamp of its own.
//
// VCD: a 1 ns timescale; two events in the same nanosecond are set 1 ns
// apart so that readers, which merge repeated timestamps, keep both. Only
// level changes appear, so a status read that changed nothing leaves no
// line. CSV: one row per event (write or read) with the time of the event.
// The text goes out through the capture's output file in chunks that each
// leave a valid file, at every Flush() and whenever a chunk is full: a VCD
// chunk ends with a timestamp after its last change (sigrok drops the
// changes of the file's last timestamp), which the next event takes as its
// own when it falls there. Inside a chunk, every few KiB of events make a
// valid point, where a write that fails part-way cuts the file back to.
//
// A limit on the text makes the record full at the first event that would
// pass it; Close(Note, ...) then ends the file with a note saying why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channels.h"

class TOutputFile;

class TPinRecord {
public:
  // Path ending in .vcd or .csv. Data, Control and Status are the registers
  // at the start of the record. Limit: bytes of text at most, the header
  // included (0: no limit). Throws Exception when the file can't be written
  // or its format is unknown.
  TPinRecord(const std::string& Path, std::uint8_t Data, std::uint8_t Control, std::uint8_t Status,
             std::int64_t StartNs, std::uint64_t Limit = 0);
  ~TPinRecord();  // Close(), errors only reported
  TPinRecord(const TPinRecord&) = delete;
  TPinRecord& operator=(const TPinRecord&) = delete;

  // A register written (Data or Control) or a status read, at TimeNs on the
  // monotonic clock. False, with nothing of it kept, when its text would
  // pass the limit (the record is full from then on), or after Close or a
  // failed write. Throws Exception when a full chunk can't be written; the
  // record then writes nothing more.
  bool Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs);
  // What is buffered goes to the file, which then holds every event so far
  // and is valid; throws Exception.
  void Flush();
  // The end mark, then the file is closed; throws Exception. After a failed
  // write the file is only closed: it was ended where it was cut back.
  void Close();
  // As Close, with Note at the end of the file: a VCD's $comment after its
  // final timestamp, which is EndNs when that is later than the last event;
  // a CSV's "; " line.
  void Close(const std::string& Note, std::int64_t EndNs);
  std::uint64_t Events() const { return Count; }  // the events kept
  std::uint64_t Bytes() const { return Written + Buffer.size(); }  // the text so far, buffered or not
  bool Full() const { return IsFull; }

private:
  void Put();
  std::string EndMark(std::uint64_t T) const;
  std::unique_ptr<TOutputFile> File;
  bool Vcd;
  std::string Buffer;
  std::vector<std::pair<std::size_t, std::uint64_t>> Points;  // inside Buffer: offset, LastT there
  TSampleWord Registers;  // the three registers as a capture's sample word holds them
  std::int64_t StartNs;
  std::uint64_t Limit;
  std::uint64_t Written = 0;  // bytes in the file
  std::uint64_t LastT = 0;    // the last event's time, in ns from the start (VCD: its timestamp)
  std::uint64_t EndT = 0;     // VCD: the timestamp the file ends with after its last change, 0: none
  std::uint64_t Count = 0;
  bool IsFull = false;
  bool Failed = false;  // a write failed: nothing more goes to the file
  bool Closed = false;
};
