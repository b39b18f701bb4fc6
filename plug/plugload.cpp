// The plug's file written beside the port's register file, one per
// generation; the generation before is removed once the new one is in
// place (processes that mapped it keep their mapping until their next
// access).
#include "plugload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "error.h"
#include "messages.h"
#include "pluglist.h"
#include "simplug.h"

namespace {

template <TMessage Id>
Exception Failed(const std::string& Path, int Error) {
  return Exception(MessageText<Id>(Path, std::strerror(Error)));
}

// Writes Image to Path whole: under a temporary name beside it first.
void WriteImage(const TPlugImage& Image, const std::string& Path) {
  std::string Temp = Path.substr(0, Path.rfind('/') + 1) + ".dalvo-plug-XXXXXX";
  const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0) throw Failed<TMessage::PlugFileUnwritable>(Path, errno);
  const bool Ok = ::fchmod(Fd, 0600) == 0 &&
                  ::write(Fd, &Image, sizeof Image) == static_cast<ssize_t>(sizeof Image);
  const int E = errno;
  ::close(Fd);
  if (!Ok || ::rename(Temp.c_str(), Path.c_str()) != 0) {
    const int Why = Ok ? errno : E;
    ::unlink(Temp.c_str());
    throw Failed<TMessage::PlugFileUnwritable>(Path, Why ? Why : ENOSPC);
  }
}

// The printers' bytes written out, or kept where they can't be.
void SaveUnprinted(TSimIoSpace& Sim, std::uint16_t Base, std::vector<TKeptBytes>* Kept) {
  try {
    DrainPrinters(Sim, Base);
  } catch (const Exception&) {
    std::vector<TKeptBytes> Now = KeepUnprinted(Sim, Base);
    if (Kept) Kept->insert(Kept->end(), Now.begin(), Now.end());
  }
}

}  // namespace

std::uint32_t LoadPlug(TSimIoSpace& Sim, std::uint16_t Base, const TPlugSpec& Spec, std::vector<TKeptBytes>* Kept) {
  InstallPlugs();
  CreateMissingImages(Spec);
  SaveUnprinted(Sim, Base, Kept);
  const auto Image = std::make_unique<TPlugImage>();
  ComposePlug(Spec, *Image);
  const std::uint32_t Before = Sim.PlugGeneration(Base);
  const std::uint32_t Now = Sim.ReplacePlug(Base, false, [&](std::uint32_t Generation) {
    WriteImage(*Image, PlugFilePath(Sim.FilePath(), Base, Generation));
  });
  if (Before != 0) ::unlink(PlugFilePath(Sim.FilePath(), Base, Before).c_str());
  return Now;
}

void ClearPlug(TSimIoSpace& Sim, std::uint16_t Base, std::vector<TKeptBytes>* Kept) {
  InstallPlugs();
  SaveUnprinted(Sim, Base, Kept);
  const std::uint32_t Before = Sim.PlugGeneration(Base);
  Sim.ReplacePlug(Base, true, {});
  if (Before != 0) ::unlink(PlugFilePath(Sim.FilePath(), Base, Before).c_str());
}

