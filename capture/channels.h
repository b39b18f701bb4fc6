// The channels a capture can record, declared once from the pin tables: the
// five status inputs always, and the eight data pins when the port reads
// them as inputs. A sample is one 16-bit word of raw register bits, the
// status byte low and the data byte high; each channel names its bit in that
// word. Levels are taken from the word through the pin table's inversions,
// in ChannelLevel only. Also the parsing of pin lists and trigger conditions
// (sigrok's letters 0 1 r f e).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pins.h"

using TSampleWord = std::uint16_t;

struct TChannel {
  std::uint8_t Pin;
  std::uint8_t WordBit;          // the channel's bit in a sample word
  const TInputPin* Input;        // the status pin, or null for a data pin
  const char* Signal;            // the channel's name in files
};

namespace detail {
constexpr int BitOf(std::uint8_t Weight) {
  int Bit = 0;
  while (Weight > 1) Weight >>= 1, ++Bit;
  return Bit;
}
constexpr std::array<TChannel, 13> MakeChannels() {
  std::array<TChannel, 13> C{};
  std::size_t N = 0;
  for (const TInputPin& P : InputPins) C[N++] = {P.Pin, P.Bit, &P, P.Signal};
  for (const TOutputPin& P : OutputPins)
    if (P.Register == TRegister::Data)
      C[N++] = {P.Pin, static_cast<std::uint8_t>(8 + BitOf(P.Weight)), nullptr, P.Signal};
  return C;
}
}  // namespace detail

// Status channels first, in channel order (nFault, Select, PError, nAck,
// Busy), then D0 to D7.
inline constexpr std::array<TChannel, 13> AllChannels = detail::MakeChannels();
inline constexpr std::size_t StatusChannelCount = InputPins.size();

// The data pins carry no inversion in the pin table; ChannelLevel relies on it.
static_assert([] {
  for (const TOutputPin& P : OutputPins)
    if (P.Register == TRegister::Data && P.Inverted) return false;
  return true;
}());

constexpr std::uint8_t ChannelLevel(const TChannel& C, TSampleWord Word) {
  if (C.Input) return DecodeInput(*C.Input, static_cast<std::uint8_t>(Word));
  return static_cast<std::uint8_t>((Word >> C.WordBit) & 1u);
}

constexpr TSampleWord ChannelMask(const TChannel& C) { return static_cast<TSampleWord>(1u << C.WordBit); }

// The index in AllChannels of a pin given by connector number ("10") or
// signal name ("nAck", any case), or -1 with Error saying why and what to
// give instead. Data pins are channels only when DataInput is set.
int FindChannel(const std::string& Name, bool DataInput, std::string& Error);

// "10,11,Busy" as channel indices, in the order given; empty Text gives
// every channel there is. False with Error on a bad or repeated pin.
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
bool ParseTrigger(const std::string& Text, bool DataInput, TTrigger& Trigger, std::string& Error);
