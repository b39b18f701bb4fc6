// A hostile ppdev client for the virtual port's tests: one program, a
// subcommand per way of mistreating the device (closing every descriptor,
// dying of a signal, forking, exec, a daemon, signal handlers that call
// ioctls, freed argument pointers, every way of waiting, fcntl forms).
// Plain C++ on <linux/ppdev.h>, as a real client is written; it prints a
// line per check, "ok ..." or "FAIL ...", and exits non-zero on a failure.
// Built with -O2 -D_FORTIFY_SOURCE=2, so that a poll on a fixed array with
// a count the compiler can't see goes through glibc's __poll_chk.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* Device = "/dev/parport0";
// The status bits the loopback plug drives: nAck follows D3, Busy (read
// inverted) follows D4.
constexpr unsigned char StatusAck = 0x40;
constexpr unsigned char StatusNotBusy = 0x80;
// Both widths of the timeout ioctls, whatever time_t this build has.
constexpr unsigned long SetTime32 = _IOW(PP_IOCTL, 0x96, std::int32_t[2]);
constexpr unsigned long SetTime64 = _IOW(PP_IOCTL, 0x96, std::int64_t[2]);
constexpr unsigned long GetTime64 = _IOR(PP_IOCTL, 0x95, std::int64_t[2]);

int Failures = 0;

void Check(bool Ok, const std::string& What) {
  std::printf("%s %s\n", Ok ? "ok" : "FAIL", What.c_str());
  std::fflush(stdout);
  if (!Ok) ++Failures;
}

// errno's name: EFAULT, EINTR ...
std::string Name(int E) {
  const char* N = ::strerrorname_np(E);
  return N ? N : std::to_string(E);
}

// "0" or "-1 EINVAL": what a call gave.
std::string Gave(int R, int E) { return R == 0 ? "0" : std::to_string(R) + " " + Name(E); }

[[noreturn]] void Die(const std::string& What) {
  std::printf("FAIL %s: %s\n", What.c_str(), ::strerror(errno));
  std::fflush(stdout);
  std::_Exit(1);
}

int Open(int Flags = 0) {
  const int Fd = ::open(Device, O_RDWR | Flags);
  if (Fd < 0) Die(std::string("open ") + Device);
  return Fd;
}

void Claim(int Fd) {
  if (::ioctl(Fd, PPCLAIM) != 0) Die("PPCLAIM");
}

int WriteData(int Fd, unsigned char V) { return ::ioctl(Fd, PPWDATA, &V); }

void MustWrite(int Fd, unsigned char V) {
  if (WriteData(Fd, V) != 0) Die("PPWDATA " + std::to_string(V));
}

