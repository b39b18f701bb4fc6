// A simulated I/O space: virtual SPP interfaces at chosen base addresses,
// each with a loopback plug wired like the common LPT test plug, so that
// ticking outputs 2 to 6 shows on the inputs. Every other address is an
// empty ISA bus: reads give 0xFF and writes are lost.
//
// The registers live in a small register file. Shared, it is a file of the
// user mapped into every Dalvo process that opens it (the window and the
// shell command meet on one port); private, it is memory of this process.
// Every register is one byte reached with atomic loads and stores, so
// processes never see a torn value, and an Update is one compare-and-swap
// on the byte, so two processes changing different bits of one register
// both keep their change. The write that raises nAck through the plug
// counts the rising edge itself, in the register file, and wakes whoever
// sleeps waiting for one; so a ppdev client's interrupts are all counted,
// whichever process makes them and however rarely anyone looks. The file
// also holds each port's ppdev claim word, one for every process. A shared
// file cut short under the mapping (its owner can truncate it) is caught:
// the next access throws Exception saying the port vanished, instead of
// the process dying of SIGBUS.
//
// A shared port may carry another plug than the loopback: devices that
// answer the port's lines (the plug library's, plug/). Then the status
// register is what the plug last answered, kept in the slot; every write
// takes the port's plug lock (a robust mutex in the slot, one for every
// process), changes the register, steps the plug and stores its answer,
// so a read right after a write sees the devices' answer, in any process.
// A plug is a file of its own beside the register file; the slot names its
// generation, and a process that finds a new generation maps the new file
// under the lock, so no process ever steps half of one plug and half of
// another. Generations never come back on a port, not even after the
// loopback was put back in between.
//
// Nothing in the file is trusted: it is checked when mapped (a file that is
// not the user's own, or is damaged, or of another version, is refused with
// what to do, never replaced under the processes using it), and a plug lock
// found damaged later is taken over with a message instead of being waited
// on for ever.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "iospace.h"
#include "pins.h"
#include "robustlock.h"

// Loopback plug: (data pin, status pin) pairs.
inline constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 5> LoopbackPlug = {{
    {2, 15}, {3, 13}, {4, 12}, {5, 10}, {6, 11},
}};

// What the kernel would show as the simulated port's modes: its data lines
// can be read as inputs.
inline constexpr const char* SimModes = "PCSPP,TRISTATE";

// The shared register file, as it lies in the file. Base 0 marks a free
// slot; a slot is taken with one compare-and-swap on its base.
struct TSimSlot {
  std::uint16_t Base;
  std::uint8_t Data;
  std::uint8_t Control;
  // The processes counting changes (captures); while there is one, every
  // process that changes a register counts the changes in Toggles: each
  // data line (0 to 7) and control bit (8 to 15), as a read sees them.
  // Nobody watching, a write costs no more than the store.
  std::uint32_t Watchers;
  std::array<std::uint64_t, 16> Toggles;
  // Rising edges of nAck, always counted, modulo 2^32; also the futex word
  // that waiters for an edge sleep on.
  std::uint32_t AckRises;
  // The waiters asleep or about to sleep on AckRises: only while there is
  // one does a write that makes an edge pay for a wake-up call. A waiter
  // killed in its sleep stays counted, and edges pay for the call in vain.
  std::uint32_t AckWaiters;
  // The ppdev claim word (0: free), as the virtual port's servers use it.
  std::uint64_t Claim;
  // The plug's generation: 0 for the loopback, else the plug file's.
  std::uint32_t Plug;
  // The plug's last answer: the status register, and the data lines it
  // drives (Driven) with their levels, for a read while they are inputs.
  std::uint8_t PlugStatus;
  std::uint8_t PlugLines;
  std::uint8_t PlugDriven;
  std::uint8_t Reserved;
  // When the plug's answer changes by itself (a printer's nAck pulse), on
  // the monotonic clock; 0: never. The first access after it steps the plug.
  std::uint64_t PlugDueNs;
  // With a plug, the changes of each status bit, counted as Toggles are.
  std::array<std::uint64_t, 8> StatusToggles;
  // The plug lock, shared between processes.
  TRobustLock PlugLock;
  // The last generation a plug was given on this port: the next plug gets
  // the one after it, so a process that still has an earlier plug mapped
  // always sees the change. Never more than Plug.
  std::uint32_t Generations;
  std::uint32_t Reserved2;
};
// Nothing between the fields, the same in every build of every process.
static_assert(offsetof(TSimSlot, Toggles) == 8 && offsetof(TSimSlot, AckRises) == 136 &&
              offsetof(TSimSlot, AckWaiters) == 140 && offsetof(TSimSlot, Claim) == 144 &&
              offsetof(TSimSlot, Plug) == 152 && offsetof(TSimSlot, PlugDueNs) == 160 &&
              offsetof(TSimSlot, StatusToggles) == 168 && offsetof(TSimSlot, PlugLock) == 232 &&
              offsetof(TSimSlot, Generations) == 240 && sizeof(TSimSlot) == 248);
