// The shell command's figures, each beside its yardstick from the same run:
//  - exec to exit of `dalvoctl --io=sim@bench get 10`, alternated with
//    /bin/true, medians and means, and their ratio;
//  - `dalvoctl monitor --period 1ms` running beside the window (dalvo_traced,
//    offscreen, DALVO_BENCH_TRACE) for the window's whole traced run: the monitor's CPU
//    share (wait4) beside a bare 1 ms sleep loop's, and its achieved polling
//    period (what it prints at SIGINT) beside the window's sampling tick mean
//    from its trace.
// Prints "bench: NAME=VALUE UNIT" lines.
//
//   dalvo_ctl_bench --ctl DALVOCTL --window DALVO_TRACED [--runs N] [--dir DIR]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"

namespace {

// Starts Argv with stdout to /dev/null and stderr to ErrPath (or /dev/null).
pid_t Start(const std::vector<std::string>& Args, const std::string& ErrPath = "/dev/null") {
  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Null = open("/dev/null", O_RDWR);
    const int Err = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(Null, 0);
    dup2(Null, 1);
    dup2(Err, 2);
    std::vector<char*> Argv;
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  return Pid;
}

volatile sig_atomic_t Stop = 0;
void OnStop(int) { Stop = 1; }

// The least a 1 ms poll can cost: a child that sleeps to each absolute
// deadline and does nothing else, until SIGINT.
pid_t StartBarePoll() {
  const pid_t Pid = fork();
  if (Pid == 0) {
    signal(SIGINT, OnStop);
    timespec Next{};
    clock_gettime(CLOCK_MONOTONIC, &Next);
    while (!Stop) {
      Next.tv_nsec += 1000000;
      if (Next.tv_nsec >= 1000000000) Next.tv_nsec -= 1000000000, ++Next.tv_sec;
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Next, nullptr);
    }
    _exit(0);
  }
  return Pid;
}

double CpuSeconds(const rusage& U) {
  return U.ru_utime.tv_sec + U.ru_utime.tv_usec / 1e6 + U.ru_stime.tv_sec + U.ru_stime.tv_usec / 1e6;
}

// Exec to exit, in ms; negative when the program failed.
double TimeRun(const std::vector<std::string>& Args) {
  const std::int64_t T0 = MonotonicNs();
  const pid_t Pid = Start(Args);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  const double Ms = (MonotonicNs() - T0) / 1e6;
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0 ? Ms : -1;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

double Mean(const std::vector<double>& V) {
  double Sum = 0;
  for (double X : V) Sum += X;
  return V.empty() ? 0 : Sum / static_cast<double>(V.size());
}

void Figure(const char* Name, double Value, const char* Unit) {
  std::printf("bench: %s=%.*f %s\n", Name, Value < 10 ? 3 : 1, Value, Unit);
}

}  // namespace