double Now() {
  timespec T;
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

void SleepMs(long Ms) {
  timespec T{Ms / 1000, (Ms % 1000) * 1'000'000};
  while (::nanosleep(&T, &T) != 0 && errno == EINTR) {
  }
}

void Touch(const std::string& Path) {
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (Fd < 0) Die("create " + Path);
  ::close(Fd);
}

// Waits for Path to exist, at most Seconds; whether it came.
bool WaitFor(const std::string& Path, double Seconds) {
  const double End = Now() + Seconds;
  while (::access(Path.c_str(), F_OK) != 0) {
    if (Now() > End) return false;
    SleepMs(5);
  }
  return true;
}

// This process's descriptors, in order.
std::vector<int> Descriptors() {
  std::vector<int> Fds;
  DIR* D = ::opendir("/proc/self/fd");
  if (!D) Die("opendir /proc/self/fd");
  while (const dirent* E = ::readdir(D))
    if (E->d_name[0] != '.' && std::atoi(E->d_name) != ::dirfd(D)) Fds.push_back(std::atoi(E->d_name));
  ::closedir(D);
  std::sort(Fds.begin(), Fds.end());
  return Fds;
}

// The descriptors with what they are: "3=/dev/null 4=pipe:[123]".
std::string Table(const std::vector<int>& Fds) {
  std::string Text;
  for (const int Fd : Fds) {
    char Target[512] = "?";
    const ssize_t N = ::readlink(("/proc/self/fd/" + std::to_string(Fd)).c_str(), Target, sizeof Target - 1);
    if (N >= 0) Target[N] = 0;
    Text += (Text.empty() ? "" : " ") + std::to_string(Fd) + "=" + Target;
  }
  return Text.empty() ? "none" : Text;
}

std::string Numbers(const std::vector<int>& Fds) {
  std::string Text;
  for (const int Fd : Fds) Text += (Text.empty() ? "" : " ") + std::to_string(Fd);
  return Text;
}

bool IsPpdevNode(int Fd) {
  struct stat St;
  return ::fstat(Fd, &St) == 0 && S_ISCHR(St.st_mode) && major(St.st_rdev) == 99;
}

// Runs this program again with Args (the environment, and so the virtual
// port, inherited); its exit status, or 128 + the signal.
int RunSelf(const std::vector<std::string>& Args) {
  std::fflush(stdout);
  const pid_t Child = ::fork();
  if (Child < 0) Die("fork");
  if (Child == 0) {
    std::vector<char*> Argv{const_cast<char*>("vport_probe")};
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    ::execv("/proc/self/exe", Argv.data());
    std::_Exit(127);
  }
  int S = 0;
  while (::waitpid(Child, &S, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(S) ? WEXITSTATUS(S) : 128 + WTERMSIG(S);
}

void OnSignal(int) {}

// The descriptor table: the device's descriptor is the only one an open
// adds, and the client holds nothing else of the port's (no pipe, lock or
// record file) after a claim, writes, status reads and a wait.
int DescriptorTable(bool StartOnly) {
  const std::vector<int> Before = Descriptors();
  std::printf("start %s\n", Numbers(Before).c_str());
  if (StartOnly) return 0;
  const auto With = [&](std::vector<int> Added) {
    std::vector<int> All = Before;
    All.insert(All.end(), Added.begin(), Added.end());
    std::sort(All.begin(), All.end());
    return All;
  };
  const int Fd = Open();
  Check(Descriptors() == With({Fd}), "an open adds one descriptor, the device's: " + Table(Descriptors()));
  Claim(Fd);
  unsigned char S = 0;
  for (unsigned char V : {0x08, 0x10, 0x00}) {
    MustWrite(Fd, V);
    ::ioctl(Fd, PPRSTATUS, &S);
  }
  pollfd P[1] = {{Fd, POLLIN, 0}};
  ::poll(P, 1, 10);
  Check(Descriptors() == With({Fd}), "after the claim, writes, reads and a poll still only the device's: " +
                                         Table(Descriptors()));
  const int Second = Open();
  Check(Descriptors() == With({Fd, Second}), "a second open adds one more: " + Table(Descriptors()));
  ::close(Second);
  ::ioctl(Fd, PPRELEASE);
  ::close(Fd);
  Check(Descriptors() == Before, "closing both gives back the table found at start: " + Table(Descriptors()));
  return Failures ? 1 : 0;
}

// Every descriptor closed behind the port's back, then files of the
// client's own: they keep exactly what it wrote (the third one is left
// open at exit, for the caller to read afterwards), the number the device
// had is a plain file now, and the device opens again.
int CloseEverything(const std::string& How, const std::string& Dir) {
  const int Fd = Open();
  Claim(Fd);
  for (unsigned char V : {0x21, 0x42, 0x08}) MustWrite(Fd, V);
  unsigned char S;
  ::ioctl(Fd, PPRSTATUS, &S);
  if (How == "closefrom") {
    ::closefrom(3);
  } else if (How == "close_range") {
    if (::close_range(3, ~0U, 0) != 0) Die("close_range");
  } else if (How == "close_range-syscall") {
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) Die("close_range by syscall");
  } else if (How == "close-loop") {
    for (int N = 3; N < 1024; ++N) ::close(N);
  } else if (How == "dup2" || How == "dup3") {
    const int Null = ::open("/dev/null", O_RDWR);
    if (Null < 0) Die("open /dev/null");
    for (int N = 3; N < 1024; ++N)
      if (N != Null) (void)(How == "dup2" ? ::dup2(Null, N) : ::dup3(Null, N, O_CLOEXEC));
    for (int N = 3; N < 1024; ++N) ::close(N);
  } else {
    std::printf("FAIL unknown way of closing %s\n", How.c_str());
    return 2;
  }
  std::vector<int> Own;
  for (const char* File : {"a.txt", "b.txt", "c.txt"}) {
    const int F = ::open((Dir + "/" + File).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (F < 0) Die(std::string("open ") + File);
    Own.push_back(F);
  }
  // Numbers are handed out lowest first: the device's old one goes to a
  // file of the client's own (to more than the first three when the
  // client was started with descriptors below the device's).
  int Reused = -1;
  for (const int F : Own)
    if (F == Fd) Reused = F;
  while (Reused < 0) {
    const int F = ::open((Dir + "/pad.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    if (F < 0 || F > Fd) break;
    if (F == Fd) Reused = F;
  }
  Check(Reused == Fd, "a file of the client's own takes the device's old number " + std::to_string(Fd));
  std::vector<int> Mine = Own;
  if (Reused >= 0 && std::find(Own.begin(), Own.end(), Reused) == Own.end()) Mine.push_back(Reused);
  struct stat St;
  for (const int F : Mine)
    Check(::fstat(F, &St) == 0 && S_ISREG(St.st_mode), "fstat of the client's descriptor " + std::to_string(F) +
                                                            (F == Fd ? ", the device's old number," : "") +
                                                            " says a regular file");
  const char* Texts[3] = {"first half of a\n", "first half of b\n", "first half of c\n"};
  for (int I = 0; I < 3; ++I)
    Check(::write(Own[I], Texts[I], ::strlen(Texts[I])) == static_cast<ssize_t>(::strlen(Texts[I])),
          "write to the client's own descriptor " + std::to_string(Own[I]));
  // The device again, used while the files are open: it must not write
  // into them.
  const int Again = Open();
  Check(::ioctl(Again, PPCLAIM) == 0, "PPCLAIM on the device opened again");
  for (unsigned char V : {0x08, 0x00, 0x08}) Check(WriteData(Again, V) == 0, "PPWDATA on the device opened again");
  S = 0;
  Check(::ioctl(Again, PPRSTATUS, &S) == 0 && (S & StatusAck), "PPRSTATUS shows nAck high after D3 high");
  pollfd P[1] = {{Again, POLLIN, 0}};
  ::poll(P, 1, 10);
  ::ioctl(Again, PPRELEASE);
  ::close(Again);
  const char* Rest[3] = {"second half of a\n", "second half of b\n", "second half of c\n"};
  for (int I = 0; I < 3; ++I)
    Check(::write(Own[I], Rest[I], ::strlen(Rest[I])) == static_cast<ssize_t>(::strlen(Rest[I])),
          "second write to the client's own descriptor " + std::to_string(Own[I]));
  ::close(Own[0]);
  ::close(Own[1]);
  // c.txt stays open until exit.
  return Failures ? 1 : 0;
}

// Writes 1, 2, ... N as data bytes, then ends by Signal, sent How.
int WriteThenDie(int Signal, const std::string& How, int N) {
  const int Fd = Open();
  Claim(Fd);
  for (int I = 1; I <= N; ++I) MustWrite(Fd, static_cast<unsigned char>(I));
  std::printf("ok wrote %d bytes\n", N);
  std::fflush(stdout);
  if (How == "raise") ::raise(Signal);
  else if (How == "kill") ::kill(::getpid(), Signal);
  else if (How == "abort") std::abort();
  SleepMs(5000);
  std::printf("FAIL still alive after signal %d\n", Signal);
  return 1;
}

// Writes 1 .. N, says so in Dir/written, and runs on until Dir/stop.
int WriteThenWait(int N, const std::string& Dir) {
  const int Fd = Open();
  Claim(Fd);
  for (int I = 1; I <= N; ++I) MustWrite(Fd, static_cast<unsigned char>(I));
  Touch(Dir + "/written");
  Check(WaitFor(Dir + "/stop", 30), "told to stop");
  return Failures ? 1 : 0;
}

int WriteBytes(int Argc, char** Argv) {
  const int Fd = Open();
  Claim(Fd);
  for (int I = 0; I < Argc; ++I) MustWrite(Fd, static_cast<unsigned char>(std::strtoul(Argv[I], nullptr, 0)));
  return 0;
}

// N writes that change every data line each time.
int Flood(long N) {
  const int Fd = Open();
  Claim(Fd);
  long Failed = 0;
  int LastErrno = 0;
  for (long I = 0; I < N; ++I)
    if (WriteData(Fd, (I & 1) ? 0xAA : 0x55) != 0) ++Failed, LastErrno = errno;
  Check(Failed == 0, std::to_string(N) + " writes, " + std::to_string(Failed) + " failed" +
                         (Failed ? " (" + Name(LastErrno) + ")" : ""));
  Check(::ioctl(Fd, PPRELEASE) == 0 && ::close(Fd) == 0, "release and close");
  return Failures ? 1 : 0;
}

// The parent writes 0x11 and 0x44, a forked child 0x22 and 0x33 between
// them on the shared descriptor, and leaves by exit().
int ForkWrites() {
  const int Fd = Open();
  Claim(Fd);
  MustWrite(Fd, 0x11);
  std::fflush(stdout);
  const pid_t Child = ::fork();
  if (Child < 0) Die("fork");
  if (Child == 0) std::exit(WriteData(Fd, 0x22) == 0 && WriteData(Fd, 0x33) == 0 ? 0 : 1);
  int S = 0;
  ::waitpid(Child, &S, 0);
  Check(WIFEXITED(S) && WEXITSTATUS(S) == 0, "the child's writes on the inherited descriptor");
  Check(WriteData(Fd, 0x44) == 0, "the parent's write after the child's");
  return Failures ? 1 : 0;
}

// A daemon: the parent leaves at once; the child, detached by setsid()
// with its standard files on /dev/null, writes 1 .. 10 over about a
// second, notes how it went in Dir/daemon.log and leaves Dir/daemon-done.
int Daemon(const std::string& Dir) {
  std::fflush(stdout);
  const pid_t Child = ::fork();
  if (Child < 0) Die("fork");
  if (Child > 0) {
    std::printf("ok the parent leaves\n");
    return 0;
  }
  ::setsid();
  const int Null = ::open("/dev/null", O_RDWR);
  for (int Std = 0; Std < 3; ++Std) ::dup2(Null, Std);
  if (Null > 2) ::close(Null);
  if (!std::freopen((Dir + "/daemon.log").c_str(), "w", stdout)) std::_Exit(1);
  SleepMs(200);
  const int Fd = Open();
  Claim(Fd);
  for (int I = 1; I <= 10; ++I) {
    Check(WriteData(Fd, static_cast<unsigned char>(I)) == 0, "the daemon's write " + std::to_string(I));
    SleepMs(100);
  }
  ::ioctl(Fd, PPRELEASE);
  ::close(Fd);
  std::fflush(stdout);
  Touch(Dir + "/daemon-done");
  return Failures ? 1 : 0;
}

// Cuts nothing itself: writes until the port's file is cut short under it
// (by the caller, after Dir/ready), then says how the write failed.
int UntilTruncated(const std::string& Dir) {
  const int Fd = Open();
  Claim(Fd);
  const double End = Now() + 20;
  int R = 0;
  for (long I = 0; Now() < End; ++I) {
    R = WriteData(Fd, static_cast<unsigned char>(I));
    if (R != 0) break;
    if (I == 100) Touch(Dir + "/ready");
  }
  const int E = errno;
  Check(R == -1 && E == EIO, "PPWDATA on a port whose file was cut short: " + Gave(R, E) + " (EIO expected)");
  unsigned char S;
  const int R2 = ::ioctl(Fd, PPRSTATUS, &S);
  Check(R2 == -1 && errno == EIO, "PPRSTATUS after it: " + Gave(R2, errno));
  ::close(Fd);
  return Failures ? 1 : 0;
}

// Claims (which enables the interrupt), then keeps away from the device
// while another process makes edges on nAck; then the count.
int CountInterrupts(const std::string& Dir) {
  const int Fd = Open();
  Claim(Fd);
  MustWrite(Fd, 0x00);
  int Count = 0;
  ::ioctl(Fd, PPCLRIRQ, &Count);
  Touch(Dir + "/ready");
  Check(WaitFor(Dir + "/done", 30), "the edges were made");
  Count = -1;
  const int R = ::ioctl(Fd, PPCLRIRQ, &Count);
  Check(R == 0, "PPCLRIRQ: " + Gave(R, errno));
  std::printf("count %d\n", Count);
  return Failures ? 1 : 0;
}

// Whether Fd is readable within Ms milliseconds, asked the way How says.
bool Readable(const std::string& How, int Fd, int Ms) {
  if (How == "poll") {
    pollfd P[1] = {{Fd, POLLIN, 0}};
    return ::poll(P, 1, Ms) == 1 && (P[0].revents & POLLIN);
  }
  if (How == "poll_chk") {
    // A count the compiler can't see: glibc's fortified poll checks it
    // against the array through __poll_chk.
    pollfd P[1] = {{Fd, POLLIN, 0}};
    volatile nfds_t N = 1;
    return ::poll(P, N, Ms) == 1 && (P[0].revents & POLLIN);
  }
  if (How == "ppoll") {
    pollfd P[1] = {{Fd, POLLIN, 0}};
    const timespec T{Ms / 1000, (Ms % 1000) * 1'000'000L};
    return ::ppoll(P, 1, &T, nullptr) == 1 && (P[0].revents & POLLIN);
  }
  if (How == "select" || How == "pselect") {
    fd_set R;
    FD_ZERO(&R);
    FD_SET(Fd, &R);
    int N;
    if (How == "select") {
      timeval T{Ms / 1000, (Ms % 1000) * 1000L};
      N = ::select(Fd + 1, &R, nullptr, nullptr, &T);
    } else {
      const timespec T{Ms / 1000, (Ms % 1000) * 1'000'000L};
      N = ::pselect(Fd + 1, &R, nullptr, nullptr, &T, nullptr);
    }
    return N == 1 && FD_ISSET(Fd, &R);
  }
  if (How == "epoll") {
    // Level-triggered, made once for the descriptor.
    static int Epoll = -1;
    if (Epoll < 0) {
      Epoll = ::epoll_create1(EPOLL_CLOEXEC);
      epoll_event E{};
      E.events = EPOLLIN;
      E.data.fd = Fd;
      if (Epoll < 0 || ::epoll_ctl(Epoll, EPOLL_CTL_ADD, Fd, &E) != 0) Die("epoll");
    }
    epoll_event E{};
    return ::epoll_wait(Epoll, &E, 1, Ms) == 1 && E.data.fd == Fd && (E.events & EPOLLIN);
  }
  std::printf("FAIL unknown way of waiting %s\n", How.c_str());
  std::exit(2);
}

// Waits How for an interrupt another process makes after Dir/ready.
int WaitForInterrupt(const std::string& How, const std::string& Dir) {
  const int Fd = Open();
  Claim(Fd);
  MustWrite(Fd, 0x00);
  int Count = 0;
  ::ioctl(Fd, PPCLRIRQ, &Count);
  Check(!Readable(How, Fd, 0), How + ": not readable before the interrupt");
  Touch(Dir + "/ready");
  const double Start = Now();
  const bool Woken = Readable(How, Fd, 10'000);
  char Took[64];
  std::snprintf(Took, sizeof Took, "%.3f s", Now() - Start);
  Check(Woken, How + ": readable on the interrupt (after " + Took + ")");
  Count = -1;
  Check(::ioctl(Fd, PPCLRIRQ, &Count) == 0 && Count == 1, "PPCLRIRQ counts 1: " + std::to_string(Count));
  Check(!Readable(How, Fd, 0), How + ": not readable after PPCLRIRQ");
  return Failures ? 1 : 0;
}

// SIGALRM every millisecond, its handler reading the status, while the
// main loop writes data for a second.
int HandlerFd = -1;
std::atomic<long> HandlerOk{0}, HandlerEintr{0}, HandlerOther{0};
std::atomic<int> HandlerErrno{0};

void StatusInHandler(int) {
  const int Saved = errno;
  unsigned char S;
  if (::ioctl(HandlerFd, PPRSTATUS, &S) == 0) ++HandlerOk;
  else if (errno == EINTR) ++HandlerEintr;
  else ++HandlerOther, HandlerErrno = errno;
  errno = Saved;
}

int IoctlInHandler() {
  HandlerFd = Open();
  Claim(HandlerFd);
  struct sigaction A {};
  A.sa_handler = StatusInHandler;
  ::sigaction(SIGALRM, &A, nullptr);
  itimerval T{{0, 1000}, {0, 1000}};
  ::setitimer(ITIMER_REAL, &T, nullptr);
  long Ok = 0, Eintr = 0, Other = 0;
  int OtherErrno = 0;
  const double End = Now() + 1;
  for (unsigned I = 0; Now() < End; ++I) {
    if (WriteData(HandlerFd, static_cast<unsigned char>(I)) == 0) ++Ok;
    else if (errno == EINTR) ++Eintr;
    else ++Other, OtherErrno = errno;
  }
  T = {};
  ::setitimer(ITIMER_REAL, &T, nullptr);
  std::printf("main loop: %ld written, %ld EINTR; handler: %ld read, %ld EINTR\n", Ok, Eintr, HandlerOk.load(),
              HandlerEintr.load());
  Check(Other == 0, "the main loop's PPWDATA gave no error but EINTR" +
                        (Other ? ": " + std::to_string(Other) + " " + Name(OtherErrno) : std::string()));
  Check(Ok > 0, "the main loop wrote");
  Check(HandlerOther == 0, "the handler's PPRSTATUS gave 0 or EINTR" +
                               (HandlerOther ? ": " + std::to_string(HandlerOther.load()) + " " +
                                                   Name(HandlerErrno) : std::string()));
  Check(HandlerOk + HandlerEintr > 50, "the handler ran its ioctl (" +
                                           std::to_string(HandlerOk + HandlerEintr) + " times)");
  return Failures ? 1 : 0;
}

// A pointer argument that is not the client's to use (any more).
int BadPointer(const std::string& Kind) {
  const int Fd = Open();
  Claim(Fd);
  unsigned char* Page = nullptr;
  const auto Map = [&] {
    Page = static_cast<unsigned char*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (Page == MAP_FAILED) Die("mmap");
  };
  const auto Expect = [&](int R, int E, int Want, const std::string& What) {
    Check(R == (Want ? -1 : 0) && (!Want || E == Want), What + ": " + Gave(R, E));
  };
  int R;
  if (Kind == "unmapped-status") {
    Map();
    R = ::ioctl(Fd, PPRSTATUS, Page);
    Expect(R, errno, 0, "PPRSTATUS into a fresh page");
    ::munmap(Page, 4096);
    R = ::ioctl(Fd, PPRSTATUS, Page);
    Expect(R, errno, EFAULT, "PPRSTATUS into the same page unmapped");
  } else if (Kind == "unmapped-data") {
    Map();
    Page[0] = 0x08;
    R = ::ioctl(Fd, PPWDATA, Page);
    Expect(R, errno, 0, "PPWDATA from a fresh page");
    ::munmap(Page, 4096);
    R = ::ioctl(Fd, PPWDATA, Page);
    Expect(R, errno, EFAULT, "PPWDATA from the same page unmapped");
  } else if (Kind == "read-only") {
    Map();
    R = ::ioctl(Fd, PPRSTATUS, Page);
    Expect(R, errno, 0, "PPRSTATUS into a fresh page");
    ::mprotect(Page, 4096, PROT_READ);
    R = ::ioctl(Fd, PPRSTATUS, Page);
    Expect(R, errno, EFAULT, "PPRSTATUS into the same page made read-only");
  } else if (Kind == "null") {
    R = ::ioctl(Fd, PPRSTATUS, nullptr);
    Expect(R, errno, EFAULT, "PPRSTATUS into NULL");
    R = ::ioctl(Fd, PPWDATA, nullptr);
    Expect(R, errno, EFAULT, "PPWDATA from NULL");
  } else if (Kind == "kernel") {
    void* Kernel = reinterpret_cast<void*>(std::uintptr_t(0xffff888000001000));
    R = ::ioctl(Fd, PPRSTATUS, Kernel);
    Expect(R, errno, EFAULT, "PPRSTATUS into the kernel's half");
    R = ::ioctl(Fd, PPWDATA, Kernel);
    Expect(R, errno, EFAULT, "PPWDATA from the kernel's half");
  } else {
    std::printf("FAIL unknown pointer %s\n", Kind.c_str());
    return 2;
  }
  unsigned char S;
  Check(::ioctl(Fd, PPRSTATUS, &S) == 0, "PPRSTATUS into a good pointer afterwards");
  return Failures ? 1 : 0;
}

// PPCLAIM within two seconds: 0 "claimed", 3 "waited".
int ClaimNow() {
  const int Fd = Open();
  struct sigaction A {};
  A.sa_handler = OnSignal;
  ::sigaction(SIGALRM, &A, nullptr);
  ::alarm(2);
  const int R = ::ioctl(Fd, PPCLAIM);
  const int E = errno;
  ::alarm(0);
  std::printf("%s\n", R == 0 ? "claimed" : ("waited (" + Name(E) + ")").c_str());
  return R == 0 ? 0 : 3;
}

// The claim belongs to the open file description, shared with a forked
// child: the child's PPRELEASE releases the parent's claim; the child's
// close of its copy does not.
int ForkClaim(const std::string& How) {
  const int Fd = Open(O_CLOEXEC);
  Claim(Fd);
  MustWrite(Fd, 0x01);
  std::fflush(stdout);
  const pid_t Child = ::fork();
  if (Child < 0) Die("fork");
  if (Child == 0) {
    if (How == "release") std::_Exit(::ioctl(Fd, PPRELEASE) == 0 ? 0 : 1);
    std::_Exit(::close(Fd) == 0 ? 0 : 1);
  }
  int S = 0;
  ::waitpid(Child, &S, 0);
  Check(WIFEXITED(S) && WEXITSTATUS(S) == 0, "the child's " + How);
  const int R = WriteData(Fd, 0x02);
  const int E = errno;
  const int Other = RunSelf({"claim-now"});
  if (How == "release") {
    Check(R == -1 && E == EINVAL, "the parent's PPWDATA after the child's PPRELEASE: " + Gave(R, E) +
                                      " (EINVAL: not claimed)");
    Check(Other == 0, "a third process claims at once");
  } else {
    Check(R == 0, "the parent's PPWDATA after the child closed its copy: " + Gave(R, E));
    Check(Other == 3, "a third process waits for the parent's claim");
  }
  return Failures ? 1 : 0;
}

// The device open across exec of this program: inherited without
// O_CLOEXEC, claimed and working; gone with it.
int ExecSelf(const std::string& How) {
  const int Fd = Open(How == "cloexec" ? O_CLOEXEC : 0);
  Claim(Fd);
  MustWrite(Fd, 0x08);
  std::fflush(stdout);
  const std::string Number = std::to_string(Fd);
  const char* Next = How == "cloexec" ? "gone" : "inherited";
  ::execl("/proc/self/exe", "vport_probe", Next, Number.c_str(), static_cast<char*>(nullptr));
  Die("exec");
}

int Inherited(int Fd) {
  Check(IsPpdevNode(Fd), "the inherited descriptor " + std::to_string(Fd) + " is a ppdev node");
  int R = WriteData(Fd, 0x10);
  Check(R == 0, "PPWDATA on the inherited descriptor: " + Gave(R, errno));
  unsigned char D = 0, S = 0;
  Check(::ioctl(Fd, PPRDATA, &D) == 0 && D == 0x10, "PPRDATA gives it back: " + std::to_string(D));
  Check(::ioctl(Fd, PPRSTATUS, &S) == 0 && !(S & StatusNotBusy), "PPRSTATUS shows Busy high after D4 high");
  R = ::ioctl(Fd, PPCLAIM);
  Check(R == -1 && errno == EINVAL, "PPCLAIM on it: " + Gave(R, errno) + " (EINVAL: already claimed)");
  return Failures ? 1 : 0;
}

int Gone(int Fd) {
  const int R = ::fcntl(Fd, F_GETFD);
  Check(R == -1 && errno == EBADF, "descriptor " + std::to_string(Fd) + " after exec with O_CLOEXEC: " +
                                       Gave(R == -1 ? -1 : 0, errno) + " (EBADF expected)");
  return Failures ? 1 : 0;
}

// Holds the claim from Dir/held to Dir/release.
int Hold(const std::string& Dir) {
  const int Fd = Open();
  Claim(Fd);
  Touch(Dir + "/held");
  Check(WaitFor(Dir + "/release", 30), "told to release");
  ::ioctl(Fd, PPRELEASE);
  return Failures ? 1 : 0;
}

// A claim blocked by another process's, then a signal whose handler asks
// for restarting: ppdev's claim still ends with EINTR.
int ClaimInterrupted(const std::string& How) {
  const int Fd = Open();
  if (How == "sa_restart") {
    struct sigaction A {};
    A.sa_handler = OnSignal;
    A.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &A, nullptr);
  } else if (How == "signal") {
    ::signal(SIGALRM, OnSignal);
  } else {
    std::printf("FAIL unknown handler %s\n", How.c_str());
    return 2;
  }
  ::alarm(1);
  const double Start = Now();
  const int R = ::ioctl(Fd, PPCLAIM);
  const int E = errno;
  char Took[64];
  std::snprintf(Took, sizeof Took, "%.1f s", Now() - Start);
  Check(R == -1 && E == EINTR, "the blocked PPCLAIM, " + How + " handler: " + Gave(R, E) + " after " + Took);
  // Then signals at moments spread over the wait: one that comes between
  // two steps of it must end the claim as well. A lost one leaves the claim
  // to the next signal, a backup 300 ms later. Each first signal is timed
  // 300 us or more after the call, so that it comes during the call; two
  // rounds are allowed the backup for a process kept off the processor that
  // long between arming the timer and calling.
  int Wrong = 0, WrongErrno = 0, Lost = 0;
  for (int I = 0; I < 300; ++I) {
    const itimerval T{{0, 300'000}, {0, 300 + (I * 97) % 3000}};
    const double Start = Now();
    ::setitimer(ITIMER_REAL, &T, nullptr);
    const int R = ::ioctl(Fd, PPCLAIM);
    const int E = errno;
    const itimerval Off{};
    ::setitimer(ITIMER_REAL, &Off, nullptr);
    if (R != -1 || E != EINTR) ++Wrong, WrongErrno = E;
    else if (Now() - Start > 0.15) ++Lost;
  }
  Check(Wrong == 0, "300 more blocked PPCLAIMs ended by signals: EINTR every time" +
                        (Wrong ? " but " + std::to_string(Wrong) + " times (" + Name(WrongErrno) + ")" : std::string()));
  Check(Lost <= 2, "each by the first signal (" + std::to_string(Lost) + " waited for the next)");
  return Failures ? 1 : 0;
}

int Fcntl(const std::string& How) {
  if (How == "setfl-nonblock") {
    const int Fd = Open();
    Claim(Fd);
    // The loopback plug ties Busy to D4: with D4 high the peripheral is
    // busy, and D0, D1 high, D2 low keep it from looking upset, so the
    // compatibility handshake waits the whole device timeout.
    const std::int64_t Twenty[2] = {20, 0};
    Check(::ioctl(Fd, SetTime64, Twenty) == 0, "PPSETTIME 20 s");
    MustWrite(Fd, 0x13);
    const int Flags = ::fcntl(Fd, F_GETFL);
    Check(::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK) == 0, "F_SETFL O_NONBLOCK");
    Check(::fcntl(Fd, F_GETFL) & O_NONBLOCK, "F_GETFL shows O_NONBLOCK");
    const double Start = Now();
    const ssize_t N = ::write(Fd, "x", 1);
    const int E = errno;
    const double Took = Now() - Start;
    char Text[128];
    std::snprintf(Text, sizeof Text, "a nonblocking write to a busy peripheral returns at once: %zd%s%s after %.2f s",
                  N, N < 0 ? " " : "", N < 0 ? Name(E).c_str() : "", Took);
    Check(Took < 10 && (N == 0 || (N == -1 && E == EAGAIN)), Text);
  } else if (How == "dupfd" || How == "dupfd-cloexec") {
    const int Fd = Open();
    Claim(Fd);
    const int Copy = ::fcntl(Fd, How == "dupfd" ? F_DUPFD : F_DUPFD_CLOEXEC, 20);
    Check(Copy >= 20, How + " gives a descriptor from 20: " + std::to_string(Copy));
    const int FdFlags = ::fcntl(Copy, F_GETFD);
    Check(FdFlags >= 0 && ((FdFlags & FD_CLOEXEC) != 0) == (How == "dupfd-cloexec"), "its close-on-exec flag");
    Check(IsPpdevNode(Copy), "fstat of the copy says a ppdev node");
    int R = WriteData(Copy, 0x5A);
    Check(R == 0, "PPWDATA on the copy: " + Gave(R, errno));
    unsigned char D = 0;
    Check(::ioctl(Fd, PPRDATA, &D) == 0 && D == 0x5A, "PPRDATA on the original reads it: " + std::to_string(D));
    ::close(Fd);
    R = WriteData(Copy, 0x08);
    Check(R == 0, "PPWDATA on the copy with the original closed (the claim stays): " + Gave(R, errno));
    unsigned char S = 0;
    Check(::ioctl(Copy, PPRSTATUS, &S) == 0 && (S & StatusAck), "PPRSTATUS on the copy shows nAck high");
    Check(::close(Copy) == 0, "close of the copy");
  } else if (How == "fopen") {
    FILE* F = std::fopen(Device, "r+");
    Check(F != nullptr, std::string("fopen ") + Device + " r+" + (F ? "" : std::string(": ") + Name(errno)));
    if (!F) return 1;
    const int Fd = ::fileno(F);
    int R = ::ioctl(Fd, PPCLAIM);
    Check(R == 0, "PPCLAIM on fileno(): " + Gave(R, errno));
    R = WriteData(Fd, 0x3C);
    Check(R == 0, "PPWDATA on fileno(): " + Gave(R, errno));
    unsigned char D = 0;
    Check(::ioctl(Fd, PPRDATA, &D) == 0 && D == 0x3C, "PPRDATA reads it back: " + std::to_string(D));
    Check(std::fclose(F) == 0, "fclose");
  } else {
    std::printf("FAIL unknown fcntl form %s\n", How.c_str());
    return 2;
  }
  return Failures ? 1 : 0;
}

int Lseek() {
  const int Fd = Open();
  for (const int Whence : {SEEK_SET, SEEK_CUR, SEEK_END}) {
    const off_t R = ::lseek(Fd, 0, Whence);
    Check(R == -1 && errno == ESPIPE, "lseek whence " + std::to_string(Whence) + ": " +
                                          Gave(static_cast<int>(R), errno) + " (ESPIPE expected)");
  }
  return Failures ? 1 : 0;
}

// Requests ppdev does not know, before and after the claim: EINVAL, as
// the kernel's driver answers them, the port going on as before.
int UnknownIoctl() {
  const int Fd = Open();
  const unsigned long Unknown[] = {TCGETS, _IOR(PP_IOCTL, 0x82, unsigned char), _IO(PP_IOCTL, 0xFF)};
  for (const char* When : {"before the claim", "after the claim"}) {
    for (const unsigned long Request : Unknown) {
      int Arg = 0;
      const int R = ::ioctl(Fd, Request, &Arg);
      Check(R == -1 && errno == EINVAL, "request " + std::to_string(Request) + " " + When + ": " + Gave(R, errno) +
                                            " (EINVAL expected)");
    }
    if (std::string(When) == "before the claim") Claim(Fd);
  }
  unsigned char Data = 0x5A;
  Check(::ioctl(Fd, PPWDATA, &Data) == 0, "PPWDATA after them");
  return Failures ? 1 : 0;
}

// PPSETTIME of Seconds and Microseconds in the request of Width bits:
// EINVAL, and the timeout as it was.
int HugeTimeout(int Width, long long Seconds, long long Microseconds) {
  const int Fd = Open();
  Claim(Fd);
  int R;
  if (Width == 32) {
    const std::int32_t T[2] = {static_cast<std::int32_t>(Seconds), static_cast<std::int32_t>(Microseconds)};
    R = ::ioctl(Fd, SetTime32, T);
  } else {
    const std::int64_t T[2] = {Seconds, Microseconds};
    R = ::ioctl(Fd, SetTime64, T);
  }
  Check(R == -1 && errno == EINVAL, "PPSETTIME" + std::to_string(Width) + " " + std::to_string(Seconds) + " s " +
                                        std::to_string(Microseconds) + " us: " + Gave(R, errno));
  std::int64_t T[2] = {-1, -1};
  Check(::ioctl(Fd, GetTime64, T) == 0 && T[0] == 5 && T[1] == 0,
        "the timeout is still 5 s: " + std::to_string(T[0]) + " s " + std::to_string(T[1]) + " us");
  return Failures ? 1 : 0;
}

int Usage() {
  std::fputs("usage: vport_probe COMMAND [ARGUMENTS]; see the source for the commands\n", stderr);
  return 2;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 2) return Usage();
  const std::string C = Argv[1];
  const auto Arg = [&](int I) { return I < Argc ? std::string(Argv[I]) : std::string(); };
  const auto Int = [&](int I) { return std::strtoll(Arg(I).c_str(), nullptr, 0); };
  if (C == "fds") return DescriptorTable(Arg(2) == "--start-only");
  if (C == "close-everything") return CloseEverything(Arg(2), Arg(3));
  if (C == "write-die") return WriteThenDie(static_cast<int>(Int(2)), Arg(3), static_cast<int>(Int(4)));
  if (C == "write-wait") return WriteThenWait(static_cast<int>(Int(2)), Arg(3));
  if (C == "write") return WriteBytes(Argc - 2, Argv + 2);
  if (C == "flood") return Flood(static_cast<long>(Int(2)));
  if (C == "fork-writes") return ForkWrites();
  if (C == "daemon") return Daemon(Arg(2));
  if (C == "exit") return static_cast<int>(Int(2));
  if (C == "until-truncated") return UntilTruncated(Arg(2));
  if (C == "count-interrupts") return CountInterrupts(Arg(2));
  if (C == "wait") return WaitForInterrupt(Arg(2), Arg(3));
  if (C == "ioctl-in-handler") return IoctlInHandler();
  if (C == "bad-pointer") return BadPointer(Arg(2));
  if (C == "claim-now") return ClaimNow();
  if (C == "fork-claim") return ForkClaim(Arg(2));
  if (C == "exec") return ExecSelf(Arg(2));
  if (C == "inherited") return Inherited(static_cast<int>(Int(2)));
  if (C == "gone") return Gone(static_cast<int>(Int(2)));
  if (C == "hold") return Hold(Arg(2));
  if (C == "claim-interrupted") return ClaimInterrupted(Arg(2));
  if (C == "fcntl") return Fcntl(Arg(2));
  if (C == "lseek") return Lseek();
  if (C == "unknown-ioctl") return UnknownIoctl();
  if (C == "huge-timeout") return HugeTimeout(static_cast<int>(Int(2)), Int(3), Int(4));
  return Usage();
}
