// The VCD and CSV writers and the output file they write through.
#include "writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "error.h"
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
  if (C.TriggerIndex)
    N.push_back("trigger " + C.TriggerText + " fired at sample " + std::to_string(*C.TriggerIndex) + ", " +
                Duration(static_cast<std::int64_t>(*C.TriggerIndex) * C.IntervalNs()) + " after the start");
  if (C.Dropped)
    N.push_back("gap: " + std::to_string(C.Dropped) +
                " older samples were dropped before the first one here, because the record was full");
  if (C.Reason == TStopReason::MemoryFull) N.push_back("the capture stopped early at its memory limit");
  if (C.Reason == TStopReason::Stopped) N.push_back("the capture was stopped early");
  if (C.Reason == TStopReason::NoTrigger) N.push_back("the capture was stopped before its trigger came");
  return N;
}

class TChunker {
public:
  explicit TChunker(TSink& Sink) : Sink(Sink) { Buf.reserve(ChunkBytes + 4096); }
  std::string Buf;
  // A point where the file is valid, closed by Tail.
  void Valid(std::string_view Tail, std::int64_t UpToNs, bool Force = false) {
    if (Buf.size() >= ChunkBytes || Force) {
      Sink.Put(Buf, Tail, UpToNs);
      Buf.clear();
    }
  }

private:
  TSink& Sink;
};

void AppendVcdId(std::string& S, std::size_t I) {
  constexpr std::size_t Span = '~' - '!' + 1;
  do {
    S += static_cast<char>('!' + I % Span);
    I /= Span;
  } while (I-- > 0);
}

}  // namespace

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
  std::string Ext = Path.substr(Dot + 1);
  for (char& C : Ext) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Ext == "vcd" || Ext == "csv" ? Ext : std::string();
}

std::string SigrokCsvOption(const TCaptureResult& C) {
  return "csv:header=yes:column_formats=t," + std::to_string(C.Channels.size()) +
         "l:samplerate=" + std::to_string(std::llround(1e9 / static_cast<double>(C.IntervalNs())));
}

// A stall in a run as fast as it could go raises the mean spacing, and two
// changes closer than one unit would merge: a pulse that was sampled would
// vanish from the file. So the closest two changes count too.
std::int64_t VcdResolution(const TCaptureResult& C) {
  std::int64_t Resolution = C.IntervalNs();
  if (!C.Scheduled)
    for (std::size_t I = 1; I < C.Changes.Size(); ++I)
      Resolution = std::min(Resolution, std::max<std::int64_t>(1, C.Changes[I].TimeNs - C.Changes[I - 1].TimeNs));
  return Resolution;
}

void WriteVcd(const TCaptureResult& C, const TWriteInfo& Info, TSink& Sink) {
  const TTimescale Scale = ChooseTimescale(VcdResolution(C));
  TChunker Out(Sink);
  std::string& B = Out.Buf;
  B += "$date " + Info.Date + " $end\n$version " + Info.Version + " $end\n";
  for (const std::string& N : Notes(C)) B += "$comment " + N + " $end\n";
  B += "$timescale " + std::string(Scale.Text) + " $end\n$scope module lpt $end\n";
  // Per channel of the file: its identifier line ending, "!\n".
  std::vector<std::string> Ids;
  for (std::size_t I = 0; I < C.Channels.size(); ++I) {
    std::string Id;
    AppendVcdId(Id, I);
    B += "$var wire 1 " + Id + " " + AllChannels[C.Channels[I]].Signal + " $end\n";
    Ids.push_back(Id + "\n");
  }
  B += "$upscope $end\n$enddefinitions $end\n";

  const auto Units = [&](std::int64_t Ns) {
    return static_cast<std::uint64_t>((std::max<std::int64_t>(Ns - C.StartNs, 0) + Scale.UnitNs / 2) / Scale.UnitNs);
  };
  // A level changes exactly when its raw bit does: the inversions are fixed.
  const auto Levels = [&](TSampleWord Before, TSampleWord Now, bool All) {
    const TSampleWord Changed = All ? static_cast<TSampleWord>(~0u) : static_cast<TSampleWord>(Before ^ Now);
    for (std::size_t I = 0; I < C.Channels.size(); ++I) {
      const TChannel& Ch = AllChannels[C.Channels[I]];
      if (!(Changed & ChannelMask(Ch))) continue;
      B += static_cast<char>('0' + ChannelLevel(Ch, Now));
      B += Ids[I];
    }
  };
  std::string Tail;
  const auto SetTail = [&](std::uint64_t T) {
    Tail = "#";
    AppendInt(Tail, T + 1);
    Tail += '\n';
  };

  // Changes that round to the start belong to the initial values.
  std::size_t I = 0;
  TSampleWord Written = C.Changes.Empty() ? 0 : C.Changes[0].Word;
  while (I + 1 < C.Changes.Size() && Units(C.Changes[I + 1].TimeNs) == 0) Written = C.Changes[++I].Word;
  B += "#0\n$dumpvars\n";
  Levels(Written, Written, true);
  B += "$end\n";
  SetTail(0);
  Out.Valid(Tail, 0, true);  // the header alone already makes a valid file

  std::uint64_t LastT = 0;
  for (++I; I < C.Changes.Size();) {
    // Every change that rounds to the same time is one step: only the net change is written.
    const std::uint64_t T = Units(C.Changes[I].TimeNs);
    TSampleWord Now = C.Changes[I].Word;
    while (++I < C.Changes.Size() && Units(C.Changes[I].TimeNs) == T) Now = C.Changes[I].Word;
    if (Now == Written) continue;
    const std::size_t Mark = B.size();
    B += '#';
    AppendInt(B, T);
    B += '\n';
    const std::size_t Before = B.size();
    Levels(Written, Now, false);
    Written = Now;
    if (B.size() == Before) {  // only bits that no channel of the file shows
      B.resize(Mark);
      continue;
    }
    LastT = T;
    if (B.size() >= ChunkBytes) {
      SetTail(T);
      Out.Valid(Tail, static_cast<std::int64_t>(T) * Scale.UnitNs);
    }
  }
  // The end of the capture: the last sample lasts one interval.
  const std::uint64_t End = std::max(LastT + 1, Units(C.EndNs + C.IntervalNs()));
  B += '#';
  AppendInt(B, End);
  B += '\n';
  Out.Valid({}, static_cast<std::int64_t>(End) * Scale.UnitNs, true);
}

