// dalvoctl monitor. The status register is polled on an absolute schedule
// (each deadline one period after the last, not after the work), so the
// period does not drift; an edge is stamped with the time of the poll that
// saw it. A pulse shorter than a period can fall between two polls: that is
// the nature of polling, said in the manual page.
#include "monitor.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>

#include "commands.h"
#include "error.h"

TEdgeFinder::TEdgeFinder(std::vector<int> Pins, TEdgeFilter Filter, std::int64_t DebounceNs, bool AsIs)
    : Watched(std::move(Pins)), States(Watched.size()), Filter(Filter), Debounce(DebounceNs), AsIs(AsIs) {}

int TEdgeFinder::Read(int Pin, std::uint8_t Status) const { return PinLevel(PinBit(Pin), Status, AsIs); }

void TEdgeFinder::Start(std::uint8_t Status, std::int64_t) {
  for (std::size_t I = 0; I < Watched.size(); ++I) States[I] = {Read(Watched[I], Status), -1, 0};
}

std::vector<TEdge> TEdgeFinder::Sample(std::uint8_t Status, std::int64_t NowNs) {
  std::vector<TEdge> Edges;
  for (std::size_t I = 0; I < Watched.size(); ++I) {
    TPinState& S = States[I];
    const int L = Read(Watched[I], Status);
    if (L == S.Level) {
      S.Pending = -1;  // back before the debounce period ran out: a glitch
      continue;
    }
    if (S.Pending != L) {
      S.Pending = L;
      S.Since = NowNs;
    }
    if (NowNs - S.Since < Debounce) continue;
    S.Level = L;
    S.Pending = -1;
    const TEdgeKind Kind = L ? TEdgeKind::Rising : TEdgeKind::Falling;
    if ((Kind == TEdgeKind::Rising && Filter.Rising) || (Kind == TEdgeKind::Falling && Filter.Falling))
      Edges.push_back({S.Since, Watched[I], Kind});
  }
  return Edges;
}

int TEdgeFinder::Level(int Pin) const {
  for (std::size_t I = 0; I < Watched.size(); ++I)
    if (Watched[I] == Pin) return States[I].Level;
  return 0;
}

namespace {

std::string Seconds(std::int64_t Ns) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%" PRId64 ".%09" PRId64, Ns / 1'000'000'000, Ns % 1'000'000'000);
  return Text;
}

std::string Expand(const std::string& Format, std::int64_t TimeNs, int Pin, const std::string& Word, int Number) {
  std::string Line;
  for (std::size_t I = 0; I < Format.size(); ++I) {
    const char C = Format[I];
    if ((C != '%' && C != '\\') || I + 1 == Format.size()) {
      Line += C;
      continue;
    }
    const char Next = Format[++I];
    if (C == '\\') {
      if (Next == 't') Line += '\t';
      else if (Next == 'n') Line += '\n';
      else if (Next == '\\') Line += '\\';
      else Line += std::string{C, Next};
      continue;
    }
    switch (Next) {
      case 'S': Line += Seconds(TimeNs); break;
      case 'e': Line += std::to_string(Number); break;
      case 'E': Line += Word; break;
      case 'l': Line += PinBit(Pin).Signal; break;
      case 'o': Line += std::to_string(Pin); break;
      case '%': Line += '%'; break;
      default: Line += std::string{C, Next};  // not ours: left as written
    }
  }
  return Line;
}

}  // namespace

std::string FormatEdge(const std::string& Format, const TEdge& Edge) {
  const bool Rising = Edge.Kind == TEdgeKind::Rising;
  return Expand(Format, Edge.TimeNs, Edge.Pin, Rising ? "rising" : "falling", static_cast<int>(Edge.Kind));
}

std::string FormatInitial(const std::string& Format, std::int64_t TimeNs, int Pin, int Level) {
  return Expand(Format, TimeNs, Pin, Level ? "high" : "low", Level);
}

void TPeriodStats::Add(std::int64_t PeriodNs) {
  ++N;
  Sum += PeriodNs;
  Max = std::max(Max, PeriodNs);
  const std::size_t Bin = static_cast<std::size_t>(std::max<std::int64_t>(0, PeriodNs / 1000));
  ++Histogram[std::min(Bin, Histogram.size() - 1)];
}

std::int64_t TPeriodStats::P99Ns() const {
  if (!N) return 0;
  const std::int64_t Rank = (N * 99 + 99) / 100;  // the smallest period with 99 % at or below it
  std::int64_t Seen = 0;
  for (std::size_t Bin = 0; Bin < Histogram.size(); ++Bin) {
    Seen += Histogram[Bin];
    if (Seen >= Rank) return Bin + 1 == Histogram.size() ? Max : static_cast<std::int64_t>(Bin + 1) * 1000;
  }
  return Max;
}

