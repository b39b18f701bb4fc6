// The pin record as a server keeps it for all its clients: one file that
// events from every client go into, and that no fault of the file can bring
// down. A full disk or a failed write stops the record (the file is left
// valid up to where it got), and so does a limit on its size, reached
// before the text would pass it; either way the program it records goes
// on, the user is told once, and later events are only counted. A stop at
// the limit ends the file with a note saying so (pinrecord.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine.h"
#include "pins.h"

class TPinRecord;

// Sizes of record, in bytes.
inline constexpr std::uint64_t DefaultRecordLimit = 256ull << 20;  // 256 MiB

class TRecorder : public TEventSink {
public:
  // Opens the record at Path (.vcd or .csv) with the registers at its start.
  // Throws Exception, saying what to do, when the file can't be written: the
  // caller checks this before the program it records starts. Limit: bytes of
  // text at most (0: no limit). Say prints one line for the user (the caller
  // says it under the program's name); it is called at most once per event
  // kind (the limit reached, the file failing), never per register event.
  TRecorder(const std::string& Path, std::uint64_t Limit, std::uint8_t Data, std::uint8_t Control,
            std::uint8_t Status, std::int64_t StartNs, std::function<void(const std::string&)> Say);
  ~TRecorder() override;  // Close()
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;
  // A register written or a status read. Never throws. After the limit or a
  // failure the event is only counted.
  void Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs) noexcept override;
  // What is buffered goes to the file, so that the file on disk is valid and
  // holds every event so far. Never throws.
  void Flush() noexcept;
  // The end mark and the file closed; afterwards Event and Flush do nothing. Never throws.
  void Close() noexcept;
  bool Recording() const;            // false once stopped by the limit, a failure or Close
  std::uint64_t Events() const;      // every event given, recorded or not
  std::uint64_t Unrecorded() const;  // events after the record stopped
  const std::string& Path() const;

private:
  std::string Failure(const std::string& Why);  // the record stopped by a fault; returns what to say
  void Tell(const std::string& Line) noexcept;  // outside the lock: Say may take time, or ask us back

  const std::string Name;
  const std::uint64_t Limit;
  const std::int64_t StartNs;
  const std::function<void(const std::string&)> Say;
  mutable std::mutex Lock;
  std::unique_ptr<TPinRecord> Record;  // null once stopped or closed
  std::uint64_t Count = 0;
  std::uint64_t Lost = 0;
  bool Stopped = false;
  bool Closed = false;
};
