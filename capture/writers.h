// Streaming writers of a capture as VCD and as CSV, in the shapes that
// sigrok (PulseView, sigrok-cli) and GTKWave read: the timescale is the
// coarsest that still holds the capture's resolution, channels are named
// from the pin table, the header records the period asked for and the rate
// achieved, levels are pin levels. The text goes out in chunks that each end
// at a point where the file is valid; an output file that fails part-way is
// cut back to the last such point and closed with that point's ending.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "capture.h"

struct TTimescale {
  std::int64_t UnitNs;
  const char* Text;  // "1 us"
};
// The coarsest of 1, 10 and 100 s, ms, us and ns that is no longer than
// ResolutionNs (1 ns below that).
TTimescale ChooseTimescale(std::int64_t ResolutionNs);
// The resolution a capture's VCD holds: the spacing of its samples and, for
// a capture that ran as fast as it could, the closest two of its changes.
std::int64_t VcdResolution(const TCaptureResult& C);

// Where the text goes. Every chunk ends where the file so far is valid;
// Tail is what must follow it to close the file there.
class TSink {
public:
  virtual ~TSink() = default;
  virtual void Put(std::string_view Chunk, std::string_view Tail, std::int64_t UpToNs) = 0;
};

class TStringSink : public TSink {
public:
  void Put(std::string_view Chunk, std::string_view, std::int64_t) override { Text += Chunk; }
  std::string Text;
};

// A file, or standard output for "-". Open refuses what can't be written
// before anything is sampled. When a write fails (a full disk), the file is
// cut back to the end of the last complete chunk and that chunk's tail is
// appended, so what was written stays a valid file; then Exception says how
// far it goes and what to do.
class TOutputFile : public TSink {
public:
  explicit TOutputFile(const std::string& Path);
  ~TOutputFile() override;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  void Put(std::string_view Chunk, std::string_view Tail, std::int64_t UpToNs) override;
  void Close();    // throws Exception when the last bytes can't be stored
  void Remove();   // for a capture that produced nothing: removes the file
  const std::string& Path() const { return Name; }

private:
  std::string Name;
  int Fd = -1;
  bool IsFile = false;
  bool OwnFd = false;
  std::int64_t Written = 0;  // bytes of complete chunks
  std::string LastTail;
  std::int64_t LastUpToNs = 0;
};

struct TWriteInfo {
  std::string Date;     // "2026-12-15T10:00:00"
  std::string Version = "Dalvo 1.0";
};

// The current local date and time in the form files carry.
std::string FileDate();

void WriteVcd(const TCaptureResult& Capture, const TWriteInfo& Info, TSink& Sink);
void WriteCsv(const TCaptureResult& Capture, const TWriteInfo& Info, TSink& Sink);

// The format a file name asks for: "vcd", "csv", or empty.
std::string FormatOfPath(const std::string& Path);

// The sigrok-cli input option that imports a CSV this capture writes.
std::string SigrokCsvOption(const TCaptureResult& Capture);