int RunMonitor(TInvocation& I, const TArguments& A) {
  std::vector<int> Pins;
  for (const std::string& Operand : A.Operands) {
    const int Pin = ParsePin(Operand);
    if (PinBit(Pin).Register != TRegister::Status)
      throw TUsageError("monitor: pin " + Operand + " is an output; the pins watched are the inputs 10, 11, 12, 13 and 15");
    if (std::find(Pins.begin(), Pins.end(), Pin) == Pins.end()) Pins.push_back(Pin);
  }
  if (Pins.empty())
    for (int Pin : {10, 11, 12, 13, 15}) Pins.push_back(Pin);
  TEdgeFilter Filter;
  if (const auto E = A.Value("edges")) {
    if (*E == "rising") Filter = {true, false};
    else if (*E == "falling") Filter = {false, true};
    else if (*E != "both") throw TUsageError("--edges: '" + *E + "' is not rising, falling or both");
  }
  std::int64_t Limit = 0;
  if (const auto N = A.Value("num-events")) {
    const auto [End, Ec] = std::from_chars(N->data(), N->data() + N->size(), Limit);
    if (Ec != std::errc() || End != N->data() + N->size() || Limit <= 0)
      throw TUsageError("--num-events: '" + *N + "' is not a number of events (1 or more)");
  }
  const std::int64_t Idle = A.Value("idle-timeout") ? ParsePeriod(*A.Value("idle-timeout"), "--idle-timeout") : 0;
  if (A.Has("idle-timeout") && Idle == 0)
    throw TUsageError("--idle-timeout=0 would wait for ever; give the longest wait for an edge, such as 5s, or leave it out to wait until stopped");
  const std::int64_t Debounce = A.Value("debounce-period") ? ParsePeriod(*A.Value("debounce-period"), "--debounce-period") : 0;
  const std::int64_t Period = A.Value("period") ? ParsePeriod(*A.Value("period"), "--period") : 1'000'000;
  if (Period < 1'000) throw TUsageError("--period: the shortest polling period is 1us");
  const std::string Format = A.Value("format") ? *A.Value("format") : "%S\t%E\t\"%l\"";
  const bool Quiet = A.Has("quiet");

  TPort Port = I.Open(I);
  CatchStopSignals();
  const std::uint16_t Status = RegisterAddress(Port.Base, TRegister::Status);
  TEdgeFinder Finder(Pins, Filter, Debounce, A.Has("as-is"));
  TPeriodStats Stats;
  std::int64_t Now = MonotonicNs();
  Finder.Start(Port.Space->In(Status), Now);
  if (A.Has("initial-state") && !Quiet)
    for (int Pin : Pins) std::fprintf(I.Out, "%s\n", FormatInitial(Format, Now, Pin, Finder.Level(Pin)).c_str());
  std::fflush(I.Out);

  std::int64_t Events = 0, LastEvent = Now, LastPoll = Now, Next = Now;
  while (true) {
    Next += Period;
    if (Next < MonotonicNs()) Next = MonotonicNs();  // fell behind: no burst of polls to catch up
    if (Idle && Next > LastEvent + Idle) Next = LastEvent + Idle;
    if (!SleepUntil(Next)) break;
    Now = MonotonicNs();
    if (Idle && Now >= LastEvent + Idle) break;
    const std::uint8_t Byte = Port.Space->In(Status);
    Stats.Add(Now - LastPoll);
    LastPoll = Now;
    bool Done = false;
    for (const TEdge& E : Finder.Sample(Byte, Now)) {
      if (!Quiet) std::fprintf(I.Out, "%s\n", FormatEdge(Format, E).c_str());
      LastEvent = Now;
      if (Limit && ++Events >= Limit) {
        Done = true;
        break;
      }
    }
    std::fflush(I.Out);
    if (Done) break;
  }
  if (StopRequested() && Stats.Count())
    std::fprintf(I.Err, "dalvoctl: polling period achieved over %" PRId64 " polls: mean %.3f ms, p99 %.3f ms, max %.3f ms (asked for %.3f ms)\n",
                 Stats.Count(), Stats.MeanNs() / 1e6, static_cast<double>(Stats.P99Ns()) / 1e6,
                 static_cast<double>(Stats.MaxNs()) / 1e6, static_cast<double>(Period) / 1e6);
  return ExitOk;
}
