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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <utility>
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
    // Every count, kind, offset and pin checked before the first step; the
    // steps check offsets again, for the bytes stay shared.
    if (!ValidPlugImage(*Plug->Image)) return nullptr;
    const TPlugImage& I = *Plug->Image;
    // Each memory, in the devices' order; a device whose memory can't be
    // had is stepped with none (a flash answers as an empty socket would).
    for (std::size_t N = 0; N < I.DeviceCount; ++N) {
      const TKind& K = KindOf(I.Devices[N].Kind);
      Plug->Timed = Plug->Timed || K.KeepsTime;
      if (K.FileUse != TDeviceFileUse::Memory) continue;
      const void* Config = DeviceConfig(I, N);
      const std::uint64_t Bytes = Config ? K.MemoryBytes(Config) : 0;
      if (Bytes == 0 || Bytes > SIZE_MAX) continue;
      if (void* Map = MapOwnFile(I.Devices[N].Path.data(), Bytes))
        Plug->Memories[N] = TDeviceMemory(static_cast<std::uint8_t*>(Map), Bytes);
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
  bool Timed = false;  // a device that keeps time (busy times, pulses)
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

// Appends Bytes to the file at Path (made with Mode where missing): how
// many went in, and the errno of what stopped the rest.
std::pair<std::size_t, int> AppendAll(const std::string& Path, std::span<const std::uint8_t> Bytes, mode_t Mode) {
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, Mode);
  if (Fd < 0) return {0, errno};
  std::size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t W = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (W < 0 && errno == EINTR) continue;
    if (W <= 0) break;
    Done += static_cast<std::size_t>(W);
  }
  int E = Done < Bytes.size() ? (errno ? errno : ENOSPC) : 0;
  if (::close(Fd) != 0 && E == 0) E = errno;
  return {Done, E};
}

// Each device of port Base's plug with bytes put out and not yet taken:
// Take(device, the bytes) says how many it took, which the device drops.
void TakeOutputs(TSimIoSpace& Sim, std::uint16_t Base,
                 const std::function<std::size_t(const TPlugDeviceView&, std::span<const std::uint8_t>)>& Take) {
  InstallPlugs();
  // The loopback has no printer: nothing to lock (and nothing to say about
  // a port that vanished, which its users say themselves).
  if (Sim.PlugGeneration(Base) == 0) return;
  Sim.WithPlug(Base, [&](TSimPlug* Plug) {
    TMappedPlug* M = Mapped(Plug);
    if (!M) return;
    TPlugImage& Image = *M->Image;
    for (const TPlugDeviceView& D : PlugDevices(Image)) {
      const TKind& K = KindOf(D.Kind);
      void* State = DeviceState(Image, D.Number);
      if (K.FileUse != TDeviceFileUse::Output || !State || D.Path.empty()) continue;
      std::array<std::uint8_t, 4096> Bytes;
      const std::size_t N = K.PeekOutput(State, Bytes);
      if (N == 0) continue;
      // Under the lock, so that two programs taking them at once take each
      // byte once; the device drops them once they are in the file, and a
      // printer held Busy while its buffer was full is due to drop it.
      const std::size_t Done = Take(D, std::span(Bytes).first(N));
      K.DropOutput(State, Done);
      MarkDeviceDue(Image, D.Number);
    }
  });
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
  std::size_t Written = 0;
  std::string FailedPath;
  int FailedWith = 0;
  TakeOutputs(Sim, Base, [&](const TPlugDeviceView& D, std::span<const std::uint8_t> Bytes) {
    const auto [Done, Error] = AppendAll(D.Path, Bytes, 0644);
    Written += Done;
    if (Error != 0 && FailedWith == 0) FailedPath = D.Path, FailedWith = Error;
    return Done;
  });
  // Said once what went in was dropped, so that each byte is in the file once.
  if (FailedWith != 0) throw Failed<TMessage::PrinterOutputUnwritable>(FailedPath, FailedWith);
  return Written;
}

TSetOutcome SetOnPlug(TSimIoSpace& Sim, std::uint16_t Base, std::string_view Device, std::string_view Setting,
                      bool On) {
  InstallPlugs();
  TSetOutcome Outcome = TSetOutcome::NoDevice;
  if (Sim.PlugGeneration(Base) == 0) return Outcome;
  Sim.WithPlug(Base, [&](TSimPlug* Plug) {
    TMappedPlug* M = Mapped(Plug);
    if (!M) return;
    TPlugImage& Image = *M->Image;
    for (const TPlugDeviceView& D : PlugDevices(Image)) {
      if (D.Name != Device) continue;
      const TKind& K = KindOf(D.Kind);
      Outcome = TSetOutcome::NoSetting;
      for (std::size_t S = 0; S < K.Settings.size(); ++S) {
        if (!(Setting.empty() ? K.Settings.size() == 1 : K.Settings[S].Name == Setting)) continue;
        void* Config = const_cast<void*>(DeviceConfig(Image, D.Number));
        void* State = DeviceState(Image, D.Number);
        if (!Config || !State) return;
        K.Set(Config, State, S, On);
        // The outputs follow at once (WithPlug steps what Look changed).
        MarkDeviceDue(Image, D.Number);
        Outcome = TSetOutcome::Done;
        return;
      }
      return;
    }
  });
  return Outcome;
}

std::vector<TKeptBytes> KeepUnprinted(TSimIoSpace& Sim, std::uint16_t Base) {
  std::vector<TKeptBytes> Kept;
  std::string FailedPath;
  int FailedWith = 0;
  TakeOutputs(Sim, Base, [&](const TPlugDeviceView& D, std::span<const std::uint8_t> Bytes) {
    // Beside the port's register file: another file system than the
    // output's, most often, and the user's own.
    char Tail[64];
    std::snprintf(Tail, sizeof Tail, ".unprinted-%x-", Base);
    const std::string Path = Sim.FilePath() + Tail + D.Name;
    const auto [Done, Error] = AppendAll(Path, Bytes, 0600);
    if (Done > 0) Kept.push_back({D.Path, Path, Done});
    if (Error != 0 && FailedWith == 0) FailedPath = Path, FailedWith = Error;
    return Done;
  });
  if (FailedWith != 0) throw Failed<TMessage::UnprintedUnwritable>(FailedPath, FailedWith);
  return Kept;
}
