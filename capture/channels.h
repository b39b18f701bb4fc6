// The channels a capture can record, declared once from the pin table: the
// five status inputs, the eight data pins and the four control pins. A
// sample is one word of raw register bits, a byte per register at
// WordShift; each channel names its bit in that word, and its level is the
// pin table's (LevelOf) of its register's byte. The data pins read as inputs
// when the port's data lines are turned around, else, as the control pins
// always do, as the latches that drive them. Also the one order of channels
// in every file (FileOrder), and the parsing of pin lists and trigger
// conditions (sigrok's letters 0 1 r f e).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pins.h"

using TSampleWord = std::uint32_t;

// Where a register's byte lies in a sample word: status, data, control.
constexpr int WordShift(TRegister Register) {
  return Register == TRegister::Status ? 0 : Register == TRegister::Data ? 8 : 16;
}

// A register's byte in a word.
constexpr std::uint8_t RegisterByte(TSampleWord Word, TRegister Register) {
  return static_cast<std::uint8_t>(Word >> WordShift(Register));
}

struct TChannel {
  std::uint8_t Pin;
  TRegister Register;
  std::uint8_t WordBit;  // the channel's bit in a sample word
  const char* Signal;    // the channel's name in files
  bool IsOutput() const { return Register != TRegister::Status; }
};

namespace detail {
// Register by register as they lie in a word, each from bit 0 up.
constexpr std::array<TChannel, Pins.size()> MakeChannels() {
  std::array<TChannel, Pins.size()> C{};
  std::size_t N = 0;
  for (const TRegister R : {TRegister::Status, TRegister::Data, TRegister::Control})
    for (int Bit = 0; Bit < 8; ++Bit)
      for (const TPin& P : Pins)
        if (P.Register == R && P.Mask == 1u << Bit)
          C[N++] = {P.Pin, R, static_cast<std::uint8_t>(WordShift(R) + Bit), P.Signal};
  return C;
}
}  // namespace detail

// Status channels first, in channel order (nFault, Select, PError, nAck,
// Busy), then D0 to D7, then nStrobe, nAutoFd, nInit and nSelectIn.
inline constexpr auto AllChannels = detail::MakeChannels();
inline constexpr std::size_t StatusChannelCount = InputPins.size();
inline constexpr std::size_t DataChannelCount = 8;

namespace detail {
constexpr bool StatusChannelsInInputOrder() {
  for (std::size_t I = 0; I < StatusChannelCount; ++I)
    if (AllChannels[I].Pin != InputPins[I].Pin) return false;
  return true;
}
}  // namespace detail
static_assert(detail::StatusChannelsInInputOrder(), "the status channels are the window's inputs, in its order");
static_assert(AllChannels[StatusChannelCount].Signal == OutputPins[0].Signal, "D0 follows the status channels");
static_assert(AllChannels.back().Register == TRegister::Control);
static_assert(sizeof(TSampleWord) * 8 >= WordShift(TRegister::Control) + 8, "a word holds all three registers");

constexpr std::uint8_t ChannelLevel(const TChannel& C, TSampleWord Word) {
  return LevelOf(PinOf(C.Pin), RegisterByte(Word, C.Register));
}

constexpr TSampleWord ChannelMask(const TChannel& C) { return static_cast<TSampleWord>(1u << C.WordBit); }

// The bits of a register's byte in a word.
constexpr TSampleWord RegisterMask(TRegister Register) { return static_cast<TSampleWord>(0xFFu << WordShift(Register)); }

// The one order of channels in every file Dalvo writes, captures and records
// alike, in VCD and CSV: the data pins D0 to D7, then the control pins
// (nStrobe, nAutoFd, nInit, nSelectIn), then the status pins (nFault,
// Select, PError, nAck, Busy), each register from bit 0 up. sigrok numbers
// a file's channels in the order it lists them and packs channel N into bit
// N of each sample, so D0 to D7 make the low byte of a sample just as they
// make the data register: the byte a program wrote is what sigrok's parallel
// decoder and its hex and binary outputs show. PulseView and GTKWave list
// the channels in this order too, the bus first and together.
inline constexpr std::array<int, AllChannels.size()> FileOrder = [] {
  std::array<int, AllChannels.size()> Order{};
  std::size_t N = 0;
  for (const TRegister R : {TRegister::Data, TRegister::Control, TRegister::Status})
    for (std::size_t I = 0; I < AllChannels.size(); ++I)
      if (AllChannels[I].Register == R) Order[N++] = static_cast<int>(I);
  return Order;
}();

static_assert(AllChannels[FileOrder.front()].Pin == 2 && AllChannels[FileOrder[8]].Pin == 1 &&
                  AllChannels[FileOrder[12]].Pin == 15 && AllChannels[FileOrder.back()].Pin == 11,
              "files list D0 first, nStrobe after D7, nFault after nSelectIn, Busy last");

// Channels (indices in AllChannels) in FileOrder.
std::vector<int> InFileOrder(std::span<const int> Channels);

// The index in AllChannels of a pin given by connector number ("10") or
// signal name ("nAck", any case), or -1 with Error saying why and what to
// give instead.
int FindChannel(const std::string& Name, std::string& Error);

// "10,11,Busy" as channel indices, in FileOrder whatever the order given;
// empty Text gives the default ones: the status pins, and the data pins when
// the port reads them as inputs (DataInput). False with Error on a bad or
// repeated pin.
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
