// The ppdev back end. PPCLAIM resets the control lines; the probe writes
// them right after, so nothing of ours is lost. No PPEXCL: another program
// holding the port makes the claim fail, which is reported.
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
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "error.h"
#include "pins.h"

namespace fs = std::filesystem;

int TPpdevSystem::Open(const std::string& Path) { return ::open(Path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }
int TPpdevSystem::Ioctl(int Fd, unsigned long Request, void* Arg) { return ::ioctl(Fd, Request, Arg); }
void TPpdevSystem::Close(int Fd) { ::close(Fd); }
bool TPpdevSystem::IsParportDevice(const std::string& Path) {
  struct stat St {};
  return ::stat(Path.c_str(), &St) == 0 && S_ISCHR(St.st_mode) && major(St.st_rdev) == PP_MAJOR;
}


std::optional<std::uint16_t> ParseBaseAddr(const std::string& Text) {
  std::istringstream In(Text);
  long long Base = -1;
  if (!(In >> Base) || Base < 0 || Base > 0xFFFF) return std::nullopt;
  // The kernel writes a decimal number and a tab: "0x378" or "888abc" is not
  // its text, and reading it as 0 or 888 would name a port that isn't there.
  const int Next = In.peek();
  if (Next != std::char_traits<char>::eof() && !std::isspace(Next)) return std::nullopt;
  return static_cast<std::uint16_t>(Base);
}

std::vector<TParport> ScanParports(const std::string& ProcRoot) {
  std::vector<TParport> Found;
  std::error_code Ec;
  const fs::path Dir = fs::path(ProcRoot) / "sys/dev/parport";
  for (const auto& Entry : fs::directory_iterator(Dir, Ec)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.rfind("parport", 0) != 0 || Name.size() == 7) continue;
    if (!std::all_of(Name.begin() + 7, Name.end(), [](char C) { return C >= '0' && C <= '9'; })) continue;
    TParport P;
    P.Name = Name;
    P.Number = std::stoi(Name.substr(7));
    std::ifstream File(Entry.path() / "base-addr");
    std::stringstream Text;
    Text << File.rdbuf();
    if (File) P.Base = ParseBaseAddr(Text.str());
    Found.push_back(P);
  }
  std::sort(Found.begin(), Found.end(), [](const TParport& A, const TParport& B) { return A.Number < B.Number; });
  return Found;
}

