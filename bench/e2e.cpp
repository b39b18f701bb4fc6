// End-to-end runs of the program: starts dalvo_traced (the windows through
// dalvo's own entry, with the trace of benchtrace.h) several times with
// DALVO_BENCH_TRACE set (it then idles, presses start, samples and closes by
// itself), and reports the median over the
// runs of each figure as "bench: NAME=VALUE UNIT" lines.
//
//   dalvo_e2e [--runs N] [--prefix NAME_] [--dir DIR] [--bare BARE]
//             [--bare-slack NS] [--histogram FILE] -- PROGRAM ARGS...
//
// With --bare, each run also starts BARE (bench/bare_timer.cpp: an empty
// window and a bare 1 ms timer) with the same arguments, right after the
// program, and reports its figures as bare_NAME and the program's over them
// as NAME_ratio: the same machine, the same minute. With --bare-slack, BARE
// runs once more with its timer slack set to NS nanoseconds, as the program
// sets its own, reported as bare_slack_NAME and NAME_slack_ratio: what the
// program gains beyond the slack.
//
// --histogram writes the sampling tick periods of all runs, pooled, as a
// table for gnuplot: one row per 10 µs bin, the share of periods in it for
// the program and each bare loop.
//
// Measured from outside: exec time (taken here just before fork, on the
// monotonic clock the program also uses) and peak RSS (wait4). Tick times,
// CPU at the phase boundaries and the first paint come from the trace file.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"

namespace {

constexpr int TimeoutSeconds = 120;

struct TSpan {
  std::int64_t T0 = 0, Cpu0 = 0, T1 = 0, Cpu1 = 0;  // ns, µs, ns, µs
  double CpuShare() const { return T1 > T0 ? 100.0 * (Cpu1 - Cpu0) * 1000.0 / (T1 - T0) : NAN; }
};

struct TTrace {
  std::int64_t FirstPaint = 0;
  TSpan Idle, Sample;
  std::vector<std::int64_t> IdleTicks, SampleTicks;
};

bool ReadTrace(const std::string& Path, TTrace& T) {
  std::ifstream In(Path);
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Kind;
    L >> Kind;
    std::int64_t V = 0;
    if (Kind == "first_paint") L >> T.FirstPaint;
    else if (Kind == "idle") L >> T.Idle.T0 >> T.Idle.Cpu0 >> T.Idle.T1 >> T.Idle.Cpu1;
    else if (Kind == "sample") L >> T.Sample.T0 >> T.Sample.Cpu0 >> T.Sample.T1 >> T.Sample.Cpu1;
    else if (Kind == "idle_tick" && (L >> V)) T.IdleTicks.push_back(V);
    else if (Kind == "sample_tick" && (L >> V)) T.SampleTicks.push_back(V);
  }
  return T.FirstPaint != 0 && T.Sample.T1 != 0 && T.SampleTicks.size() > 1;
}

// Periods between successive tick starts, in ms, sorted.
std::vector<double> SortedPeriods(const std::vector<std::int64_t>& Ticks) {
  std::vector<double> P;
  for (std::size_t I = 1; I < Ticks.size(); ++I) P.push_back((Ticks[I] - Ticks[I - 1]) / 1e6);
  std::sort(P.begin(), P.end());
  return P;
}

double Quantile(const std::vector<double>& Sorted, double Q) {
  if (Sorted.empty()) return NAN;
  const auto Rank = static_cast<std::size_t>(std::ceil(Q * Sorted.size()));
  return Sorted[std::clamp<std::size_t>(Rank, 1, Sorted.size()) - 1];
}

double Mean(const std::vector<double>& V) {
  double Sum = 0;
  for (double X : V) Sum += X;
  return V.empty() ? NAN : Sum / V.size();
}

struct TFigure {
  const char* Name;
  const char* Unit;
};

// In the order they are printed.
constexpr TFigure Figures[] = {
    {"tick_period_mean", "ms"},  {"tick_period_median", "ms"}, {"tick_period_p99", "ms"},
    {"tick_period_max", "ms"},   {"idle_tick_period_mean", "ms"}, {"cpu_per_tick", "us"},
    {"cpu_idle", "%"},           {"cpu_sampling", "%"},        {"peak_rss", "MB"},
    {"exec_to_first_paint", "ms"},
};

using TFigures = std::map<std::string, double>;

