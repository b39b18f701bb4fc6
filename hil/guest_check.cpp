// The check program that runs inside the emulated PC. It starts the way the
// program does (OpenIo: direct port I/O asked for first, every privilege
// dropped, then the back end chosen with the same options), and then drives
// the real emulated parallel ports through the interface core:
//
//   run --io=BACKEND --ports=LIST --text=TEXT [--break]
//                                   probe, address buttons, status, output
//                                   writes with read-back, printer handshake
//                                   sending TEXT, exit reset (or with --break
//                                   a device failing mid-run); one result
//                                   line per step
//   run --io=BACKEND --expect-refusal=WORDS
//                                   the back end must be refused, saying WORDS
//   run --io=auto                   which back end auto takes, and its line
//   (--label=NAME names the result line of the last two)
//   peek ADDR...                    read registers with direct I/O (root)
//   as USER PROG ARGS...            run PROG as USER with USER's groups
//   break-ppdev PID                 make every /dev/parportN handle of a
//                                   running process fail, as a device that
//                                   went away would
//   vport-client NODE               a ppdev client of the virtual port's
//                                   device node: claims, says "claimed",
//                                   waits in poll for an interrupt, takes
//                                   the count, then reads the status every
//                                   100 ms until the device stops answering
//   strobe-irq BASE CHAR N          as root, with direct I/O behind the back
//                                   of the ppdev claim that another program
//                                   holds: N strobes of CHAR, 200 ms apart,
//                                   with the IRQ enable bit kept set, so that
//                                   QEMU's port raises its interrupt at each
//   ioctl-cost DEVICE               claims DEVICE and prints the mean time
//                                   of a PPRSTATUS ioctl over 20000
//   ioctl-ratio DEVICE FLOOR        the same loop on both in turn, 40 rounds
//                                   of 500 each: the median of the rounds'
//                                   ratios DEVICE / FLOOR, and the median
//                                   times of each
//   claim-line NODE N               holds NODE's claim while N clients line
//                                   up in PPCLAIM, one after another; a new
//                                   open and the holder's release must be
//                                   served meanwhile, then each waiter must
//                                   get the claim in turn, in its order
//   claim-kill NODE N               a holder SIGKILLed while N clients wait,
//                                   some of them killed or signalled too:
//                                   the next in line gets the claim, no
//                                   process is left in D state, a new
//                                   client is served
//   write-wait NODE N               N writes of the holder's processes wait
//                                   for a peripheral that is never ready:
//                                   new opens and ioctls must be served
//                                   meanwhile, a signal must end each write
//                                   with EINTR, a SIGKILL leave no D state
//   record-fill NODE BYTES          claims NODE and writes BYTES through the
//                                   handshake (to a record that fills its
//                                   disk); says what the client saw
//   port-gone NODE                  a client of a device whose port file was
//                                   cut short: the errno of each call
//   lseek NODE                      where lseek leaves the node's position
//
// Result lines read "HIL|backend|scenario|pass or fail|figures"; the host
// collects them from the console.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/io.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "open.h"
#include "error.h"
#include "interface.h"
#include "options.h"
#include "pins.h"

namespace fs = std::filesystem;