TPpdevIoSpace::TPpdevIoSpace(const TPpdevConfig& Config) : System(Config.System) {
  if (!System) {
    OwnSystem = std::make_unique<TPpdevSystem>();
    System = OwnSystem.get();
  }
  const std::vector<TParport> Known = ScanParports(Config.ProcRoot);
  std::vector<std::string> Problems;
  if (Known.empty() && Config.Maps.empty())
    Problems.push_back("the kernel knows no parallel port (no card, or parport_pc not loaded: sudo modprobe parport_pc)");

  // Opens and claims a device; on failure returns -1 and says why.
  const auto Claim = [&](const std::string& Device, std::string& Problem) {
    const int Fd = System->Open(Device);
    if (Fd < 0) {
      const int E = errno;
      if (E == ENOENT)
        Problem = Device + " does not exist (ppdev not loaded: sudo modprobe ppdev)";
      else if (E == EACCES || E == EPERM)
        Problem = Device + ": permission denied (join group lp: sudo adduser $USER lp, then log in again)";
      else
        Problem = Device + ": " + std::strerror(E);
      return -1;
    }
    if (System->Ioctl(Fd, PPCLAIM, nullptr) != 0) {
      const int E = errno;
      System->Close(Fd);
      if (E == ENOTTY || E == EINVAL)
        Problem = Device + " is not a parallel port device";
      else if (E == ENXIO || E == EBUSY)
        Problem = Device + " is held by another driver (the printer driver lp? sudo rmmod lp)";
      else
        Problem = Device + ": cannot claim the port: " + std::strerror(E);
      return -1;
    }
    return Fd;
  };

  for (std::uint16_t Address : Config.Addresses) {
    const TPortMap* Map = FindMap(Config.Maps, Address);
    std::string Problem, Device;
    if (Map && !Map->Device.empty()) {
      // A device the user named: only a ppdev node gets our ioctls.
      Device = Map->Device;
      int Fd = -1;
      errno = 0;
      if (!System->IsParportDevice(Device))
        Problem = Device + (errno == ENOENT ? " does not exist" : " is not a parallel port device (ppdev)");
      else
        Fd = Claim(Device, Problem);
      if (Fd < 0) {
        MapWhy += (MapWhy.empty() ? "--map=" : "; --map=") + HexAddress(Address) + "=" + Device + ": " + Problem;
        continue;
      }
      Ports.push_back({Address, Device, Fd});
      continue;
    }
    const std::uint16_t Lookup = Map && Map->Address ? *Map->Address : Address;
    const auto It = std::find_if(Known.begin(), Known.end(),
                                 [&](const TParport& P) { return P.Base && *P.Base == Lookup; });
    if (It == Known.end()) {
      if (Lookup != Address) Problems.push_back("the kernel knows no parallel port at " + HexAddress(Lookup));
      continue;
    }
    Device = (fs::path(Config.DevRoot) / It->Name).string();
    const int Fd = Claim(Device, Problem);
    if (Fd < 0) {
      Problems.push_back(Problem);
      continue;
    }
    Ports.push_back({Address, Lookup != Address ? Device + " (card at " + HexAddress(Lookup) + ")" : Device, Fd});
  }
  if (Ports.empty() && Problems.empty() && !Known.empty()) {
    std::string List;
    for (const TParport& P : Known)
      List += (List.empty() ? "" : ", ") + P.Name + (P.Base ? " at " + HexAddress(*P.Base) : " at an unreadable address");
    Problems.push_back("no parallel port at a standard address (found " + List + ")");
  }
  for (const std::string& P : Problems) Why += (Why.empty() ? "" : "; ") + P;
}

TPpdevIoSpace::~TPpdevIoSpace() {
  for (const TOpenPort& P : Ports) {
    System->Ioctl(P.Fd, PPRELEASE, nullptr);
    System->Close(P.Fd);
  }
}

std::string TPpdevIoSpace::Describe() const {
  std::string Text;
  for (const TOpenPort& P : Ports) Text += (Text.empty() ? "" : ", ") + P.Device + " at " + HexAddress(P.Base);
  return Text;
}

void TPpdevIoSpace::Fail(const TOpenPort& P, const char* What, std::uint16_t Address, int Error) {
  throw Exception(std::string("Cannot ") + What + " at " + HexAddress(Address) + " through " + P.Device + ": " +
                  std::strerror(Error));
}

std::uint8_t TPpdevIoSpace::In(std::uint16_t Address) {
  TRegister Register{};
  TOpenPort* P = FindInterface(Ports, Address, Register);
  if (!P) return 0xFF;
  const auto Offset = static_cast<std::size_t>(Register);
  unsigned char Value = 0xFF;
  static constexpr unsigned long Requests[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
  static constexpr const char* Names[] = {"read the data register", "read the status register",
                                          "read the control register"};
  if (System->Ioctl(P->Fd, Requests[Offset], &Value) != 0) Fail(*P, Names[Offset], Address, errno);
  return Value;
}

void TPpdevIoSpace::Out(std::uint16_t Address, std::uint8_t Value) {
  TRegister Register{};
  TOpenPort* P = FindInterface(Ports, Address, Register);
  if (!P) return;
  unsigned char Byte = Value;
  switch (Register) {
    case TRegister::Data:
      if (System->Ioctl(P->Fd, PPWDATA, &Byte) != 0) Fail(*P, "write the data register", Address, errno);
      break;
    case TRegister::Status:  // read-only on the hardware too
      break;
    case TRegister::Control:
      if (System->Ioctl(P->Fd, PPWCONTROL, &Byte) != 0) Fail(*P, "write the control register", Address, errno);
      break;
  }
}
