// dalvoctl run: runs an unmodified, dynamically linked ppdev client with the
// virtual port's preload library, so that its opens of the device path land
// on the virtual port in its own process, with no privilege at all. With
// --io=ppdev the port is a real one that only this process holds, and the
// library asks this process for each register access (vport/remote.h). This
// process stays as the run's server (vport/runserver.h): it owns the record
// and writes it from the events of every process of the run (children,
// daemons and programs run one after another included), keeps it current on
// disk every half second whatever ends them, releases a description's claim
// at its last close, and makes the clients' descriptors readable on an
// interrupt. It is the subreaper of everything the program starts, so a
// daemon that still holds the device is waited for.
//
// The same library serves the program's own port I/O at the address --base
// names (vport/preload_trap.h). Before the program starts, its file is
// looked at for what keeps the library out: no dynamic linker (a static
// binary), another machine, set-user-ID bits that the kernel would honour.
#include <elf.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "error.h"
#include "hex.h"
#include "messages.h"
#include "options.h"
#include "runserver.h"
#include "say.h"
#include "serve.h"
#include "sim.h"
#include "start.h"

#ifndef DALVO_INSTALL_LIBDIR
#define DALVO_INSTALL_LIBDIR "lib"
#endif

namespace {

std::string Absolute(const std::string& Path) {
  if (Path.empty() || Path[0] == '/') return Path;
  char Cwd[PATH_MAX];
  if (!::getcwd(Cwd, sizeof Cwd)) throw Exception(MessageText<TMessage::RunNoFolder>(Path));
  return std::string(Cwd) + "/" + Path;
}

// The preload library: beside the build tree's dalvoctl, or where the
// installation puts it.
std::string PreloadLibrary() {
  char Exe[PATH_MAX];
  const ssize_t N = ::readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (N <= 0) throw Exception(MessageText<TMessage::PreloadSelfUnknown>());
  std::string Dir(Exe, static_cast<std::size_t>(N));
  Dir.erase(Dir.rfind('/'));
  for (const std::string& Candidate : {Dir + "/../vport/libdalvo_preload.so",
                                       Dir + "/../" DALVO_INSTALL_LIBDIR "/dalvo/libdalvo_preload.so"}) {
    char Real[PATH_MAX];
    if (::realpath(Candidate.c_str(), Real) && ::access(Real, R_OK) == 0) return Real;
  }
  throw Exception(MessageText<TMessage::PreloadMissing>(Dir));
}

int StatusOf(int Wait) { return WIFEXITED(Wait) ? WEXITSTATUS(Wait) : 128 + WTERMSIG(Wait); }

// The file execvp runs for Name: Name itself when it holds a '/', else the
// first executable file of that name in PATH. Empty when there is none.
std::string ProgramFile(const std::string& Name) {
  if (Name.find('/') != std::string::npos) return Name;
  const char* Path = std::getenv("PATH");
  const std::string_view Dirs = Path ? Path : "/bin:/usr/bin";
  for (std::size_t At = 0; At <= Dirs.size();) {
    const std::size_t End = std::min(Dirs.find(':', At), Dirs.size());
    const std::string Dir(Dirs.substr(At, End - At));
    const std::string File = (Dir.empty() ? "." : Dir) + "/" + Name;
    struct stat St{};
    if (::stat(File.c_str(), &St) == 0 && S_ISREG(St.st_mode) && ::access(File.c_str(), X_OK) == 0) return File;
    At = End + 1;
  }
  return "";
}

enum class TLoadable { Yes, Static, Foreign };

// Whether the preload library can be loaded into the program in File: a
// 64-bit x86 ELF with a dynamic linker (PT_INTERP), or a script whose
// interpreter is one. What can't be read is left to exec to judge.
TLoadable Loadable(const std::string& File, int Depth = 0) {
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return TLoadable::Yes;
  Elf64_Ehdr H{};
  const ssize_t N = ::pread(Fd, &H, sizeof H, 0);
  TLoadable R = TLoadable::Yes;
  if (N >= 2 && H.e_ident[0] == '#' && H.e_ident[1] == '!' && Depth < 4) {
    // A script: its interpreter, the first word of its first line.
    const std::string Line(reinterpret_cast<const char*>(&H) + 2, static_cast<std::size_t>(N) - 2);
    const std::size_t From = Line.find_first_not_of(" \t");
    const std::size_t To = Line.find_first_of(" \t\n", From);
    ::close(Fd);
    if (From == std::string::npos || To == std::string::npos) return TLoadable::Yes;
    return Loadable(Line.substr(From, To - From), Depth + 1);
  }
  if (N == sizeof H && std::memcmp(H.e_ident, ELFMAG, SELFMAG) == 0) {
    if (H.e_ident[EI_CLASS] != ELFCLASS64 || H.e_machine != EM_X86_64) {
      R = TLoadable::Foreign;
    } else if (H.e_type == ET_EXEC || H.e_type == ET_DYN) {
      bool Interpreter = false;
      for (unsigned I = 0; I < H.e_phnum && !Interpreter; ++I) {
        Elf64_Phdr P{};
        if (::pread(Fd, &P, sizeof P, static_cast<off_t>(H.e_phoff + std::uint64_t{I} * H.e_phentsize)) != sizeof P) break;
        Interpreter = P.p_type == PT_INTERP;
      }
      if (!Interpreter) R = TLoadable::Static;
    }
  }
  ::close(Fd);
  return R;
}

// What keeps the library out of the program, said before it starts; a
// program that would gain privilege at exec is refused, since the dynamic
// linker would not load the library into it. This process has barred new
// privileges for itself and its children when it dropped its own, so the
// kernel ignores set-user-ID bits and file capabilities: such a program
// runs as the user, served.
void CheckProgram(const std::string& Name, const std::string& As, std::FILE* Err) {
  const std::string File = ProgramFile(Name);
  if (File.empty()) return;  // exec says why
  switch (Loadable(File)) {
    case TLoadable::Static: PrintError(Err, MessageText<TMessage::RunStatic>(Name, As)); break;
    case TLoadable::Foreign: PrintError(Err, MessageText<TMessage::RunForeignClass>(Name, As)); break;
    case TLoadable::Yes: break;
  }
  struct stat St{};
  if (::stat(File.c_str(), &St) != 0) return;
  const bool SetId = (St.st_mode & (S_ISUID | S_ISGID)) != 0 ||
                     ::getxattr(File.c_str(), "security.capability", nullptr, 0) > 0;
  if (!SetId) return;
  if (::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) throw Exception(MessageText<TMessage::RunSetIdRefused>(Name));
  PrintError(Err, MessageText<TMessage::RunSetIdServed>(Name));
}

std::string Hex(std::uint16_t Value) {
  char B[8];
  std::snprintf(B, sizeof B, "0x%X", Value);
  return B;
}

// The program, with the preload library before its C library and the stop
// signals as a new program finds them.
pid_t Start(const std::vector<std::string>& Operands, const std::string& Library, const std::string& Shared,
            std::uint16_t IoBase) {
  std::string Preload = Library;
  if (const char* Old = std::getenv("LD_PRELOAD"); Old && *Old) Preload += std::string(" ") + Old;
  std::vector<char*> Argv;
  for (const std::string& S : Operands) Argv.push_back(const_cast<char*>(S.c_str()));
  Argv.push_back(nullptr);
  std::fflush(nullptr);
  // The child's last words, made before the fork: the reason goes in
  // where the Mark stands.
  const char Mark[] = "\x01";
  const std::string Last = ProgramLines(MessageText<TMessage::RunCannotExec>(Operands[0], Mark));
  const std::size_t At = std::min(Last.find(Mark), Last.size());
  const std::string Before = Last.substr(0, At), After = Last.substr(std::min(At + 1, Last.size()));
  const pid_t Parent = ::getpid();
  const pid_t Pid = ::fork();
  if (Pid < 0) throw Exception(MessageText<TMessage::RunCannotStart>(Operands[0], std::strerror(errno)));
  if (Pid > 0) return Pid;
  // The program lives within the run: if this process is killed outright,
  // so is the program, rather than driving a port nobody serves any more.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != Parent) ::_exit(127);  // killed before the line above
  sigset_t None;
  sigemptyset(&None);
  ::sigprocmask(SIG_SETMASK, &None, nullptr);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(Signal, SIG_DFL);
  ::setenv("LD_PRELOAD", Preload.c_str(), 1);
  ::setenv("DALVO_VPORT_SHARED", Shared.c_str(), 1);
  ::setenv("DALVO_VPORT_IO_BASE", Hex(IoBase).c_str(), 1);
  ::execvp(Argv[0], Argv.data());
  const char* Why = std::strerror(errno);
  for (const std::string_view Part : {std::string_view(Before), std::string_view(Why), std::string_view(After)})
    [[maybe_unused]] const ssize_t N = ::write(2, Part.data(), Part.size());
  ::_exit(127);
}

// Reaps every child that has ended; true when Main is among them.
bool Reap(pid_t Main, int& MainWait) {
  bool Ended = false;
  int Wait;
  for (pid_t P; (P = ::waitpid(-1, &Wait, WNOHANG)) > 0;)
    if (P == Main) Ended = true, MainWait = Wait;
  return Ended;
}

bool HasChildren() {
  siginfo_t Info{};
  return ::waitid(P_ALL, 0, &Info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// The program runs; a stop signal is passed on to it, a second one ends
// the wait. What it left behind (a daemon, which may open the device only
// later) is served until it ends too, or until a stop signal. Returns the
// program's wait status.
int AwaitProgram(TInvocation& I, TRunServer& Server, pid_t Main, const std::string& Name, const std::string& As) {
  int MainWait = 0;
  int Forwarded = 0;
  while (!Reap(Main, MainWait)) {
    if (StopsCaught() > Forwarded) {
      if (Forwarded++ == 0) {
        ::kill(Main, LastStopSignal());
      } else {
        PrintError(I.Err, MessageText<TMessage::RunStoppedEarly>(Name));
        MainWait = (128 + LastStopSignal()) << 8;
        break;
      }
    }
    WaitFor(-1, MonotonicNs() + 50'000'000);
  }
  if (StopsCaught() <= Forwarded && (Server.Holders() > 0 || HasChildren())) {
    PrintError(I.Err, Server.Holders() > 0
                          ? MessageText<TMessage::RunServingHolders>(Name, Server.HolderPids(), As)
                          : MessageText<TMessage::RunServingLeft>(Name));
    const int Stops = StopsCaught();
    while ((Server.Holders() > 0 || HasChildren()) && StopsCaught() == Stops) {
      Reap(Main, MainWait);
      WaitFor(-1, MonotonicNs() + 50'000'000);
    }
  }
  Reap(Main, MainWait);
  if (HasChildren() || Server.Holders() > 0)
    PrintError(I.Err, MessageText<TMessage::RunLeaving>(Name, As));
  return MainWait;
}

}  // namespace

int RunRun(TInvocation& I, const TArguments& A) {
  if (A.Operands.empty()) throw TUsageError(MessageText<TMessage::RunNeedsCommand>());
  const std::string As = A.Value("as").value_or("/dev/parport0");
  if (As.empty() || As[0] != '/') throw TUsageError(MessageText<TMessage::RunAsNotAbsolute>());
  // The port's registers at the address the program's own port I/O uses.
  std::uint16_t IoBase = 0x378;
  if (const auto Base = A.Value("base")) {
    const auto Parsed = ParseIoBase(*Base);
    if (!Parsed) throw TUsageError(MessageText<TMessage::RunBaseMalformed>());
    IoBase = *Parsed;
  }
  TRecordOption Record = ReadRecordOption("run", A);
  // ioperm's rights survive execve: the client would inherit the port.
  if (I.Io.BackEnd == TBackEndKind::Direct)
    throw TUsageError(MessageText<TMessage::RunNoDirect>());
  // The client runs on the simulated port unless it is asked for hardware
  // (--io=ppdev: a real port, which only this process reaches).
  if (I.Io.BackEnd == TBackEndKind::Auto) I.Io.BackEnd = TBackEndKind::Sim;
  if (!I.Io.Maps.empty() || !I.Io.IoLog.empty())
    throw TUsageError(MessageText<TMessage::RunNoMapLog>());
  const std::string Library = PreloadLibrary();
  Record.Path = Absolute(Record.Path);

  // The clients map the same register file, or ask this process for each
  // access to a real port.
  TServing Served = StartServing(I, A, "run", Record);
  const TPort& Port = Served.Port;
  TRunServerSetup Setup;
  Setup.Io = Port.Space.get();
  Setup.Base = VirtualPortSetup(Port).Base;
  Setup.HasIrq = VirtualPortSetup(Port).HasIrq;
  Setup.Remote = Port.Kind != TBackEndKind::Sim;
  if (!Setup.Remote)
    Setup.SimPath = SimFilePath(I.Environment.SimDir.empty() ? DefaultSimDir() : I.Environment.SimDir, I.Io.SimName);
  Setup.DevicePath = As;
  Setup.Record = Served.Record.get();
  Setup.Housekeeping = Served.Drain;
  TRunServer Server(Setup);
  PrintLines(I.Err, MessageText<TMessage::RunServesIo>(Port.Name, As, Hex(IoBase)));
  CheckProgram(A.Operands[0], As, I.Err);
  CatchStopSignals();
  Server.Start();
  // Daemons the program starts stay this process's children, to be waited for.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t Main = Start(A.Operands, Library, Server.SharedPath(), IoBase);

  const int MainWait = AwaitProgram(I, Server, Main, A.Operands[0], As);
  Server.Stop();
  if (Served.Record) Served.Record->Close();
  return StatusOf(MainWait);
}
