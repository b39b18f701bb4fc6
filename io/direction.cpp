// The data direction, on any back end, through the control register.
#include "direction.h"

#include "messages.h"
#include "pins.h"
#include "ppdev.h"

std::string DataInputRefusal(const std::string& Modes) {
  if (HasMode(Modes, "TRISTATE")) return {};
  if (Modes.empty()) return MessageText<TMessage::NoModesShown>();
  return MessageText<TMessage::NoTristate>(Modes);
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