struct TSimFileImage {
  std::uint32_t Magic;
  std::uint32_t Version;
  std::array<TSimSlot, 16> Slots;
};
static_assert(offsetof(TSimFileImage, Slots) == 8 && sizeof(TSimFileImage) == 8 + 16 * sizeof(TSimSlot));
inline constexpr std::uint32_t SimFileMagic = 0x4F564C44;  // "DLVO"
inline constexpr std::uint32_t SimFileVersion = 5;

// A plug other than the loopback on one port of a shared simulated port, as
// the plug library makes it. Called under the port's plug lock only.
class TSimPlug {
public:
  virtual ~TSimPlug() = default;
  struct TAnswer {
    std::uint8_t Status;       // the status register
    std::uint8_t Lines;        // levels of the data lines the plug drives
    std::uint8_t Driven;       // which data lines it drives
    std::uint64_t DueNs;       // when it changes by itself; 0: never
  };
  // The registers are Data (the latch) and Control at NowNs (monotonic);
  // the devices step and answer. Never throws.
  virtual TAnswer Step(std::uint8_t Data, std::uint8_t Control, std::uint64_t NowNs) = 0;
  // The lock's last owner died holding it: finish what it left half done.
  virtual void Recover() = 0;
  // Whether any device keeps time (busy times, pulses): Step then gets the
  // clock, else 0.
  virtual bool KeepsTime() const { return true; }
};
// Opens generation Generation of the plug of port Base of the shared
// register file at SimPath; null when it can't be had (the port then
// keeps the plug's last answer, and writes step nothing).
using TSimPlugOpener = std::unique_ptr<TSimPlug> (*)(const std::string& SimPath, std::uint16_t Base,
                                                     std::uint32_t Generation);
// Set once, at the start of every program that can meet a plug.
void SetSimPlugOpener(TSimPlugOpener Opener);

// Says a message of a shared port that does not stop its access (a damaged
// plug lock taken over). Stderr under the program's name unless a program
// sets another way, at its start (the preload library: the client's own
// descriptor 2, without stdio).
using TSimNotice = void (*)(const std::string& Text);
void SetSimNotice(TSimNotice Notice);

// The directory of the user's shared simulated ports: $XDG_RUNTIME_DIR when
// it is an absolute directory of the user that nobody else may write,
// else /dev/shm.
std::string DefaultSimDir();
// The file of a shared port: "dalvo-sim-UID" or "dalvo-sim-UID-NAME".
std::string SimFilePath(const std::string& Dir, const std::string& Name);

class TSimIoSpace : public TIoSpace {
public:
  // A private port, in this process only.
  explicit TSimIoSpace(const std::vector<std::uint16_t>& Bases);
  // A port shared through the file at Path, created at power-on values
  // when missing. Throws Exception when the file can't be had, or is not
  // the user's own, or is damaged, saying what to do.
  TSimIoSpace(const std::vector<std::uint16_t>& Bases, const std::string& Path);
  ~TSimIoSpace() override;
  TSimIoSpace(const TSimIoSpace&) = delete;
  TSimIoSpace& operator=(const TSimIoSpace&) = delete;

