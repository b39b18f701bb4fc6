// The line of parked claims that the CUSE device keeps instead of a waiting
// thread per claim: on the engine and a private simulated port, a table of
// scripts (claims, releases, yields, give-ups, a holder in another process
// that is killed) with the answers each must get and in what order; then
// threads that claim, give up and release at once, where every request must
// be answered exactly once and the claim held by one at a time.
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "claimqueue.h"
#include "engine.h"
#include "sim.h"

namespace {

constexpr std::uint16_t Base = 0x378;

std::string ErrnoName(int Result) {
  switch (Result) {
    case 0: return "0";
    case -EINTR: return "EINTR";
    case -EINVAL: return "EINVAL";
    case -EIO: return "EIO";
    case -ENODEV: return "ENODEV";
  }
  return std::to_string(Result);
}

// A process that lives until it is killed: the owner of a claim made on
// the shared port by "another process".
class TOtherProcess {
public:
  TOtherProcess() {
    Pid = ::fork();
    if (Pid == 0) {
      for (;;) ::pause();
    }
  }
  ~TOtherProcess() { Kill(); }
  void Kill() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
  pid_t Pid = -1;
};

// One script: steps separated by spaces, each an operation and an opener
// (A to F on this process's port, Z on a second port of the same simulated
// registers owned by another process):
//   eX  PPCLAIM of X (Enter)            gX  PPCLAIM of X whose caller has gone
//   rX  PPRELEASE of X, then Retry      uX  PPRELEASE of X, no Retry yet
//   yX  PPYIELD of X (release, Enter)   xX  X's caller gives up (Cancel)
//   !X  X's claims fail (a port fault)  kZ  Z's process killed
//   R   Retry alone (the watcher)       *   CancelAll(-ENODEV)
// The log holds the answers ("B=0", "C=EINTR") and the releases ("A-") in
// the order they happened, and "xB?" for a give-up that found nothing.
struct TScript {
  const char* Name;
  const char* Steps;
  const char* Log;
  std::size_t Parked;  // left in line at the end
};

void PrintTo(const TScript& S, std::ostream* Out) { *Out << '"' << S.Steps << '"'; }

class ClaimQueue : public ::testing::TestWithParam<TScript> {
protected:
  TSimIoSpace Sim{{Base}};
  TVirtualPort Port{Sim, {}};
  TOtherProcess Other;
  std::unique_ptr<TVirtualPort> OtherPort;
  std::map<char, std::unique_ptr<TPpdevFile>> Files;
  std::map<const TPpdevFile*, char> Names;
  std::map<char, bool> Broken;
  std::vector<std::string> Log;
  TPlainMemory Memory;
  TClaimQueue Queue{[this](TPpdevFile& F) { return Broken[Names[&F]] ? -EIO : F.Ioctl(PPCLAIM, nullptr, Memory); },
                    [this](void* Token, int Result) {
                      Log.push_back(std::string(1, *static_cast<char*>(Token)) + "=" + ErrnoName(Result));
                    }};
  char Tokens[26] = {};

