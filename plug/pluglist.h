// A plug as a plug file describes it, once read and checked (plugfile.h
// reads it; a plug made in code fills it itself): its devices in the order
// of the file, each with its kind, wiring and configuration bytes, and the
// plug's own wires. ComposePlug (plug.h) puts it into the shared image.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kinds.h"
#include "plug.h"

struct TDeviceSpec {
  TKindId Kind = 0;
  int Line = 0;               // of its table in the plug file
  std::string Name;           // as given; empty: the kind and its number ("printer0")
  std::string Cable;          // the preset named, or empty
  TDeviceWiring Wiring;       // Roles and Gate; the rest is ComposePlug's
  std::vector<std::uint8_t> Config;  // the kind's configuration, ConfigBytes long
  std::string Path;           // its memory or output file, absolute; else empty
  bool CreateImage = false;   // the memory file is missing: made erased when the plug goes in

  template <class T>
  T ConfigAs() const {
    T C{};
    if (Config.size() == sizeof C) std::memcpy(static_cast<void*>(&C), Config.data(), sizeof C);
    return C;
  }
  template <class T>
  void SetConfig(const T& C) {
    Config.resize(sizeof C);
    std::memcpy(Config.data(), static_cast<const void*>(&C), sizeof C);
  }
};

struct TPlugSpec {
  std::string File;  // the plug file, absolute; empty for a plug made in code
  std::vector<TDeviceSpec> Devices;
  std::vector<TPlugWire> Wires;
};

// The loopback plug: data pins 2 to 6 wired to status pins 15, 13, 12, 10
// and 11 (io/sim.h's LoopbackPlug).
TPlugSpec LoopbackPlugSpec();

// Makes each memory file that Spec marks missing: its size of 0xFF (an
// erased chip), put in place whole (a file of that name that appeared
// meanwhile is kept). Throws Exception when one can't be made.
void CreateMissingImages(const TPlugSpec& Spec);
