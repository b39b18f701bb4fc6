// dalvoctl monitor. The registers of the watched pins are polled on an
// absolute schedule (each deadline one period after the last, not after the
// work), so the period does not drift; an edge is stamped with the time of
// the poll that saw it. A pulse shorter than a period can fall between two
// polls: that is the nature of polling, said in the manual page. Where the
// back end can wait on the port's interrupt (nAck's rising edge) and nAck is
// watched, the wait between polls is a wait on it: an interrupt wakes the
// monitor at once for a poll of its own, and its count tells of pulses that
// no poll saw.
#include "monitor.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "commands.h"
#include "error.h"
#include "messages.h"
#include "say.h"
#include "units.h"

namespace {
// The pin whose rising edge is the port's interrupt.
constexpr int AckPin = FindPin("nAck");
}  // namespace

TEdgeFinder::TEdgeFinder(std::vector<int> Pins, TEdgeFilter Filter, std::int64_t DebounceNs, bool AsIs)
    : Watched(std::move(Pins)), States(Watched.size()), Filter(Filter), Debounce(DebounceNs), AsIs(AsIs) {}

std::array<bool, 3> TEdgeFinder::Registers() const {
  std::array<bool, 3> Needed{};
  for (int Pin : Watched) Needed[static_cast<std::size_t>(PinBit(Pin).Register)] = true;
  return Needed;
}

int TEdgeFinder::Read(int Pin, const TRegisterBytes& Registers) const {
  const TPinBit Bit = PinBit(Pin);
  return PinLevel(Bit, Registers[static_cast<std::size_t>(Bit.Register)], AsIs);
}

bool TEdgeFinder::Wanted(TEdgeKind Kind) const {
  return Kind == TEdgeKind::Rising ? Filter.Rising : Filter.Falling;
}

void TEdgeFinder::Start(const TRegisterBytes& Registers, std::int64_t) {
  for (std::size_t I = 0; I < Watched.size(); ++I) States[I] = {Read(Watched[I], Registers), -1, 0};
}

std::vector<TEdge> TEdgeFinder::Sample(const TRegisterBytes& Registers, std::int64_t NowNs, int Interrupts) {
  std::vector<TEdge> Edges;
  for (std::size_t I = 0; I < Watched.size(); ++I) {
    TPinState& S = States[I];
    const int L = Read(Watched[I], Registers);
    if (Watched[I] == AckPin && Debounce == 0) {
      // nAck's level and the interrupts: every rise since the last sample.
      const int Before = S.Level;
      S.Level = L;
      const bool SeenRise = Before == 0 && L == 1;
      int Rises = Interrupts;
      if (Rises > 0 && UncountedRiseUntil >= 0 && NowNs <= UncountedRiseUntil) --Rises;  // that rise's own
      if (Interrupts > 0 || NowNs > UncountedRiseUntil) UncountedRiseUntil = -1;
      if (Rises == 0 && SeenRise) UncountedRiseUntil = NowNs + LateInterruptNs;
      if (Rises == 0) {
        if (L != Before && Wanted(L ? TEdgeKind::Rising : TEdgeKind::Falling))
          Edges.push_back({NowNs, AckPin, L ? TEdgeKind::Rising : TEdgeKind::Falling});
        continue;
      }
      // Down first if it was up, the rises as one, down again if it ended low.
      if (Before == 1 && Wanted(TEdgeKind::Falling)) Edges.push_back({NowNs, AckPin, TEdgeKind::Falling});
      if (Wanted(TEdgeKind::Rising)) Edges.push_back({NowNs, AckPin, TEdgeKind::Rising, Rises});
      if (L == 0 && Wanted(TEdgeKind::Falling)) Edges.push_back({NowNs, AckPin, TEdgeKind::Falling});
      continue;
    }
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
    if (Wanted(Kind)) Edges.push_back({S.Since, Watched[I], Kind});
  }
  return Edges;
}

int TEdgeFinder::Level(int Pin) const {
  for (std::size_t I = 0; I < Watched.size(); ++I)
    if (Watched[I] == Pin) return States[I].Level;
  return 0;
}

