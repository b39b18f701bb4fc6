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
//
// Result lines read "HIL|backend|scenario|pass or fail|figures"; the host
// collects them from the console.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

int IoctlCost(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  const int Fd = ::open(Args[0].c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0 || ::ioctl(Fd, PPCLAIM) != 0) {
    std::printf("ioctl-cost: %s: %s\n", Args[0].c_str(), std::strerror(errno));
    return 1;
  }
  constexpr int N = 20'000;
  timespec A{}, B{};
  unsigned char Status;
  ::clock_gettime(CLOCK_MONOTONIC, &A);
  for (int I = 0; I < N; ++I) ::ioctl(Fd, PPRSTATUS, &Status);
  ::clock_gettime(CLOCK_MONOTONIC, &B);
  const double Ns = (static_cast<double>(B.tv_sec - A.tv_sec) * 1e9 + static_cast<double>(B.tv_nsec - A.tv_nsec)) / N;
  std::printf("%.0f\n", Ns);
  ::close(Fd);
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
  if (All[0] == "strobe-irq") return StrobeIrq(Rest);
  std::fprintf(stderr, "hil-check: unknown command %s\n", All[0].c_str());
  return 2;
}
