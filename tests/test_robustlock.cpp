// The shared memory's robust lock (io/robustlock.h) and the one mapping of
// a file shared between processes (io/ownfile.h). The lock: processes and
// threads taking turns lose no increment; a holder killed inside its hold
// leaves it to the next, who is told the owner died; a word that names no
// holder (garbage, a thread that is gone, the taker's own id, a live
// process that does not map the memory) is taken over and told instead of
// hanging the taker; a live user holding it long is waited for; a forked
// child waits for its parent; a signal handler of the holding or the
// waiting thread is refused. The mapping: each kind of file that is not
// the user's own plain file of the size asked is refused with its reason,
// without blocking and without a descriptor left behind.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bounded_child.h"
#include "clock.h"
#include "ownfile.h"
#include "robustlock.h"
#include "temp_dir.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

const char* Name(TLockTaken T) {
  switch (T) {
    case TLockTaken::Free: return "Free";
    case TLockTaken::OwnerDied: return "OwnerDied";
    case TLockTaken::Damaged: return "Damaged";
    case TLockTaken::HeldHere: return "HeldHere";
  }
  return "?";
}

std::uint32_t Tid() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// A lock and a count in memory shared with forked children, as a register
// file is shared.
class SharedLock : public ::testing::Test {
protected:
  struct TPage {
    TRobustLock Lock;
    std::uint64_t Count;
    std::uint32_t Flag;
  };
  void SetUp() override {
    void* Map = ::mmap(nullptr, sizeof(TPage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(Map, MAP_FAILED);
    Page = static_cast<TPage*>(Map);
  }
  void TearDown() override { ::munmap(Page, sizeof(TPage)); }
  std::uint32_t Word() const { return std::atomic_ref<std::uint32_t>(Page->Lock.Word).load(); }
  TPage* Page = nullptr;
};

// A child that does Work, says so with a byte on its pipe, and waits for a
// byte back before it ends.
struct THandshake {
  int ToParent[2]{-1, -1}, ToChild[2]{-1, -1};
  pid_t Pid = -1;
  explicit THandshake(const std::function<void()>& Work) {
    if (::pipe(ToParent) != 0 || ::pipe(ToChild) != 0) return;
    Pid = ::fork();
    if (Pid == 0) {
      Work();
      char B = 1;
      if (::write(ToParent[1], &B, 1) != 1 || ::read(ToChild[0], &B, 1) != 1) ::_exit(2);
      ::_exit(0);
    }
  }
  bool Ready() {
    char B;
    return ::read(ToParent[0], &B, 1) == 1;
  }
  void Go() {
    char B = 1;
    (void)!::write(ToChild[1], &B, 1);
  }
  int Wait() {
    int Status = -1;
    ::waitpid(Pid, &Status, 0);
    return Status;
  }
  ~THandshake() {
    for (int Fd : {ToParent[0], ToParent[1], ToChild[0], ToChild[1]})
      if (Fd >= 0) ::close(Fd);
  }
};

// Until Ready() or 20 s: a stop point seen from outside.
bool Within(const std::function<bool()>& Ready) {
  const std::int64_t End = MonotonicNs() + 20'000'000'000;
  while (!Ready())
    if (MonotonicNs() > End) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

TEST_F(SharedLock, ProcessesAndThreadsTakingTurnsLoseNoIncrement) {
  constexpr int Processes = 3, Threads = 2, Rounds = 20000;
  std::vector<pid_t> Children;
  for (int P = 0; P < Processes; ++P) {
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      bool AllFree = true;
      const auto Work = [&] {
        for (int I = 0; I < Rounds; ++I) {
          AllFree = RobustLock(Page->Lock) == TLockTaken::Free && AllFree;
          volatile std::uint64_t* C = &Page->Count;  // a plain read, change and write
          *C = *C + 1;
          RobustUnlock(Page->Lock);
        }
      };
      std::vector<std::thread> Others;
      for (int T = 1; T < Threads; ++T) Others.emplace_back(Work);
      Work();
      for (std::thread& T : Others) T.join();
      ::_exit(AllFree ? 0 : 1);
    }
    Children.push_back(Child);
  }
  for (pid_t Child : Children) {
    int Status = -1;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "a taker found the lock other than free";
  }
  EXPECT_EQ(Page->Count, std::uint64_t{Processes} * Threads * Rounds);
  EXPECT_EQ(Word(), 0u) << "given back by the last";
}

TEST_F(SharedLock, AHolderKilledInsideItsHoldLeavesItToTheNextTellingItTheOwnerDied) {
  THandshake Holder([&] { RobustLock(Page->Lock); });
  ASSERT_TRUE(Holder.Ready()) << "the child took the lock";
  ::kill(Holder.Pid, SIGKILL);
  Holder.Wait();
  const TChildReport R = RunBounded([&] {
    const TLockTaken First = RobustLock(Page->Lock);
    RobustUnlock(Page->Lock);
    const TLockTaken Then = RobustLock(Page->Lock);
    RobustUnlock(Page->Lock);
    return std::string(Name(First)) + " " + Name(Then);
  });
  EXPECT_EQ(R.Text, "OwnerDied Free");
}

// What a lock word may hold that no holder wrote.
struct TWordCase {
  const char* Name;
  // The word and the holder's id, from the taker's own thread id, a thread
  // that is gone and a live process that does not map the memory.
  std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t Own, std::uint32_t Gone, std::uint32_t Stranger)>
      Found;
  const char* Taken;
};

void PrintTo(const TWordCase& C, std::ostream* Os) { *Os << C.Name; }

class LockWordTest : public SharedLock, public ::testing::WithParamInterface<TWordCase> {};

TEST_P(LockWordTest, IsTakenOverAndToldInsteadOfWaitedOn) {
  // A process that is gone: a child, ended and reaped.
  const pid_t Gone = ::fork();
  ASSERT_GE(Gone, 0);
  if (Gone == 0) ::_exit(0);
  ::waitpid(Gone, nullptr, 0);
  // A live process that maps nothing of the test's.
  const pid_t Stranger = ::fork();
  ASSERT_GE(Stranger, 0);
  if (Stranger == 0) {
    ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(Within([&] {
    char Exe[64] = {};
    return ::readlink(("/proc/" + std::to_string(Stranger) + "/exe").c_str(), Exe, sizeof Exe - 1) > 0 &&
           std::string(Exe).find("sleep") != std::string::npos;
  })) << "sleep started";
  const TChildReport R = RunBounded([&] {
    const auto [Word, Holder] = GetParam().Found(Tid(), static_cast<std::uint32_t>(Gone), static_cast<std::uint32_t>(Stranger));
    Page->Lock = {Word, Holder};
    const TLockTaken First = RobustLock(Page->Lock);
    const bool Ours = (std::atomic_ref<std::uint32_t>(Page->Lock.Word).load() & ~LockWaiters) == Tid();
    RobustUnlock(Page->Lock);
    const TLockTaken Then = RobustLock(Page->Lock);
    RobustUnlock(Page->Lock);
    return std::string(Name(First)) + (Ours ? "" : " (not ours)") + " " + Name(Then);
  });
  ::kill(Stranger, SIGKILL);
  ::waitpid(Stranger, nullptr, 0);
  EXPECT_TRUE(R.Ended) << R.Text;
  EXPECT_EQ(R.Text, std::string(GetParam().Taken) + " Free");
  EXPECT_EQ(Word(), 0u);
}

using TWords = std::pair<std::uint32_t, std::uint32_t>;
INSTANTIATE_TEST_SUITE_P(
    Words, LockWordTest,
    ::testing::Values(
        TWordCase{"AboveEveryThreadId", [](auto, auto, auto) { return TWords{0x12345678, 0}; }, "Damaged"},
        TWordCase{"AllOnes", [](auto, auto, auto) { return TWords{0xFFFFFFFF, 0xFFFFFFFF}; }, "Damaged"},
        TWordCase{"OnlyTheWaitersBit", [](auto, auto, auto) { return TWords{LockWaiters, 0}; }, "Damaged"},
        TWordCase{"AGoneThreadNeverHolder", [](auto, auto Gone, auto) { return TWords{Gone, 0}; }, "Damaged"},
        TWordCase{"AGoneThreadAsHolder", [](auto, auto Gone, auto) { return TWords{Gone | LockWaiters, Gone}; }, "OwnerDied"},
        // What an error-checking mutex read as a signal handler's deadlock.
        TWordCase{"TheTakersOwnIdAsHolder", [](auto Own, auto, auto) { return TWords{Own, Own}; }, "OwnerDied"},
        TWordCase{"TheTakersOwnIdNeverHolder", [](auto Own, auto, auto) { return TWords{Own, 0}; }, "Damaged"},
        TWordCase{"ALiveNonUserNeverHolder", [](auto, auto, auto Stranger) { return TWords{Stranger, 0}; }, "Damaged"},
        TWordCase{"ALiveNonUserAsHolder", [](auto, auto, auto Stranger) { return TWords{Stranger, Stranger}; },
                  "OwnerDied"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A user of the memory holding the lock longer than a waiter watches one
// owner is waited for, not taken over.
TEST_F(SharedLock, ALiveUserHoldingItLongIsWaitedFor) {
  THandshake Holder([&] { RobustLock(Page->Lock); });
  ASSERT_TRUE(Holder.Ready());
  std::atomic<int> Taken{-1};
  std::thread Taker([&] {
    Taken = static_cast<int>(RobustLock(Page->Lock));
    RobustUnlock(Page->Lock);
  });
  ASSERT_TRUE(Within([&] { return (Word() & LockWaiters) != 0; })) << "the taker waits";
  std::this_thread::sleep_for(std::chrono::nanoseconds(LockStuckNs + LockStuckNs / 2));
  EXPECT_EQ(Taken.load(), -1) << "taken from a live holder that maps the memory";
  Holder.Go();  // it ends without giving the lock back: its death frees it
  Holder.Wait();
  Taker.join();
  EXPECT_EQ(Taken.load(), static_cast<int>(TLockTaken::OwnerDied));
}

TEST_F(SharedLock, AForkedChildWaitsForItsParentsHoldAndGetsItFree) {
  ASSERT_EQ(RobustLock(Page->Lock), TLockTaken::Free);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    const TLockTaken T = RobustLock(Page->Lock);
    RobustUnlock(Page->Lock);
    ::_exit(T == TLockTaken::Free ? 0 : 10 + static_cast<int>(T));
  }
  ASSERT_TRUE(Within([&] { return (Word() & LockWaiters) != 0; })) << "the child waits";
  RobustUnlock(Page->Lock);
  int Status = -1;
  ::waitpid(Child, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the child's lock was not free: " << Status;
}

TEST_F(SharedLock, UnlockingALockHeldByAnotherLeavesItAlone) {
  THandshake Holder([&] { RobustLock(Page->Lock); });
  ASSERT_TRUE(Holder.Ready());
  const std::uint32_t Held = Word();
  RobustUnlock(Page->Lock);
  EXPECT_EQ(Word(), Held);
  Holder.Go();
  Holder.Wait();
}

// A signal handler that asks for the lock its own thread holds, or is
// waiting for, is refused at once; once the thread has let go, it gets it.
TRobustLock* HandlerLock = nullptr;
std::atomic<int> HandlerTook{-1};
void TakeInHandler(int) {
  const TLockTaken T = RobustLock(*HandlerLock);
  if (T != TLockTaken::HeldHere) RobustUnlock(*HandlerLock);
  HandlerTook = static_cast<int>(T);
}

TEST_F(SharedLock, ASignalHandlerOfTheHoldingOrTheWaitingThreadIsRefused) {
  HandlerLock = &Page->Lock;
  struct sigaction Action {}, Before {};
  Action.sa_handler = TakeInHandler;
  ASSERT_EQ(::sigaction(SIGUSR1, &Action, &Before), 0);

  ASSERT_EQ(RobustLock(Page->Lock), TLockTaken::Free);
  ::raise(SIGUSR1);
  EXPECT_EQ(HandlerTook.load(), static_cast<int>(TLockTaken::HeldHere)) << "while holding";
  RobustUnlock(Page->Lock);
  ::raise(SIGUSR1);
  EXPECT_EQ(HandlerTook.load(), static_cast<int>(TLockTaken::Free)) << "once let go";

  HandlerTook = -1;
  THandshake Holder([&] { RobustLock(Page->Lock); });
  ASSERT_TRUE(Holder.Ready());
  std::atomic<int> Taken{-1};
  std::thread Waiter([&] { Taken = static_cast<int>(RobustLock(Page->Lock)); RobustUnlock(Page->Lock); });
  ASSERT_TRUE(Within([&] { return (Word() & LockWaiters) != 0; })) << "the waiter sleeps on the lock";
  ::pthread_kill(Waiter.native_handle(), SIGUSR1);
  EXPECT_TRUE(Within([&] { return HandlerTook.load() != -1; })) << "the handler came back";
  EXPECT_EQ(HandlerTook.load(), static_cast<int>(TLockTaken::HeldHere)) << "while waiting";
  Holder.Go();
  Holder.Wait();
  Waiter.join();
  EXPECT_EQ(Taken.load(), static_cast<int>(TLockTaken::OwnerDied));
  ::sigaction(SIGUSR1, &Before, nullptr);
}

// The mapping of a shared file.

int OpenDescriptors() {
  int N = 0;
  DIR* D = ::opendir("/proc/self/fd");
  while (const dirent* E = ::readdir(D)) N += E->d_name[0] != '.';
  ::closedir(D);
  return N;
}

struct TFileCase {
  const char* Name;
  // Makes the file at Path (of Dir); returns the path to map.
  std::function<std::string(const TTempDir& Dir, const std::string& Path)> Make;
  TOwnFileProblem Problem;
  const char* Why;  // OwnFileWhy's text, in part
  bool NeedsRoot = false;
};

void PrintTo(const TFileCase& C, std::ostream* Os) { *Os << C.Name; }

class OwnFileTest : public ::testing::TestWithParam<TFileCase> {
protected:
  TTempDir Dir;
};

constexpr std::size_t Bytes = 4096;

std::string PlainFile(const std::string& Path, std::size_t Size, mode_t Mode) {
  std::ofstream(Path) << std::string(Size, 'x');
  ::chmod(Path.c_str(), Mode);
  return Path;
}

TEST_P(OwnFileTest, IsRefusedWithItsReasonAndNoDescriptorLeft) {
  if (GetParam().NeedsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  const std::string Path = GetParam().Make(Dir, Dir / "file");
  const int Before = OpenDescriptors();
  const TOwnFile F = MapOwnFile(Path.c_str(), Bytes);
  EXPECT_EQ(OpenDescriptors(), Before);
  EXPECT_EQ(F.Address, nullptr);
  EXPECT_EQ(F.Problem, GetParam().Problem);
  EXPECT_THAT(OwnFileWhy(F), HasSubstr(GetParam().Why));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OwnFileTest,
    ::testing::Values(
        TFileCase{"Missing", [](const TTempDir&, const std::string& P) { return P; }, TOwnFileProblem::Open,
                  std::strerror(ENOENT)},
        TFileCase{"ALink",
                  [](const TTempDir& D, const std::string& P) {
                    PlainFile(D / "target", Bytes, 0600);
                    fs::create_symlink(D / "target", P);
                    return P;
                  },
                  TOwnFileProblem::Open, "it is a symbolic link"},
        TFileCase{"ADirectory",
                  [](const TTempDir&, const std::string& P) {
                    fs::create_directory(P);
                    return P;
                  },
                  TOwnFileProblem::Open, std::strerror(EISDIR)},
        // Opened without blocking though no writer is there.
        TFileCase{"AFifo",
                  [](const TTempDir&, const std::string& P) {
                    ::mkfifo(P.c_str(), 0600);
                    return P;
                  },
                  TOwnFileProblem::NotPlain, "it is not a plain file"},
        TFileCase{"GroupMayWrite", [](const TTempDir&, const std::string& P) { return PlainFile(P, Bytes, 0620); },
                  TOwnFileProblem::OthersWrite, "others than its owner may write it"},
        TFileCase{"OthersMayWrite", [](const TTempDir&, const std::string& P) { return PlainFile(P, Bytes, 0602); },
                  TOwnFileProblem::OthersWrite, "others than its owner may write it"},
        TFileCase{"TooShort", [](const TTempDir&, const std::string& P) { return PlainFile(P, 100, 0600); },
                  TOwnFileProblem::WrongSize, "it is 100 bytes long instead of 4096"},
        TFileCase{"AnotherUsers",
                  [](const TTempDir&, const std::string& P) {
                    PlainFile(P, Bytes, 0600);
                    (void)!::chown(P.c_str(), ::getuid() + 1, ::getgid());
                    return P;
                  },
                  TOwnFileProblem::NotOwn, "it belongs to another user", true},
        // A memory file as it is made, before its owner makes it private.
        TFileCase{"AMemoryFileAnyoneMayWrite",
                  [](const TTempDir&, const std::string&) {
                    static const int Fd = [] {
                      const int M = ::memfd_create("dalvo-test", MFD_CLOEXEC);
                      (void)!::ftruncate(M, Bytes);
                      return M;
                    }();
                    return "/proc/self/fd/" + std::to_string(Fd);
                  },
                  TOwnFileProblem::OthersWrite, "others than its owner may write it"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The user's own file, and a process's descriptor of a private memory file
// (the way a run's server hands its memory on), are mapped shared.
TEST(OwnFile, TheUsersOwnFileAndAProcesssDescriptorAreMappedShared) {
  TTempDir Dir;
  const std::string Path = PlainFile(Dir / "file", Bytes, 0644);
  const int Before = OpenDescriptors();
  const TOwnFile F = MapOwnFile(Path.c_str(), Bytes);
  ASSERT_NE(F.Address, nullptr) << OwnFileWhy(F);
  EXPECT_EQ(OpenDescriptors(), Before);
  std::memcpy(F.Address, "mapped", 6);
  ::munmap(F.Address, Bytes);
  std::string Text;
  std::getline(std::ifstream(Path), Text);
  EXPECT_EQ(Text.substr(0, 8), "mappedxx");

  const int Memory = ::memfd_create("dalvo-test", MFD_CLOEXEC);
  ASSERT_GE(Memory, 0);
  ASSERT_EQ(::fchmod(Memory, 0600), 0);
  ASSERT_EQ(::ftruncate(Memory, Bytes), 0);
  const std::string Through = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(Memory);
  const TOwnFile M = MapOwnFile(Through.c_str(), Bytes);
  ASSERT_NE(M.Address, nullptr) << OwnFileWhy(M);
  static_cast<char*>(M.Address)[0] = 'm';
  char B = 0;
  EXPECT_EQ(::pread(Memory, &B, 1, 0), 1);
  EXPECT_EQ(B, 'm');
  ::munmap(M.Address, Bytes);
  ::close(Memory);
}

}  // namespace
