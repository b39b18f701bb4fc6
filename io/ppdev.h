// Linux's parallel-port driver as a back end. Each candidate base address is
// mapped to the /dev/parportN whose base-addr in /proc/sys/dev/parport equals
// it (parport0 is not always 0x378); each mapped device is opened and
// claimed once, and every register access is one ioctl. An address with no
// device is an empty bus. The /proc and /dev roots and the system calls are
// injectable so that tests run on a fake tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iospace.h"
#include "messages.h"
#include "options.h"

// The system calls the back end makes, so that tests can stand in for them.
class TPpdevSystem {
public:
  virtual ~TPpdevSystem() = default;
  virtual int Open(const std::string& Path);             // fd, or -1 with errno
  virtual int Ioctl(int Fd, unsigned long Request, void* Arg);  // as ioctl(2)
  virtual void Close(int Fd);
  // Whether Path is a ppdev character device; nothing else is sent ioctls
  // on a path the user gave. A path that doesn't exist sets errno ENOENT.
  virtual bool IsParportDevice(const std::string& Path);
};

// One port the kernel knows, from /proc/sys/dev/parport/parportN.
struct TParport {
  int Number = -1;
  std::string Name;                  // "parport0"
  std::optional<std::uint16_t> Base; // empty when base-addr is missing or garbage
  std::optional<std::uint16_t> HighBase;  // the ECP registers' base; empty for none (0) or garbage
  std::string Modes;                 // "PCSPP,TRISTATE,EPP"; empty when unreadable
  std::optional<int> Irq;            // empty for none (-1) or unreadable
  std::string Holder;                // devices/active: the driver that holds it now; empty for none
};

// Every parportN under ProcRoot/sys/dev/parport, ordered by number.
std::vector<TParport> ScanParports(const std::string& ProcRoot);

// Whether a modes list ("PCSPP,TRISTATE,EPP") names Mode.
bool HasMode(const std::string& Modes, const std::string& Mode);

// A USB printer adapter's node (/dev/usb/lp0): no pin access at all.
bool IsUsbPrinterPath(const std::string& Path);
// What to tell a user who pointed Dalvo at one.
std::string UsbPrinterProblem(const std::string& Path);

// Why a claim was refused with errno Error by a port the kernel shows as
// Port (null when unknown), with the fix: names the driver that holds it.
std::string HeldProblem(const std::string& Device, const TParport* Port, bool Exclusive);

// Parses the content of a base-addr file: decimal base, then high base.
std::optional<std::uint16_t> ParseBaseAddr(const std::string& Text);
// The high base of that text; empty when the kernel shows none (0).
std::optional<std::uint16_t> ParseHighBase(const std::string& Text);

struct TPpdevConfig {
  std::string ProcRoot = "/proc";
  std::string DevRoot = "/dev";
  std::vector<std::uint16_t> Addresses;  // the addresses to map: the candidates
  TPpdevSystem* System = nullptr;        // null: the real system calls
  std::vector<TPortMap> Maps;            // --map: a device or another address per candidate
  bool Exclusive = false;                // PPEXCL before the claim: no other driver may share the port
};

class TPpdevIoSpace : public TIoSpace {
public:
  explicit TPpdevIoSpace(const TPpdevConfig& Config);
  ~TPpdevIoSpace() override;
  TPpdevIoSpace(const TPpdevIoSpace&) = delete;
  TPpdevIoSpace& operator=(const TPpdevIoSpace&) = delete;

  std::uint8_t In(std::uint16_t Address) override;
  void Out(std::uint16_t Address, std::uint8_t Value) override;
  // The claim this back end holds keeps every other process off the port
  // (a second claim finds it busy), so a read and a write make it.
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override;
  // The claim enables the interrupt of a port that has an IRQ: one the
  // kernel shows with an irq, or a device the kernel does not show at all
  // (a virtual port served in user space, which emulates its interrupt).
  // The descriptor is the device's; Take is PPCLRIRQ.
  TPortInterrupt* Interrupt(std::uint16_t Base) override;

  bool MapsAny() const { return !Ports.empty(); }
  // "/dev/parport0 at 0x378, /dev/parport1 at 0x278"
  std::string Describe() const;
  // Why an address could not be mapped, with what fixes it; empty when all
  // went well.
  const std::string& Problem() const { return Why; }
  // Why a --map device could not be used; such a failure ends the program.
  const std::string& MapProblem() const { return MapWhy; }

private:
  class TInterrupt;
  struct TOpenPort {
    std::uint16_t Base;
    std::string Device;
    int Fd;
    bool DataInput = false;  // the direction PPDATADIR last set; a claim leaves it forward
    std::unique_ptr<TInterrupt> Irq;  // null: the port has no IRQ
  };
  // A register access of the port shown as Device failed with Error.
  [[noreturn]] static void Fail(const std::string& Device, TMessage What, std::uint16_t Address, int Error);

  // The opening, address by address: a device --map names for it, or the
  // port the kernel shows at Lookup (the address itself, or the one --map
  // gives). What went wrong goes to Problems.
  void OpenNamedDevice(std::uint16_t Address, const TPortMap& Map, bool Exclusive, std::vector<std::string>& Problems);
  void OpenKernelPort(std::uint16_t Address, std::uint16_t Lookup, const TPpdevConfig& Config,
                      std::vector<std::string>& Problems);
  // The port the kernel shows for a device node: by the node's name, so
  // that a --map device finds its /proc entry too. Null when none.
  const TParport* PortOf(const std::string& Device) const;
  // Opens and claims a device; on failure returns -1 and says why.
  int Claim(const std::string& Device, bool Exclusive, std::string& Problem);
  // Keeps a claimed device as the port at Address, shown as Shown. A port
  // the kernel shows has an IRQ where its irq file gives one; a device it
  // does not show is a virtual port, whose interrupt is emulated.
  void Keep(std::uint16_t Address, std::string Shown, const std::string& Device, int Fd);

  std::unique_ptr<TPpdevSystem> OwnSystem;
  TPpdevSystem* System;
  std::vector<TParport> Known;  // the ports the kernel showed at the opening
  std::vector<TOpenPort> Ports;
  std::string Why;
  std::string MapWhy;
};