// One start of Argv[0]; false when it failed or wrote no complete trace.
// Slack, when not null, is given to the program as DALVO_BENCH_TIMERSLACK.
// Periods receives the sampling tick periods, in ms.
bool RunOnce(const std::vector<char*>& Argv, const std::string& Base, const char* Slack, TFigures& R,
             std::vector<double>& Periods) {
  const std::string TracePath = Base + ".trace", LogPath = Base + ".log";
  std::remove(TracePath.c_str());
  const std::int64_t Start = MonotonicNs();
  const pid_t Pid = ::fork();
  if (Pid < 0) {
    std::perror("dalvo_e2e: fork");
    return false;
  }
  if (Pid == 0) {
    ::setenv("DALVO_BENCH_TRACE", TracePath.c_str(), 1);
    if (Slack) ::setenv("DALVO_BENCH_TIMERSLACK", Slack, 1);
    const int Log = ::open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Log >= 0) {
      ::dup2(Log, 1);
      ::dup2(Log, 2);
    }
    ::execv(Argv[0], Argv.data());
    std::perror("dalvo_e2e: exec");
    ::_exit(127);
  }
  int Status = 0;
  rusage Usage{};
  for (int Waited = 0; ::wait4(Pid, &Status, WNOHANG, &Usage) == 0; Waited += 20) {
    if (Waited > TimeoutSeconds * 1000) {
      ::kill(Pid, SIGKILL);
      ::wait4(Pid, &Status, 0, &Usage);
      std::fprintf(stderr, "dalvo_e2e: %s took over %d s and was stopped\n", Argv[0], TimeoutSeconds);
      return false;
    }
    ::usleep(20000);
  }
  TTrace T;
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0 || !ReadTrace(TracePath, T)) {
    std::fprintf(stderr, "dalvo_e2e: %s failed (status %d; see %s)\n", Argv[0], Status, LogPath.c_str());
    return false;
  }
  const std::vector<double> P = SortedPeriods(T.SampleTicks), Idle = SortedPeriods(T.IdleTicks);
  Periods = P;
  R = {
      {"tick_period_mean", Mean(P)},
      {"tick_period_median", Quantile(P, 0.5)},
      {"tick_period_p99", Quantile(P, 0.99)},
      {"tick_period_max", P.back()},
      {"idle_tick_period_mean", Mean(Idle)},
      {"cpu_per_tick", static_cast<double>(T.Sample.Cpu1 - T.Sample.Cpu0) / T.SampleTicks.size()},
      {"cpu_idle", T.Idle.CpuShare()},
      {"cpu_sampling", T.Sample.CpuShare()},
      {"peak_rss", Usage.ru_maxrss / 1024.0},
      {"exec_to_first_paint", (T.FirstPaint - Start) / 1e6},
  };
  return true;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  // With an even count, the mean of the middle two.
  return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

void PrintRun(const char* What, int Run, TFigures& R) {
  std::printf("%s run %d:", What, Run);
  for (const TFigure& F : Figures) std::printf(" %s=%.3g", F.Name, R[F.Name]);
  std::printf("\n");
}

void PrintLine(const std::string& Name, double Value, const char* Unit) {
  std::printf("bench: %s=%.*f %s\n", Name.c_str(), Value < 10 ? 3 : 1, Value, Unit);
}

// The loops a run is made of: the program, then each bare loop asked for.
struct TLoop {
  std::string Name;   // "" for the program, else the prefix of its figures
  std::string Ratio;  // suffix of the program's figures over this loop's
  const char* Slack;  // DALVO_BENCH_TIMERSLACK for it, or null
  std::map<std::string, std::vector<double>> Figures;  // per run
  std::vector<double> Periods;                         // all runs, pooled
};

// Histogram bins: 10 µs wide from 0.95 ms; the last bin also holds every
// longer period, so the tail beyond it still shows.
constexpr double BinStart = 0.95, BinWidth = 0.01;
constexpr int Bins = 156;  // up to 2.5 ms

