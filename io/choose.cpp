// The choice of back end and the start-up line that names it.
#include "choose.h"

#include <vector>

#include "logging.h"
#include "messages.h"
#include "pins.h"
#include "remap.h"
#include "sim.h"

namespace {

// The simulated port, and what is on its plug: the loopback, or devices.
std::string SimDescription(const std::vector<std::uint16_t>& Ports, TSimIoSpace& Sim) {
  if (Ports.empty()) return MessageText<TMessage::SimNowhere>();
  std::string List;
  bool Plugged = false;
  for (std::uint16_t P : Ports) {
    List += (List.empty() ? "" : ", ") + HexAddress(P);
    Plugged = Plugged || Sim.PlugGeneration(P) != 0;
  }
  return Plugged ? MessageText<TMessage::SimAtPlugged>(List) : MessageText<TMessage::SimAt>(List);
}

}  // namespace

bool WantsDirect(const TOptions& Options) {
  return Options.BackEnd == TBackEndKind::Auto || Options.BackEnd == TBackEndKind::Direct;
}

std::vector<std::uint16_t> DirectAddresses(const TOptions& Options) {
  std::vector<std::uint16_t> Bases;
  for (std::uint16_t C : Options.Addresses) Bases.push_back(TargetAddress(Options, C));
  return Bases;
}

namespace {

// The address maps as ranges for TRemappedIoSpace; empty when there are none.
std::vector<std::pair<std::uint16_t, std::uint16_t>> AddressRanges(const TOptions& Options) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> Ranges;
  for (const TPortMap& M : Options.Maps)
    if (M.Address && *M.Address != M.Candidate) Ranges.emplace_back(M.Candidate, *M.Address);
  return Ranges;
}

std::unique_ptr<TIoSpace> Remapped(std::unique_ptr<TIoSpace> Space, const TOptions& Options) {
  auto Ranges = AddressRanges(Options);
  if (Ranges.empty()) return Space;
  return std::make_unique<TRemappedIoSpace>(std::move(Space), std::move(Ranges));
}

std::string SimPath(const TOptions& Options, const TIoEnvironment& Environment) {
  return SimFilePath(Environment.SimDir.empty() ? DefaultSimDir() : Environment.SimDir, Options.SimName);
}

}  // namespace

TIoChoice ChooseIoSpace(const TOptions& Options, std::unique_ptr<TDirectIoSpace> Direct,
                        const std::string& DirectWhy, const TIoEnvironment& Environment) {
  TIoChoice Choice;
  std::unique_ptr<TPpdevIoSpace> Ppdev;
  if (Options.BackEnd == TBackEndKind::Auto || Options.BackEnd == TBackEndKind::Ppdev)
    Ppdev = std::make_unique<TPpdevIoSpace>(
        TPpdevConfig{Environment.ProcRoot, Environment.DevRoot, Options.Addresses, Environment.PpdevSystem,
                     Options.Maps, Options.Exclusive});
  if (Ppdev && !Ppdev->MapProblem().empty()) {
    Choice.Line = Ppdev->MapProblem();
    return Choice;
  }
  if (Options.BackEnd == TBackEndKind::Sim) Direct.reset();  // never handed on to a simulated run

  switch (Options.BackEnd) {
    case TBackEndKind::Ppdev:
      if (!Ppdev->MapsAny()) {
        Choice.Line = MessageText<TMessage::PpdevUnreachable>(Ppdev->Problem());
        return Choice;
      }
      break;
    case TBackEndKind::Direct:
      if (!Direct) {
        Choice.Line = MessageText<TMessage::DirectUnreachable>(DirectWhy);
        return Choice;
      }
      break;
    case TBackEndKind::Sim:
    case TBackEndKind::Auto:
      break;
  }

  if (Ppdev && Ppdev->MapsAny()) {
    Choice.Kind = TBackEndKind::Ppdev;
    Choice.Line = Ppdev->Problem().empty()
                      ? MessageText<TMessage::ThroughPpdev>(Ppdev->Describe())
                      : MessageText<TMessage::ThroughPpdevDespite>(Ppdev->Describe(), Ppdev->Problem());
    Choice.Space = std::move(Ppdev);
    Direct.reset();  // give the port permission back: ppdev does the work
  } else if (Direct) {
    Choice.Kind = TBackEndKind::Direct;
    std::string At;
    for (std::uint16_t C : Options.Addresses) {
      const std::string Address =
          TargetAddress(Options, C) != C ? MessageText<TMessage::CardAt>(HexAddress(C), HexAddress(TargetAddress(Options, C)))
                                         : HexAddress(C);
      At += (At.empty() ? "" : ", ") + Address;
    }
    // Where auto passed ppdev by, say why: ppdev is the way that needs no
    // privilege, and the fix is usually one command.
    Choice.Line = Ppdev && !Ppdev->Problem().empty() ? MessageText<TMessage::ThroughDirectDespite>(At, Ppdev->Problem())
                                                     : MessageText<TMessage::ThroughDirect>(At);
    Choice.Warning = Direct->OpenLocks(Environment.LockRoot);
    Choice.Space = Remapped(std::move(Direct), Options);
  } else if (Options.BackEnd == TBackEndKind::Sim) {
    Choice.Kind = TBackEndKind::Sim;
    auto Sim = std::make_unique<TSimIoSpace>(Options.SimPorts, SimPath(Options, Environment));
    Choice.Line = MessageText<TMessage::ThroughSim>(SimDescription(Options.SimPorts, *Sim));
    Choice.Space = Remapped(std::move(Sim), Options);
  } else if (!Environment.FallBackToSim) {
    Choice.Line = MessageText<TMessage::NoPortReachable>(Ppdev->Problem(), DirectWhy);
    return Choice;
  } else {
    Choice.Kind = TBackEndKind::Sim;
    Choice.FellBack = true;
    Choice.PpdevProblem = Ppdev->Problem();
    Choice.DirectProblem = DirectWhy;
    // The maps name real cards; the stand-in port stays at the standard address.
    auto Sim = std::make_unique<TSimIoSpace>(Options.SimPorts, SimPath(Options, Environment));
    Choice.Line = MessageText<TMessage::FellBackToSim>(SimDescription(Options.SimPorts, *Sim), Ppdev->Problem(), DirectWhy);
    Choice.Space = std::move(Sim);
  }
  if (!Options.IoLog.empty())
    Choice.Space = std::make_unique<TLoggedIoSpace>(std::move(Choice.Space), Options.IoLog);
  return Choice;
}