  void SetUp() override {
    TVirtualPortSetup Setup;
    Setup.Owner = Other.Pid;
    OtherPort = std::make_unique<TVirtualPort>(Sim, Setup);
    for (char C = 'A'; C <= 'Z'; ++C) Tokens[C - 'A'] = C;
  }
  TPpdevFile& File(char C) {
    auto& F = Files[C];
    if (!F) {
      F = std::make_unique<TPpdevFile>(C == 'Z' ? *OtherPort : Port);
      Names[F.get()] = C;
    }
    return *F;
  }
  void* Token(char C) { return &Tokens[C - 'A']; }
  void Release(char C) {
    ASSERT_EQ(File(C).Ioctl(PPRELEASE, nullptr, Memory), 0) << C << " held no claim";
    Log.push_back(std::string(1, C) + "-");
  }
  void Run(const std::string& Step) {
    const char Op = Step[0];
    const char Who = Step.size() > 1 ? Step[1] : 0;
    const auto Here = [] { return false; };
    const auto Gone = [] { return true; };
    switch (Op) {
      case 'e': Queue.Enter(File(Who), Token(Who), Here); break;
      case 'g': Queue.Enter(File(Who), Token(Who), Gone); break;
      case 'r': Release(Who); Queue.Retry(); break;
      case 'u': Release(Who); break;
      case 'y': Release(Who); Queue.Enter(File(Who), Token(Who), Here); break;
      case 'x':
        if (!Queue.Cancel(Token(Who), -EINTR)) Log.push_back(std::string("x") + Who + "?");
        break;
      case '!': Broken[Who] = true; break;
      case 'k': Other.Kill(); break;
      case 'R': Queue.Retry(); break;
      case '*': Queue.CancelAll(-ENODEV); break;
      default: FAIL() << "no step " << Step;
    }
  }
};

TEST_P(ClaimQueue, AnswersInOrder) {
  const TScript& S = GetParam();
  std::istringstream In(S.Steps);
  for (std::string Step; In >> Step;) Run(Step);
  std::string Got;
  for (const std::string& L : Log) Got += (Got.empty() ? "" : " ") + L;
  EXPECT_EQ(Got, S.Log) << S.Steps;
  EXPECT_EQ(Queue.Parked(), S.Parked) << S.Steps;
}

const TScript Scripts[] = {
    {"FreePortAtOnce", "eA", "A=0", 0},
    {"BusyPortWaitsForTheRelease", "eA eB", "A=0", 1},
    {"FirstComeFirstServed", "eA eB eC eD rA rB rC rD", "A=0 A- B=0 B- C=0 C- D=0 D-", 0},
    {"GiveUpInTheMiddle", "eA eB eC eD xC rA rB", "A=0 C=EINTR A- B=0 B- D=0", 0},
    {"GiveUpAtTheHead", "eA eB eC xB rA", "A=0 B=EINTR A- C=0", 0},
    {"GiveUpAfterTheAnswer", "eA eB rA xB", "A=0 A- B=0 xB?", 0},
    {"GoneBeforeParked", "eA gB rA eC", "A=0 B=EINTR A- C=0", 0},
    {"GoneOnAFreePortStillClaims", "gA", "A=0", 0},
    {"NewcomerQueuesBehindTheParked", "eA eB uA eC", "A=0 A- B=0", 1},
    {"NewcomerThenServedInTurn", "eA eB uA eC rB", "A=0 A- B=0 B- C=0", 0},
    {"YieldLetsTheFirstInLineIn", "eA eB yA rB", "A=0 A- B=0 B- A=0", 0},
    {"YieldBehindEveryWaiter", "eA eB eC yA rB rC", "A=0 A- B=0 B- C=0 C- A=0", 0},
    {"YieldAloneKeepsThePort", "eA yA", "A=0 A- A=0", 0},
    {"ClaimTwiceIsRefusedAtOnce", "eA eB eA", "A=0 A=EINVAL", 1},
    {"AFaultEndsOneClaimOnly", "eA eB eC !B rA", "A=0 A- B=EIO C=0", 0},
    {"EveryoneAnsweredAtTheEnd", "eA eB eC eD *", "A=0 B=ENODEV C=ENODEV D=ENODEV", 0},
    {"OtherProcessHolds", "eZ eB R", "Z=0", 1},
    {"OtherProcessReleasesUntold", "eZ eB eC uZ R", "Z=0 Z- B=0", 1},
    {"OtherProcessKilledWithTheClaim", "eZ eB eC kZ R", "Z=0 B=0", 1},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ClaimQueue, ::testing::ValuesIn(Scripts),
                         [](const ::testing::TestParamInfo<TScript>& I) { return std::string(I.param.Name); });

// One thread's request: how often and how it was answered.
struct TRequest {
  std::mutex Lock;
  std::condition_variable Done;
  int Answers = 0;
  int Result = 1;
};

// Threads claim, hold, release, and give up while parked, all at once:
// every request is answered exactly once, a give-up is answered EINTR, and
// no two hold the claim together.
TEST(ClaimQueueThreads, EveryRequestAnsweredOnceAndOneHolderAtATime) {
  TSimIoSpace Sim{{Base}};
  TVirtualPort Port{Sim, {}};
  std::atomic<int> TotalAnswers{0};
  TClaimQueue Queue{[](TPpdevFile& F) {
                      TPlainMemory M;
                      return F.Ioctl(PPCLAIM, nullptr, M);
                    },
                    [&](void* Token, int Result) {
                      auto* R = static_cast<TRequest*>(Token);
                      std::lock_guard Hold(R->Lock);
                      ++R->Answers;
                      R->Result = Result;
                      ++TotalAnswers;
                      R->Done.notify_all();
                    }};
  constexpr int Threads = 8, Rounds = 150;
  std::atomic<int> Holders{0}, MostHolders{0}, Granted{0}, GaveUp{0}, Twice{0}, Wrong{0}, Unanswered{0};
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      TPpdevFile File(Port);
      TPlainMemory M;
      std::minstd_rand Random(static_cast<unsigned>(T) + 1);
      for (int Round = 0; Round < Rounds; ++Round) {
        TRequest Request;
        const bool Parked = Queue.Enter(File, &Request, [] { return false; });
        if (Parked && Random() % 3 == 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(Random() % 200));
          Queue.Cancel(&Request, -EINTR);
        }
        std::unique_lock Wait(Request.Lock);
        if (!Request.Done.wait_for(Wait, std::chrono::seconds(10), [&] { return Request.Answers > 0; })) {
          // Never answered: out of the line, and this thread stops.
          Wait.unlock();
          ++Unanswered;
          Queue.Cancel(&Request, -EINTR);
          return;
        }
        const int Result = Request.Result;
        Wait.unlock();
        if (Result == 0) {
          ++Granted;
          const int Now = ++Holders;
          int Most = MostHolders;
          while (Now > Most && !MostHolders.compare_exchange_weak(Most, Now)) {
          }
          std::this_thread::sleep_for(std::chrono::microseconds(Random() % 100));
          --Holders;
          if (File.Ioctl(PPRELEASE, nullptr, M) != 0) ++Wrong;
          Queue.Retry();
        } else if (Result == -EINTR) {
          ++GaveUp;
        } else {
          ++Wrong;
        }
        // A second answer would come while the request is still in scope
        // only through a bug; give one the chance to show.
        std::this_thread::yield();
        std::lock_guard Hold(Request.Lock);
        if (Request.Answers != 1) ++Twice;
      }
    });
  for (std::thread& T : Pool) T.join();
  EXPECT_EQ(Unanswered, 0);
  EXPECT_EQ(TotalAnswers, Threads * Rounds);
  EXPECT_EQ(Granted + GaveUp, Threads * Rounds);
  EXPECT_EQ(Twice, 0);
  EXPECT_EQ(Wrong, 0);
  EXPECT_EQ(MostHolders, 1);
  EXPECT_GT(GaveUp, 0) << "no give-up came while parked: the test did not test it";
  EXPECT_EQ(Queue.Parked(), 0u);
}

}  // namespace