namespace {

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

std::string FormatTooClose(const TEdge& Edge) {
  const std::string Count = std::to_string(Edge.Count), At = Seconds(Edge.TimeNs);
  const char* Signal = PinBit(Edge.Pin).Signal;
  return Edge.Kind == TEdgeKind::Rising ? MessageText<TMessage::TooCloseRising>(Count, Signal, At)
                                        : MessageText<TMessage::TooCloseFalling>(Count, Signal, At);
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

namespace {

// What the command line asks for.
struct TMonitorRequest {
  std::vector<int> Pins;
  TEdgeFilter Filter;
  std::int64_t Limit = 0;       // events before the monitor ends; 0: no limit
  std::int64_t IdleNs = 0;      // the longest wait for an edge; 0: until stopped
  std::int64_t DebounceNs = 0;
  std::int64_t PeriodNs = 0;
  std::string Format;
  bool Quiet = false, AsIs = false, InitialState = false;
};

TMonitorRequest ParseRequest(const TArguments& A) {
  TMonitorRequest R;
  for (const std::string& Operand : A.Operands) {
    const int Pin = ParsePin(Operand);
    if (std::find(R.Pins.begin(), R.Pins.end(), Pin) == R.Pins.end()) R.Pins.push_back(Pin);
  }
  if (R.Pins.empty())
    for (int Pin : {10, 11, 12, 13, 15}) R.Pins.push_back(Pin);
  if (const auto E = A.Value("edges")) {
    if (*E == "rising") R.Filter = {true, false};
    else if (*E == "falling") R.Filter = {false, true};
    else if (*E != "both") throw TUsageError(MessageText<TMessage::EdgesUnknown>(*E));
  }
  if (const auto N = A.Value("num-events")) {
    const auto [End, Ec] = std::from_chars(N->data(), N->data() + N->size(), R.Limit);
    if (Ec != std::errc() || End != N->data() + N->size() || R.Limit <= 0)
      throw TUsageError(MessageText<TMessage::NumEventsBad>(*N));
  }
  R.IdleNs = A.Value("idle-timeout") ? ParsePeriod(*A.Value("idle-timeout"), "--idle-timeout") : 0;
  if (A.Has("idle-timeout") && R.IdleNs == 0)
    throw TUsageError(MessageText<TMessage::IdleTimeoutZero>());
  R.DebounceNs = A.Value("debounce-period") ? ParsePeriod(*A.Value("debounce-period"), "--debounce-period") : 0;
  R.PeriodNs = A.Value("period") ? ParsePeriod(*A.Value("period"), "--period") : 1'000'000;
  if (R.PeriodNs < 1'000) throw TUsageError(MessageText<TMessage::PeriodTooShort>());
  R.Format = A.Value("format") ? *A.Value("format") : "%S\t%E\t\"%l\"";
  R.Quiet = A.Has("quiet");
  R.AsIs = A.Has("as-is");
  R.InitialState = A.Has("initial-state");
  return R;
}

// Outputs are read back beside the program that drives them, where the
// back end can: refused before anything is sampled where it can't.
void CheckPins(const TPort& Port, const std::vector<int>& Pins) {
  for (int Pin : Pins)
    if (PinBit(Pin).Register != TRegister::Status)
      if (const std::string Refusal = OutputReadBackRefusal(Port, MessageText<TMessage::MonitorPin>(std::to_string(Pin))); !Refusal.empty())
        throw Exception(Refusal);
}

// The registers the watched pins live in, read once each.
TRegisterBytes ReadRegisters(const TPort& Port, const std::array<bool, 3>& Needed) {
  TRegisterBytes R{};
  for (TRegister Register : {TRegister::Data, TRegister::Status, TRegister::Control})
    if (Needed[static_cast<std::size_t>(Register)])
      R[static_cast<std::size_t>(Register)] = Port.Space->In(RegisterAddress(Port.Base, Register));
  return R;
}

// Waits for the next poll until Deadline, on the port's interrupt where
// there is one: whether an interrupt came; empty when a stop signal did.
std::optional<bool> WaitForPoll(TPortInterrupt* Irq, std::int64_t Deadline) {
  if (Irq) {
    const bool Interrupted = WaitFor(Irq->Descriptor(), Deadline);
    if (StopRequested()) return std::nullopt;
    return Interrupted;
  }
  if (!SleepUntil(Deadline)) return std::nullopt;
  return false;
}

// What the polls measured, for the report.
struct TPolled {
  TPeriodStats Stats;
  std::int64_t Interrupts = 0;
  bool Irq = false;  // the polls waited on the port's interrupt
};

// One run of polls, from the first sample and the initial state asked for,
// until stopped, idle for too long, or the events asked for were printed.
class TPoller {
public:
  TPoller(TInvocation& I, const TPort& Port, const TMonitorRequest& R);
  TPolled Run();

private:
  // Prints a poll's edges; true once the events asked for are reached.
  bool Print(const std::vector<TEdge>& Edges, std::int64_t Now);

  TInvocation& I;
  const TPort& Port;
  const TMonitorRequest& R;
  TEdgeFinder Finder;
  const std::array<bool, 3> Needed;
  TPortInterrupt* const Irq;
  std::int64_t Events = 0, LastEvent = 0;
};

TPoller::TPoller(TInvocation& I, const TPort& Port, const TMonitorRequest& R)
    : I(I), Port(Port), R(R), Finder(R.Pins, R.Filter, R.DebounceNs, R.AsIs), Needed(Finder.Registers()),
      Irq(std::find(R.Pins.begin(), R.Pins.end(), AckPin) != R.Pins.end() ? Port.Space->Interrupt(Port.Base) : nullptr) {}

TPolled TPoller::Run() {
  TPolled Out;
  Out.Irq = Irq != nullptr;
  // Interrupts counted before the start are not edges of this run.
  if (Irq) Irq->Take();
  std::int64_t Now = MonotonicNs();
  Finder.Start(ReadRegisters(Port, Needed), Now);
  if (R.InitialState && !R.Quiet)
    for (int Pin : R.Pins) std::fprintf(I.Out, "%s\n", FormatInitial(R.Format, Now, Pin, Finder.Level(Pin)).c_str());
  std::fflush(I.Out);

  LastEvent = Now;
  std::int64_t LastPoll = Now, Next = Now;
  bool Early = false;  // the last poll was an interrupt's, before the one due
  while (true) {
    if (!Early) {
      Next += R.PeriodNs;
      if (Next < MonotonicNs()) Next = MonotonicNs();  // fell behind: no burst of polls to catch up
    }
    const std::optional<bool> Interrupted = WaitForPoll(Irq, R.IdleNs ? std::min(Next, LastEvent + R.IdleNs) : Next);
    if (!Interrupted) break;
    Now = MonotonicNs();
    if (!*Interrupted && R.IdleNs && Now >= LastEvent + R.IdleNs) break;
    const TRegisterBytes Bytes = ReadRegisters(Port, Needed);
    // Taken after the read: an edge the read saw has been counted by now.
    const int Count = *Interrupted ? Irq->Take() : 0;
    Out.Interrupts += Count;
    Early = *Interrupted && Now < Next;
    if (!Early) {
      Out.Stats.Add(Now - LastPoll);
      LastPoll = Now;
    }
    if (Print(Finder.Sample(Bytes, Now, Count), Now)) break;
  }
  return Out;
}

bool TPoller::Print(const std::vector<TEdge>& Edges, std::int64_t Now) {
  bool Done = false;
  for (const TEdge& E : Edges) {
    if (!R.Quiet) {
      std::fprintf(I.Out, "%s\n", FormatEdge(R.Format, E).c_str());
      if (E.Count > 1) PrintError(I.Err, FormatTooClose(E));
    }
    LastEvent = Now;
    if (R.Limit && ++Events >= R.Limit) {
      Done = true;
      break;
    }
  }
  std::fflush(I.Out);
  return Done;
}

// The polling period achieved, when a stop signal ended the run.
void Report(TInvocation& I, const TMonitorRequest& R, const TPolled& P) {
  if (!StopRequested() || !P.Stats.Count()) return;
  const TPeriodStats& Stats = P.Stats;
  const auto Ms = [](double Ns) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.3f", Ns / 1e6);
    return std::string(Text);
  };
  const std::string Polls = std::to_string(Stats.Count()), Mean = Ms(Stats.MeanNs()),
                    P99 = Ms(static_cast<double>(Stats.P99Ns())), Max = Ms(static_cast<double>(Stats.MaxNs())),
                    Asked = Ms(static_cast<double>(R.PeriodNs));
  PrintLines(I.Err, P.Irq ? MessageText<TMessage::PollingReportIrq>(Polls, Mean, P99, Max, Asked, std::to_string(P.Interrupts))
                          : MessageText<TMessage::PollingReport>(Polls, Mean, P99, Max, Asked));
}

}  // namespace

int RunMonitor(TInvocation& I, const TArguments& A) {
  const TMonitorRequest Request = ParseRequest(A);
  TPort Port = I.Open(I);
  CheckPins(Port, Request.Pins);
  CatchStopSignals();
  const TPolled Polled = TPoller(I, Port, Request).Run();
  Report(I, Request, Polled);
  return ExitOk;
}
