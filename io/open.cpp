// The order of a port's opening: the check of the addresses and of
// --any-address, port permission, the privilege drop, the choice.
#include "open.h"

#include <sys/auxv.h>
#include <unistd.h>

#include "confine.h"
#include "privileges.h"

unsigned TPrivilegedSteps::RealUid() { return ::getuid(); }
bool TPrivilegedSteps::SecureExecution() { return ::getauxval(AT_SECURE) != 0; }
std::unique_ptr<TDirectIoSpace> TPrivilegedSteps::Acquire(const std::vector<std::uint16_t>& Bases, std::string& Why) {
  return TDirectIoSpace::Acquire(Bases, Why);
}
bool TPrivilegedSteps::Drop(std::string& Why) { return DropPrivileges(Why); }

namespace {

// Why the direct port I/O that Options ask for is refused; empty when it
// may go ahead. Fills Outside with the bases that only --any-address let
// through.
std::string CheckDirect(const TOptions& Options, const TIoEnvironment& Environment, bool AskDirect,
                        TPrivilegedSteps& Steps, std::vector<std::uint16_t>& Outside) {
  if (Options.AnyAddress) {
    const std::string Refusal = AnyAddressRefusal(Steps.RealUid(), Steps.SecureExecution());
    if (!Refusal.empty()) return Refusal;
  }
  if (!AskDirect) return {};
  for (std::uint16_t Base : DirectAddresses(Options)) {
    const std::string Refusal = DirectRefusal(Base, Environment.ProcRoot, Environment.SysRoot);
    if (Refusal.empty()) continue;
    if (!Options.AnyAddress) return Refusal;
    Outside.push_back(Base);
  }
  return {};
}

}  // namespace

TIoChoice OpenIo(const TOptions& Options, const TIoEnvironment& Environment) {
  TPrivilegedSteps Own;
  TPrivilegedSteps& Steps = Environment.Privileged ? *Environment.Privileged : Own;
  // `ports` reports on direct port I/O whatever the back end.
  const bool AskDirect = WantsDirect(Options) || Environment.PermissionOnly;

  TIoChoice Choice;
  std::vector<std::uint16_t> Outside;
  const std::string Refusal = CheckDirect(Options, Environment, AskDirect, Steps, Outside);
  std::string DirectWhy = MessageText<TMessage::DirectNotTried>();
  std::unique_ptr<TDirectIoSpace> Direct;
  if (Refusal.empty() && AskDirect) Direct = Steps.Acquire(DirectAddresses(Options), DirectWhy);
  std::string Why;
  if (!Steps.Drop(Why)) {
    Choice.PrivilegesKept = true;
    Choice.Line = Why;
    return Choice;
  }
  if (!Refusal.empty()) {
    Choice.Refused = true;
    Choice.Line = Refusal;
    return Choice;
  }
  if (Environment.PermissionOnly) {
    // Direct gives its permission back as it goes.
    if (!Direct) Choice.DirectProblem = DirectWhy;
    return Choice;
  }
  Choice = ChooseIoSpace(Options, std::move(Direct), DirectWhy, Environment);
  if (Choice.Space && Choice.Kind == TBackEndKind::Direct && !Outside.empty())
    Choice.Warning += (Choice.Warning.empty() ? "" : "\n") + AnyAddressWarning(Outside);
  return Choice;
}
