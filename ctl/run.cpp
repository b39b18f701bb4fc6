// dalvoctl run: runs an unmodified, dynamically linked ppdev client with the
// virtual port's preload library, so that its opens of the device path land
// on the virtual port in its own process, with no privilege at all. The back
// end is the simulated port unless --io names another; the port is opened
// here first, so that a port that can't be had is said the way every
// subcommand says it, before the client starts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "error.h"
#include "writers.h"

#ifndef DALVO_INSTALL_LIBDIR
#define DALVO_INSTALL_LIBDIR "lib"
#endif

namespace {

std::string Hex(unsigned V) {
  char B[16];
  std::snprintf(B, sizeof B, "0x%x", V);
  return B;
}

// The global options that choose the back end, written again for the
// preload library, which opens the port with the same function.
std::string IoWords(const TInvocation& I) {
  // Appended piece by piece: one word a line.
  std::string Text = "--io=";
  if (I.Io.BackEnd == TBackEndKind::Ppdev) {
    Text += "ppdev";
  } else {
    Text += "sim";
    if (!I.Io.SimName.empty()) Text.append("@").append(I.Io.SimName);
    Text += ':';
    if (I.Io.SimPorts.empty()) Text += "none";
    for (std::size_t N = 0; N < I.Io.SimPorts.size(); ++N) Text.append(N ? "," : "").append(Hex(I.Io.SimPorts[N]));
  }
  for (const TPortMap& M : I.Io.Maps)
    Text.append("\n--map=").append(Hex(M.Candidate)).append("=").append(M.Address ? Hex(*M.Address) : M.Device);
  if (I.Io.Exclusive) Text += "\n--exclusive";
  if (!I.Io.IoLog.empty()) Text.append("\n--io-log=").append(I.Io.IoLog);
  if (!I.PortSpec.empty()) Text.append("\n--port=").append(I.PortSpec);
  return Text;
}

std::string Absolute(const std::string& Path) {
  if (Path.empty() || Path[0] == '/' || Path == "-") return Path;
  char Cwd[PATH_MAX];
  if (!::getcwd(Cwd, sizeof Cwd)) throw Exception("can't tell the current folder for " + Path);
  return std::string(Cwd) + "/" + Path;
}

// The preload library: beside the build tree's dalvoctl, or where the
// installation puts it.
std::string PreloadLibrary() {
  char Exe[PATH_MAX];
  const ssize_t N = ::readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (N <= 0) throw Exception("can't find dalvoctl's own file to find the preload library beside it");
  std::string Dir(Exe, static_cast<std::size_t>(N));
  Dir.erase(Dir.rfind('/'));
  for (const std::string& Candidate : {Dir + "/../vport/libdalvo_preload.so",
                                       Dir + "/../" DALVO_INSTALL_LIBDIR "/dalvo/libdalvo_preload.so"}) {
    char Real[PATH_MAX];
    if (::realpath(Candidate.c_str(), Real) && ::access(Real, R_OK) == 0) return Real;
  }
  throw Exception("the preload library libdalvo_preload.so is missing beside " + Dir +
                  "; install Dalvo again (make install, or its package)");
}

}  // namespace

int RunRun(TInvocation& I, const TArguments& A) {
  if (A.Operands.empty()) throw TUsageError("run: a command to run is needed: dalvoctl run -- COMMAND [ARGUMENTS]");
  const std::string As = A.Value("as").value_or("/dev/parport0");
  if (As.empty() || As[0] != '/')
    throw TUsageError("run: --as needs an absolute device path, such as /dev/parport0");
  std::string Record = A.Value("record").value_or("");
  if (!Record.empty() && FormatOfPath(Record).empty())
    throw TUsageError("run: --record " + Record + ": give a file ending in .vcd or .csv, which says its format");
  // ioperm's rights survive execve: the client would inherit the port.
  if (I.Io.BackEnd == TBackEndKind::Direct)
    throw TUsageError("run: --io=direct can't be given to another program (it would inherit the port's I/O "
                      "rights); use --io=ppdev for a real port, or the simulated port");
  // The client runs on the simulated port unless it is asked for hardware.
  if (I.Io.BackEnd == TBackEndKind::Auto) I.Io.BackEnd = TBackEndKind::Sim;
  const std::string Words = IoWords(I);
  const std::string Library = PreloadLibrary();
  Record = Absolute(Record);
  {
    // The port is opened as every subcommand opens it (and privileges are
    // dropped), then left to the client's own opening.
    TPort Port = I.Open(I);
    std::fprintf(I.Err, "dalvoctl: %s serves %s\n", Port.Name.c_str(), As.c_str());
  }
  std::string Preload = Library;
  if (const char* Old = std::getenv("LD_PRELOAD"); Old && *Old) Preload += std::string(" ") + Old;
  ::setenv("LD_PRELOAD", Preload.c_str(), 1);
  ::setenv("DALVO_VPORT_PATH", As.c_str(), 1);
  ::setenv("DALVO_VPORT_IO", Words.c_str(), 1);
  if (Record.empty()) ::unsetenv("DALVO_VPORT_RECORD");
  else ::setenv("DALVO_VPORT_RECORD", Record.c_str(), 1);
  std::fflush(nullptr);
  std::vector<char*> Argv;
  for (const std::string& S : A.Operands) Argv.push_back(const_cast<char*>(S.c_str()));
  Argv.push_back(nullptr);
  ::execvp(Argv[0], Argv.data());
  throw Exception("can't run " + A.Operands[0] + ": " + std::strerror(errno));
}
