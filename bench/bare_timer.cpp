// The bare mechanism under the program's tick: an empty Qt window of the
// main window's size and a precise 1 ms QTimer that each tick stops and
// starts again, nothing else. It writes the same trace as dalvo_traced does
// under DALVO_BENCH_TRACE (benchtrace.h), with the same stretches, so
// that dalvo_e2e can set the program's figures against it in the same run.
// With DALVO_BENCH_TIMERSLACK=<ns> it first sets its timer slack to that, as
// the program does for itself, so that the gain of the slack alone shows.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>

#include "benchclock.h"

namespace {

constexpr int WarmTicks = 200, IdleTicks = 2000, SampleTicks = 5000;  // as TBenchTrace

using TMark = TBenchMark;
TMark Now() { return BenchNow(); }

std::int64_t FirstPaint = 0;

class TWindow : public QWidget {
protected:
  bool event(QEvent* E) override {
    if (E->type() == QEvent::Paint && FirstPaint == 0)
      QTimer::singleShot(0, this, [] { FirstPaint = Now().Time; });
    return QWidget::event(E);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* Path = std::getenv("DALVO_BENCH_TRACE");
  std::FILE* File = Path ? std::fopen(Path, "w") : nullptr;
  if (!File) {
    std::fprintf(stderr, "bare_timer: set DALVO_BENCH_TRACE to a file that can be written\n");
    return 2;
  }
  if (const char* Slack = std::getenv("DALVO_BENCH_TIMERSLACK"))
    ::prctl(PR_SET_TIMERSLACK, std::strtoul(Slack, nullptr, 10), 0UL, 0UL, 0UL);
  QApplication App(argc, argv);
  TWindow Window;
  Window.setFixedSize(506, 332);
  Window.show();

  std::vector<std::int64_t> Idle, Sample;
  Idle.reserve(IdleTicks);
  Sample.reserve(SampleTicks);
  TMark IdleStart{}, IdleEnd{}, SampleStart{}, SampleEnd{};
  int Warm = 0;
  QTimer Timer;
  Timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&Timer, &QTimer::timeout, [&] {
    Timer.stop();
    if (FirstPaint != 0 && Warm <= WarmTicks) {
      if (++Warm > WarmTicks) IdleStart = Now();
    }
    if (Warm > WarmTicks) {
      if (static_cast<int>(Idle.size()) < IdleTicks) {
        Idle.push_back(Now().Time);
        if (static_cast<int>(Idle.size()) == IdleTicks) IdleEnd = Now();
      } else {
        const TMark M = Now();
        if (Sample.empty()) SampleStart = M;
        Sample.push_back(M.Time);
        if (static_cast<int>(Sample.size()) == SampleTicks) {
          SampleEnd = Now();
          QApplication::quit();
          return;
        }
      }
    }
    Timer.start(1);
  });
  Timer.start(1);
  App.exec();

  std::fprintf(File, "first_paint %lld\n", static_cast<long long>(FirstPaint));
  for (const auto& [Name, A, B] : {std::tuple{"idle", IdleStart, IdleEnd}, std::tuple{"sample", SampleStart, SampleEnd}})
    std::fprintf(File, "%s %lld %lld %lld %lld\n", Name, static_cast<long long>(A.Time),
                 static_cast<long long>(A.CpuTime), static_cast<long long>(B.Time), static_cast<long long>(B.CpuTime));
  for (std::int64_t T : Idle) std::fprintf(File, "idle_tick %lld\n", static_cast<long long>(T));
  for (std::int64_t T : Sample) std::fprintf(File, "sample_tick %lld\n", static_cast<long long>(T));
  return std::fclose(File) == 0 ? 0 : 1;
}