namespace {

std::string Hex(unsigned Value, int Digits = 2) {
  char T[16];
  std::snprintf(T, sizeof T, "0x%0*x", Digits, Value);
  return T;
}

std::string Hex16(std::uint16_t Address) {
  char T[8];
  std::snprintf(T, sizeof T, "0x%x", static_cast<unsigned>(Address));
  return T;
}

std::string BackEndName(TBackEndKind Kind) {
  switch (Kind) {
    case TBackEndKind::Auto: return "auto";
    case TBackEndKind::Ppdev: return "ppdev";
    case TBackEndKind::Direct: return "direct";
    case TBackEndKind::Sim: return "sim";
  }
  return "?";
}

void Result(const std::string& BackEnd, const std::string& Scenario, bool Pass, const std::string& Figures) {
  std::printf("HIL|%s|%s|%s|%s\n", BackEnd.c_str(), Scenario.c_str(), Pass ? "pass" : "fail", Figures.c_str());
  std::ifstream Uptime("/proc/uptime");
  std::string Seconds;
  Uptime >> Seconds;
  std::printf("hil: at %s s\n", Seconds.c_str());
  std::fflush(stdout);
}

// The capability lines of /proc/self/status: "CapInh 0 CapPrm 20000 ...".
// AllClear tells whether every set is empty and new privileges are barred.
std::string Capabilities(bool& AllClear) {
  std::ifstream Status("/proc/self/status");
  std::string Line, Text;
  AllClear = true;
  while (std::getline(Status, Line)) {
    const auto Colon = Line.find(':');
    if (Colon == std::string::npos) continue;
    const std::string Key = Line.substr(0, Colon);
    if (Key != "CapInh" && Key != "CapPrm" && Key != "CapEff" && Key != "CapAmb" && Key != "NoNewPrivs") continue;
    std::string Value = Line.substr(Colon + 1);
    Value.erase(0, Value.find_first_not_of(" \t"));
    if (Key == "NoNewPrivs") {
      AllClear = AllClear && Value == "1";
    } else {
      const auto First = Value.find_first_not_of('0');  // 0000000000020000 -> 20000
      Value = First == std::string::npos ? "0" : Value.substr(First);
      AllClear = AllClear && Value == "0";
    }
    Text.append(Text.empty() ? "" : " ").append(Key).append(" ").append(Value);
  }
  return Text;
}

// The controls the core reaches, with the behaviour of the window layer's:
// a check box that really changes stores its state, then runs its click.
class TBox : public ICheckBoxState {
public:
  bool GetChecked() const override { return Checked; }
  void SetChecked(bool Value) override {
    if (Value == Checked) return;
    Checked = Value;
    if (OnClick) OnClick();
  }
  void Click() { SetChecked(!Checked); }
  bool Checked = false;
  std::function<void()> OnClick;
};

class TFlag : public IEnabledFlag {
public:
  bool GetEnabled() const override { return Enabled; }
  void SetEnabled(bool Value) override { Enabled = Value; }
  bool Enabled = true;
};

class TTimer : public ITimerControl {
public:
  bool GetEnabled() const override { return Enabled; }
  void SetEnabled(bool Value) override { Enabled = Value; }
  std::uint32_t GetInterval() const override { return Interval; }
  void SetInterval(std::uint32_t Milliseconds) override { Interval = Milliseconds; }
  bool Enabled = false;  // nothing here ticks
  std::uint32_t Interval = 0;
};

class TNoCanvas : public IDrawingSurface {
public:
  void Rectangle(int, int, int, int) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
};

// The interface core with its controls bound as the main window binds them.
class THilInterface : public TParallelInterface {
public:
  explicit THilInterface(TIoSpace& Io) : TParallelInterface(Io) {
    for (std::size_t I = 0; I < OutputPins.size(); ++I) {
      Out[I].OnClick = [this, I] { SetOutputPin(OutputPins[I].Pin); };
      Controls.Out[I] = &Out[I];
    }
    for (std::size_t I = 0; I < InputPins.size(); ++I) Controls.Input[I] = &Input[I];
    Controls.InputOnButton = &OnButton;
    Controls.InputOffButton = &OffButton;
    Controls.Timer1 = &Timer;
    Controls.InputCanvas = &Canvas;
  }
  TBox& Box(int Pin) { return Out[static_cast<std::size_t>(OutputIndex(Pin))]; }
  // Sets the data row's boxes to the bits of Value, one click per change.
  void SetDataBoxes(std::uint8_t Value) {
    for (const TOutputPin& P : OutputPins)
      if (P.Register == TRegister::Data) Box(P.Pin).SetChecked((Value & P.Weight) != 0);
  }

private:
  std::array<TBox, OutputPins.size()> Out;
  std::array<TBox, InputPins.size()> Input;
  TFlag OnButton, OffButton;
  TTimer Timer;
  TNoCanvas Canvas;
};

std::vector<std::uint16_t> ParsePorts(const std::string& List) {
  std::vector<std::uint16_t> Ports;
  std::stringstream In(List);
  std::string Item;
  while (std::getline(In, Item, ','))
    if (!Item.empty() && Item != "none") Ports.push_back(static_cast<std::uint16_t>(std::stoul(Item, nullptr, 16)));
  return Ports;
}

bool Present(const std::vector<std::uint16_t>& Ports, std::uint16_t Address) {
  return std::find(Ports.begin(), Ports.end(), Address) != Ports.end();
}

// Every handle of process Pid that refers to a parallel port device.
std::vector<int> ParportHandles(const std::string& Pid) {
  std::vector<int> Fds;
  std::error_code Ec;
  for (const auto& E : fs::directory_iterator("/proc/" + Pid + "/fd", Ec)) {
    const std::string Target = fs::read_symlink(E.path(), Ec).string();
    if (Target.rfind("/dev/parport", 0) == 0) Fds.push_back(std::stoi(E.path().filename().string()));
  }
  std::sort(Fds.begin(), Fds.end());
  return Fds;
}

// The whole run against one back end. Returns the exit status.
int Run(const std::vector<std::string>& Args) {
  std::vector<std::string> ProgramArgs = {"hil-check"};
  std::vector<std::uint16_t> Ports;
  std::string Text, ExpectRefusal, Label;
  bool BreakMidRun = false;
  for (const std::string& A : Args) {
    if (A.rfind("--ports=", 0) == 0) Ports = ParsePorts(A.substr(8));
    else if (A.rfind("--label=", 0) == 0) Label = A.substr(8);
    else if (A.rfind("--expect-refusal=", 0) == 0) ExpectRefusal = A.substr(17);
    else if (A.rfind("--text=", 0) == 0) Text = A.substr(7);
    else if (A == "--break") BreakMidRun = true;
    else ProgramArgs.push_back(A);
  }
  const TParseResult Parsed = ParseOptions(ProgramArgs);
  if (!Parsed.Ok) {
    std::fprintf(stderr, "hil-check: %s\n", Parsed.Error.c_str());
    return 2;
  }
  const TOptions& Options = Parsed.Options;
  const std::string Asked = BackEndName(Options.BackEnd);

  // The program's own start: OpenIo asks for port I/O while privileged,
  // drops every privilege, then chooses.
  bool Clear = false;
  const std::string CapsAtStart = Capabilities(Clear);
  TIoChoice Choice;
  try {
    Choice = OpenIo(Options);
  } catch (const Exception& E) {
    std::printf("hil-check: %s\n", E.what());
    return 2;
  }
  if (Choice.PrivilegesKept) {
    Result(Asked, "privileges", false, Choice.Line);
    return 1;
  }
  const std::string CapsAfterDrop = Capabilities(Clear);
  std::printf("hil-check: uid %u euid %u; at start %s; after the drop %s\n", ::getuid(), ::geteuid(),
              CapsAtStart.c_str(), CapsAfterDrop.c_str());
  std::printf("%s\n", Choice.Line.c_str());
  std::fflush(stdout);
  if (!ExpectRefusal.empty() || !Choice.Space) {
    // A back end named on the command line that can't be had is refused
    // before any register is touched.
    const bool Expected = !ExpectRefusal.empty() && !Choice.Space &&
                          Choice.Line.find(ExpectRefusal) != std::string::npos;
    Result(Asked, Label.empty() ? "refused" : Label, Expected, "refused before any access: " + Choice.Line);
    return Expected ? 0 : 1;
  }

  const std::string Name = BackEndName(Choice.Kind);
  if (Options.BackEnd == TBackEndKind::Direct)
    Result(Name, "privileges", Clear, "granted with " + CapsAtStart + "; dropped to " + CapsAfterDrop);
  if (Options.BackEnd == TBackEndKind::Auto) {
    // Only the start-up line matters here: which back end and why.
    Result("auto", Label.empty() ? "choice" : Label, true, Name + ": " + Choice.Line);
    return 0;
  }

  THilInterface Lpt(*Choice.Space);
  int Failures = 0;
  const auto Check = [&](const std::string& Scenario, bool Pass, const std::string& Figures) {
    Result(Name, Scenario, Pass, Figures);
    Failures += !Pass;
  };

  try {
    // Start-up: the main window's creation handler, then the settings window
    // selecting each address that passed.
    Lpt.SetStartValues();
    const std::uint16_t ProbeChose = Lpt.BaseAddress;
    std::string Buttons, Bytes;
    std::uint16_t ExpectedBase = 0;
    bool ProbeAsExpected = true;
    for (std::size_t I = 0; I < CandidateAddresses.size(); ++I) {
      const std::uint16_t C = CandidateAddresses[I];
      Bytes += (I ? " " : "") + Hex(Lpt.ProbeOk[I]);
      // An emulated port reads its test byte back; an empty bus reads 0xFF.
      const std::uint8_t Expected = Present(Ports, C) ? ProbeTestByte : 0xFF;
      ProbeAsExpected = ProbeAsExpected && Lpt.ProbeOk[I] == Expected;
      if (Present(Ports, C)) ExpectedBase = C;
      if (Lpt.ProbeOk[I] == ProbeTestByte) {
        Lpt.SelectBaseAddress(C);
        Buttons += (Buttons.empty() ? "" : ",") + std::string("LPT") + std::to_string(I + 1);
      }
    }
    if (!BreakMidRun)
      Check("probe", ProbeAsExpected && ProbeChose == ExpectedBase && Lpt.BaseAddress == ExpectedBase,
            "ProbeOk " + Bytes + "; BaseAddress " + Hex(Lpt.BaseAddress, 3) + "; buttons " +
                (Buttons.empty() ? "none" : Buttons));

    // One row per step, with the figures of every port.
    struct TStep {
      bool Pass = true;
      std::string Figures;
      void Add(std::uint16_t Port, bool Ok, const std::string& Text) {
        Pass = Pass && Ok;
        Figures += (Figures.empty() ? "" : "; ") + Hex16(Port) + ": " + Text;
      }
    } Status, Writes, Handshake;
    for (std::uint16_t Port : BreakMidRun ? std::vector<std::uint16_t>{} : Ports) {
      Lpt.SelectBaseAddress(Port);

      // Control 0x0B holds Init low, which resets the emulated status to
      // 0xD8: nFault, Select and nAck high, PError low, Busy (inverted) low.
      const std::uint8_t Raw = Lpt.ReadRegister(RegisterAddress(Port, TRegister::Status));
      Lpt.ReadStatus(RegisterAddress(Port, TRegister::Status));
      std::string Levels;
      for (std::size_t C = 0; C < InputPins.size(); ++C)
        Levels.append(" ").append(std::to_string(InputPins[C].Pin)).append("=").append(std::to_string(Lpt.Levels[C]));
      const std::array<std::uint8_t, 5> ExpectedLevels = {1, 1, 0, 1, 0};
      Status.Add(Port, Raw == 0xD8 && Lpt.Levels == ExpectedLevels, Hex(Raw) + " ->" + Levels);

      // Output changes through the check boxes, each read back from the
      // data register right after its write.
      std::vector<int> Clicks;
      for (int Pin = 2; Pin <= 9; ++Pin) Clicks.push_back(Pin);
      for (int Pin : {5, 2, 9, 7, 3}) Clicks.push_back(Pin);
      std::string Seen;
      bool Agree = true;
      for (int Pin : Clicks) {
        Lpt.Box(Pin).Click();
        const std::uint8_t Back = Lpt.ReadRegister(Port);
        Agree = Agree && Back == Lpt.DataByte;
        Seen += Hex(Back).substr(2) + " ";
      }
      Lpt.ClearOutputRow(TRegister::Data);
      const std::uint8_t Cleared = Lpt.ReadRegister(Port);
      Writes.Add(Port, Agree && Cleared == 0x00 && Lpt.DataByte == 0x00,
                 std::to_string(Clicks.size()) + " clicks read back " + Seen + "then clear " + Hex(Cleared).substr(2));

      // Printer handshake: Init (pin 16 high) and SelectIn (pin 17 low, bit
      // 3 set) held, then each byte latched by pin 1 going high and back
      // low: strobe bit 0 rises, and the port sends the data byte.
      const std::string Message = Text + " " + Hex16(Port) + "\n";
      Lpt.Box(16).SetChecked(true);
      for (unsigned char Ch : Message) {
        Lpt.SetDataBoxes(Ch);
        Lpt.Box(1).SetChecked(true);
        Lpt.Box(1).SetChecked(false);
      }
      const std::uint8_t ControlSeen = Lpt.ControlByte;
      Lpt.ClearOutputRow(TRegister::Control);
      Lpt.ClearOutputRow(TRegister::Data);
      Handshake.Add(Port, ControlSeen == 0x0F && Lpt.ControlByte == 0x0B,
                    std::to_string(Message.size()) + " bytes strobed, control " + Hex(ControlSeen));
    }
    if (!Ports.empty() && !BreakMidRun) {
      Check("status", Status.Pass, Status.Figures);
      Check("writes", Writes.Pass, Writes.Figures);
      Check("handshake", Handshake.Pass, Handshake.Figures);
    }

    if (BreakMidRun) {
      // The device goes away under the open handle: every later ioctl on it
      // fails. The back end must say so through the one exception type.
      const int Null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      const std::vector<int> Fds = ParportHandles("self");
      for (int Fd : Fds) ::dup2(Null, Fd);
      ::close(Null);
      std::string Message = "no exception";
      bool Threw = false;
      try {
        Lpt.WriteOutputs();
      } catch (const Exception& E) {
        Threw = true;
        Message = E.what();
      }
      Check("fault mid-run", Threw && !Fds.empty() && Message.find("through /dev/parport") != std::string::npos,
            std::to_string(Fds.size()) + " handle(s) broken: " + Message);
      return Failures ? 1 : 0;
    }

    Lpt.ResetAllInterfaces();
    std::string Back;
    bool ExitOk = true;
    for (std::uint16_t Port : Ports) {
      const std::uint8_t Data = Lpt.ReadRegister(Port);
      ExitOk = ExitOk && Data == ExitDataValue;
      Back += (Back.empty() ? "" : ", ") + Hex16(Port) + " data " + Hex(Data);
    }
    Check("exit reset", ExitOk, Back.empty() ? "no port to read back" : "reads back " + Back);
  } catch (const Exception& E) {
    Check("exception", false, E.what());
  }
  return Failures ? 1 : 0;
}

int Peek(const std::vector<std::string>& Args) {
  for (const std::string& A : Args) {
    const auto Address = static_cast<std::uint16_t>(std::stoul(A, nullptr, 16));
    if (::ioperm(Address, 1, 1) != 0) {
      std::fprintf(stderr, "hil-check: ioperm %s: %s\n", Hex16(Address).c_str(), std::strerror(errno));
      return 1;
    }
    std::printf("%s%s=%s", &A == &Args.front() ? "" : " ", Hex16(Address).c_str(), Hex(::inb(Address)).c_str());
  }
  std::printf("\n");
  return 0;
}

int StrobeIrq(const std::vector<std::string>& Args) {
  if (Args.size() != 3 || Args[1].size() != 1) return 2;
  const auto Base = static_cast<std::uint16_t>(std::stoul(Args[0], nullptr, 16));
  if (::ioperm(Base, 3, 1) != 0) {
    std::fprintf(stderr, "hil-check: ioperm %s: %s\n", Hex16(Base).c_str(), std::strerror(errno));
    return 1;
  }
  // Control 0x1C: nInit high, nSelectIn low (the printer listens), IRQ
  // enable; bit 0 up and down again is the strobe, and the strobe's end
  // with the IRQ enable set is QEMU's interrupt.
  ::outb(static_cast<unsigned char>(Args[1][0]), Base);
  for (int I = 0; I < std::stoi(Args[2]); ++I) {
    ::outb(0x1D, Base + 2);
    ::outb(0x1C, Base + 2);
    ::usleep(200'000);
  }
  return 0;
}

int As(const std::vector<std::string>& Args) {
  if (Args.size() < 2) return 2;
  const passwd* User = ::getpwnam(Args[0].c_str());
  if (!User) {
    std::fprintf(stderr, "hil-check: no user %s\n", Args[0].c_str());
    return 2;
  }
  // A runtime directory of the user's own, as a login would give: Qt wants one.
  const std::string Runtime = "/tmp/runtime-" + std::string(User->pw_name);
  ::mkdir(Runtime.c_str(), 0700);
  if (::chown(Runtime.c_str(), User->pw_uid, User->pw_gid) != 0 || ::setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1) != 0 ||
      ::initgroups(User->pw_name, User->pw_gid) != 0 || ::setresgid(User->pw_gid, User->pw_gid, User->pw_gid) != 0 ||
      ::setresuid(User->pw_uid, User->pw_uid, User->pw_uid) != 0) {
    std::perror("hil-check: becoming the user");
    return 2;
  }
  std::vector<char*> Argv;
  for (std::size_t I = 1; I < Args.size(); ++I) Argv.push_back(const_cast<char*>(Args[I].c_str()));
  Argv.push_back(nullptr);
  ::execv(Argv[0], Argv.data());
  std::perror("hil-check: exec");
  return 127;
}

// Runs one system call inside the stopped process Pid (x86-64): a syscall
// instruction is put at the current instruction pointer for one step, then
// the code and the registers are put back.
long InjectSyscall(pid_t Pid, long Number, long Arg1, long Arg2) {
  user_regs_struct Saved{};
  if (::ptrace(PTRACE_GETREGS, Pid, nullptr, &Saved) != 0) return -errno;
  const auto Ip = static_cast<unsigned long>(Saved.rip);
  errno = 0;
  const long Code = ::ptrace(PTRACE_PEEKTEXT, Pid, Ip, nullptr);
  if (errno) return -errno;
  const long Patched = static_cast<long>((static_cast<unsigned long>(Code) & ~0xFFFFul) | 0x050Ful);  // syscall
  if (::ptrace(PTRACE_POKETEXT, Pid, Ip, Patched) != 0) return -errno;
  user_regs_struct Call = Saved;
  Call.rax = static_cast<unsigned long long>(Number);
  Call.rdi = static_cast<unsigned long long>(Arg1);
  Call.rsi = static_cast<unsigned long long>(Arg2);
  Call.orig_rax = static_cast<unsigned long long>(-1);  // no restart of an interrupted call
  long Ret = 0;
  int Status = 0;
  if (::ptrace(PTRACE_SETREGS, Pid, nullptr, &Call) != 0 || ::ptrace(PTRACE_SINGLESTEP, Pid, nullptr, nullptr) != 0 ||
      ::waitpid(Pid, &Status, __WALL) != Pid) {
    Ret = -errno;
  } else {
    user_regs_struct After{};
    ::ptrace(PTRACE_GETREGS, Pid, nullptr, &After);
    Ret = static_cast<long>(After.rax);
  }
  ::ptrace(PTRACE_POKETEXT, Pid, Ip, Code);
  ::ptrace(PTRACE_SETREGS, Pid, nullptr, &Saved);
  return Ret;
}

// Replaces every /dev/parportN handle of a running process with its standard
// input (/dev/null there), so that each later ioctl fails with ENOTTY.
int BreakPpdev(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  const pid_t Pid = static_cast<pid_t>(std::stol(Args[0]));
  const std::vector<int> Fds = ParportHandles(Args[0]);
  if (Fds.empty()) {
    std::printf("hil-check: process %d holds no /dev/parport handle\n", Pid);
    return 1;
  }
  if (::ptrace(PTRACE_ATTACH, Pid, nullptr, nullptr) != 0) {
    std::perror("hil-check: ptrace attach");
    return 1;
  }
  int Status = 0;
  ::waitpid(Pid, &Status, __WALL);
  int Broken = 0;
  for (int Fd : Fds) {
    const long Ret = InjectSyscall(Pid, 33 /* dup2 */, 0, Fd);
    std::printf("hil-check: process %d: dup2(0, %d) = %ld\n", Pid, Fd, Ret);
    Broken += Ret == Fd;
  }
  ::ptrace(PTRACE_DETACH, Pid, nullptr, nullptr);
  return Broken == static_cast<int>(Fds.size()) ? 0 : 1;
}

// One line per step, for the init script: "claimed", "poll REVENTS count N",
// "after stop: ERRNO after MS ms" or "after stop: still answering".
int VportClient(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  const int Fd = ::open(Args[0].c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0) {
    std::printf("vport-client: %s: %s\n", Args[0].c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("claimed\n");
  pollfd P{Fd, POLLIN, 0};
  const int N = ::poll(&P, 1, 10'000);
  int Count = -1;
  ::ioctl(Fd, PPCLRIRQ, &Count);
  std::printf("poll %d revents 0x%x count %d\n", N, P.revents, Count);
  for (int Ms = 0; Ms < 20'000; Ms += 100) {
    unsigned char Status;
    if (::ioctl(Fd, PPRSTATUS, &Status) != 0) {
      std::printf("after stop: %s after %d ms\n", std::strerror(errno), Ms);
      return 0;
    }
    ::usleep(100'000);
  }
  std::printf("after stop: still answering\n");
  return 1;
}

// The client loop of the cost figures: the mean time of one of N PPRSTATUS
// ioctls on a claimed descriptor.
double PprstatusNs(int Fd, int N) {
  timespec A{}, B{};
  unsigned char Status;
  ::clock_gettime(CLOCK_MONOTONIC, &A);
  for (int I = 0; I < N; ++I) ::ioctl(Fd, PPRSTATUS, &Status);
  ::clock_gettime(CLOCK_MONOTONIC, &B);
  return (static_cast<double>(B.tv_sec - A.tv_sec) * 1e9 + static_cast<double>(B.tv_nsec - A.tv_nsec)) / N;
}

// A descriptor of Node with its claim, or -1 after saying why.
int Claimed(const char* Command, const std::string& Node) {
  const int Fd = ::open(Node.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0) {
    std::printf("%s: %s: %s\n", Command, Node.c_str(), std::strerror(errno));
    if (Fd >= 0) ::close(Fd);
    return -1;
  }
  return Fd;
}

int IoctlCost(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  const int Fd = Claimed("ioctl-cost", Args[0]);
  if (Fd < 0) return 1;
  std::printf("%.0f\n", PprstatusNs(Fd, 20'000));
  ::close(Fd);
  return 0;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

// Rounds of the same loop on two nodes in turn, each round's ratio taken
// from runs a fraction of a second apart, so that what else the machine
// does at the time weighs on both alike: "RATIO A_NS B_NS", the medians.
int IoctlRatio(const std::vector<std::string>& Args) {
  if (Args.size() != 2) return 2;
  const int A = Claimed("ioctl-ratio", Args[0]);
  if (A < 0) return 1;
  const int B = Claimed("ioctl-ratio", Args[1]);
  if (B < 0) return 1;
  constexpr int Rounds = 40, PerRun = 500;
  std::vector<double> Ratios, As, Bs;
  PprstatusNs(A, PerRun / 5);  // both servers' threads up and waiting
  PprstatusNs(B, PerRun / 5);
  for (int R = 0; R < Rounds; ++R) {
    // which one goes first alternates, so that neither gains by its place
    double TA, TB;
    if (R % 2) {
      TB = PprstatusNs(B, PerRun);
      TA = PprstatusNs(A, PerRun);
    } else {
      TA = PprstatusNs(A, PerRun);
      TB = PprstatusNs(B, PerRun);
    }
    Ratios.push_back(TA / TB);
    As.push_back(TA);
    Bs.push_back(TB);
  }
  std::printf("%.2f %.0f %.0f\n", Median(Ratios), Median(As), Median(Bs));
  ::close(A);
  ::close(B);
  return 0;
}

// ---- clients of the virtual port's device node, the hostile kind among them

double NowMs() {
  timespec T{};
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<double>(T.tv_sec) * 1e3 + static_cast<double>(T.tv_nsec) / 1e6;
}

std::string Ms(double Value) {
  char T[32];
  std::snprintf(T, sizeof T, "%.0f ms", Value);
  return T;
}

// A process's state as /proc shows it (R, S, D, Z ...), '?' once reaped.
char ProcState(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
  std::string Line;
  std::getline(In, Line);
  const auto Close = Line.rfind(')');
  return Close == std::string::npos || Close + 2 >= Line.size() ? '?' : Line[Close + 2];
}

// Whether Pid sleeps in ioctl(2) (x86-64 system call 16), as /proc shows it.
bool SleepsInIoctl(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/syscall");
  std::string Number;
  In >> Number;
  return Number == "16" && ProcState(Pid) == 'S';
}

// Waits up to TimeoutMs for Pid to sleep in its ioctl.
bool AwaitIoctl(pid_t Pid, double TimeoutMs) {
  const double End = NowMs() + TimeoutMs;
  while (!SleepsInIoctl(Pid)) {
    if (NowMs() > End) return false;
    ::usleep(1000);
  }
  return true;
}

// Waits up to TimeoutMs for Pid (a child not yet reaped) to have ended: its
// state then is Z. The state it was left in.
char AwaitEnd(pid_t Pid, double TimeoutMs) {
  const double End = NowMs() + TimeoutMs;
  char State = ProcState(Pid);
  while (State != 'Z' && State != '?' && NowMs() < End) {
    ::usleep(10'000);
    State = ProcState(Pid);
  }
  return State;
}

void Say(int Fd, const std::string& Line) {
  const std::string L = Line + "\n";
  if (::write(Fd, L.data(), L.size()) < 0) _exit(4);
}

void OnSignal(int) {}

// A client waiting in PPCLAIM, in a child process: "c I" on Report once it
// holds the claim, "r I" just before it lets go again (after HoldMs), "e I
// ERRNO" when the claim fails. With Catch, SIGUSR1 has a handler (and no
// SA_RESTART), so that the signal interrupts the claim.
pid_t StartWaiter(const std::string& Node, int I, int Report, int HoldMs, bool Catch) {
  const pid_t Pid = ::fork();
  if (Pid != 0) return Pid;
  if (Catch) {
    struct sigaction A{};
    A.sa_handler = OnSignal;
    ::sigaction(SIGUSR1, &A, nullptr);
  }
  const int Fd = ::open(Node.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    Say(Report, "o " + std::to_string(I) + " " + std::to_string(errno));
    _exit(1);
  }
  if (::ioctl(Fd, PPCLAIM) != 0) {
    Say(Report, "e " + std::to_string(I) + " " + std::to_string(errno));
    _exit(2);
  }
  Say(Report, "c " + std::to_string(I));
  unsigned char Status = 0;
  const bool Read = ::ioctl(Fd, PPRSTATUS, &Status) == 0;
  ::usleep(static_cast<useconds_t>(HoldMs) * 1000);
  Say(Report, "r " + std::to_string(I));
  const bool Released = ::ioctl(Fd, PPRELEASE) == 0;
  ::close(Fd);
  _exit(Read && Released ? 0 : 3);
}

// The lines the waiters said, until Want lines of the kinds counted or the
// deadline; each as {kind, index, errno}.
struct TSaid {
  char Kind;
  int I;
  int Errno;
};
std::vector<TSaid> Listen(int Report, const std::function<bool(const std::vector<TSaid>&)>& Enough, double TimeoutMs) {
  std::vector<TSaid> Said;
  std::string Pending;
  const double End = NowMs() + TimeoutMs;
  while (!Enough(Said) && NowMs() < End) {
    pollfd P{Report, POLLIN, 0};
    if (::poll(&P, 1, 100) <= 0) continue;
    char Buf[512];
    const ssize_t N = ::read(Report, Buf, sizeof Buf);
    if (N <= 0) break;
    Pending.append(Buf, static_cast<std::size_t>(N));
    for (auto Nl = Pending.find('\n'); Nl != std::string::npos; Nl = Pending.find('\n')) {
      std::istringstream L(Pending.substr(0, Nl));
      Pending.erase(0, Nl + 1);
      TSaid S{'?', -1, 0};
      L >> S.Kind >> S.I >> S.Errno;
      Said.push_back(S);
    }
  }
  return Said;
}

std::size_t Count(const std::vector<TSaid>& Said, char Kind) {
  return static_cast<std::size_t>(std::count_if(Said.begin(), Said.end(), [Kind](const TSaid& S) { return S.Kind == Kind; }));
}

// The claims in the order they were held, and whether each was let go
// before the next was taken (c I, r I, c J, r J ...).
std::vector<int> ClaimOrder(const std::vector<TSaid>& Said, bool& InTurn) {
  std::vector<int> Order;
  InTurn = true;
  int Holding = -1;
  for (const TSaid& S : Said) {
    if (S.Kind == 'c') {
      InTurn = InTurn && Holding < 0;
      Holding = S.I;
      Order.push_back(S.I);
    } else if (S.Kind == 'r') {
      InTurn = InTurn && Holding == S.I;
      Holding = -1;
    }
  }
  return Order;
}

std::string Join(const std::vector<int>& Values, std::size_t Most = 12) {
  std::string T;
  for (std::size_t I = 0; I < Values.size() && I < Most; ++I) {
    if (I) T += ' ';
    T += std::to_string(Values[I]);
  }
  if (Values.size() > Most) T += " ...";
  return T;
}

// Runs Work in a child process and waits up to TimeoutMs for it: the time
// it took, or -1 if it failed or never ended (a call the server does not
// answer; the child is killed and left).
double TimedInChild(const std::function<bool()>& Work, double TimeoutMs) {
  int P[2];
  if (::pipe2(P, O_CLOEXEC) != 0) return -1;
  const double Start = NowMs();
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(P[0]);
    const char Ok = Work() ? 'y' : 'n';
    if (::write(P[1], &Ok, 1) != 1) _exit(2);
    _exit(0);
  }
  ::close(P[1]);
  pollfd Pf{P[0], POLLIN, 0};
  char Ok = 'n';
  const bool Ended = ::poll(&Pf, 1, static_cast<int>(TimeoutMs)) == 1 && ::read(P[0], &Ok, 1) == 1;
  const double Took = NowMs() - Start;
  ::close(P[0]);
  if (!Ended) {
    ::kill(Pid, SIGKILL);
    return -1;
  }
  ::waitpid(Pid, nullptr, 0);
  return Ok == 'y' ? Took : -1;
}

// A new client: open, claim, read the status, release, close.
bool NewClient(const std::string& Node) {
  const int Fd = ::open(Node.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) return false;
  unsigned char Status = 0;
  const bool Ok = ::ioctl(Fd, PPCLAIM) == 0 && ::ioctl(Fd, PPRSTATUS, &Status) == 0 && ::ioctl(Fd, PPRELEASE) == 0;
  ::close(Fd);
  return Ok;
}

// Starts the waiters one after another, each once the one before sleeps
// in its PPCLAIM (and a moment more, for its request to reach the server
// first): the order they came in is 0, 1, 2 ... One that never gets there
// (its open not served) ends the line.
std::vector<pid_t> LineUp(const std::string& Node, int N, int Report, int HoldMs, int Catching, int& Asleep) {
  std::vector<pid_t> Pids;
  Asleep = 0;
  for (int I = 0; I < N; ++I) {
    Pids.push_back(StartWaiter(Node, I, Report, HoldMs, I == Catching));
    if (!AwaitIoctl(Pids.back(), 10'000)) break;
    ++Asleep;
    ::usleep(20'000);
  }
  return Pids;
}

// A child's exit status, waited for up to TimeoutMs (-1: it did not end,
// and is killed and left: a call the server never answers).
int ExitOf(pid_t Pid, double TimeoutMs) {
  const double End = NowMs() + TimeoutMs;
  int Status = 0;
  pid_t Got = 0;
  while ((Got = ::waitpid(Pid, &Status, WNOHANG)) == 0 && NowMs() < End) ::usleep(10'000);
  if (Got != Pid) {
    ::kill(Pid, SIGKILL);
    return -1;
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

int ClaimLine(const std::vector<std::string>& Args) {
  if (Args.size() != 2) return 2;
  const std::string Node = Args[0];
  const int N = std::stoi(Args[1]);
  const std::string Scenario = "claims in line";
  const int Holder = ::open(Node.c_str(), O_RDWR | O_CLOEXEC);
  if (Holder < 0 || ::ioctl(Holder, PPCLAIM) != 0) {
    Result("vport", Scenario, false, "the holder: " + std::string(std::strerror(errno)));
    return 1;
  }
  int Report[2];
  if (::pipe(Report) != 0) return 2;
  const double Start = NowMs();
  int Asleep = 0;
  const std::vector<pid_t> Pids = LineUp(Node, N, Report[1], 2, -1, Asleep);
  ::close(Report[1]);
  const double LinedUp = NowMs() - Start;
  // Served while they all wait: a new open, then the holder's release.
  const double Open = TimedInChild([&] {
    const int Fd = ::open(Node.c_str(), O_RDWR | O_CLOEXEC);
    int Modes = 0;
    const bool Ok = Fd >= 0 && ::ioctl(Fd, PPGETMODES, &Modes) == 0;
    if (Fd >= 0) ::close(Fd);
    return Ok;
  }, 20'000);
  const double Release = TimedInChild([&] { return ::ioctl(Holder, PPRELEASE) == 0; }, 20'000);
  ::close(Holder);
  const double Released = NowMs();
  const std::vector<TSaid> Said =
      Listen(Report[0], [N](const std::vector<TSaid>& S) { return Count(S, 'r') + Count(S, 'e') + Count(S, 'o') >= static_cast<std::size_t>(N); }, 60'000);
  const double AllServed = NowMs() - Released;
  bool InTurn = false;
  const std::vector<int> Order = ClaimOrder(Said, InTurn);
  int OutOfOrder = 0;
  for (std::size_t I = 0; I < Order.size(); ++I) OutOfOrder += Order[I] != static_cast<int>(I);
  int Clean = 0;
  const double Deadline = NowMs() + 20'000;
  for (pid_t Pid : Pids) Clean += ExitOf(Pid, Deadline - NowMs()) == 0;
  const bool Pass = Asleep == N && Open >= 0 && Release >= 0 && Release < 1000 && Order.size() == static_cast<std::size_t>(N) &&
                    InTurn && OutOfOrder == 0 && Clean == N;
  Result("vport", Scenario, Pass,
         std::to_string(Asleep) + " of " + std::to_string(N) + " clients asleep in PPCLAIM after " + Ms(LinedUp) +
             "; meanwhile a new open served in " + (Open < 0 ? "no time (never)" : Ms(Open)) +
             ", the holder's PPRELEASE in " + (Release < 0 ? "no time (never)" : Ms(Release)) + "; then " +
             std::to_string(Order.size()) + " claims in " + Ms(AllServed) + ", " + (InTurn ? "one at a time" : "overlapping") +
             ", " + std::to_string(OutOfOrder) + " out of order (" + Join(Order) + "); " + std::to_string(Clean) + " ended cleanly");
  return Pass ? 0 : 1;
}

int ClaimKill(const std::vector<std::string>& Args) {
  if (Args.size() != 2) return 2;
  const std::string Node = Args[0];
  const int N = std::stoi(Args[1]);
  const std::string Scenario = "holder killed while clients wait";
  int Report[2];
  if (::pipe(Report) != 0) return 2;
  // The holder: claims, says so, and sleeps until it is killed.
  const pid_t Holder = ::fork();
  if (Holder == 0) {
    const int Fd = ::open(Node.c_str(), O_RDWR | O_CLOEXEC);
    if (Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0) _exit(1);
    Say(Report[1], "h -1");
    for (;;) ::pause();
  }
  const std::vector<TSaid> Held = Listen(Report[0], [](const std::vector<TSaid>& S) { return !S.empty(); }, 10'000);
  if (Held.empty() || Held[0].Kind != 'h') {
    ::kill(Holder, SIGKILL);
    Result("vport", Scenario, false, "the holder did not get the claim");
    return 1;
  }
  // Waiter 3 gets a signal it catches; 0 (the first in line), 5, 6, 10 and
  // the last are killed while they wait; then the holder.
  const int Catching = 3;
  std::vector<int> Killed = {0, 5, 6, 10, N - 1};
  int Asleep = 0;
  const std::vector<pid_t> Pids = LineUp(Node, N, Report[1], 2, Catching, Asleep);
  ::close(Report[1]);
  if (Asleep < N) {
    for (pid_t Pid : Pids) ::kill(Pid, SIGKILL);
    ::kill(Holder, SIGKILL);
    Result("vport", Scenario, false,
           std::to_string(Asleep) + " of " + std::to_string(N) + " asleep in PPCLAIM: the next one's open was not served");
    return 1;
  }
  ::kill(Pids[Catching], SIGUSR1);
  std::vector<TSaid> Said = Listen(Report[0], [](const std::vector<TSaid>& S) { return Count(S, 'e') > 0; }, 10'000);
  const bool Interrupted = Count(Said, 'e') == 1 && Said.back().I == Catching && Said.back().Errno == EINTR;
  std::string States;
  int Stuck = 0;
  for (int K : Killed) ::kill(Pids[static_cast<std::size_t>(K)], SIGKILL);
  for (int K : Killed) {
    const char State = AwaitEnd(Pids[static_cast<std::size_t>(K)], 5'000);
    Stuck += State != 'Z';
    States += State;
  }
  const double Kill = NowMs();
  ::kill(Holder, SIGKILL);
  const char HolderState = AwaitEnd(Holder, 5'000);
  Stuck += HolderState != 'Z';
  States += HolderState;
  std::vector<int> Survivors;
  for (int I = 0; I < N; ++I)
    if (I != Catching && std::find(Killed.begin(), Killed.end(), I) == Killed.end()) Survivors.push_back(I);
  const std::vector<TSaid> After = Listen(Report[0], [&](const std::vector<TSaid>& S) { return Count(S, 'r') >= Survivors.size(); }, 60'000);
  const double FirstAfter = NowMs() - Kill;
  bool InTurn = false;
  const std::vector<int> Order = ClaimOrder(After, InTurn);
  int Clean = 0;
  const double Deadline = NowMs() + 20'000;
  for (int I : Survivors) Clean += ExitOf(Pids[static_cast<std::size_t>(I)], Deadline - NowMs()) == 0;
  for (std::size_t I = 0; I < Pids.size(); ++I)
    if (std::find(Survivors.begin(), Survivors.end(), static_cast<int>(I)) == Survivors.end()) ExitOf(Pids[I], Deadline - NowMs());
  ExitOf(Holder, Deadline - NowMs());
  const double Fresh = TimedInChild([&] { return NewClient(Node); }, 20'000);
  const bool Pass = Asleep == N && Interrupted && Stuck == 0 && Order == Survivors && InTurn &&
                    Clean == static_cast<int>(Survivors.size()) && Fresh >= 0;
  Result("vport", Scenario, Pass,
         std::to_string(Asleep) + " of " + std::to_string(N) + " asleep in PPCLAIM; the one signalled: " +
             (Interrupted ? "EINTR" : "no EINTR") + "; states after SIGKILL of 5 waiters and the holder: " + States +
             " (Z: ended, D: stuck in the kernel); the next in line, " + (Order.empty() ? std::string("nobody") : std::to_string(Order[0])) +
             ", and all " + std::to_string(Order.size()) + " of " + std::to_string(Survivors.size()) + " left claimed in " +
             Ms(FirstAfter) + ", " + (InTurn ? "one at a time" : "overlapping") + ", in order: " +
             (Order == Survivors ? "yes" : "no (" + Join(Order) + ")") + "; a new client after: " +
             (Fresh < 0 ? "not served" : "served in " + Ms(Fresh)));
  return Pass ? 0 : 1;
}

// Whether Pid sleeps in write(2) (x86-64 system call 1).
bool SleepsInWrite(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/syscall");
  std::string Number;
  In >> Number;
  return Number == "1" && ProcState(Pid) == 'S';
}

int WriteWait(const std::vector<std::string>& Args) {
  if (Args.size() != 2) return 2;
  const std::string Node = Args[0];
  const int N = std::stoi(Args[1]);
  const std::string Scenario = "writes waiting for the peripheral";
  const int Fd = ::open(Node.c_str(), O_RDWR | O_CLOEXEC);
  // 0x13 on the data lines: nFault and Select high, PError low, Busy high
  // through the loopback: a peripheral that is happy but never ready. The
  // device timeout a minute, so that only a signal ends a write.
  unsigned char Data = 0x13;
  timeval Minute{60, 0};
  if (Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0 || ::ioctl(Fd, PPWDATA, &Data) != 0 || ::ioctl(Fd, PPSETTIME, &Minute) != 0) {
    Result("vport", Scenario, false, "the holder: " + std::string(std::strerror(errno)));
    return 1;
  }
  int Report[2];
  if (::pipe(Report) != 0) return 2;
  // The writers share the holder's description (forked after the claim);
  // the last has no handler and is killed instead.
  std::vector<pid_t> Pids;
  int Asleep = 0;
  for (int I = 0; I < N; ++I) {
    const pid_t Pid = ::fork();
    if (Pid == 0) {
      if (I != N - 1) {
        struct sigaction A{};
        A.sa_handler = OnSignal;
        ::sigaction(SIGUSR1, &A, nullptr);
      }
      const ssize_t R = ::write(Fd, "x", 1);
      Say(Report[1], "w " + std::to_string(I) + " " + std::to_string(R < 0 ? errno : 0));
      _exit(0);
    }
    Pids.push_back(Pid);
    const double End = NowMs() + 10'000;
    while (!SleepsInWrite(Pid) && NowMs() < End) ::usleep(1000);
    Asleep += SleepsInWrite(Pid);
  }
  ::close(Report[1]);
  // Served while they all wait: a new open, and a call on the holder's own
  // description.
  const double Open = TimedInChild([&] {
    const int Other = ::open(Node.c_str(), O_RDWR | O_CLOEXEC);
    int Modes = 0;
    const bool Ok = Other >= 0 && ::ioctl(Other, PPGETMODES, &Modes) == 0;
    if (Other >= 0) ::close(Other);
    return Ok;
  }, 20'000);
  const double Status = TimedInChild([&] {
    unsigned char St = 0;
    return ::ioctl(Fd, PPRSTATUS, &St) == 0;
  }, 20'000);
  ::kill(Pids.back(), SIGKILL);
  const char Killed = AwaitEnd(Pids.back(), 5'000);
  const double Start = NowMs();
  for (int I = 0; I + 1 < N; ++I) ::kill(Pids[static_cast<std::size_t>(I)], SIGUSR1);
  const std::vector<TSaid> Said =
      Listen(Report[0], [N](const std::vector<TSaid>& S) { return S.size() + 1 >= static_cast<std::size_t>(N); }, 20'000);
  const double Ended = NowMs() - Start;
  int Eintr = 0;
  for (const TSaid& S : Said) Eintr += S.Kind == 'w' && S.Errno == EINTR;
  int Clean = 0;
  const double Deadline = NowMs() + 20'000;
  for (int I = 0; I + 1 < N; ++I) Clean += ExitOf(Pids[static_cast<std::size_t>(I)], Deadline - NowMs()) == 0;
  ExitOf(Pids.back(), Deadline - NowMs());
  const bool Released = ::ioctl(Fd, PPRELEASE) == 0;
  ::close(Fd);
  const bool Pass = Asleep == N && Open >= 0 && Status >= 0 && Killed == 'Z' && Eintr == N - 1 && Clean == N - 1 && Released;
  Result("vport", Scenario, Pass,
         std::to_string(Asleep) + " of " + std::to_string(N) + " writes asleep on a peripheral never ready; meanwhile a new open served in " +
             (Open < 0 ? "no time (never)" : Ms(Open)) + ", PPRSTATUS on the holder's description in " +
             (Status < 0 ? "no time (never)" : Ms(Status)) + "; one writer SIGKILLed: state " + Killed +
             "; the others signalled: " + std::to_string(Eintr) + " of " + std::to_string(N - 1) + " EINTR in " + Ms(Ended) +
             "; release after: " + (Released ? "ok" : std::strerror(errno)));
  return Pass ? 0 : 1;
}

int RecordFill(const std::vector<std::string>& Args) {
  if (Args.size() != 2) return 2;
  const std::size_t Bytes = std::stoul(Args[1]);
  const int Fd = ::open(Args[0].c_str(), O_RDWR | O_CLOEXEC);
  // 'C' on the data lines keeps the simulated port's loopback happy and
  // ready (nFault and Select high, PError low, Busy low) for every byte.
  unsigned char Data = 'C';
  if (Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0 || ::ioctl(Fd, PPWDATA, &Data) != 0) {
    std::printf("record-fill: %s\n", std::strerror(errno));
    return 1;
  }
  const std::vector<char> Buf(Bytes, 'C');
  std::size_t Total = 0;
  int Error = 0;
  const double Start = NowMs();
  while (Total < Bytes) {
    const ssize_t N = ::write(Fd, Buf.data() + Total, Bytes - Total);
    if (N <= 0) {
      Error = N < 0 ? errno : 0;
      break;
    }
    Total += static_cast<std::size_t>(N);
  }
  const double Took = NowMs() - Start;
  unsigned char Status = 0;
  const bool After = ::ioctl(Fd, PPRSTATUS, &Status) == 0 && ::ioctl(Fd, PPRELEASE) == 0;
  ::close(Fd);
  std::printf("wrote %zu of %zu bytes in %s%s; status and release after it: %s\n", Total, Bytes, Ms(Took).c_str(),
              Error ? (std::string(", then ") + std::strerror(Error)).c_str() : "", After ? "ok" : std::strerror(errno));
  return Total == Bytes && After ? 0 : 1;
}

// One line: each call and its errno ("ok" where it worked).
int PortGone(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  const auto Errno = [](bool Ok) { return Ok ? std::string("ok") : std::string(strerrorname_np(errno)); };
  const int Fd = ::open(Args[0].c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    std::printf("open %s\n", Errno(false).c_str());
    return 1;
  }
  int Modes = 0;
  unsigned char Status = 0, Data = 0x55;
  std::string Line = "open ok, PPGETMODES " + Errno(::ioctl(Fd, PPGETMODES, &Modes) == 0);
  Line += ", PPCLAIM " + Errno(::ioctl(Fd, PPCLAIM) == 0);
  Line += ", PPRSTATUS " + Errno(::ioctl(Fd, PPRSTATUS, &Status) == 0);
  Line += ", PPWDATA " + Errno(::ioctl(Fd, PPWDATA, &Data) == 0);
  pollfd P{Fd, POLLIN, 0};
  const int Polled = ::poll(&P, 1, 100);
  char Revents[16];
  std::snprintf(Revents, sizeof Revents, "0x%x", P.revents);
  Line += ", poll " + std::to_string(Polled) + " revents " + Revents;
  Line += ", close " + Errno(::close(Fd) == 0);
  std::printf("%s\n", Line.c_str());
  return 0;
}

int Lseek(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  const int Fd = ::open(Args[0].c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    Result("vport", "lseek on the node", false, std::strerror(errno));
    return 1;
  }
  errno = 0;
  const off_t Set = ::lseek(Fd, 100, SEEK_SET);
  const int SetErrno = errno;
  errno = 0;
  const off_t End = ::lseek(Fd, 0, SEEK_END);
  const off_t Cur = ::lseek(Fd, 0, SEEK_CUR);
  int Modes = 0;
  const bool Works = ::ioctl(Fd, PPGETMODES, &Modes) == 0;
  ::close(Fd);
  const bool Espipe = Set == -1 && SetErrno == ESPIPE;
  // The kernel's CUSE (fs/fuse/cuse.c) gives every node noop_llseek and
  // never reads the server's FOPEN_NONSEEKABLE: where it gives no ESPIPE,
  // the position must at least never move from 0.
  const bool Still = Set == 0 && End == 0 && Cur == 0;
  Result("vport", "lseek on the node", (Espipe || Still) && Works,
         std::string("lseek(100, SEEK_SET) ") + (Espipe ? "fails with ESPIPE" : "= " + std::to_string(Set) +
         (SetErrno ? std::string(" ") + strerrorname_np(SetErrno) : std::string())) + ", SEEK_END " + std::to_string(End) +
         ", SEEK_CUR " + std::to_string(Cur) + (Espipe ? "" : " (the kernel's CUSE: a no-op lseek, no ESPIPE)") +
         "; PPGETMODES after: " + (Works ? "ok" : "failed"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::vector<std::string> All(argv + 1, argv + argc);
  if (All.empty()) {
    std::fprintf(stderr, "usage: hil-check run|peek|as|break-ppdev ...\n");
    return 2;
  }
  const std::vector<std::string> Rest(All.begin() + 1, All.end());
  if (All[0] == "run") return Run(Rest);
  if (All[0] == "peek") return Peek(Rest);
  if (All[0] == "as") return As(Rest);
  if (All[0] == "break-ppdev") return BreakPpdev(Rest);
  if (All[0] == "vport-client") return VportClient(Rest);
  if (All[0] == "ioctl-cost") return IoctlCost(Rest);
  if (All[0] == "ioctl-ratio") return IoctlRatio(Rest);
  if (All[0] == "strobe-irq") return StrobeIrq(Rest);
  if (All[0] == "claim-line") return ClaimLine(Rest);
  if (All[0] == "claim-kill") return ClaimKill(Rest);
  if (All[0] == "record-fill") return RecordFill(Rest);
  if (All[0] == "write-wait") return WriteWait(Rest);
  if (All[0] == "port-gone") return PortGone(Rest);
  if (All[0] == "lseek") return Lseek(Rest);
  std::fprintf(stderr, "hil-check: unknown command %s\n", All[0].c_str());
  return 2;
}
