// ParsePlug under libFuzzer: any bytes as a plug file, which must give a
// plug or a clean refusal (tests/plug_fuzz.h). A crash, an abort, a
// sanitizer's report, a leak, an input slower than -timeout or another
// exception is a finding. make fuzz runs it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "plug_fuzz.h"

namespace {

// A folder of the run's own for the plug file's relative paths: an image or
// a printer's output is only looked at there, never made.
std::string Folder;

const std::string& PlugPath() {
  static const std::string Path = [] {
    char Made[] = "/tmp/dalvo-fuzz-XXXXXX";
    if (!::mkdtemp(Made)) std::abort();
    Folder = Made;
    std::atexit([] { ::rmdir(Folder.c_str()); });
    return Folder + "/plug.toml";
  }();
  return Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const TPlugParse R = TryPlug(std::string_view(reinterpret_cast<const char*>(Data), Size), PlugPath());
  if (!R.Fault.empty()) {
    std::fprintf(stderr, "%s\n", R.Fault.c_str());
    std::abort();
  }
  return 0;
}
