// The ppdev back end. PPCLAIM resets the control lines; the probe writes
// them right after, so nothing of ours is lost. PPEXCL only where asked
// for: it fails whenever another driver (usually lp) is registered on the
// port. A port that another driver or program holds right now is reported
// with its holder instead of claimed: the claim would wait for it forever.
#include "ppdev.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/major.h>
#include <linux/ppdev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.h"
#include "messages.h"
#include "pins.h"

namespace fs = std::filesystem;

int TPpdevSystem::Open(const std::string& Path) { return ::open(Path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }
int TPpdevSystem::Ioctl(int Fd, unsigned long Request, void* Arg) { return ::ioctl(Fd, Request, Arg); }
void TPpdevSystem::Close(int Fd) { ::close(Fd); }
// Follows links, as stat does. When stat fails, its errno is left for OpenNamedDevice, which tells
// a missing device from one of the wrong kind by it.
bool TPpdevSystem::IsParportDevice(const std::string& Path) {
  struct stat St {};
  if (::stat(Path.c_str(), &St) != 0 || !S_ISCHR(St.st_mode)) return false;
  if (major(St.st_rdev) == PP_MAJOR) return true;
  // A device served in user space through CUSE (Dalvo's virtual port, for
  // one) may speak ppdev too; the claim finds out.
  char Link[256];
  char Class[64];
  // The subsystem link in sysfs names the device's class; for a CUSE device the target ends in
  // "/cuse".
  std::snprintf(Class, sizeof Class, "/sys/dev/char/%u:%u/subsystem", major(St.st_rdev), minor(St.st_rdev));
  const ssize_t N = ::readlink(Class, Link, sizeof Link - 1);
  // readlink writes no terminating zero, so N gives the length. The test also covers its -1 for a
  // failure, before N is cast to an unsigned size.
  return N > 5 && std::string(Link, static_cast<std::size_t>(N)).ends_with("/cuse");
}


namespace {

// The next decimal address of a base-addr text.
std::optional<std::uint16_t> NextAddress(std::istream& In) {
  // Read into a wider signed type so that numbers out of range are refused, not wrapped: 70000
  // would otherwise become 4464.
  long long Value = -1;
  if (!(In >> Value) || Value < 0 || Value > 0xFFFF) return std::nullopt;
  // The kernel writes decimal numbers and tabs: "0x378" or "888abc" is not
  // its text, and reading it as 0 or 888 would name a port that isn't there.
  const int Next = In.peek();
  if (Next != std::char_traits<char>::eof() && !std::isspace(Next)) return std::nullopt;
  // The stream stays just behind the number, so a second call reads the next one on the line.
  return static_cast<std::uint16_t>(Value);
}

}  // namespace

std::optional<std::uint16_t> ParseBaseAddr(const std::string& Text) {
  std::istringstream In(Text);
  return NextAddress(In);
}

// The second number of the text, which counts only when the first is valid too. "888\t1912" gives
// 1912; "888\t0" and a lone "888" give nothing, as 0 stands for no high base.
std::optional<std::uint16_t> ParseHighBase(const std::string& Text) {
  std::istringstream In(Text);
  if (!NextAddress(In)) return std::nullopt;
  const auto High = NextAddress(In);
  if (High == 0) return std::nullopt;
  return High;
}

namespace {

// The first line of a /proc file, without the newline; empty when unreadable.
std::string FirstLine(const fs::path& Path) {
  std::ifstream File(Path);
  std::string Line;
  // When the file couldn't be opened, this leaves Line empty and the loops below have nothing to
  // do.
  std::getline(File, Line);
  while (!Line.empty() && std::isspace(static_cast<unsigned char>(Line.back()))) Line.pop_back();
  // Kernel text, but it goes into messages: printable characters only.
  for (char& C : Line)
    if (!std::isprint(static_cast<unsigned char>(C))) C = '?';
  return Line;
}

}  // namespace

// Reads the kernel's parport directories below ProcRoot once. The holder found here is a snapshot:
// a port may be taken or let go before it is claimed.
std::vector<TParport> ScanParports(const std::string& ProcRoot) {
  std::vector<TParport> Found;
  std::error_code Ec;
  const fs::path Dir = fs::path(ProcRoot) / "sys/dev/parport";
  // With an error code given, a directory that can't be opened makes an empty range instead of an
  // exception, and the result is an empty list.
  for (const auto& Entry : fs::directory_iterator(Dir, Ec)) {
    const std::string Name = Entry.path().filename().string();
    // "parport" has 7 characters, so a name needs 1 to 5 digits after it. That limit keeps
    // std::stoi below from overflowing: the largest number is 99999.
    if (Name.rfind("parport", 0) != 0 || Name.size() == 7 || Name.size() > 12) continue;
    if (!std::all_of(Name.begin() + 7, Name.end(), [](char C) { return C >= '0' && C <= '9'; })) continue;
    TParport P;
    P.Name = Name;
    P.Number = std::stoi(Name.substr(7));
    std::ifstream File(Entry.path() / "base-addr");
    std::stringstream Text;
    Text << File.rdbuf();
    // Base stays empty when the file can't be opened. The port is listed all the same, since a
    // device map finds it by name alone.
    if (File) {
      P.Base = ParseBaseAddr(Text.str());
      P.HighBase = ParseHighBase(Text.str());
    }
    P.Modes = FirstLine(Entry.path() / "modes");
    const std::string Irq = FirstLine(Entry.path() / "irq");
    int Value = -1;
    const auto [End, Error] = std::from_chars(Irq.data(), Irq.data() + Irq.size(), Value);
    // The whole text must be a number, and a negative one means no IRQ: "7" gives 7, while "-1",
    // "7x" and an empty text leave Irq empty.
    if (Error == std::errc() && End == Irq.data() + Irq.size() && Value >= 0) P.Irq = Value;
    P.Holder = FirstLine(Entry.path() / "devices/active");
    // An empty Holder means that nobody is known to hold the port, whether the kernel said "none"
    // or the file was unreadable.
    if (P.Holder == "none") P.Holder.clear();
    Found.push_back(P);
  }
  // Directory order is arbitrary. Sorting by number, not by name, puts parport2 before parport10.
  std::sort(Found.begin(), Found.end(), [](const TParport& A, const TParport& B) { return A.Number < B.Number; });
  return Found;
}

// Compares whole items between commas, so "SPP" isn't found in "PCSPP,TRISTATE,EPP", but "EPP" is.
bool HasMode(const std::string& Modes, const std::string& Mode) {
  std::size_t Start = 0;
  while (Start <= Modes.size()) {
    // Without a further comma, find returns npos and the item ends with the text. Start then
    // becomes one past the size, which ends the loop.
    const std::size_t Comma = std::min(Modes.find(',', Start), Modes.size());
    if (Modes.compare(Start, Comma - Start, Mode) == 0) return true;
    Start = Comma + 1;
  }
  return false;
}

// Judges by the path alone and touches no device: "/dev/usb/lp0" matches, "/dev/lp0" and
// "/dev/usb/lp" don't.
bool IsUsbPrinterPath(const std::string& Path) {
  const fs::path P(Path);
  const std::string Name = P.filename().string();
  return P.parent_path().filename() == "usb" && Name.rfind("lp", 0) == 0 && Name.size() > 2 &&
         std::all_of(Name.begin() + 2, Name.end(), [](char C) { return C >= '0' && C <= '9'; });
}

std::string UsbPrinterProblem(const std::string& Path) {
  return MessageText<TMessage::UsbPrinter>(Path);
}

// Picks the most specific explanation there is: a holder seen by the scan comes first, then PPEXCL
// as the cause, and last a hint where to look for the holder. Port may be null, for a device the
// scan didn't list.
std::string HeldProblem(const std::string& Device, const TParport* Port, bool Exclusive) {
  const std::string Holder = Port ? Port->Holder : "";
  if (Holder == "lp") return MessageText<TMessage::HeldByLp>(Device);
  if (Holder.rfind("ppdev", 0) == 0) return MessageText<TMessage::HeldThroughPpdev>(Device, Holder);
  if (!Holder.empty()) return MessageText<TMessage::HeldByDriver>(Device, Holder);
  if (Exclusive) return MessageText<TMessage::ExclusiveRefused>(Device);
  // Without a known port, the path carries a wildcard in place of the port's name.
  const std::string Active =
      Port ? "/proc/sys/dev/parport/" + Port->Name + "/devices/active" : "/proc/sys/dev/parport/parport*/devices/active";
  return MessageText<TMessage::HeldByAnother>(Device, Active);
}

// The interrupt side of one claimed port. It borrows the port's descriptor and the system object
// and closes neither, so it must not be used once the TPpdevIoSpace is gone.
class TPpdevIoSpace::TInterrupt : public TPortInterrupt {
public:
  TInterrupt(TPpdevSystem& System, int Fd, std::uint16_t Base, std::string Device)
      : System(System), Fd(Fd), Base(Base), Device(std::move(Device)) {}
  int Descriptor() const override { return Fd; }
  int Take() override {
    int Count = 0;
    // PPCLRIRQ hands over the number of interrupts counted so far and takes just that many off the
    // driver's count, so one that arrives meanwhile is left for the next call.
    if (System.Ioctl(Fd, PPCLRIRQ, &Count) != 0) Fail(Device, TMessage::TakeInterruptCount, Base, errno);
    return Count;
  }

private:
  TPpdevSystem& System;
  int Fd;
  std::uint16_t Base;
  std::string Device;
};

// Doesn't throw when a port can't be had: the reasons are gathered, and Ports may end up empty.
// Problems of devices named by a map are kept apart from the others, in MapWhy.
TPpdevIoSpace::TPpdevIoSpace(const TPpdevConfig& Config) : System(Config.System) {
  if (!System) {
    OwnSystem = std::make_unique<TPpdevSystem>();
    System = OwnSystem.get();
  }
  Known = ScanParports(Config.ProcRoot);
  std::vector<std::string> Problems, MapProblems;
  // With a map given, the lack of kernel ports is no problem yet, as the map may name a device
  // that the kernel's list doesn't show.
  if (Known.empty() && Config.Maps.empty())
    Problems.push_back(MessageText<TMessage::NoKernelPort>());
  for (std::uint16_t Address : Config.Addresses) {
    const TPortMap* Map = FindMap(Config.Maps, Address);
    if (Map && !Map->Device.empty())
      OpenNamedDevice(Address, *Map, Config.Exclusive, MapProblems);
    else
      OpenKernelPort(Address, Map && Map->Address ? *Map->Address : Address, Config, Problems);
  }
  // OpenKernelPort says nothing about an unmapped address without a port. If that leaves no port
  // and no reason, the ports that do exist are listed, so that the user can choose one.
  if (Ports.empty() && Problems.empty() && !Known.empty()) {
    std::string List;
    for (const TParport& P : Known)
      List += (List.empty() ? "" : ", ") + (P.Base ? MessageText<TMessage::DeviceAt>(P.Name, HexAddress(*P.Base))
                                                   : MessageText<TMessage::DeviceAtUnreadableAddress>(P.Name));
    Problems.push_back(MessageText<TMessage::NoStandardPort>(List));
  }
  Why = JoinReasons(Problems);
  MapWhy = JoinReasons(MapProblems);
}

// Matches by the last part of the path only, so a node in any directory finds its port. The
// pointer leads into Known and holds as long as that list isn't changed.
const TParport* TPpdevIoSpace::PortOf(const std::string& Device) const {
  const std::string Name = fs::path(Device).filename().string();
  for (const TParport& P : Known)
    if (P.Name == Name) return &P;
  return nullptr;
}

// Returns a descriptor that is claimed and the caller's to release, or -1 with the reason in
// Problem. Each failure after the open closes the descriptor first.
int TPpdevIoSpace::Claim(const std::string& Device, bool Exclusive, std::string& Problem) {
  const TParport* Port = PortOf(Device);
  if (Port && !Port->Holder.empty()) {
    Problem = HeldProblem(Device, Port, Exclusive);
    return -1;
  }
  const int Fd = System->Open(Device);
  if (Fd < 0) {
    // errno is saved at once, because building a message or closing the descriptor may change it.
    const int E = errno;
    if (E == ENOENT)
      Problem = MessageText<TMessage::DeviceMissingNoPpdev>(Device);
    else if (E == EACCES || E == EPERM)
      Problem = MessageText<TMessage::DevicePermissionDenied>(Device);
    else
      Problem = MessageText<TMessage::DeviceError>(Device, std::strerror(E));
    return -1;
  }
  // PPEXCL is taken only before the first claim.
  if (Exclusive && System->Ioctl(Fd, PPEXCL, nullptr) != 0) {
    const int E = errno;
    System->Close(Fd);
    Problem = MessageText<TMessage::ExclusiveFailed>(Device, std::strerror(E));
    return -1;
  }
  if (System->Ioctl(Fd, PPCLAIM, nullptr) != 0) {
    const int E = errno;
    System->Close(Fd);
    if (E == ENOTTY || E == EINVAL)
      Problem = MessageText<TMessage::NotParportDevice>(Device);
    else if (E == ENXIO || E == EBUSY)
      Problem = HeldProblem(Device, Port, Exclusive);
    else
      Problem = MessageText<TMessage::ClaimFailed>(Device, std::strerror(E));
    return -1;
  }
  return Fd;
}

// Takes over the claimed descriptor; the destructor releases and closes it. Address is the one the
// program uses, Shown the name for messages, and Device the path that finds the kernel's entry.
void TPpdevIoSpace::Keep(std::uint16_t Address, std::string Shown, const std::string& Device, int Fd) {
  const TParport* Port = PortOf(Device);
  std::unique_ptr<TInterrupt> Irq;
  // A port the scan doesn't know gets an interrupt object too, since nothing says that it has no
  // IRQ. Only one that the kernel lists without an IRQ goes without. Shown is copied here, before
  // the next line moves it away.
  if (!Port || Port->Irq) Irq = std::make_unique<TInterrupt>(*System, Fd, Address, Shown);
  // The port starts with its data lines as outputs (false), so the first control write that asks
  // for input sends PPDATADIR.
  Ports.push_back({Address, std::move(Shown), Fd, false, std::move(Irq)});
}

void TPpdevIoSpace::OpenNamedDevice(std::uint16_t Address, const TPortMap& Map, bool Exclusive,
                                    std::vector<std::string>& Problems) {
  const std::string& Device = Map.Device;
  // Only a ppdev node gets our ioctls.
  std::string Problem;
  int Fd = -1;
  // A path that exists but is no character device is refused without any call failing, so errno
  // keeps its old value. A leftover ENOENT would then report the device as missing.
  errno = 0;
  if (IsUsbPrinterPath(Device))
    Problem = UsbPrinterProblem(Device);
  else if (!System->IsParportDevice(Device))
    Problem = errno == ENOENT ? MessageText<TMessage::DeviceMissing>(Device) : MessageText<TMessage::NotPpdevDevice>(Device);
  else
    Fd = Claim(Device, Exclusive, Problem);
  // Covers both a refused path, for which Fd is still -1, and a failed claim.
  if (Fd < 0) {
    // Under the option that named the device.
    Problems.push_back(Map.FromPort.empty() ? MessageText<TMessage::MapDeviceProblem>(HexAddress(Address), Device, Problem)
                                            : MessageText<TMessage::PortDeviceProblem>(Map.FromPort, Problem));
    return;
  }
  Keep(Address, Device, Device, Fd);
}

// Address is what the program uses, Lookup where the kernel has the port. With --map=0x378=0xd010,
// the port at 0xd010 is looked up and kept under 0x378, so the program goes on using 0x378.
void TPpdevIoSpace::OpenKernelPort(std::uint16_t Address, std::uint16_t Lookup, const TPpdevConfig& Config,
                                   std::vector<std::string>& Problems) {
  const auto It = std::find_if(Known.begin(), Known.end(), [&](const TParport& P) { return P.Base && *P.Base == Lookup; });
  if (It == Known.end()) {
    // Only a mapped address is reported, as the user asked for that one. A standard address
    // without a port is ordinary and is passed over.
    if (Lookup != Address) Problems.push_back(MessageText<TMessage::NoKernelPortAt>(HexAddress(Lookup)));
    return;
  }
  const std::string Device = (fs::path(Config.DevRoot) / It->Name).string();
  std::string Problem;
  const int Fd = Claim(Device, Config.Exclusive, Problem);
  if (Fd < 0) {
    Problems.push_back(Problem);
    return;
  }
  // For a mapped card the shown name includes its real address, while the plain device path still
  // goes along to find the kernel's entry.
  Keep(Address, Lookup != Address ? MessageText<TMessage::CardAt>(Device, HexAddress(Lookup)) : Device, Device, Fd);
}

// Releases each port before closing it. Members are destroyed only after this body has run, so
// System is still valid here even when it is OwnSystem. A failed release is ignored and the
// descriptor closed anyway.
TPpdevIoSpace::~TPpdevIoSpace() {
  for (const TOpenPort& P : Ports) {
    System->Ioctl(P.Fd, PPRELEASE, nullptr);
    System->Close(P.Fd);
  }
}

std::string TPpdevIoSpace::Describe() const {
  std::string Text;
  for (const TOpenPort& P : Ports)
    Text += (Text.empty() ? "" : ", ") + MessageText<TMessage::DeviceAt>(P.Device, HexAddress(P.Base));
  return Text;
}

// Throws in every case, so callers need no return after it. They pass errno as an argument, which
// fixes its value before the message is built.
void TPpdevIoSpace::Fail(const std::string& Device, TMessage What, std::uint16_t Address, int Error) {
  throw Exception(MessageText<TMessage::RegisterAccessFailed>(FillMessage(What, {}), HexAddress(Address), Device,
                                                              std::strerror(Error)));
}

std::uint8_t TPpdevIoSpace::In(std::uint16_t Address) {
  TRegister Register{};
  TOpenPort* P = FindInterface(Ports, Address, Register);
  // An address that no claimed port covers reads as all ones, like an empty bus, and is no error.
  // This is also what a search for ports sees where there is none.
  if (!P) return 0xFF;
  const auto Offset = static_cast<std::size_t>(Register);
  unsigned char Value = 0xFF;
  // Both tables are indexed by the register's offset from the base, so their order must stay data,
  // status, control.
  static constexpr unsigned long Requests[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
  static constexpr TMessage Names[] = {TMessage::ReadDataRegister, TMessage::ReadStatusRegister,
                                       TMessage::ReadControlRegister};
  if (System->Ioctl(P->Fd, Requests[Offset], &Value) != 0) Fail(P->Device, Names[Offset], Address, errno);
  // The driver's copy of the control register keeps bits 0 to 3 only; the
  // direction bit is ours to report.
  if (Register == TRegister::Control && P->DataInput) Value |= DataInputBit;
  return Value;
}

// Writes to an address that no claimed port covers are dropped silently, to match In. A failing
// ioctl throws.
void TPpdevIoSpace::Out(std::uint16_t Address, std::uint8_t Value) {
  TRegister Register{};
  TOpenPort* P = FindInterface(Ports, Address, Register);
  if (!P) return;
  unsigned char Byte = Value;
  switch (Register) {
    case TRegister::Data:
      if (System->Ioctl(P->Fd, PPWDATA, &Byte) != 0) Fail(P->Device, TMessage::WriteDataRegister, Address, errno);
      break;
    case TRegister::Status:  // read-only on the hardware too
      break;
    case TRegister::Control: {
      // PPWCONTROL can set the direction bit but never clear it: the
      // direction goes through PPDATADIR, and only when it changes.
      const bool Input = (Value & DataInputBit) != 0;
      if (Input != P->DataInput) {
        int Direction = Input ? 1 : 0;
        if (System->Ioctl(P->Fd, PPDATADIR, &Direction) != 0) Fail(P->Device, TMessage::SetDataDirection, Address, errno);
        // Noted only once the driver has accepted the direction, as Fail throws before this line.
        // In reports the direction from this field, and the next Out compares with it.
        P->DataInput = Input;
      }
      // The direction is settled by now, so its bit is taken out and PPWCONTROL gets the other
      // bits only.
      Byte = static_cast<unsigned char>(Value & ~DataInputBit);
      if (System->Ioctl(P->Fd, PPWCONTROL, &Byte) != 0) Fail(P->Device, TMessage::WriteControlRegister, Address, errno);
      break;
    }
  }
}

// Base must be the port's base as the program uses it, not another of its registers. Null means
// either no port there or one without an IRQ. The object stays owned by Ports.
TPortInterrupt* TPpdevIoSpace::Interrupt(std::uint16_t Base) {
  for (TOpenPort& P : Ports)
    if (P.Base == Base) return P.Irq.get();
  return nullptr;
}

// Reads, merges and writes as separate driver calls, and returns the value from before the change.
// For the control register, Old carries the direction bit that In adds, so changing other bits
// doesn't turn the data lines around. If the read fails, its exception leaves the register
// unwritten.
std::uint8_t TPpdevIoSpace::Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) {
  const std::uint8_t Old = In(Address);
  Out(Address, MergeBits(Old, Mask, Bits));
  return Old;
}
