// dalvoctl ports. The listing's fields (base, modes, irq, held by, open,
// direct I/O) and their bare values stay as scripts read them; what explains
// a "no" is said in the user's language.
#include "ports.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "messages.h"
#include "open.h"

namespace {

std::string LptName(std::uint16_t Base) {
  for (std::size_t I = 0; I < CandidateAddresses.size(); ++I)
    if (CandidateAddresses[I] == Base) return " (LPT" + std::to_string(I + 1) + ")";
  return "";
}

// Whether this user may open the node, and if not, why and what fixes it.
std::string Access(const std::string& Device) {
  if (::access(Device.c_str(), R_OK | W_OK) == 0) return "yes";
  if (errno == ENOENT) return "no: " + MessageText<TMessage::DeviceMissingNoPpdev>(Device);
  if (errno == EACCES || errno == EPERM) return "no: " + MessageText<TMessage::PortsPermissionDenied>();
  return std::string("no: ") + std::strerror(errno);
}

}  // namespace

std::string DescribePorts(const std::vector<TParport>& Ports, const std::string& DevRoot, const std::string& DirectWhy) {
  std::string Text;
  if (Ports.empty()) Text += MessageText<TMessage::PortsNoKernelPort>() + "\n";
  for (const TParport& P : Ports) {
    const std::string Device = DevRoot + "/" + P.Name;
    Text += Device + "\tbase " + (P.Base ? HexAddress(*P.Base) + LptName(*P.Base) : std::string("unknown")) +
            "\tmodes " + (P.Modes.empty() ? "unknown" : P.Modes) +
            "\tirq " + (P.Irq ? std::to_string(*P.Irq) : std::string("none")) +
            "\theld by " + (P.Holder.empty() ? "none" : P.Holder) + "\topen " + Access(Device) + "\n";
    if (!P.Holder.empty()) Text += "\t" + HeldProblem(Device, &P, false) + "\n";
  }
  Text += "direct I/O\t" + (DirectWhy.empty() ? std::string("available") : "not available: " + DirectWhy) + "\n";
  std::vector<std::string> Usb;
  std::error_code Ec;
  for (const auto& Entry : std::filesystem::directory_iterator(DevRoot + "/usb", Ec))
    if (IsUsbPrinterPath(Entry.path().string())) Usb.push_back(Entry.path().string());
  std::sort(Usb.begin(), Usb.end());
  for (const std::string& U : Usb)
    Text += U + "\t" + MessageText<TMessage::PortsUsbAdapter>() + "\n";
  return Text;
}

int RunPorts(TInvocation& I, const TArguments& A) {
  if (!A.Operands.empty()) throw TUsageError(MessageText<TMessage::PortsNoArguments>());
  // Direct port I/O asked for the way a port is opened, and given back at
  // once; nothing else is opened.
  TIoEnvironment Environment = I.Environment;
  Environment.PermissionOnly = true;
  const TIoChoice Choice = OpenIo(I.Io, Environment);
  OpenedLine(I, Choice);
  const std::string DirectWhy = Choice.DirectProblem;
  std::fputs(DescribePorts(ScanParports(I.Environment.ProcRoot), I.Environment.DevRoot, DirectWhy).c_str(), I.Out);
  return ExitOk;
}
