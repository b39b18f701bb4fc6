// The channels a capture can record, declared once from the pin tables: the
// five status inputs, the eight data pins and the four control pins. A
// sample is one word of raw register bits, a byte per register at
// WordShift; each channel names its bit in that word. Levels are taken from
// the word through the pin table's inversions, in ChannelLevel only. The
// data pins read as inputs when the port's data lines are turned around,
// else, as the control pins always do, as the latches that drive them. Also
// the parsing of pin lists and trigger conditions (sigrok's letters 0 1 r f e).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pins.h"

using TSampleWord = std::uint32_t;

// Where a register's byte lies in a sample word: status, data, control.
constexpr int WordShift(TRegister Register) {
  return Register == TRegister::Status ? 0 : Register == TRegister::Data ? 8 : 16;
}

struct TChannel {
  std::uint8_t Pin;
  TRegister Register;
  std::uint8_t WordBit;  // the channel's bit in a sample word
  bool Inverted;         // the bit is the complement of the pin's level
  const char* Signal;    // the channel's name in files
  bool IsOutput() const { return Register != TRegister::Status; }
};

namespace detail {
constexpr int BitOf(std::uint8_t Weight) {
  int Bit = 0;
  while (Weight > 1) Weight >>= 1, ++Bit;
  return Bit;
}
constexpr std::array<TChannel, InputPins.size() + OutputPins.size()> MakeChannels() {
  std::array<TChannel, InputPins.size() + OutputPins.size()> C{};
  std::size_t N = 0;
  for (const TInputPin& P : InputPins)
    C[N++] = {P.Pin, TRegister::Status, static_cast<std::uint8_t>(WordShift(TRegister::Status) + P.Bit), P.Inverted, P.Signal};
  for (const TRegister R : {TRegister::Data, TRegister::Control})
    for (const TOutputPin& P : OutputPins)
      if (P.Register == R)
        C[N++] = {P.Pin, R, static_cast<std::uint8_t>(WordShift(R) + BitOf(P.Weight)), P.Inverted, P.Signal};
  return C;
}
}  // namespace detail

// Status channels first, in channel order (nFault, Select, PError, nAck,
// Busy), then D0 to D7, then nStrobe, nAutoFd, nInit and nSelectIn.
inline constexpr auto AllChannels = detail::MakeChannels();
inline constexpr std::size_t StatusChannelCount = InputPins.size();
inline constexpr std::size_t DataChannelCount = 8;

static_assert(AllChannels[StatusChannelCount].Signal == OutputPins[0].Signal, "D0 follows the status channels");
static_assert(AllChannels.back().Register == TRegister::Control);
static_assert(sizeof(TSampleWord) * 8 >= WordShift(TRegister::Control) + 8, "a word holds all three registers");

constexpr std::uint8_t ChannelLevel(const TChannel& C, TSampleWord Word) {
  return static_cast<std::uint8_t>(((Word >> C.WordBit) & 1u) ^ (C.Inverted ? 1u : 0u));
}

constexpr TSampleWord ChannelMask(const TChannel& C) { return static_cast<TSampleWord>(1u << C.WordBit); }

// The bits of a register's byte in a word.
constexpr TSampleWord RegisterMask(TRegister Register) { return static_cast<TSampleWord>(0xFFu << WordShift(Register)); }

// The index in AllChannels of a pin given by connector number ("10") or
// signal name ("nAck", any case), or -1 with Error saying why and what to
// give instead.
int FindChannel(const std::string& Name, std::string& Error);

// "10,11,Busy" as channel indices, in the order given; empty Text gives
// the default ones: the status pins, and the data pins when the port reads
// them as inputs (DataInput). False with Error on a bad or repeated pin.
bool ParseChannels(const std::string& Text, bool DataInput, std::vector<int>& Channels, std::string& Error);

// A trigger: every condition must hold on one sample. Levels '0' and '1'
// hold on any sample; the edges 'r', 'f' and 'e' hold on a sample whose
// level differs from the previous sample's.
struct TTriggerCondition {
  int Channel;  // index in AllChannels
  char Kind;    // '0', '1', 'r', 'f', 'e'
  bool operator==(const TTriggerCondition&) const = default;
};

class TTrigger {
public:
  std::vector<TTriggerCondition> Conditions;
  std::string Text;  // as the user wrote it, for summaries and file notes

  bool Empty() const { return Conditions.empty(); }
  bool HasEdge() const;
  TSampleWord Mask() const;  // the raw bits the trigger looks at
  // Whether the trigger fires on Current, the sample after Previous. The
  // first sample of a capture has no previous one: First makes every edge
  // condition fail there.
  bool Matches(TSampleWord Previous, TSampleWord Current, bool First) const;
};

// "10=f,11=r,15=1". False with Error on a bad pin, a bad letter or a pin
// named twice.
bool ParseTrigger(const std::string& Text, TTrigger& Trigger, std::string& Error);
