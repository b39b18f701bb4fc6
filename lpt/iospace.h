// The processor's I/O address space as the rest of the system sees it: one
// byte in or out at one 16-bit address. Back ends move raw register bytes
// only; every hardware inversion is undone above them, from the pin tables.
#pragma once

#include <array>
#include <cstdint>

// A port's interrupt, which the port raises on a rising edge of nAck, where
// a back end can wait for it: the kernel counts the interrupts, poll(2) finds
// Descriptor() readable while the count is not zero, and Take() returns the
// count and clears it.
class TPortInterrupt {
public:
  virtual ~TPortInterrupt() = default;
  virtual int Descriptor() const = 0;
  virtual int Take() = 0;
};

class TIoSpace {
public:
  virtual ~TIoSpace() = default;
  // One byte-wide input at Address. An address where nothing answers reads
  // whatever the bus delivers (0xFF on an empty ISA bus).
  virtual std::uint8_t In(std::uint16_t Address) = 0;
  // One byte-wide output of Value to Address.
  virtual void Out(std::uint16_t Address, std::uint8_t Value) = 0;
  // A read-modify-write: the bits of Mask at Address become those of Bits,
  // the others stay as the register holds them. No other Dalvo process can
  // come between the read and the write (each back end says how); returns
  // the byte read.
  virtual std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) = 0;

  // How many times each bit of the three registers of the interface at
  // Base has changed, as a read of the register would see it:
  // [register][bit], registers in TRegister's order, counted from a start
  // of the back end's choosing at or before the first call. Only a back end
  // that sees every change can know (the simulated port); false for the
  // others. Two counts taken around a run of reads tell how many changes
  // came between the reads, unseen.
  using TToggleCounts = std::array<std::array<std::uint64_t, 8>, 3>;
  virtual bool CountToggles(std::uint16_t Base, TToggleCounts& Counts) {
    (void)Base, (void)Counts;
    return false;
  }
  // The interrupt of the port whose data register is at Base, where this
  // back end can wait for it; null elsewhere (and for a port with no IRQ).
  virtual TPortInterrupt* Interrupt(std::uint16_t Base) { (void)Base; return nullptr; }

  // Rising edges of nAck at the interface whose data register is at Base,
  // counted when they are made by whichever process makes them, modulo 2^32.
  // False where the back end does not see every change (real ports).
  virtual bool AckRises(std::uint16_t Base, std::uint32_t& Count) { (void)Base, (void)Count; return false; }
  // Sleeps until the count at Base differs from Seen, TimeoutNs at most (it
  // may return early; callers read the count again). False where not counted.
  virtual bool WaitAckRise(std::uint16_t Base, std::uint32_t Seen, std::int64_t TimeoutNs) {
    (void)Base, (void)Seen, (void)TimeoutNs;
    return false;
  }
  // Wakes every WaitAckRise on Base at once (a watcher being stopped). A
  // waiter that is not yet asleep sleeps on: a watcher checks its own stop
  // flag before each wait and waits a bounded time.
  virtual void WakeAckWaiters(std::uint16_t Base) { (void)Base; }
  // The port's ppdev claim word, shared by every process that reaches the
  // port (0: free); used with std::atomic_ref. Null where the back end has none.
  virtual std::uint64_t* ClaimWord(std::uint16_t Base) { (void)Base; return nullptr; }
};

// The byte an Update writes over Old.
constexpr std::uint8_t MergeBits(std::uint8_t Old, std::uint8_t Mask, std::uint8_t Bits) {
  return static_cast<std::uint8_t>((Old & ~Mask) | (Bits & Mask));
}
