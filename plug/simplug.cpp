// The plug's file and its mapping in every process on the port. The file
// is checked as the port's register file is (the user's own, a plain file,
// no one else's to write, this build's size, magic and version); a flash
// image is mapped shared, so every process programs the one chip and the
// file holds what was written. Opening a plug makes no descriptor that
// outlives it: the files are closed once mapped.
#include "simplug.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "clock.h"
#include "error.h"
#include "messages.h"
#include "ownfile.h"

namespace {

// Maps the user's own plain file at Path, Bytes long, shared; null when
// it is anything else.
void* MapOwnFile(const char* Path, std::size_t Bytes) { return ::MapOwnFile(Path, Bytes).Address; }

class TMappedPlug final : public TSimPlug {
public:
  ~TMappedPlug() override {
    for (std::size_t I = 0; I < Memories.size(); ++I)
      if (!Memories[I].empty()) ::munmap(Memories[I].data(), Memories[I].size());
    if (Image) ::munmap(Image, sizeof(TPlugImage));
  }

  static std::unique_ptr<TSimPlug> Open(const std::string& SimPath, std::uint16_t Base, std::uint32_t Generation) {
    auto Plug = std::make_unique<TMappedPlug>();
    Plug->Image = static_cast<TPlugImage*>(MapOwnFile(PlugFilePath(SimPath, Base, Generation).c_str(), sizeof(TPlugImage)));
    if (!Plug->Image) return nullptr;
    const TPlugImage& I = *Plug->Image;
    if (I.Magic != PlugImageMagic || I.Version != PlugImageVersion || I.Bytes != sizeof(TPlugImage) ||
        I.DeviceCount > PlugMaxDevices)
      return nullptr;
    for (std::size_t N = 0; N < I.DeviceCount; ++N) Plug->Timed = Plug->Timed || I.Devices[N].Kind != TDeviceKind::Jtag;
    // Each flash's image, in the devices' order; a flash whose image can't
    // be had is stepped with none (it answers as an empty socket would).
    for (std::size_t N = 0; N < I.DeviceCount; ++N) {
      const TPlugDevice& D = I.Devices[N];
      if (D.Kind != TDeviceKind::SpiFlash || D.Index >= PlugMaxSpiFlash) continue;
      const TSpiFlashSlot& Flash = I.SpiFlash[D.Index];
      if (Flash.Image.back() != 0) continue;
      const std::size_t Bytes = Flash.Config.SizeBytes;
      if (void* Map = MapOwnFile(Flash.Image.data(), Bytes)) Plug->Memories[N] = TDeviceMemory(static_cast<std::uint8_t*>(Map), Bytes);
    }
    return Plug;
  }

  TAnswer Step(std::uint8_t Data, std::uint8_t Control, std::uint64_t NowNs) override {
    const TPlugLines L = StepPlug(*Image, Data, Control, NowNs, Memories);
    return {L.Status, L.Data, L.DataDriven, PlugNextChangeNs(*Image)};
  }
  void Recover() override { RecoverPlug(*Image, Memories); }
  bool KeepsTime() const override { return Timed; }

  TPlugImage* Image = nullptr;
  std::array<TDeviceMemory, PlugMaxDevices> Memories{};
  bool Timed = false;  // a device that keeps time: all but JTAG chains
};

std::unique_ptr<TSimPlug> OpenPlug(const std::string& SimPath, std::uint16_t Base, std::uint32_t Generation) {
  try {
    return TMappedPlug::Open(SimPath, Base, Generation);
  } catch (...) {  // no memory: the port goes on without the plug
    return nullptr;
  }
}

// The plug this process has mapped on the port, under the lock.
TMappedPlug* Mapped(TSimPlug* Plug) { return dynamic_cast<TMappedPlug*>(Plug); }

template <TMessage Id>
Exception Failed(const std::string& Path, int Error) {
  return Exception(MessageText<Id>(Path, std::strerror(Error)));
}

}  // namespace

void InstallPlugs() { SetSimPlugOpener(&OpenPlug); }

std::string PlugFilePath(const std::string& SimPath, std::uint16_t Base, std::uint32_t Generation) {
  char Tail[32];
  std::snprintf(Tail, sizeof Tail, ".plug-%x.%u", Base, Generation);
  return SimPath + Tail;
}

std::unique_ptr<TPlugImage> SnapshotPlug(TSimIoSpace& Sim, std::uint16_t Base) {
  InstallPlugs();
  std::unique_ptr<TPlugImage> Copy;
  Sim.WithPlug(Base, [&](TSimPlug* Plug) {
    if (TMappedPlug* M = Mapped(Plug)) Copy = std::make_unique<TPlugImage>(*M->Image);
  });
  return Copy;
}

std::size_t DrainPrinters(TSimIoSpace& Sim, std::uint16_t Base) {
  InstallPlugs();
  // The loopback has no printer: nothing to lock (and nothing to say about
  // a port that vanished, which its users say themselves).
  if (Sim.PlugGeneration(Base) == 0) return 0;
  std::size_t Written = 0;
  Sim.WithPlug(Base, [&](TSimPlug* Plug) {
    TMappedPlug* M = Mapped(Plug);
    if (!M) return;
    TPlugImage& Image = *M->Image;
    for (const TPlugDeviceView& D : PlugDevices(Image)) {
      if (D.Kind != TDeviceKind::Printer || D.Index >= PlugMaxPrinters) continue;
      TPrinterSlot& Printer = Image.Printer[D.Index];
      std::array<std::uint8_t, PrinterRingBytes> Bytes;
      const std::size_t N = PeekPrinted(Printer.State, Bytes);
      if (N == 0 || Printer.Output.back() != 0 || Printer.Output[0] == 0) continue;
      // Under the lock, so that two programs draining at once write each
      // byte once; the printer drops the bytes once they are in the file.
      const int Fd = ::open(Printer.Output.data(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (Fd < 0) throw Failed<TMessage::PrinterOutputUnwritable>(Printer.Output.data(), errno);
      std::size_t Done = 0;
      while (Done < N) {
        const ssize_t W = ::write(Fd, Bytes.data() + Done, N - Done);
        if (W < 0 && errno == EINTR) continue;
        if (W <= 0) break;
        Done += static_cast<std::size_t>(W);
      }
      const int E = errno;
      ::close(Fd);
      DropPrinted(Printer.State, Done);
      MarkDeviceDue(Image, D.Number);  // a printer held Busy while its buffer was full
      Written += Done;
      if (Done < N) throw Failed<TMessage::PrinterOutputUnwritable>(Printer.Output.data(), E ? E : ENOSPC);
    }
  });
  return Written;
}
