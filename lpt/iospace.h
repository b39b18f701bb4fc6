// The processor's I/O address space as the rest of the system sees it: one
// byte in or out at one 16-bit address. Back ends move raw register bytes
// only; every hardware inversion is undone above them, from the pin tables.
#pragma once

#include <cstdint>

class TIoSpace {
public:
  virtual ~TIoSpace() = default;
  // One byte-wide input at Address. An address where nothing answers reads
  // whatever the bus delivers (0xFF on an empty ISA bus).
  virtual std::uint8_t In(std::uint16_t Address) = 0;
  // One byte-wide output of Value to Address.
  virtual void Out(std::uint16_t Address, std::uint8_t Value) = 0;
};
