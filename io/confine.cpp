// The check of a base address against what the kernel and the PCI bus show.
#include "confine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "hex.h"
#include "messages.h"
#include "options.h"
#include "pins.h"
#include "ppdev.h"

namespace fs = std::filesystem;

namespace {

// Both values leave out the programming interface byte, so they are compared with a class shifted
// right by 8: 0x070102 becomes 0x0701.
constexpr std::uint32_t ParallelClass = 0x0701;   // PCI: communication controller, parallel
constexpr std::uint32_t MultiIoClass = 0x0780;    // PCI: other communication controller
constexpr unsigned long long IoResource = 0x100;  // IORESOURCE_IO in a resource line's flags

// The last register of the port at Base; past 0xFFFF when it wraps.
unsigned LastRegister(std::uint16_t Base) { return Base + static_cast<unsigned>(TRegister::Control); }

// The cast would wrap a range that runs past 0xFFFF, so DirectRefusal rules that case out before
// it calls this.
std::string Registers(std::uint16_t Base) {
  return HexAddress(Base) + "-" + HexAddress(static_cast<std::uint16_t>(LastRegister(Base)));
}

std::string RangeText(const TPciIoRange& R) { return HexAddress(R.First) + "-" + HexAddress(R.Last); }

// A sysfs number: hex, with the line's end or padding after it.
std::optional<std::uint64_t> SysfsHex(std::string_view Text) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.remove_suffix(1);
  return ParseHex(Text);
}

}  // namespace

// A missing bus/pci/devices folder is reported through Ec and leaves nothing to iterate over, so
// the result is then empty.
std::vector<TPciIoRange> ScanPciIoRanges(const std::string& SysRoot) {
  std::vector<TPciIoRange> Ranges;
  std::error_code Ec;
  for (const auto& Entry : fs::directory_iterator(fs::path(SysRoot) / "bus/pci/devices", Ec)) {
    std::ifstream ClassFile(Entry.path() / "class");
    std::string ClassText;
    if (!std::getline(ClassFile, ClassText)) continue;
    const auto Class = SysfsHex(ClassText);
    // A PCI class has 24 bits; a larger number is no class, and the device is passed over.
    if (!Class || *Class > 0xFFFFFF) continue;
    std::ifstream Resource(Entry.path() / "resource");
    std::string Start, End, Flags;
    while (Resource >> Start >> End >> Flags) {
      const auto First = SysfsHex(Start), Last = SysfsHex(End), F = SysfsHex(Flags);
      // A line that does not parse ends this device's list, but the ranges already taken from it
      // stay.
      if (!First || !Last || !F) break;
      // Unused BARs read as zeros; an I/O range lies within the 64K I/O space.
      if (!(*F & IoResource) || *First == 0 || *Last < *First || *Last > 0xFFFF) continue;
      // The casts lose nothing: the class was held to 0xFFFFFF and both ends of the range to
      // 0xFFFF.
      Ranges.push_back({Entry.path().filename().string(), static_cast<std::uint32_t>(*Class),
                        static_cast<std::uint16_t>(*First), static_cast<std::uint16_t>(*Last)});
    }
  }
  // Directory order is unspecified. Sorting makes the order the same on each run, and
  // DirectRefusal depends on it where ranges overlap.
  std::sort(Ranges.begin(), Ranges.end(),
            [](const TPciIoRange& A, const TPciIoRange& B) { return A.Device < B.Device || (A.Device == B.Device && A.First < B.First); });
  return Ranges;
}

// Goes from the cheapest proof to the dearest: the standard addresses without reading a file, then
// the kernel's parport list, then the PCI ranges. What none of them vouches for is refused.
std::string DirectRefusal(std::uint16_t Base, const std::string& ProcRoot, const std::string& SysRoot) {
  if (std::find(CandidateAddresses.begin(), CandidateAddresses.end(), Base) != CandidateAddresses.end()) return {};
  for (const TParport& P : ScanParports(ProcRoot))
    if (P.Base == Base || P.HighBase == Base) return {};
  const auto Refused = [&](const std::string& Why) { return MessageText<TMessage::DirectRefused>(HexAddress(Base), Why); };
  // With three registers, 0xFFFD is the last base that fits; 0xFFFE would end at 0x10000.
  if (LastRegister(Base) > 0xFFFF) return Refused(MessageText<TMessage::PastIoSpace>());
  for (const TPciIoRange& R : ScanPciIoRanges(SysRoot)) {
    if (Base < R.First || Base > R.Last) continue;
    if (R.Class >> 8 == ParallelClass) {
      // The whole register range must lie in the BAR, not just its base. In 0xD000-0xD007, base
      // 0xD005 ends at 0xD007 and passes, while 0xD006 ends at 0xD008 and is refused.
      if (LastRegister(Base) <= R.Last) return {};
      return Refused(MessageText<TMessage::PastPciRange>(Registers(Base), RangeText(R), R.Device));
    }
    // A range of another class does not end the search, so a later range that covers Base can
    // still decide.
    if (R.Class >> 8 == MultiIoClass) return Refused(MessageText<TMessage::MultiIoUnregistered>(RangeText(R), R.Device));
  }
  return Refused(MessageText<TMessage::NotAParallelPort>());
}

// Secure is tested first, so a process with raised privilege is refused even when its real user is
// root.
std::string AnyAddressRefusal(unsigned RealUid, bool Secure) {
  if (Secure) return MessageText<TMessage::AnyAddressUnderPrivilege>();
  if (RealUid != 0) return MessageText<TMessage::AnyAddressNotRoot>();
  return {};
}

std::string AnyAddressWarning(const std::vector<std::uint16_t>& Bases) {
  std::string List;
  for (std::uint16_t B : Bases) List += (List.empty() ? "" : ", ") + HexAddress(B);
  return MessageText<TMessage::AnyAddressWarning>(List);
}
