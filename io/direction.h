// Reading the data pins as inputs. The direction is bit 5 of the control
// register on every back end: direct I/O writes it, ppdev turns it into
// PPDATADIR, the simulated port lets its data lines float. Only ports whose
// kernel modes list TRISTATE can do it; elsewhere the bit does nothing or
// the port fights whatever drives the lines.
#pragma once

#include <cstdint>
#include <string>

#include "iospace.h"

// Why the data lines of a port with these modes (as /proc shows them) can't
// be read as inputs; empty when they can.
std::string DataInputRefusal(const std::string& Modes);

// The data lines of the port at Base are inputs for the lifetime of the
// object: the constructor reads the control register and writes it back
// with the direction bit set; Restore() writes the control byte found, so
// the direction (and every control pin) is put back. Read() samples the data
// pins. Call Restore() on the normal path, where its error can be reported;
// the destructor restores only when that did not happen (an error is already
// on its way). Not copyable: the direction is put back exactly once.
class TDataInput {
public:
  TDataInput(TIoSpace& Io, std::uint16_t Base);
  ~TDataInput();
  void Restore();
  TDataInput(const TDataInput&) = delete;
  TDataInput& operator=(const TDataInput&) = delete;

  std::uint8_t Read();  // one read of the data register
  std::uint8_t FoundControl() const { return Found; }

private:
  TIoSpace& Io;
  std::uint16_t Base;
  std::uint8_t Found;
  bool Restored = false;
};
