// The port I/O instructions' decoding and their effect, as the processor's
// manuals give them for 64-bit code.
#include "x86io.h"

#include <algorithm>

namespace x86io {

bool Decode(const std::uint8_t* Code, std::size_t Available, TInstruction& Out) {
  TInstruction I;
  bool Operand16 = false, FsGs = false;
  const std::size_t N = std::min(Available, MaxLength);
  std::size_t At = 0;
  for (; At < N; ++At) {
    const std::uint8_t B = Code[At];
    if (B == 0x66) Operand16 = true;
    else if (B == 0x67) I.Address32 = true;
    else if (B == 0xF2 || B == 0xF3) I.Rep = true;
    else if (B == 0x64 || B == 0x65) FsGs = true;
    else if (B == 0x26 || B == 0x2E || B == 0x36 || B == 0x3E) {
      // ES, CS, SS, DS: flat in 64-bit code.
    } else if ((B & 0xF0) == 0x40) {
      // REX: no port I/O instruction has a 64-bit form, W is ignored.
    } else {
      break;
    }
  }
  if (At >= N) return false;
  const std::uint8_t Op = Code[At];
  const std::uint8_t Wide = Operand16 ? 2 : 4;
  std::size_t Length = At + 1;
  switch (Op) {
    case 0x6C: I.Op = TOp::Ins, I.Width = 1; break;
    case 0x6D: I.Op = TOp::Ins, I.Width = Wide; break;
    case 0x6E: I.Op = TOp::Outs, I.Width = 1; break;
    case 0x6F: I.Op = TOp::Outs, I.Width = Wide; break;
    case 0xE4: I.Op = TOp::In, I.Width = 1, I.PortInDx = false; break;
    case 0xE5: I.Op = TOp::In, I.Width = Wide, I.PortInDx = false; break;
    case 0xE6: I.Op = TOp::Out, I.Width = 1, I.PortInDx = false; break;
    case 0xE7: I.Op = TOp::Out, I.Width = Wide, I.PortInDx = false; break;
    case 0xEC: I.Op = TOp::In, I.Width = 1; break;
    case 0xED: I.Op = TOp::In, I.Width = Wide; break;
    case 0xEE: I.Op = TOp::Out, I.Width = 1; break;
    case 0xEF: I.Op = TOp::Out, I.Width = Wide; break;
    default: return false;  // LOCK (F0) lands here too
  }
  if (!I.PortInDx) {
    if (Length >= N) return false;
    I.Immediate = Code[Length++];
  }
  const bool String = I.Op == TOp::Ins || I.Op == TOp::Outs;
  // outs reads DS:RSI, which FS and GS move; ins writes ES:RDI, which no
  // prefix moves.
  if (I.Op == TOp::Outs && FsGs) return false;
  if (!String) I.Rep = false, I.Address32 = false;
  I.Length = static_cast<std::uint8_t>(Length);
  Out = I;
  return true;
}

namespace {

std::uint64_t Low32(std::uint64_t V) { return V & 0xFFFFFFFFu; }

std::uint32_t InWide(TBus& Bus, std::uint16_t Port, unsigned Width) {
  std::uint32_t V = 0;
  for (unsigned K = 0; K < Width; ++K) V |= static_cast<std::uint32_t>(Bus.In(static_cast<std::uint16_t>(Port + K))) << (8 * K);
  return V;
}

void OutWide(TBus& Bus, std::uint16_t Port, unsigned Width, std::uint32_t V) {
  for (unsigned K = 0; K < Width; ++K) Bus.Out(static_cast<std::uint16_t>(Port + K), static_cast<std::uint8_t>(V >> (8 * K)));
}

// A string form: up to MaxRepeats elements, a buffer's worth of memory at
// a time.
TResult ExecuteString(const TInstruction& I, TCpu& Cpu, TBus& Bus, std::uint16_t Port, std::uint64_t MaxRepeats) {
  std::uint64_t& Index = I.Op == TOp::Outs ? Cpu.Rsi : Cpu.Rdi;
  const std::uint64_t Count = I.Rep ? (I.Address32 ? Low32(Cpu.Rcx) : Cpu.Rcx) : 1;
  const std::uint64_t Todo = std::min(Count, std::max<std::uint64_t>(MaxRepeats, 1));
  const unsigned W = I.Width;
  constexpr std::size_t BufferBytes = 256;
  std::uint8_t Buffer[BufferBytes];
  std::uint64_t Done = 0;
  while (Done < Todo) {
    std::uint64_t N = std::min<std::uint64_t>(Todo - Done, BufferBytes / W);
    const std::uint64_t First = I.Address32 ? Low32(Index) : Index;
    // The block the elements take, lowest address first; one that wraps
    // a 32-bit address goes an element at a time.
    const auto Lowest = [&](std::uint64_t Elements) {
      return Cpu.Down ? First - (Elements - 1) * W : First;
    };
    if (I.Address32 && (Cpu.Down ? First < (N - 1) * W : First + N * W > 0x1'0000'0000ull)) N = 1;
    const auto Offset = [&](std::uint64_t J) { return Cpu.Down ? (N - 1 - J) * W : J * W; };
    if (I.Op == TOp::Outs) {
      if (!Bus.Read(Lowest(N), Buffer, N * W)) {
        N = 1;  // how far it goes, an element at a time
        if (!Bus.Read(Lowest(1), Buffer, W)) return TResult::BadMemory;
      }
      for (std::uint64_t J = 0; J < N; ++J) {
        std::uint32_t V = 0;
        for (unsigned K = 0; K < W; ++K) V |= static_cast<std::uint32_t>(Buffer[Offset(J) + K]) << (8 * K);
        OutWide(Bus, Port, W, V);
      }
    } else {
      for (std::uint64_t J = 0; J < N; ++J) {
        const std::uint32_t V = InWide(Bus, Port, W);
        for (unsigned K = 0; K < W; ++K) Buffer[Offset(J) + K] = static_cast<std::uint8_t>(V >> (8 * K));
      }
      // The ports were read; memory that can't take the values leaves the
      // block undone, as the processor's fault on the store would.
      if (!Bus.Write(Lowest(N), Buffer, N * W)) return TResult::BadMemory;
    }
    const std::uint64_t Step = N * W;
    const std::uint64_t Moved = Cpu.Down ? Index - Step : Index + Step;
    Index = I.Address32 ? Low32(Moved) : Moved;
    if (I.Rep) Cpu.Rcx = I.Address32 ? Low32(Cpu.Rcx - N) : Cpu.Rcx - N;
    Done += N;
  }
  if (Todo < Count) return TResult::Partial;
  Cpu.Rip += I.Length;
  return TResult::Done;
}

}  // namespace

TResult Execute(const TInstruction& I, TCpu& Cpu, TBus& Bus, std::uint64_t MaxRepeats) {
  const std::uint16_t Port = I.PortInDx ? static_cast<std::uint16_t>(Cpu.Rdx) : I.Immediate;
  if (Port + I.Width > 0x10000u || !Bus.Serves(Port, I.Width)) return TResult::NotServed;
  switch (I.Op) {
    case TOp::In: {
      const std::uint32_t V = InWide(Bus, Port, I.Width);
      // A doubleword result clears the register's upper half; a byte or a
      // word leaves the rest of it.
      if (I.Width == 4) Cpu.Rax = V;
      else if (I.Width == 2) Cpu.Rax = (Cpu.Rax & ~0xFFFFull) | V;
      else Cpu.Rax = (Cpu.Rax & ~0xFFull) | V;
      break;
    }
    case TOp::Out: OutWide(Bus, Port, I.Width, static_cast<std::uint32_t>(Cpu.Rax)); break;
    case TOp::Ins:
    case TOp::Outs:
      if (I.Rep && (I.Address32 ? Low32(Cpu.Rcx) : Cpu.Rcx) == 0) break;
      return ExecuteString(I, Cpu, Bus, Port, MaxRepeats);
  }
  Cpu.Rip += I.Length;
  return TResult::Done;
}

}  // namespace x86io