void WriteCsv(const TCaptureResult& C, const TWriteInfo& Info, TSink& Sink) {
  const std::int64_t Interval = C.IntervalNs();
  TChunker Out(Sink);
  std::string& B = Out.Buf;
  B += "; " + Info.Version + " capture, " + Info.Date + "\n";
  for (const std::string& N : Notes(C)) B += "; " + N + "\n";
  B += "; one row per sample, every " + Duration(Interval) + "; import with sigrok-cli -I " + SigrokCsvOption(C) +
       " -i FILE\n";
  B += "time_s";
  for (int Ch : C.Channels) B += std::string(",") + AllChannels[Ch].Signal;
  B += '\n';
  Out.Valid({}, 0, true);

  // Nanoseconds as seconds: 6 decimals when the rows fall on whole microseconds.
  const bool Fine = Interval % 1000 != 0;
  const auto AppendTime = [&](std::uint64_t Ns) {
    AppendInt(B, Ns / 1'000'000'000);
    char F[10];
    std::uint64_t Frac = Ns % 1'000'000'000;
    int Digits = 9;
    if (!Fine) Frac /= 1000, Digits = 6;
    for (int D = Digits - 1; D >= 0; --D, Frac /= 10) F[D] = static_cast<char>('0' + Frac % 10);
    B += '.';
    B.append(F, static_cast<std::size_t>(Digits));
  };
  std::string Row;
  for (std::size_t I = 0; I < C.Changes.Size(); ++I) {
    Row.clear();
    for (int Ch : C.Channels) {
      Row += ',';
      Row += static_cast<char>('0' + ChannelLevel(AllChannels[Ch], C.Changes[I].Word));
    }
    Row += '\n';
    const std::uint64_t From = C.Changes[I].Index;
    const std::uint64_t To = I + 1 < C.Changes.Size() ? C.Changes[I + 1].Index : C.Samples;
    for (std::uint64_t S = From; S < To; ++S) {
      AppendTime(S * static_cast<std::uint64_t>(Interval));
      B += Row;
      Out.Valid({}, static_cast<std::int64_t>(S) * Interval);
    }
  }
  Out.Valid({}, static_cast<std::int64_t>(C.Samples) * Interval, true);
}

TOutputFile::TOutputFile(const std::string& Path) : Name(Path) {
  if (Path == "-") {
    Fd = STDOUT_FILENO;
    return;
  }
  Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Fd < 0)
    throw Exception("can't write " + Path + ": " + std::strerror(errno) +
                    "; give a file in a folder you may write to (-o FILE), or -o - for standard output");
  OwnFd = true;
  struct stat St{};
  IsFile = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
}

TOutputFile::~TOutputFile() {
  if (OwnFd && Fd >= 0) ::close(Fd);
}

void TOutputFile::Put(std::string_view Chunk, std::string_view Tail, std::int64_t UpToNs) {
  std::size_t Done = 0;
  while (Done < Chunk.size()) {
    const ssize_t N = ::write(Fd, Chunk.data() + Done, Chunk.size() - Done);
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    const int Error = N < 0 ? errno : ENOSPC;
    std::string What = "writing " + Name + " failed: " + std::strerror(Error);
    if (!IsFile) throw Exception(What + "; the output is incomplete. Write to a file with room for it (-o FILE)");
    // Cut back to the last complete chunk and close the file there.
    bool Valid = Written > 0 && ::ftruncate(Fd, Written) == 0 && ::lseek(Fd, Written, SEEK_SET) == Written;
    if (Valid && !LastTail.empty()) {
      const bool TailOk = ::write(Fd, LastTail.data(), LastTail.size()) == static_cast<ssize_t>(LastTail.size());
      if (!TailOk && ::ftruncate(Fd, Written) != 0) Valid = false;
    }
    if (!Valid) {
      ::unlink(Name.c_str());
      throw Exception(What + "; nothing could be kept. Free some space, or write to another disk (-o FILE)");
    }
    throw Exception(What + "; the file is cut back to a valid one holding the capture's first " + Duration(LastUpToNs, 6) +
                    ". Free some space, or write to another disk (-o FILE), and capture again");
  }
  Written += static_cast<std::int64_t>(Chunk.size());
  LastTail = Tail;
  LastUpToNs = UpToNs;
}

void TOutputFile::Close() {
  if (!OwnFd || Fd < 0) return;
  const int R = ::close(Fd);
  Fd = -1;
  if (R != 0)
    throw Exception("closing " + Name + " failed: " + std::strerror(errno) +
                    "; the file may be incomplete. Write to a local disk with room for it (-o FILE)");
}

void TOutputFile::Remove() {
  if (!OwnFd) return;
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  ::unlink(Name.c_str());
}