  std::uint8_t In(std::uint16_t Address) override;
  void Out(std::uint16_t Address, std::uint8_t Value) override;
  std::uint8_t Update(std::uint16_t Address, std::uint8_t Mask, std::uint8_t Bits) override;
  // A status pin changes when the data line the plug ties it to does.
  bool CountToggles(std::uint16_t Base, TToggleCounts& Counts) override;
  bool AckRises(std::uint16_t Base, std::uint32_t& Count) override;
  // A futex wait on the count, shared between processes on a shared port.
  bool WaitAckRise(std::uint16_t Base, std::uint32_t Seen, std::int64_t TimeoutNs) override;
  void WakeAckWaiters(std::uint16_t Base) override;
  // The slot's Claim: one word for every process on the port.
  std::uint64_t* ClaimWord(std::uint16_t Base) override;

  // The shared register file's own name, however it was opened; empty for
  // a private port.
  const std::string& FilePath() const { return RealPath; }
  // The generation of the plug on port Base: 0 for the loopback.
  std::uint32_t PlugGeneration(std::uint16_t Base);
  // Puts a new plug on port Base, under its plug lock: Install(Generation)
  // makes the plug's file for the generation given (true) before any
  // process can see it; Clear puts the loopback back instead. The plug
  // answers the registers at once. Returns the generation in place, 0 for
  // the loopback. Throws Exception on a private port.
  std::uint32_t ReplacePlug(std::uint16_t Base, bool Clear, const std::function<void(std::uint32_t)>& Install);
  // Runs Look under port Base's plug lock with the plug stepped to now
  // (null for the loopback): what a reader of the devices' state sees
  // consistent.
  void WithPlug(std::uint16_t Base, const std::function<void(TSimPlug*)>& Look);

  // The status byte that a data byte produces through the plug.
  static std::uint8_t LoopbackStatus(std::uint8_t Data);

private:
  void Attach(const std::vector<std::uint16_t>& Bases, const std::string& Path);
  void CheckMapping() const;  // throws when the file vanished under the mapping
  // Counts what a write of Register from Old to New changed: the toggles
  // where a process is counting them, and a rising edge of nAck.
  void Wrote(TSimSlot& Slot, TRegister Register, std::uint8_t Old, std::uint8_t New) const;
  struct TPort {
    std::uint16_t Base;
    TSimSlot* Slot;
    bool Watching = false;  // this space is one of the slot's Watchers
    // The plug this process has mapped, of generation PlugGeneration.
    std::unique_ptr<TSimPlug> Plug;
    std::uint32_t PlugGeneration = 0;
  };
  // With a plug: the status register, stepping the plug first when its
  // answer is due to change.
  std::uint8_t PlugStatus(TPort& P);
  // A write of Register with a plug on the port, under the lock.
  std::uint8_t PlugWrite(TPort& P, TRegister Register, std::uint8_t Mask, std::uint8_t Bits);
  // Under the lock: maps the slot's generation of the plug where it
  // changed, steps it on the registers and stores its answer, counting the
  // status changes it makes.
  void StepPlug(TPort& P);
  void MapPlug(TPort& P);  // the slot's generation, mapped where it changed
  class TPlugLock;
  void SayLockTakenOver(const TPort& P);  // once
  TPort* PortAt(std::uint16_t Base);      // the interface whose data register is at Base
  std::vector<TPort> Ports;
  std::unique_ptr<TSimFileImage> Own;  // the private register file
  TSimFileImage* Image = nullptr;      // the register file in use
  bool Mapped = false;
  std::string Path;                    // the shared file; empty for a private port
  std::string RealPath;                // its own name
  int Guard = -1;                      // the mapping's place in the SIGBUS guard
  std::atomic<bool> TakenOverSaid{false};
};
