// dalvoctl device: the virtual parallel port as a real device node, through
// CUSE, for any ppdev program (static binaries too). It starts as root (or
// with access to /dev/cuse): the node is made and given to its group and
// mode, then every privilege is dropped, to the user asked for, before the
// back end is opened and the first request served. Serves until SIGINT or
// SIGTERM; the node goes with it.
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "commands.h"
#include "cuse.h"
#include "engine.h"
#include "error.h"
#include "messages.h"
#include "start.h"
#include "say.h"
#include "serve.h"
#include "clock.h"

namespace {

constexpr const char* DefaultName = "dalvo-parport";

bool IsParportName(const std::string& Name) {
  if (Name.rfind("parport", 0) != 0 || Name.size() == 7) return false;
  for (std::size_t I = 7; I < Name.size(); ++I)
    if (Name[I] < '0' || Name[I] > '9') return false;
  return true;
}

// A node name: letters, digits, '-' and '_', nothing that leaves /dev.
void CheckName(const std::string& Name) {
  if (Name.empty() || Name.size() > 32) throw TUsageError(MessageText<TMessage::DeviceNameLength>());
  for (char C : Name)
    if (!std::isalnum(static_cast<unsigned char>(C)) && C != '-' && C != '_')
      throw TUsageError(MessageText<TMessage::DeviceNameChars>(Name));
  if (IsParportName(Name)) throw TUsageError(MessageText<TMessage::DeviceNameKernel>(Name));
}

struct TUser {
  uid_t Uid;
  gid_t Gid;
  std::string Name;
};

TUser FindUser(const std::string& Name) {
  const passwd* P = ::getpwnam(Name.c_str());
  if (!P) throw TUsageError(MessageText<TMessage::DeviceNoUser>(Name));
  return {P->pw_uid, P->pw_gid, P->pw_name};
}

// Who serves: the user named, else the real user, else (for root) nobody.
TUser ServingUser(const std::optional<std::string>& Named) {
  if (Named) return FindUser(*Named);
  const uid_t Uid = ::getuid();
  if (Uid != 0) {
    const passwd* P = ::getpwuid(Uid);
    return {Uid, ::getgid(), P ? P->pw_name : std::string()};
  }
  return FindUser("nobody");
}

// Empties the capability bounding set, which only root can: every
// capability the kernel knows (PR_CAPBSET_READ fails past the last one),
// so that nothing this process runs later can gain one back.
void DropBoundingSet() {
  for (int Cap = 0; ::prctl(PR_CAPBSET_READ, Cap, 0, 0, 0) >= 0; ++Cap)
    if (::prctl(PR_CAPBSET_DROP, Cap, 0, 0, 0) != 0)
      throw Exception(MessageText<TMessage::DeviceBoundingSet>(std::to_string(Cap), std::strerror(errno)));
}

// Becomes User with the user's own groups; nothing of root is kept: the
// bounding set emptied while still root, and no new privileges (a set-id
// or file-capability program) for anything it runs.
void BecomeUser(const TUser& User) {
  if (::geteuid() == 0) DropBoundingSet();
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    throw Exception(MessageText<TMessage::DeviceNoNewPrivileges>(std::strerror(errno)));
  if (::getuid() == User.Uid && ::geteuid() == User.Uid) return;
  const bool Groups = User.Name.empty() ? ::setgroups(0, nullptr) == 0 : ::initgroups(User.Name.c_str(), User.Gid) == 0;
  if (!Groups || ::setresgid(User.Gid, User.Gid, User.Gid) != 0 || ::setresuid(User.Uid, User.Uid, User.Uid) != 0)
    throw Exception(MessageText<TMessage::DeviceBecomeUser>(User.Name, std::strerror(errno)));
}

// Runs Drain every half second on a thread of its own, and once more at
// the end.
class TPrinterDrainer {
public:
  explicit TPrinterDrainer(std::function<void()> Drain) : Drain(std::move(Drain)) {
    if (this->Drain) Thread = std::jthread([this](std::stop_token Stop) {
      std::mutex M;
      std::unique_lock Hold(M);
      std::condition_variable_any Wake;
      while (!Stop.stop_requested()) {
        Wake.wait_for(Hold, Stop, std::chrono::milliseconds(500), [] { return false; });
        if (!Stop.stop_requested()) this->Drain();
      }
    });
  }
  ~TPrinterDrainer() {
    if (!Drain) return;
    Thread.request_stop();
    Thread.join();
    Drain();
  }
  TPrinterDrainer(const TPrinterDrainer&) = delete;
  TPrinterDrainer& operator=(const TPrinterDrainer&) = delete;

private:
  std::function<void()> Drain;
  std::jthread Thread;
};

}  // namespace

int RunDevice(TInvocation& I, const TArguments& A) {
  if (A.Operands.size() > 1) throw TUsageError(MessageText<TMessage::DeviceOneName>());
  if (A.Has("parport") && !A.Operands.empty()) throw TUsageError(MessageText<TMessage::DeviceNameOrParport>());
  if (!A.Operands.empty()) CheckName(A.Operands[0]);
  TCuseSetup Setup;
  Setup.Name = A.Has("parport") ? FreeParportName() : A.Operands.empty() ? DefaultName : A.Operands[0];
  const std::string GroupName = A.Value("group").value_or("lp");
  const group* G = ::getgrnam(GroupName.c_str());
  if (!G) throw TUsageError(MessageText<TMessage::DeviceNoGroup>(GroupName));
  Setup.Group = G->gr_gid;
  std::FILE* Err = I.Err;
  Setup.Say = [Err](const std::string& Line) { PrintError(Err, Line); };
  if (const auto Mode = A.Value("mode")) {
    unsigned M = 0;
    const auto [End, Ec] = std::from_chars(Mode->data(), Mode->data() + Mode->size(), M, 8);
    if (Ec != std::errc() || End != Mode->data() + Mode->size() || M > 0777 || (M & 0111))
      throw TUsageError(MessageText<TMessage::DeviceMode>());
    Setup.Mode = static_cast<mode_t>(M);
  }
  const TUser User = ServingUser(A.Value("user"));
  const TRecordOption Record = ReadRecordOption("device", A);
  if (I.Io.BackEnd == TBackEndKind::Direct)
    throw TUsageError(MessageText<TMessage::DeviceNoDirect>());
  if (I.Io.BackEnd == TBackEndKind::Auto) I.Io.BackEnd = TBackEndKind::Sim;

  // Root's part: the node, its group and mode. Then nobody's part: the
  // record's folder and the plug file are looked at as the user who is
  // served, never as root.
  TCuseDevice Device(Setup);
  Device.Create();
  BecomeUser(User);
  TServing Served = StartServing(I, A, "device", Record);
  const TPort& Port = Served.Port;
  const std::unique_ptr<TRecorder>& Pins = Served.Record;
  // The printers' bytes go to their files while the device serves.
  TPrinterDrainer Drainer(Served.Drain);
  TVirtualPort Virtual(*Port.Space, VirtualPortSetup(Port));
  if (Pins) Virtual.SetEvents(Pins.get());
  PrintLines(I.Err, MessageText<TMessage::DeviceServes>(Port.Name, Device.Path(),
                                                        User.Name.empty() ? std::to_string(User.Uid) : User.Name));
  std::fprintf(I.Out, "%s\n", Device.Path().c_str());
  std::fflush(I.Out);
  Device.Serve(Virtual, Pins.get());
  Virtual.SetEvents(nullptr);
  if (Pins) Pins->Close();
  return ExitOk;
}