bool WriteHistogram(const std::string& Path, const std::vector<TLoop>& Loops) {
  std::FILE* F = std::fopen(Path.c_str(), "w");
  if (!F) return false;
  std::fprintf(F, "# period_ms");
  for (const TLoop& L : Loops) std::fprintf(F, " %s", L.Name.empty() ? "program" : L.Name.c_str());
  std::fprintf(F, "   (%% of sampling tick periods in the 10 us bin)\n");
  std::vector<std::vector<int>> Counts(Loops.size(), std::vector<int>(Bins, 0));
  for (std::size_t L = 0; L < Loops.size(); ++L)
    for (double P : Loops[L].Periods)
      ++Counts[L][std::clamp(static_cast<int>(std::floor((P - BinStart) / BinWidth)), 0, Bins - 1)];
  for (int B = 0; B < Bins; ++B) {
    std::fprintf(F, "%.3f", BinStart + (B + 0.5) * BinWidth);
    for (std::size_t L = 0; L < Loops.size(); ++L)
      std::fprintf(F, " %.4f", Loops[L].Periods.empty() ? 0.0 : 100.0 * Counts[L][B] / Loops[L].Periods.size());
    std::fprintf(F, "\n");
  }
  return std::fclose(F) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int Runs = 3;
  std::string Prefix, Dir = ".", Bare, BareSlack, Histogram;
  int First = 1;
  for (; First < argc; ++First) {
    const std::string A = argv[First];
    if (A == "--") {
      ++First;
      break;
    }
    if (A == "--runs" && First + 1 < argc) Runs = std::atoi(argv[++First]);
    else if (A == "--prefix" && First + 1 < argc) Prefix = argv[++First];
    else if (A == "--dir" && First + 1 < argc) Dir = argv[++First];
    else if (A == "--bare" && First + 1 < argc) Bare = argv[++First];
    else if (A == "--bare-slack" && First + 1 < argc) BareSlack = argv[++First];
    else if (A == "--histogram" && First + 1 < argc) Histogram = argv[++First];
    else {
      std::fprintf(stderr,
                   "usage: %s [--runs N] [--prefix NAME_] [--dir DIR] [--bare BARE] [--bare-slack NS] "
                   "[--histogram FILE] -- PROGRAM ARGS...\n",
                   argv[0]);
      return 2;
    }
  }
  if (First >= argc || Runs < 1) {
    std::fprintf(stderr, "dalvo_e2e: no program to run\n");
    return 2;
  }
  if (!BareSlack.empty() && Bare.empty()) {
    std::fprintf(stderr, "dalvo_e2e: --bare-slack needs --bare\n");
    return 2;
  }
  std::vector<char*> Program(argv + First, argv + argc), BareArgv = Program;
  Program.push_back(nullptr);
  BareArgv[0] = Bare.data();
  BareArgv.push_back(nullptr);

  std::vector<TLoop> Loops{{"", "", nullptr, {}, {}}};
  if (!Bare.empty()) Loops.push_back({"bare_", "_ratio", nullptr, {}, {}});
  if (!BareSlack.empty()) Loops.push_back({"bare_slack_", "_slack_ratio", BareSlack.c_str(), {}, {}});

  int Good = 0;
  const std::string Stem = Dir + "/e2e-" + (Prefix.empty() ? std::string("run_") : Prefix);
  for (int Run = 1; Run <= Runs; ++Run) {
    std::vector<TFigures> R(Loops.size());
    std::vector<std::vector<double>> P(Loops.size());
    bool Ok = true;
    for (std::size_t L = 0; L < Loops.size() && Ok; ++L)
      Ok = RunOnce(L == 0 ? Program : BareArgv, Stem + Loops[L].Name + std::to_string(Run), Loops[L].Slack, R[L],
                   P[L]);
    if (!Ok) continue;
    ++Good;
    for (std::size_t L = 0; L < Loops.size(); ++L) {
      PrintRun(L == 0 ? "program" : Loops[L].Name.c_str(), Run, R[L]);
      for (const TFigure& F : Figures) Loops[L].Figures[F.Name].push_back(R[L][F.Name]);
      Loops[L].Periods.insert(Loops[L].Periods.end(), P[L].begin(), P[L].end());
    }
  }
  if (Good == 0) {
    std::fprintf(stderr, "dalvo_e2e: no run succeeded\n");
    return 1;
  }
  std::printf("medians of %d run%s:\n", Good, Good == 1 ? "" : "s");
  for (const TLoop& L : Loops)
    for (const TFigure& F : Figures) PrintLine(Prefix + L.Name + F.Name, Median(L.Figures.at(F.Name)), F.Unit);
  // The ratio of the medians, each figure of the program over the bare loop's.
  for (std::size_t L = 1; L < Loops.size(); ++L)
    for (const TFigure& F : Figures) {
      const double B = Median(Loops[L].Figures.at(F.Name));
      PrintLine(Prefix + F.Name + Loops[L].Ratio, B > 0 ? Median(Loops[0].Figures.at(F.Name)) / B : NAN, "x");
    }
  if (!Histogram.empty() && !WriteHistogram(Histogram, Loops)) {
    std::fprintf(stderr, "dalvo_e2e: cannot write %s\n", Histogram.c_str());
    return 1;
  }
  return Good == Runs ? 0 : 1;
}
