// Streaming writers of a capture as VCD and as CSV, in the shapes that
// sigrok (PulseView, sigrok-cli) and GTKWave read: the timescale is the
// coarsest that still holds the capture's resolution, channels are named
// from the pin table and listed in the files' one order (FileOrder), the
// header records the period asked for and the rate achieved, levels are pin
// levels; the headers and rows come from the Append functions below, which
// the pin record writes with too. The text goes out in chunks that each end
// at a point where the file is valid, and each chunk lists its valid points
// (every step of a VCD, every row of a CSV); an output file that fails
// part-way is cut back to the last such point written whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture.h"

struct TTimescale {
  std::int64_t UnitNs;
  const char* Text;  // "1 us"
};
// The coarsest of 1, 10 and 100 s, ms, us and ns that is no longer than
// ResolutionNs (1 ns below that).
TTimescale ChooseTimescale(std::int64_t ResolutionNs);
// The resolution a capture's VCD holds: the spacing of its samples and the
// closest two of its changes.
std::int64_t VcdResolution(const TCaptureResult& C);
// The length a VCD of C holds: its last time stamp, in its timescale.
std::int64_t VcdLengthNs(const TCaptureResult& C);

// A point in the text where the file is valid: Offset bytes into a chunk,
// holding the capture up to UpToNs after its start; Tail, when not empty,
// is what closes the file there (a VCD's end time).
struct TValidPoint {
  std::size_t Offset;
  std::int64_t UpToNs;
  std::string Tail;
};

// Where the text goes, in chunks that each end at a valid point; Points
// lists the valid points inside the chunk, the last one at its end.
class TSink {
public:
  virtual ~TSink() = default;
  virtual void Put(std::string_view Chunk, const std::vector<TValidPoint>& Points) = 0;
};

class TStringSink : public TSink {
public:
  void Put(std::string_view Chunk, const std::vector<TValidPoint>&) override { Text += Chunk; }
  std::string Text;
};

// What the messages of a failed write say beside the fact: what the file
// holds and what to do again (the capture's words when empty), and how the
// user chose the file, the option ("-o FILE") and the way to standard
// output ("-o -"). The library names no option: a program whose command
// line chose the file gives its own.
struct TFileAdvice {
  std::string What;            // "the record"
  std::string DoAgain;         // "record again"
  std::string ChooseFile;      // "--record FILE"; empty: no option named
  std::string StandardOutput;  // "-o -"; empty: none offered
};

// A file, or standard output for "-". Open refuses what can't be written
// before anything is sampled. A new plain file stays unnamed until its
// first chunk, so no empty file stands at the path before there is
// something in it; it then takes the path's place. When a write fails (a
// full disk), the file is cut back to the last valid point that was
// written whole and closed with that point's tail, so what was written
// stays a valid file; then Exception says how far it goes and what to do.
class TOutputFile : public TSink {
public:
  explicit TOutputFile(const std::string& Path, TFileAdvice Advice = {});
  ~TOutputFile() override;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  void Put(std::string_view Chunk, const std::vector<TValidPoint>& Points) override;
  void Close();    // throws Exception when the last bytes can't be stored
  void Remove();   // for a capture that produced nothing: no file is left
  const std::string& Path() const { return Name; }
  bool IsFile() const { return IsPlain; }  // a plain file: it can be written again whole
  // Standard output or a pipe whose reader has gone (a write met EPIPE, or
  // the reader closed its end).
  bool ReaderGone();

  // Writes the whole file again through Write, into a fresh file that takes
  // the path's place only once it is complete. False, with Why, when that
  // fails: the file written so far stays as it is.
  bool Rewrite(const std::function<void(TSink&)>& Write, std::string& Why);

private:
  TOutputFile(const std::string& Path, TFileAdvice Advice, bool NameAtClose);
  void TakePath();  // the unnamed file takes its path
  std::string Name;
  TFileAdvice Advice;
  int Fd = -1;
  bool IsPlain = false;
  bool OwnFd = false;
  bool Named = true;          // the file has its path (false while unnamed)
  bool NameAtClose = false;   // a rewrite: named only when complete
  bool Broken = false;        // the reader of a pipe has gone
  std::string TempName;       // where unnamed files can't be: the hidden file standing in
  std::int64_t Written = 0;   // bytes of complete chunks
  std::string LastTail;
  std::int64_t LastUpToNs = 0;
};

struct TWriteInfo {
  std::string Date;     // "2026-12-15T10:00:00"
  std::string Version = "Dalvo 1.0";
};

// The current local date and time in the form files carry.
std::string FileDate();

// A VCD channel's identifier by its place among the file's channels: one
// printable character each for the first 94, "!" first. AppendVcdId puts it
// at the end of Out.
std::string VcdId(std::size_t Place);
void AppendVcdId(std::string& Out, std::size_t Place);

// The head of every VCD Dalvo writes, captures and pin records alike:
// $date and $version from Info, a $comment per note, $timescale, the
// channels as $var wires of one scope "lpt" (identifiers VcdId of their
// place), $upscope, $enddefinitions, then at #0 the channels' levels in
// Initial under $dumpvars; without Initial (nothing was sampled) it ends at
// $enddefinitions. Channels: indices in AllChannels, in FileOrder.
void AppendVcdHeader(std::string& Out, const TWriteInfo& Info, std::span<const std::string> Notes,
                     std::string_view Timescale, std::span<const int> Channels,
                     std::optional<TSampleWord> Initial);

// The bodies of every VCD and CSV Dalvo writes, captures and pin records
// alike; Channels are indices in AllChannels, in FileOrder, as the header
// lists them.
// A VCD time stamp line: "#T".
void AppendVcdTime(std::string& Out, std::uint64_t T);
// A VCD step's value changes from Before to Now: a line for each channel
// whose level differs, its new level and its identifier.
void AppendVcdChanges(std::string& Out, std::span<const int> Channels, TSampleWord Before, TSampleWord Now);
// The head of every CSV: a "; " line per note, then the column names, the
// time's (time_s) and the channels' signals.
void AppendCsvHeader(std::string& Out, std::span<const std::string> Notes, std::span<const int> Channels);
// A CSV row: the time in seconds to the nanosecond (a time before the
// start is 0), then each channel's level in Word.
void AppendCsvRow(std::string& Out, std::int64_t Ns, std::span<const int> Channels, TSampleWord Word);

void WriteVcd(const TCaptureResult& Capture, const TWriteInfo& Info, TSink& Sink);
void WriteCsv(const TCaptureResult& Capture, const TWriteInfo& Info, TSink& Sink);

// A capture's file written while the capture runs: every Flush adds the
// records the capture published since the last one and leaves a valid file
// of everything so far. A VCD on the way has the timescale of the period
// asked, or 10 ns when sampling as fast as the port goes, and notes that it
// is not finished; the finished file is written again whole (WriteVcd,
// WriteCsv) with its final timescale and notes. Flush runs in another
// thread than the sampling, never after the capture's Wait.
class TStreamWriter {
public:
  TStreamWriter(const TCapture& Capture, bool Vcd, const TWriteInfo& Info, TSink& Sink);
  ~TStreamWriter();
  void Flush();
  std::int64_t WrittenUpToNs() const;  // how much of the capture is in the file

private:
  struct TState;
  std::unique_ptr<TState> State;
};

// The format a file name asks for: "vcd", "csv", or empty.
std::string FormatOfPath(const std::string& Path);

// The sigrok-cli input option that imports a CSV this capture writes.
std::string SigrokCsvOption(const TCaptureResult& Capture);
