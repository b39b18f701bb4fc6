// The data direction, on any back end, through the control register.
#include "direction.h"

#include "pins.h"
#include "ppdev.h"

std::string DataInputRefusal(const std::string& Modes) {
  if (HasMode(Modes, "TRISTATE")) return {};
  if (Modes.empty())
    return "the kernel shows no modes for this port, so it is not known to turn its data lines to input "
           "(load parport_pc so that /proc/sys/dev/parport shows them)";
  return "this port's modes (" + Modes +
         ") do not list TRISTATE: its data lines can't be read as inputs (set the port to PS/2, EPP or ECP in the "
         "BIOS setup, then reload parport_pc)";
}

TDataInput::TDataInput(TIoSpace& Io, std::uint16_t Base)
    : Io(Io), Base(Base), Found(Io.In(RegisterAddress(Base, TRegister::Control))) {
  Io.Out(RegisterAddress(Base, TRegister::Control), static_cast<std::uint8_t>(Found | DataInputBit));
}

void TDataInput::Restore() {
  if (Restored) return;
  Restored = true;
  // Bits 6 and 7 are unused and read high on many chips: they are not ours
  // to write.
  Io.Out(RegisterAddress(Base, TRegister::Control), static_cast<std::uint8_t>(Found & 0x3F));
}

TDataInput::~TDataInput() {
  try {
    Restore();
  } catch (...) {
    // Only reached while another error unwinds the stack; that one is reported.
  }
}

std::uint8_t TDataInput::Read() { return Io.In(RegisterAddress(Base, TRegister::Data)); }
