// The VCD and CSV writers and the output file they write through.
#include "writers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "clock.h"
#include "error.h"
#include "messages.h"
#include "text.h"
#include "units.h"

namespace {

constexpr std::size_t ChunkBytes = 1 << 16;  // text gathered before it goes to the sink

struct TScaleRow {
  std::int64_t UnitNs;
  const char* Text;
};
// Coarsest first.
constexpr std::array<TScaleRow, 10> Timescales = {{
    {100'000'000'000, "100 s"}, {10'000'000'000, "10 s"}, {1'000'000'000, "1 s"},
    {100'000'000, "100 ms"}, {10'000'000, "10 ms"}, {1'000'000, "1 ms"},
    {100'000, "100 us"}, {10'000, "10 us"}, {1'000, "1 us"},
    {100, "100 ns"},
}};

void AppendInt(std::string& S, std::uint64_t V) {
  char B[24];
  const auto R = std::to_chars(B, B + sizeof B, V);
  S.append(B, R.ptr);
}

// The notes every file carries, one per line, without comment markers.
std::vector<std::string> Notes(const TCaptureResult& C) {
  std::vector<std::string> N;
  N.push_back("period asked " + (C.PeriodNs > 0 ? Duration(C.PeriodNs) : std::string("none, as fast as possible")) +
              "; rate achieved " + Rate(C.AchievedRate()) + " over " + std::to_string(C.Reads) +
              " samples read, intervals " + Duration(C.MinIntervalNs) + " to " + Duration(C.MaxIntervalNs));
  if (C.Skipped)
    N.push_back("sampling fell behind: " + std::to_string(C.Skipped) +
                " places of the schedule went by unread and have no sample here; every sample is a read, at its own time");
  if (C.TriggerIndex)
    N.push_back("trigger " + C.TriggerText + " fired at sample " + std::to_string(*C.TriggerIndex) + ", " +
                Duration(C.TriggerOffsetNs()) + " after the start");
  if (C.Dropped)
    N.push_back("gap: " + std::to_string(C.Dropped) +
                " older samples were dropped before the first one here, because the record was full");
  if (C.Reason == TStopReason::MemoryFull) N.push_back("the capture stopped early at its memory limit");
  if (C.Reason == TStopReason::Stopped) N.push_back("the capture was stopped early");
  if (C.Reason == TStopReason::NoTrigger) N.push_back("the capture was stopped before its trigger came");
  return N;
}

// Gathers text and the valid points in it; hands it to the sink in chunks.
class TChunker {
public:
  explicit TChunker(TSink& Sink) : Sink(Sink) { Buf.reserve(ChunkBytes + 4096); }
  std::string Buf;
  // The text so far is a valid file, closed by Tail.
  void Valid(std::int64_t UpToNs, std::string Tail = {}) { Points.push_back({Buf.size(), UpToNs, std::move(Tail)}); }
  // Hands over the text up to the last valid point once there is enough of
  // it, or now with Force.
  void Flush(bool Force = false) {
    if ((Buf.size() < ChunkBytes && !Force) || Points.empty()) return;
    const std::size_t End = Points.back().Offset;
    Sink.Put(std::string_view(Buf).substr(0, End), Points);
    Buf.erase(0, End);
    Points.clear();
  }

private:
  TSink& Sink;
  std::vector<TValidPoint> Points;
};

}  // namespace

void AppendVcdId(std::string& Out, std::size_t I) {
  constexpr std::size_t Span = '~' - '!' + 1;
  do {
    Out += static_cast<char>('!' + I % Span);
    I /= Span;
  } while (I-- > 0);
}

std::string VcdId(std::size_t I) {
  std::string S;
  AppendVcdId(S, I);
  return S;
}

void AppendVcdTime(std::string& Out, std::uint64_t T) {
  Out += '#';
  AppendInt(Out, T);
  Out += '\n';
}

// A level changes exactly when its raw bit does: the inversions are fixed.
void AppendVcdChanges(std::string& Out, std::span<const int> Channels, TSampleWord Before, TSampleWord Now) {
  const TSampleWord Changed = Before ^ Now;
  for (std::size_t I = 0; I < Channels.size(); ++I) {
    const TChannel& C = AllChannels[static_cast<std::size_t>(Channels[I])];
    if (!(Changed & ChannelMask(C))) continue;
    Out += static_cast<char>('0' + ChannelLevel(C, Now));
    AppendVcdId(Out, I);
    Out += '\n';
  }
}

void AppendCsvHeader(std::string& Out, std::span<const std::string> Notes, std::span<const int> Channels) {
  for (const std::string& Line : Notes) Out += "; " + Line + "\n";
  Out += "time_s";
  for (int C : Channels) {
    Out += ',';
    Out += AllChannels[static_cast<std::size_t>(C)].Signal;
  }
  Out += '\n';
}

void AppendCsvRow(std::string& Out, std::int64_t Ns, std::span<const int> Channels, TSampleWord Word) {
  AppendSeconds(Out, std::max<std::int64_t>(Ns, 0));
  for (int C : Channels) {
    Out += ',';
    Out += static_cast<char>('0' + ChannelLevel(AllChannels[static_cast<std::size_t>(C)], Word));
  }
  Out += '\n';
}

void AppendVcdHeader(std::string& B, const TWriteInfo& Info, std::span<const std::string> Notes,
                     std::string_view Timescale, std::span<const int> Channels,
                     std::optional<TSampleWord> Initial) {
  B += "$date " + Info.Date + " $end\n$version " + Info.Version + " $end\n";
  for (const std::string& N : Notes) B += "$comment " + N + " $end\n";
  B += "$timescale ";
  B += Timescale;
  B += " $end\n$scope module lpt $end\n";
  for (std::size_t I = 0; I < Channels.size(); ++I)
    B += "$var wire 1 " + VcdId(I) + " " + AllChannels[static_cast<std::size_t>(Channels[I])].Signal + " $end\n";
  B += "$upscope $end\n$enddefinitions $end\n";
  if (!Initial) return;
  B += "#0\n$dumpvars\n";
  for (std::size_t I = 0; I < Channels.size(); ++I) {
    B += static_cast<char>('0' + ChannelLevel(AllChannels[static_cast<std::size_t>(Channels[I])], *Initial));
    AppendVcdId(B, I);
    B += '\n';
  }
  B += "$end\n";
}

TTimescale ChooseTimescale(std::int64_t ResolutionNs) {
  for (const TScaleRow& R : Timescales)
    if (R.UnitNs <= ResolutionNs) return {R.UnitNs, R.Text};
  return ResolutionNs >= 10 ? TTimescale{10, "10 ns"} : TTimescale{1, "1 ns"};
}

std::string FileDate() {
  const std::time_t T = std::time(nullptr);
  std::tm L{};
  localtime_r(&T, &L);
  char B[32];
  std::strftime(B, sizeof B, "%Y-%m-%dT%H:%M:%S", &L);
  return B;
}

std::string FormatOfPath(const std::string& Path) {
  const auto Dot = Path.rfind('.');
  if (Dot == std::string::npos || Path.find('/', Dot) != std::string::npos) return {};
  const std::string Ext = Lowered(std::string_view(Path).substr(Dot + 1));
  return Ext == "vcd" || Ext == "csv" ? Ext : std::string();
}

std::string SigrokCsvOption(const TCaptureResult& C) {
  // The rate achieved over the rows, as the file's text says: with a
  // period asked, sampling that fell behind made the rows fewer than the
  // schedule's. The time column is skipped ("-"): given as a timestamp
  // ("t"), sigrok would take the rate from the first two rows instead.
  double Rate = C.Scheduled && C.PeriodNs > 0 ? 1e9 / static_cast<double>(C.PeriodNs) : C.AchievedRate();
  if (C.Samples >= 2 && C.EndNs > C.StartNs)
    Rate = static_cast<double>(C.Samples - 1) * 1e9 / static_cast<double>(C.EndNs - C.StartNs);
  return "csv:header=yes:column_formats=-," + std::to_string(C.Channels.size()) +
         "l:samplerate=" + std::to_string(std::max<long long>(1, std::llround(Rate)));
}

// A stall raises the mean spacing, and a late read can come closer than a
// period to the next; two changes closer than one unit would merge, and a
// pulse that was sampled would vanish from the file. So the closest two
// changes count too.
std::int64_t VcdResolution(const TCaptureResult& C) {
  std::int64_t Resolution = C.IntervalNs();
  for (std::size_t I = 1; I < C.Changes.Size(); ++I)
    if (C.Changes[I].Word != C.Changes[I - 1].Word)  // time marks are no change
      Resolution = std::min(Resolution, std::max<std::int64_t>(1, C.Changes[I].TimeNs - C.Changes[I - 1].TimeNs));
  return Resolution;
}

std::int64_t VcdLengthNs(const TCaptureResult& C) {
  const std::int64_t Unit = ChooseTimescale(VcdResolution(C)).UnitNs;
  const auto Units = [Unit](std::int64_t Ns) { return (std::max<std::int64_t>(Ns, 0) + Unit / 2) / Unit; };
  // The end stamp comes after the last change's, as WriteVcd writes it.
  std::int64_t Last = 0;
  for (std::size_t I = 1; I < C.Changes.Size(); ++I)
    if (C.Changes[I].Word != C.Changes[I - 1].Word) Last = Units(C.Changes[I].TimeNs - C.StartNs);
  return std::max(Last + 1, Units(C.LengthNs())) * Unit;
}

namespace {

// A VCD written step by step. Records that round to the same time are one
// step, of their net change; a step no channel of the file shows is left
// out. Every step is a valid point, closed by the next time stamp.
class TVcdWriter {
public:
  // The header waits for the first record, whose levels it carries.
  TVcdWriter(TSink& Sink, const std::vector<int>& Channels, TTimescale Scale, const std::vector<std::string>& Notes,
             const TWriteInfo& Info)
      : Out(Sink), Channels(InFileOrder(Channels)), Scale(Scale), Notes(Notes), Info(Info) {}
  // A record at OffsetNs after sample 0.
  void Record(std::int64_t OffsetNs, TSampleWord Word) {
    const std::uint64_t T = Dumped || Pending ? Units(OffsetNs) : 0;  // the first record gives the initial values
    if (Pending && T != PendingT) Emit();
    Pending = true, PendingT = T, PendingWord = Word;
  }
  // The capture reached OffsetNs: what is complete goes out.
  void Reached(std::int64_t OffsetNs) {
    const std::uint64_t T = Units(OffsetNs);
    if (Pending && T > PendingT) Emit();
    if (Dumped && T > Stamp) {
      Stamp = T;
      AppendVcdTime(Out.Buf, T);
      Out.Valid(static_cast<std::int64_t>(T) * Scale.UnitNs);
    }
    Out.Flush(true);
  }
  // The end of the capture.
  void End(std::int64_t EndOffsetNs) {
    if (Pending) Emit();
    if (!Dumped) AppendVcdHeader(Out.Buf, Info, Notes, Scale.Text, Channels, std::nullopt);  // nothing sampled
    const std::uint64_t T = std::max(Stamp + 1, Units(EndOffsetNs));
    AppendVcdTime(Out.Buf, T);
    Out.Valid(static_cast<std::int64_t>(T) * Scale.UnitNs);
    Out.Flush(true);
  }

private:
  std::uint64_t Units(std::int64_t Ns) const {
    return static_cast<std::uint64_t>((std::max<std::int64_t>(Ns, 0) + Scale.UnitNs / 2) / Scale.UnitNs);
  }
  void Emit() {
    Pending = false;
    std::string& B = Out.Buf;
    if (!Dumped) {
      AppendVcdHeader(B, Info, Notes, Scale.Text, Channels, PendingWord);
      Dumped = true, Written = PendingWord, Stamp = 0;
      Out.Valid(0, "#1\n");
      Out.Flush();
      return;
    }
    const std::size_t Mark = B.size();
    if (PendingT > Stamp) AppendVcdTime(B, PendingT);
    const std::size_t Before = B.size();
    AppendVcdChanges(B, Channels, Written, PendingWord);
    Written = PendingWord;
    if (B.size() == Before) {  // only bits that no channel of the file shows
      B.resize(Mark);
      return;
    }
    Stamp = PendingT;
    std::string Tail;
    AppendVcdTime(Tail, Stamp + 1);
    Out.Valid(static_cast<std::int64_t>(Stamp) * Scale.UnitNs, std::move(Tail));
    Out.Flush();
  }

  TChunker Out;
  std::vector<int> Channels;  // in FileOrder
  TTimescale Scale;
  std::vector<std::string> Notes;
  TWriteInfo Info;
  bool Dumped = false, Pending = false;
  std::uint64_t PendingT = 0, Stamp = 0;  // Stamp: the last time stamp written
  TSampleWord PendingWord = 0, Written = 0;
};

// A CSV written row by row, each row a valid point.
class TCsvWriter {
public:
  TCsvWriter(TSink& Sink, const std::vector<int>& Channels, const std::vector<std::string>& Header)
      : Out(Sink), Channels(InFileOrder(Channels)) {
    AppendCsvHeader(Out.Buf, Header, this->Channels);
    Out.Valid(0);
    Out.Flush(true);
  }
  // One row: a sample's time after sample 0 and its word.
  void Row(std::int64_t OffsetNs, TSampleWord Word) {
    AppendCsvRow(Out.Buf, OffsetNs, Channels, Word);
    Out.Valid(OffsetNs);
    Out.Flush();
  }
  void Flush() { Out.Flush(true); }

private:
  TChunker Out;
  std::vector<int> Channels;  // in FileOrder
};

// Achieved: the samplerate is the rate achieved; else the rate asked, while
// the capture runs.
std::string CsvImportLine(const std::string& Option, bool Achieved = true) {
  return std::string("one row per sample; its time is the sample's own, for information: sigrok-cli takes the rows as "
                     "evenly spaced at the samplerate, ") +
         (Achieved ? "the rate achieved" : "the rate asked until the capture ends") +
         ", and skips the time column. Import with sigrok-cli -I " + Option + " -i FILE";
}

}  // namespace

void WriteVcd(const TCaptureResult& C, const TWriteInfo& Info, TSink& Sink) {
  TVcdWriter Vcd(Sink, C.Channels, ChooseTimescale(VcdResolution(C)), Notes(C), Info);
  for (std::size_t I = 0; I < C.Changes.Size(); ++I) Vcd.Record(C.Changes[I].TimeNs - C.StartNs, C.Changes[I].Word);
  // The end of the capture: the last sample lasts one interval.
  Vcd.End(C.LengthNs());
}

void WriteCsv(const TCaptureResult& C, const TWriteInfo& Info, TSink& Sink) {
  std::vector<std::string> Header = {Info.Version + " capture, " + Info.Date};
  for (const std::string& N : Notes(C)) Header.push_back(N);
  Header.push_back(CsvImportLine(SigrokCsvOption(C)));
  TCsvWriter Csv(Sink, C.Channels, Header);
  std::size_t Hint = 0;
  for (std::size_t I = 0; I < C.Changes.Size(); ++I) {
    const std::uint64_t To = I + 1 < C.Changes.Size() ? C.Changes[I + 1].Index : C.Samples;
    for (std::uint64_t S = C.Changes[I].Index; S < To; ++S) Csv.Row(C.SampleTimeNs(S, Hint) - C.StartNs, C.Changes[I].Word);
  }
  Csv.Flush();
}

struct TStreamWriter::TState {
  const TCapture& Capture;
  bool Vcd;
  TWriteInfo Info;
  TSink& Sink;
  std::unique_ptr<TVcdWriter> VcdOut;
  std::unique_ptr<TCsvWriter> CsvOut;
  std::size_t Done = 0;           // records written
  std::uint64_t LastIndex = 0;    // CSV: the last record written: its sample,
  std::int64_t LastOffset = 0;    // its time after sample 0,
  TSampleWord LastWord = 0;       // and its word
  std::int64_t UpToNs = 0;
};

TStreamWriter::TStreamWriter(const TCapture& Capture, bool Vcd, const TWriteInfo& Info, TSink& Sink)
    : State(new TState{Capture, Vcd, Info, Sink, nullptr, nullptr}) {}

TStreamWriter::~TStreamWriter() = default;

std::int64_t TStreamWriter::WrittenUpToNs() const { return State->UpToNs; }

void TStreamWriter::Flush() {
  TState& S = *State;
  const TCapture::TPublished P = S.Capture.Published();
  if (!P.Begun || P.Count <= S.Done) return;
  const TCaptureConfig& Config = S.Capture.Settings();
  if (!S.VcdOut && !S.CsvOut) {
    // Begun at the first flush: nothing is written before the capture proper.
    const std::string Period = Config.PeriodNs > 0 ? Duration(Config.PeriodNs) : std::string("none, as fast as possible");
    const std::string Unfinished =
        "capture in progress: this file holds what was sampled so far; when the capture ends it is written again "
        "whole, with its final notes";
    if (S.Vcd) {
      const TTimescale Scale = Config.PeriodNs > 0 ? ChooseTimescale(Config.PeriodNs) : TTimescale{10, "10 ns"};
      S.VcdOut = std::make_unique<TVcdWriter>(S.Sink, Config.Channels, Scale,
                                              std::vector<std::string>{Unfinished + " and timescale", "period asked " + Period},
                                              S.Info);
    } else {
      // The rate achieved is known at the end, when the file is written
      // again; until then the hint names the rate asked, and says so.
      std::string Option = "csv:header=yes:column_formats=-," + std::to_string(Config.Channels.size()) + "l";
      if (Config.PeriodNs > 0) Option += ":samplerate=" + std::to_string(std::llround(1e9 / static_cast<double>(Config.PeriodNs)));
      S.CsvOut = std::make_unique<TCsvWriter>(
          S.Sink, Config.Channels,
          std::vector<std::string>{S.Info.Version + " capture, " + S.Info.Date, Unfinished, "period asked " + Period,
                                   CsvImportLine(Option, false)});
    }
  }
  const TChangeStore& Records = S.Capture.Records();
  for (std::size_t I = S.Done; I < P.Count; ++I) {
    const TChange& R = Records[I];
    const std::uint64_t Index = R.Index - P.StartSlot;
    const std::int64_t Offset = P.ToNs(R.TimeNs) - P.StartNs;
    if (S.VcdOut) {
      S.VcdOut->Record(Offset, R.Word);
    } else if (I > 0) {
      // The rows from the last record to this one, their times in between.
      for (std::uint64_t Row = S.LastIndex; Row < Index; ++Row)
        S.CsvOut->Row(S.LastOffset + static_cast<std::int64_t>(static_cast<double>(Offset - S.LastOffset) *
                                                               static_cast<double>(Row - S.LastIndex) /
                                                               static_cast<double>(Index - S.LastIndex)),
                      S.LastWord);
    }
    S.LastIndex = Index, S.LastOffset = Offset, S.LastWord = R.Word;
  }
  S.Done = P.Count;
  if (S.VcdOut) S.VcdOut->Reached(S.LastOffset);
  else S.CsvOut->Flush();
  S.UpToNs = S.LastOffset;
}

namespace {

std::string FolderOf(const std::string& Path) {
  const auto Slash = Path.rfind('/');
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string CantWrite(const std::string& Path, int Error, const TFileAdvice& A) {
  const char* Why = std::strerror(Error);
  if (A.ChooseFile.empty()) return MessageText<TMessage::CantWriteFile>(Path, Why);
  if (A.StandardOutput.empty()) return MessageText<TMessage::CantWriteFileChoose>(Path, Why, A.ChooseFile);
  return MessageText<TMessage::CantWriteFileOrStandardOutput>(Path, Why, A.ChooseFile, A.StandardOutput);
}

// Gives the unnamed file Fd the name Path, in place of whatever had it:
// linked under a fresh name beside it, then renamed over it.
void LinkInto(int Fd, const std::string& Path, const TFileAdvice& Advice) {
  const std::string Own = "/proc/self/fd/" + std::to_string(Fd);
  for (int Round = 0;; ++Round) {
    const std::string Temp = FolderOf(Path) + "/.dalvo-" + std::to_string(::getpid()) + "-" +
                             std::to_string(MonotonicNs() % 1'000'000'007) + "-" + std::to_string(Round);
    if (::linkat(AT_FDCWD, Own.c_str(), AT_FDCWD, Temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST && Round < 8) continue;
      throw Exception(CantWrite(Path, errno, Advice));
    }
    if (::rename(Temp.c_str(), Path.c_str()) != 0) {
      const int E = errno;
      ::unlink(Temp.c_str());
      throw Exception(CantWrite(Path, E, Advice));
    }
    return;
  }
}

}  // namespace

TOutputFile::TOutputFile(const std::string& Path, TFileAdvice A) : TOutputFile(Path, std::move(A), false) {}

TOutputFile::TOutputFile(const std::string& Path, TFileAdvice A, bool AtClose)
    : Name(Path), Advice(std::move(A)), NameAtClose(AtClose) {
  if (Path == "-") {
    Fd = STDOUT_FILENO;
    return;
  }
  struct stat St {};
  const bool Exists = ::stat(Path.c_str(), &St) == 0;
  if (!Exists || S_ISREG(St.st_mode)) {
    // A new plain file, unnamed until it has something in it.
    Fd = ::open(FolderOf(Path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (Fd >= 0) {
      OwnFd = true, IsPlain = true, Named = false;
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw Exception(CantWrite(Path, errno, Advice));
    // A file system without unnamed files: a hidden one beside the path
    // stands in for it, renamed to it when the time comes.
    TempName = FolderOf(Path) + "/.dalvo-XXXXXX";
    Fd = ::mkostemp(TempName.data(), O_CLOEXEC);
    if (Fd < 0) throw Exception(CantWrite(Path, errno, Advice));
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    ::fchmod(Fd, 0666 & ~Mask);
    OwnFd = true, IsPlain = true, Named = false;
    return;
  }
  Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Fd < 0) throw Exception(CantWrite(Path, errno, Advice));
  OwnFd = true;
  IsPlain = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
}

TOutputFile::~TOutputFile() {
  if (OwnFd && Fd >= 0) ::close(Fd);
  if (!Named && !TempName.empty()) ::unlink(TempName.c_str());
}

void TOutputFile::TakePath() {
  if (Named) return;
  if (TempName.empty()) LinkInto(Fd, Name, Advice);
  else if (::rename(TempName.c_str(), Name.c_str()) != 0) throw Exception(CantWrite(Name, errno, Advice));
  Named = true;
}

bool TOutputFile::ReaderGone() {
  if (Broken) return true;
  if (IsPlain || Fd < 0) return false;
  // The writing end of a pipe whose reader has closed polls as an error.
  struct stat St {};
  pollfd Poll{Fd, 0, 0};
  Broken = ::fstat(Fd, &St) == 0 && S_ISFIFO(St.st_mode) && ::poll(&Poll, 1, 0) == 1 && (Poll.revents & POLLERR);
  return Broken;
}

void TOutputFile::Put(std::string_view Chunk, const std::vector<TValidPoint>& Points) {
  if (!NameAtClose) TakePath();
  std::size_t Done = 0;
  while (Done < Chunk.size()) {
    const ssize_t N = ::write(Fd, Chunk.data() + Done, Chunk.size() - Done);
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    const int Error = N < 0 ? errno : ENOSPC;
    const std::string Where = Name == "-" ? MessageText<TMessage::StandardOutput>() : Name;
    if (Error == EPIPE) Broken = true;
    const std::string What = MessageText<TMessage::WritingFailed>(Where, std::strerror(Error));
    const std::string& Option = Advice.ChooseFile;
    if (NameAtClose) throw Exception(What);  // a rewrite: the file in place stays
    if (!IsPlain)
      throw Exception(Option.empty() ? MessageText<TMessage::OutputIncomplete>(What)
                                     : MessageText<TMessage::OutputIncompleteChoose>(What, Option));
    // Cut back to the last valid point written whole, its tail included, and
    // close the file there.
    std::int64_t Cut = Written, UpTo = LastUpToNs;
    std::string Tail = LastTail;
    for (auto P = Points.rbegin(); P != Points.rend(); ++P)
      if (P->Offset + P->Tail.size() <= Done) {
        Cut = Written + static_cast<std::int64_t>(P->Offset), UpTo = P->UpToNs, Tail = P->Tail;
        break;
      }
    bool Valid = Cut > 0 && ::ftruncate(Fd, Cut) == 0 && ::lseek(Fd, Cut, SEEK_SET) == Cut;
    if (Valid && !Tail.empty()) {
      const bool TailOk = ::write(Fd, Tail.data(), Tail.size()) == static_cast<ssize_t>(Tail.size());
      if (!TailOk && ::ftruncate(Fd, Cut) != 0) Valid = false;
    }
    if (!Valid) {
      if (Named) ::unlink(Name.c_str());
      if (!Named && !TempName.empty()) ::unlink(TempName.c_str());
      Named = true;  // nothing to name any more
      throw Exception(Option.empty() ? MessageText<TMessage::NothingKept>(What)
                                     : MessageText<TMessage::NothingKeptChoose>(What, Option));
    }
    const std::string Size = std::to_string(Cut + static_cast<std::int64_t>(Tail.size()));
    const std::string Noun = Advice.What.empty() ? MessageText<TMessage::CaptureNoun>() : Advice.What;
    const std::string Again = Advice.DoAgain.empty() ? MessageText<TMessage::CaptureAgain>() : Advice.DoAgain;
    throw Exception(Option.empty() ? MessageText<TMessage::CutBack>(What, Size, Noun, Duration(UpTo), Again)
                                   : MessageText<TMessage::CutBackChoose>(What, Size, Noun, Duration(UpTo), Option, Again));
  }
  Written += static_cast<std::int64_t>(Chunk.size());
  if (!Points.empty()) LastTail = Points.back().Tail, LastUpToNs = Points.back().UpToNs;
}

void TOutputFile::Close() {
  if (!OwnFd || Fd < 0) return;
  TakePath();
  const int R = ::close(Fd);
  Fd = -1;
  if (R != 0)
    throw Exception(Advice.ChooseFile.empty()
                        ? MessageText<TMessage::CloseFailed>(Name, std::strerror(errno))
                        : MessageText<TMessage::CloseFailedChoose>(Name, std::strerror(errno), Advice.ChooseFile));
}

void TOutputFile::Remove() {
  if (!OwnFd) return;
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  if (Named && IsPlain) ::unlink(Name.c_str());
  if (!Named && !TempName.empty()) ::unlink(TempName.c_str());
  Named = true;
}

bool TOutputFile::Rewrite(const std::function<void(TSink&)>& Write, std::string& Why) {
  try {
    TOutputFile Fresh(Name, Advice, true);
    Write(Fresh);
    Fresh.Close();  // the complete file takes the path's place
    // This one, never named when nothing had been written on the way, must
    // not take it back with its empty text when it closes.
    if (!Named && !TempName.empty()) ::unlink(TempName.c_str());
    Named = true;
    return true;
  } catch (const Exception& E) {
    Why = E.what();
    return false;
  }
}
