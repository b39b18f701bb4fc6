// The one-port layer: which port --port names, what the kernel shows of it,
// and the port as it is opened, for every program that works on one port.
#include "port.h"

#include <algorithm>
#include <cctype>

#include "error.h"
#include "sim.h"

std::string PortSpecProblem(const std::string& Spec, TOptions& Io, const std::string& ProcRoot) {
  const std::vector<TParport> Known = ScanParports(ProcRoot);
  if (Spec.empty()) {
    if (Io.BackEnd == TBackEndKind::Sim) {
      if (Io.SimPorts.empty()) return "--io=sim:none has no port to work on (leave out ':none')";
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
    if (Io.BackEnd == TBackEndKind::Sim &&
        std::find(Io.SimPorts.begin(), Io.SimPorts.end(), Address) == Io.SimPorts.end())
      return "--port=" + Spec + ": the simulated port has no interface at " + HexAddress(Address) +
             " (put one there: --io=sim:" + HexAddress(Address) + ")";
    Io.Addresses = {Address};
    return {};
  };
  std::string L = Spec;
  for (char& C : L) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  if (L.size() == 4 && L.compare(0, 3, "lpt") == 0 && L[3] >= '1' && L[3] <= '3')
    return Use(CandidateAddresses[static_cast<std::size_t>(L[3] - '1')]);
  if (Spec[0] == '/') {
    if (IsUsbPrinterPath(Spec)) throw Exception(UsbPrinterProblem(Spec));
    if (Io.BackEnd == TBackEndKind::Direct || Io.BackEnd == TBackEndKind::Sim)
      return "--port=" + Spec + ": a device needs --io=ppdev or auto";
    // The device's own base address where the kernel shows it, so that
    // messages and the access log name the port by its address.
    std::uint16_t Key = CandidateAddresses[0];
    const std::string Name = Spec.substr(Spec.rfind('/') + 1);
    for (const TParport& P : Known)
      if (P.Name == Name && P.Base) Key = *P.Base;
    Io.Maps.erase(std::remove_if(Io.Maps.begin(), Io.Maps.end(), [&](const TPortMap& M) { return M.Candidate == Key; }),
                  Io.Maps.end());
    Io.Maps.push_back({Key, std::nullopt, Spec});
    Io.Addresses = {Key};
    return {};
  }
  std::uint16_t Address = 0;
  if (!ParseAddress(Spec, Address) || Address == 0 || Address > 0xFFFD)
    return "--port: '" + Spec + "' is not a port: write 0x378, LPT1 to LPT3, /dev/parportN or a card's base address in hex";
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
