// The one-port layer: which port --port names, what the kernel shows of it,
// and the port as it is opened, for every program that works on one port.
#include "port.h"

#include <algorithm>

#include "error.h"
#include "hex.h"
#include "messages.h"
#include "pins.h"
#include "sim.h"
#include "text.h"

namespace {

bool SimReaches(const TOptions& Io, std::uint16_t Address) {
  return std::find(Io.SimPorts.begin(), Io.SimPorts.end(), TargetAddress(Io, Address)) != Io.SimPorts.end();
}

// --io=sim with the interfaces that the maps given need, and one at Port.
std::string SimWith(const TOptions& Io, std::uint16_t Port) {
  std::vector<std::uint16_t> Ports;
  for (std::uint16_t P : Io.SimPorts)
    if (std::any_of(Io.Maps.begin(), Io.Maps.end(), [&](const TPortMap& M) { return M.Address == P; }))
      Ports.push_back(P);
  if (std::find(Ports.begin(), Ports.end(), Port) == Ports.end()) Ports.push_back(Port);
  return SimOptionText(Io, Ports);
}

// Why --port=Spec at Address finds no simulated interface, with what would
// put one there: every fix it offers is one the options take.
std::string NoSimInterface(const std::string& Spec, std::uint16_t Address, const TOptions& Io) {
  const std::string At = HexAddress(Address);
  const std::uint16_t Target = TargetAddress(Io, Address);
  if (Target != Address || std::find(CandidateAddresses.begin(), CandidateAddresses.end(), Address) != CandidateAddresses.end())
    return MessageText<TMessage::PortSimMissing>(Spec, At, SimWith(Io, Target));
  // Inside a standard port's registers: only that port can be had.
  for (std::uint16_t C : CandidateAddresses)
    if (RegisterAt(C, Address) || RegisterAt(Address, C))
      return MessageText<TMessage::PortSimOverlaps>(
          Spec, At, HexAddress(C),
          "-P " + HexAddress(C) + (SimReaches(Io, C) ? "" : " " + SimWith(Io, TargetAddress(Io, C))));
  // A card's address: a simulated card, standing in for a standard address
  // that no map sends elsewhere yet.
  for (std::uint16_t C : CandidateAddresses)
    if (!FindMap(Io, C))
      return MessageText<TMessage::PortSimCard>(Spec, At, SimWith(Io, Address) + " --map=" + HexAddress(C) + "=" + At);
  return MessageText<TMessage::PortSimNowhere>(Spec, At);
}

}  // namespace

std::string PortSpecProblem(const std::string& Spec, TOptions& Io, const std::string& ProcRoot) {
  const std::vector<TParport> Known = ScanParports(ProcRoot);
  if (Spec.empty()) {
    if (Io.BackEnd == TBackEndKind::Sim) {
      if (Io.SimPorts.empty()) return MessageText<TMessage::PortSimNone>();
      Io.Addresses = {Io.SimPorts.front()};
      return {};
    }
    for (std::uint16_t C : CandidateAddresses)
      for (const TParport& P : Known)
        if (P.Base && TargetAddress(Io, C) == *P.Base) {
          Io.Addresses = {C};
          return {};
        }
    Io.Addresses = {CandidateAddresses[0]};
    return {};
  }
  const auto Use = [&](std::uint16_t Address) -> std::string {
    if (Io.BackEnd == TBackEndKind::Sim && !SimReaches(Io, Address)) return NoSimInterface(Spec, Address, Io);
    Io.Addresses = {Address};
    return {};
  };
  const std::string L = Lowered(Spec);
  if (L.size() == 4 && L.compare(0, 3, "lpt") == 0 && L[3] >= '1' && L[3] <= '3')
    return Use(CandidateAddresses[static_cast<std::size_t>(L[3] - '1')]);
  if (Spec[0] == '/') {
    if (IsUsbPrinterPath(Spec)) throw Exception(UsbPrinterProblem(Spec));
    if (Io.BackEnd == TBackEndKind::Direct || Io.BackEnd == TBackEndKind::Sim)
      return MessageText<TMessage::PortDeviceNeedsPpdev>(Spec);
    // The device's own base address where the kernel shows it, so that
    // messages and the access log name the port by its address.
    std::uint16_t Key = CandidateAddresses[0];
    const std::string Name = Spec.substr(Spec.rfind('/') + 1);
    for (const TParport& P : Known)
      if (P.Name == Name && P.Base) Key = *P.Base;
    Io.Maps.erase(std::remove_if(Io.Maps.begin(), Io.Maps.end(), [&](const TPortMap& M) { return M.Candidate == Key; }),
                  Io.Maps.end());
    Io.Maps.push_back({Key, std::nullopt, Spec, Spec});
    Io.Addresses = {Key};
    return {};
  }
  std::uint16_t Address = 0;
  if (!ParseAddress(Spec, Address) || Address == 0 || Address > 0xFFFD)
    return MessageText<TMessage::PortMalformed>(Spec);
  return Use(Address);
}

std::optional<TParport> KernelPort(const TOptions& Io, std::uint16_t Base, const std::string& ProcRoot) {
  const TPortMap* Map = FindMap(Io, Base);
  const bool ByDevice = Map && !Map->Device.empty();
  const std::uint16_t Target = TargetAddress(Io, Base);
  for (const TParport& P : ScanParports(ProcRoot))
    if (ByDevice ? Map->Device.substr(Map->Device.rfind('/') + 1) == P.Name : P.Base && *P.Base == Target)
      return P;
  return std::nullopt;
}


TPort PortOf(TIoChoice&& Choice, const TOptions& Io, const std::string& ProcRoot, std::string Name) {
  TPort Port;
  Port.Space = std::move(Choice.Space);
  Port.Base = Io.Addresses.front();
  Port.Kind = Choice.Kind;
  Port.Name = std::move(Name);
  if (Choice.Kind == TBackEndKind::Sim) {
    Port.Modes = SimModes;
  } else if (const auto Shown = KernelPort(Io, Port.Base, ProcRoot)) {
    Port.Modes = Shown->Modes;
    Port.Irq = Shown->Irq;
  }
  return Port;
}

bool EmulatesIrq(const TPort& Port) { return Port.Kind == TBackEndKind::Sim || Port.Irq.has_value(); }
