// The loopback plug as a spec, and the memory files a plug needs made.
#include "pluglist.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "error.h"
#include "messages.h"
#include "sim.h"

namespace fs = std::filesystem;

TPlugSpec LoopbackPlugSpec() {
  TPlugSpec Spec;
  // TPlugWire takes the status pin first, so each pair is turned round here.
  for (const auto& [From, To] : LoopbackPlug) Spec.Wires.push_back({To, From, 0, 0});
  return Spec;
}

void CreateMissingImages(const TPlugSpec& Spec) {
  for (const TDeviceSpec& D : Spec.Devices) {
    const TKind& Kind = KindOf(D.Kind);
    // MemoryBytes reads the configuration through an untyped pointer, so a Config of any other
    // length is passed over before it gets there.
    if (!D.CreateImage || Kind.FileUse != TDeviceFileUse::Memory || D.Config.size() != Kind.Model.ConfigBytes) continue;
    const std::uint64_t Size = Kind.MemoryBytes(D.Config.data());
    const auto Fail = [&](int E) {
      throw Exception(MessageText<TMessage::PlugImageCreateFailed>(D.Path, std::string(std::strerror(E))));
    };
    // In the image's own folder, because a hard link can't cross file systems; mkostemp makes it
    // readable and writable by its owner alone.
    std::string Temp = fs::path(D.Path).parent_path().string() + "/.dalvo-flash-XXXXXX";
    const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
    if (Fd < 0) Fail(errno);
    const std::vector<std::uint8_t> Erased(64 * 1024, 0xFF);
    bool Ok = true;
    // A write may be short, so Done advances by what was taken; an 8M flash needs at least 128
    // writes of 64 KiB.
    for (std::uint64_t Done = 0; Ok && Done < Size;) {
      const std::size_t Chunk = std::min<std::size_t>(Erased.size(), Size - Done);
      const ssize_t Wrote = ::write(Fd, Erased.data(), Chunk);
      Ok = Wrote > 0;
      if (Ok) Done += static_cast<std::uint64_t>(Wrote);
    }
    // Saved before close can overwrite it; a failed close counts only if the writes went well, so
    // the first error is the one reported.
    int E = errno;
    if (::close(Fd) != 0 && Ok) Ok = false, E = errno;
    // Whole or not at all; a file put there meanwhile wins.
    if (Ok && ::link(Temp.c_str(), D.Path.c_str()) != 0 && errno != EEXIST) Ok = false, E = errno;
    ::unlink(Temp.c_str());
    // Thrown only once the temporary name is gone; images already made for earlier devices stay.
    if (!Ok) Fail(E);
  }
}
