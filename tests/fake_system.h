// A fake system for tests. TFakeSystem is the tree: /proc/sys/dev/parport
// with the ports the kernel lists, /sys/bus/pci/devices with PCI devices and
// their I/O ranges, the kernel's lockdown mode, and /dev nodes, all in one
// scratch directory that is removed with the object; the back ends take
// Proc(), Sys() and Dev() as their roots. TFakePrivileges stands in for the
// process's privilege.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "open.h"
#include "options.h"
#include "temp_dir.h"

// The files of a parportN besides base-addr; null: the file is missing.
struct TParportFiles {
  const char* Modes = nullptr;   // "PCSPP,TRISTATE,EPP\n"
  const char* Irq = nullptr;     // "7\n", "-1\n"
  const char* Active = nullptr;  // devices/active: "none\n", "lp\n"
};

class TFakeSystem : public TTempDir {
public:
  std::string Proc() const { return *this / "proc"; }
  std::string Sys() const { return *this / "sys"; }
  std::string Dev() const { return *this / "dev"; }

  // /proc/sys/dev/parport/parportN, base-addr as the kernel writes it
  // ("888\t1912\n": decimal base, then high base).
  void Parport(int N, const std::string& BaseAddr, const TParportFiles& Files = {}) const {
    const std::string Dir = "proc/sys/dev/parport/parport" + std::to_string(N) + "/";
    Write(Dir + "base-addr", BaseAddr);
    if (Files.Modes) Write(Dir + "modes", Files.Modes);
    if (Files.Irq) Write(Dir + "irq", Files.Irq);
    if (Files.Active) Write(Dir + "devices/active", Files.Active);
  }
  // A file of a parportN already there, such as "modes" or "devices/active".
  void ParportFile(int N, const std::string& Name, const std::string& Text) const {
    Write("proc/sys/dev/parport/parport" + std::to_string(N) + "/" + Name, Text);
  }

  struct TBar {
    std::uint64_t First, Last, Flags;
  };
  static constexpr std::uint64_t IoBar = 0x40101;     // IORESOURCE_IO, as the kernel shows an I/O BAR
  static constexpr std::uint64_t MemoryBar = 0x40200;  // IORESOURCE_MEM
  // /sys/bus/pci/devices/SLOT with its class (0x070102) and resource lines,
  // unused BARs as zeros after the given ones, as the kernel writes them.
  void PciDevice(const std::string& Slot, std::uint32_t Class, const std::vector<TBar>& Bars) const {
    const std::string Dir = "sys/bus/pci/devices/" + Slot + "/";
    char Line[64];
    std::snprintf(Line, sizeof Line, "0x%06x\n", Class);
    Write(Dir + "class", Line);
    std::string Resource;
    for (std::size_t I = 0; I < 13; ++I) {
      const TBar B = I < Bars.size() ? Bars[I] : TBar{0, 0, 0};
      std::snprintf(Line, sizeof Line, "0x%016llx 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(B.First),
                    static_cast<unsigned long long>(B.Last), static_cast<unsigned long long>(B.Flags));
      Resource += Line;
    }
    Write(Dir + "resource", Resource);
  }

  // /sys/kernel/security/lockdown: "none [integrity] confidentiality\n".
  void Lockdown(const std::string& Text) const { Write("sys/kernel/security/lockdown", Text); }

  // A plain file standing in for a device node under /dev ("parport0", "usb/lp0").
  std::string Node(const std::string& Name, const std::string& Text = "") const {
    Write("dev/" + Name, Text);
    return *this / ("dev/" + Name);
  }
};

// The process's standing and its privileged calls, stood in for: who runs
// the program, and a record of what was asked for, in order ("acquire
// 0x378 0x278 0x3bc", "drop"). A granted acquire gives a direct space that
// holds no real port permission (every access an empty bus).

class TFakePrivileges : public TPrivilegedSteps {
public:
  unsigned Uid = 1000;
  bool Secure = true;  // as under file capabilities
  bool Grant = false;
  bool DropFails = false;
  std::vector<std::string> Calls;
  std::function<void()> AtDrop;  // runs inside the drop: what exists at that moment

  unsigned RealUid() override { return Uid; }
  bool SecureExecution() override { return Secure; }
  std::unique_ptr<TDirectIoSpace> Acquire(const std::vector<std::uint16_t>& Bases, std::string& Why) override {
    std::string Call = "acquire";
    for (std::uint16_t B : Bases) Call += " " + HexAddress(B);
    Calls.push_back(Call);
    if (Grant) return TDirectIoSpace::Acquire({}, Why);
    Why = "port I/O needs CAP_SYS_RAWIO";
    return nullptr;
  }
  bool Drop(std::string& Why) override {
    Calls.push_back("drop");
    if (AtDrop) AtDrop();
    if (DropFails) Why = "cannot drop capabilities: Operation not permitted";
    return !DropFails;
  }
};
