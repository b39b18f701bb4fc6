// Sends the registers of a standard address to a card elsewhere in the I/O
// space (--map=0x378=0xd010), for the back ends that reach addresses rather
// than devices. Everything above it keeps seeing the standard address.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "iospace.h"
#include "pins.h"

class TRemappedIoSpace : public TIoSpace {
public:
  // Ranges: (standard base, card base) pairs; the 3 registers move together.
  TRemappedIoSpace(std::unique_ptr<TIoSpace> Inner, std::vector<std::pair<std::uint16_t, std::uint16_t>> Ranges)
      : Inner(std::move(Inner)), Ranges(std::move(Ranges)) {}
  std::uint8_t In(std::uint16_t Address) override { return Inner->In(Translate(Address)); }
  void Out(std::uint16_t Address, std::uint8_t Value) override { Inner->Out(Translate(Address), Value); }
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override {
    return Inner->Update(Translate(Address), Mask, Bits);
  }
  bool CountToggles(std::uint16_t Base, TToggleCounts& Counts) override { return Inner->CountToggles(Translate(Base), Counts); }
  TPortInterrupt* Interrupt(std::uint16_t Base) override { return Inner->Interrupt(Translate(Base)); }
  bool AckRises(std::uint16_t Base, std::uint32_t& Count) override { return Inner->AckRises(Translate(Base), Count); }
  bool WaitAckRise(std::uint16_t Base, std::uint32_t Seen, std::int64_t TimeoutNs) override {
    return Inner->WaitAckRise(Translate(Base), Seen, TimeoutNs);
  }
  void WakeAckWaiters(std::uint16_t Base) override { Inner->WakeAckWaiters(Translate(Base)); }
  std::uint64_t* ClaimWord(std::uint16_t Base) override { return Inner->ClaimWord(Translate(Base)); }

  std::uint16_t Translate(std::uint16_t Address) const {
    for (const auto& [From, To] : Ranges)
      if (const auto Register = RegisterAt(From, Address)) return RegisterAddress(To, *Register);
    return Address;
  }

private:
  std::unique_ptr<TIoSpace> Inner;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> Ranges;
};
