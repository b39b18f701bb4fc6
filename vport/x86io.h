// The x86-64 port I/O instructions (in, out, ins, outs), decoded from their
// bytes and carried out on a processor state, for a program that does its
// own port I/O without the right to: the kernel stops each such
// instruction with a general protection fault, and the preload library
// (preload_trap.h) does here what the processor would have done, against
// the virtual port. Pure functions over plain data, so that every form can
// be tested without a fault; nothing here allocates, locks or throws, since
// it runs inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace x86io {

enum class TOp : std::uint8_t { In, Out, Ins, Outs };

struct TInstruction {
  TOp Op = TOp::In;
  std::uint8_t Width = 1;      // bytes moved per access: 1, 2 or 4
  bool PortInDx = true;        // else the 8-bit immediate port
  std::uint8_t Immediate = 0;
  bool Rep = false;            // F3 (or F2) before a string form
  bool Address32 = false;      // 67: ESI, EDI and ECX instead of RSI, RDI and RCX
  std::uint8_t Length = 0;     // the instruction's bytes, prefixes included
};

// The longest instruction the processor takes.
inline constexpr std::size_t MaxLength = 15;

// Decodes the instruction at Code, of which Available bytes can be read.
// False for anything but a port I/O instruction of 64-bit code, and for
// the forms this does not carry out: a LOCK prefix (the processor refuses
// it), an outs whose source is FS or GS based.
bool Decode(const std::uint8_t* Code, std::size_t Available, TInstruction& Out);

// The registers an instruction reads and changes.
struct TCpu {
  std::uint64_t Rax = 0, Rcx = 0, Rdx = 0, Rsi = 0, Rdi = 0, Rip = 0;
  bool Down = false;  // the direction flag: string forms step downwards
};

// Where the accesses go. Port accesses are one byte each; a word or
// doubleword is made of its bytes, lowest address first, as the processor
// splits one on an 8-bit bus.
class TBus {
public:
  // Whether every byte from Port to Port + Width - 1 is served.
  virtual bool Serves(std::uint16_t Port, unsigned Width) = 0;
  virtual std::uint8_t In(std::uint16_t Port) = 0;
  virtual void Out(std::uint16_t Port, std::uint8_t Value) = 0;
  // The program's memory, for the string forms: false where it can't be
  // reached (then the processor would have faulted on it).
  virtual bool Read(std::uint64_t Address, void* To, std::size_t Bytes) = 0;
  virtual bool Write(std::uint64_t Address, const void* From, std::size_t Bytes) = 0;

protected:
  ~TBus() = default;
};

enum class TResult {
  Done,       // carried out; Rip is past the instruction
  Partial,    // a repeated string form did MaxRepeats and has more to do: Rip
              // still points at it, so it faults again and goes on
  NotServed,  // a port the bus does not serve: nothing changed
  BadMemory,  // a string form met memory it can't reach: the repeats before
              // it are done, Rip points at the instruction
};

// Carries out I on Cpu through Bus, at most MaxRepeats repeats of a
// string form at once.
TResult Execute(const TInstruction& I, TCpu& Cpu, TBus& Bus, std::uint64_t MaxRepeats = 256);

}  // namespace x86io