int main(int argc, char** argv) {
  std::string Ctl, Window, Dir = ".";
  int Runs = 200;
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string A = argv[I];
    if (A == "--ctl") Ctl = argv[I + 1];
    else if (A == "--window") Window = argv[I + 1];
    else if (A == "--runs") Runs = std::atoi(argv[I + 1]);
    else if (A == "--dir") Dir = argv[I + 1];
  }
  if (Ctl.empty() || Window.empty()) {
    std::fprintf(stderr, "usage: dalvo_ctl_bench --ctl DALVOCTL --window DALVO_TRACED [--runs N] [--dir DIR]\n");
    return 2;
  }
  // A runtime directory of the benchmark's own: its simulated port touches
  // nothing of the user's.
  char Runtime[] = "/tmp/dalvo-bench-XXXXXX";
  if (!mkdtemp(Runtime)) return 1;
  setenv("XDG_RUNTIME_DIR", Runtime, 1);

  // 1. exec to exit, alternating, so both see the same moments of the machine.
  const std::vector<std::string> Get = {Ctl, "--io=sim@bench", "get", "10"};
  const std::vector<std::string> True = {"/bin/true"};
  std::vector<double> GetMs, TrueMs;
  TimeRun(Get);  // the first run creates the port's file and warms the caches
  for (int I = 0; I < Runs; ++I) {
    const double G = TimeRun(Get), T = TimeRun(True);
    if (G < 0 || T < 0) {
      std::fprintf(stderr, "dalvo_ctl_bench: %s failed\n", G < 0 ? Ctl.c_str() : "/bin/true");
      return 1;
    }
    GetMs.push_back(G);
    TrueMs.push_back(T);
  }
  Figure("ctl_get_exec_median", Median(GetMs), "ms");
  Figure("ctl_get_exec_mean", Mean(GetMs), "ms");
  Figure("true_exec_median", Median(TrueMs), "ms");
  Figure("true_exec_mean", Mean(TrueMs), "ms");
  Figure("ctl_get_exec_ratio", Median(GetMs) / Median(TrueMs), "x");

  // 2. monitor beside the window, for the window's traced run.
  const std::string Trace = Dir + "/ctl-window.trace", MonitorErr = Dir + "/ctl-monitor.err";
  std::remove(Trace.c_str());
  setenv("DALVO_BENCH_TRACE", Trace.c_str(), 1);
  const pid_t WindowPid = Start({Window, "--io=sim@bench-window", "-platform", "offscreen"}, Dir + "/ctl-window.err");
  unsetenv("DALVO_BENCH_TRACE");
  const std::int64_t T0 = MonotonicNs();
  const pid_t MonitorPid = Start({Ctl, "--io=sim@bench", "monitor", "--period", "1ms"}, MonitorErr);
  const pid_t BarePid = StartBarePoll();
  int Status = 0;
  waitpid(WindowPid, &Status, 0);
  kill(MonitorPid, SIGINT);
  kill(BarePid, SIGINT);
  rusage Usage{}, BareUsage{};
  wait4(MonitorPid, &Status, 0, &Usage);
  const double Wall = (MonotonicNs() - T0) / 1e9;
  wait4(BarePid, &Status, 0, &BareUsage);
  const double Cpu = CpuSeconds(Usage), BareCpu = CpuSeconds(BareUsage);

  std::ifstream ErrFile(MonitorErr);
  std::string Line, Text;
  while (std::getline(ErrFile, Line)) Text += Line;
  double Mean_ = 0, P99 = 0, Max = 0;
  const std::size_t At = Text.find("mean ");
  if (At == std::string::npos ||
      std::sscanf(Text.c_str() + At, "mean %lf ms, p99 %lf ms, max %lf ms", &Mean_, &P99, &Max) != 3) {
    std::fprintf(stderr, "dalvo_ctl_bench: monitor printed no period figures: %s\n", Text.c_str());
    return 1;
  }
  std::vector<std::int64_t> Ticks;
  std::ifstream TraceFile(Trace);
  while (std::getline(TraceFile, Line)) {
    std::istringstream L(Line);
    std::string Kind;
    std::int64_t V = 0;
    if (L >> Kind && Kind == "sample_tick" && L >> V) Ticks.push_back(V);
  }
  if (Ticks.size() < 2) {
    std::fprintf(stderr, "dalvo_ctl_bench: the window wrote no trace to %s\n", Trace.c_str());
    return 1;
  }
  const double WindowMean = (Ticks.back() - Ticks.front()) / 1e6 / static_cast<double>(Ticks.size() - 1);
  Figure("ctl_monitor_cpu", 100.0 * Cpu / Wall, "%");
  Figure("bare_poll_cpu", 100.0 * BareCpu / Wall, "%");
  Figure("ctl_monitor_cpu_ratio", Cpu / BareCpu, "x");
  Figure("ctl_monitor_period_mean", Mean_, "ms");
  Figure("ctl_monitor_period_p99", P99, "ms");
  Figure("ctl_monitor_period_max", Max, "ms");
  Figure("window_tick_period_mean", WindowMean, "ms");
  Figure("ctl_monitor_period_ratio", Mean_ / WindowMean, "x");
  Figure("ctl_monitor_seconds", Wall, "s");
  std::string Clean = std::string("rm -rf ") + Runtime;
  return std::system(Clean.c_str()) == 0 ? 0 : 1;
}
