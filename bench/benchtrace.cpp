// The benchmark trace. Times are taken with the monotonic clock, which is
// shared by every process of the machine, so the runner that started the
// program can set them against the moment it called exec.
#include "benchtrace.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

#include "dalvo.h"
#include "error.h"

namespace {

// Notes when the first paint of a window has gone through: the zero timer
// runs once the paint and its flush to the screen are over.
class TFirstPaintWatch : public QObject {
public:
  TFirstPaintWatch(QObject* Parent, std::function<void()> Done) : QObject(Parent), Done(std::move(Done)) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && !Seen) {
      Seen = true;
      QTimer::singleShot(0, this, [this] { Done(); });
    }
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void()> Done;
  bool Seen = false;
};

}  // namespace

std::unique_ptr<TBenchTrace> TBenchTrace::FromEnvironment() {
  const char* Path = std::getenv("DALVO_BENCH_TRACE");
  if (!Path || !*Path) return nullptr;
  std::FILE* File = std::fopen(Path, "w");
  if (!File) throw Exception(std::string("DALVO_BENCH_TRACE: cannot open ") + Path + ": " + std::strerror(errno));
  std::unique_ptr<TBenchTrace> Trace(new TBenchTrace(File, Path));
  // Kept in memory while the run goes on: no file access during the ticks.
  Trace->IdleTimes.reserve(IdleTicks);
  Trace->SampleTimes.reserve(SampleTicks);
  return Trace;
}

TBenchTrace::~TBenchTrace() {
  if (File) std::fclose(File);
}

void TBenchTrace::Started(TDalvoForm1& Target) {
  Form = &Target;
  Form->Window()->installEventFilter(new TFirstPaintWatch(Form->Window(), [this] { FirstPaint = Now().Time; }));
  TNotifyEvent Inner = Form->Timer1->OnTimer;
  Form->Timer1->OnTimer = [this, Inner](TObject* Sender) {
    Tick();
    if (Inner) Inner(Sender);
    if (Phase == Idle && PhaseTicks == IdleTicks) {
      IdleEnd = Now();
      Phase = Sample;
      PhaseTicks = 0;
      Form->InputOnButton->Click();  // as the user would
    } else if (Phase == Sample && PhaseTicks == SampleTicks) {
      SampleEnd = Now();
      Phase = Done;
      QTimer::singleShot(0, Form->Window(), [this] { Form->Close(); });
    }
  };
}

void TBenchTrace::Tick() {
  switch (Phase) {
    case Warm:
      if (FirstPaint != 0 && ++PhaseTicks > WarmTicks) {
        Phase = Idle;
        PhaseTicks = 0;
        IdleStart = Now();
        Tick();
      }
      break;
    case Idle:
      IdleTimes.push_back(Now().Time);
      ++PhaseTicks;
      break;
    case Sample: {
      const TMark M = Now();
      if (PhaseTicks == 0) SampleStart = M;
      SampleTimes.push_back(M.Time);
      ++PhaseTicks;
      break;
    }
    case Done:
      break;
  }
}

std::string TBenchTrace::Ended() {
  std::fprintf(File, "first_paint %lld\n", static_cast<long long>(FirstPaint));
  const auto Span = [this](const char* Name, const TMark& A, const TMark& B) {
    std::fprintf(File, "%s %lld %lld %lld %lld\n", Name, static_cast<long long>(A.Time),
                 static_cast<long long>(A.CpuTime), static_cast<long long>(B.Time), static_cast<long long>(B.CpuTime));
  };
  if (Phase == Done) {
    Span("idle", IdleStart, IdleEnd);
    Span("sample", SampleStart, SampleEnd);
  }
  for (std::int64_t T : IdleTimes) std::fprintf(File, "idle_tick %lld\n", static_cast<long long>(T));
  for (std::int64_t T : SampleTimes) std::fprintf(File, "sample_tick %lld\n", static_cast<long long>(T));
  const bool Failed = std::ferror(File) != 0;
  const int Closed = std::fclose(File);
  File = nullptr;
  if (Failed || Closed != 0) return "DALVO_BENCH_TRACE: cannot write " + Path;
  if (Phase != Done) return "DALVO_BENCH_TRACE: the run ended before its sampling stretch did";
  return {};
}
