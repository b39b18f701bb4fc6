// The access log: wraps any back end and appends one line per register
// access as it happens, in the format of FormatAccess ("read 0x0379 0x7f").
#pragma once

#include <memory>
#include <string>

#include "iospace.h"

class TLoggedIoSpace : public TIoSpace {
public:
  // Opens Path for appending; throws Exception when it can't.
  TLoggedIoSpace(std::unique_ptr<TIoSpace> Inner, const std::string& Path);
  ~TLoggedIoSpace() override;
  std::uint8_t In(std::uint16_t Address) override;
  void Out(std::uint16_t Address, std::uint8_t Value) override;
  // Logged as the read and the write it is made of.
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override;
  // Not register accesses: not logged.
  bool CountToggles(std::uint16_t Base, TToggleCounts& Counts) override { return Inner->CountToggles(Base, Counts); }
  TPortInterrupt* Interrupt(std::uint16_t Base) override { return Inner->Interrupt(Base); }
  bool AckRises(std::uint16_t Base, std::uint32_t& Count) override { return Inner->AckRises(Base, Count); }
  bool WaitAckRise(std::uint16_t Base, std::uint32_t Seen, std::int64_t TimeoutNs) override {
    return Inner->WaitAckRise(Base, Seen, TimeoutNs);
  }
  void WakeAckWaiters(std::uint16_t Base) override { Inner->WakeAckWaiters(Base); }
  std::uint64_t* ClaimWord(std::uint16_t Base) override { return Inner->ClaimWord(Base); }

private:
  void Append(bool Write, std::uint16_t Address, std::uint8_t Value);
  std::unique_ptr<TIoSpace> Inner;
  std::string Path;
  int Fd = -1;
};
