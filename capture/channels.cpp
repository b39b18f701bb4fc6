// Pin lists and trigger conditions, parsed against the channel table.
#include "channels.h"

#include <algorithm>

#include "messages.h"

namespace {

std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> Parts;
  std::string::size_type Start = 0;
  for (;;) {
    const auto End = Text.find(Separator, Start);
    Parts.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) return Parts;
    Start = End + 1;
  }
}

std::string ChannelList() {
  std::string S;
  for (int I : FileOrder) {
    const TChannel& C = AllChannels[static_cast<std::size_t>(I)];
    const std::string Entry = MessageText<TMessage::ChannelEntry>(std::to_string(C.Pin), C.Signal);
    S = S.empty() ? Entry : MessageText<TMessage::ListNext>(S, Entry);
  }
  return S;
}

}  // namespace

std::vector<int> InFileOrder(std::span<const int> Channels) {
  std::vector<int> Sorted;
  Sorted.reserve(Channels.size());
  for (int I : FileOrder)
    if (std::find(Channels.begin(), Channels.end(), I) != Channels.end()) Sorted.push_back(I);
  return Sorted;
}

int FindChannel(const std::string& Name, std::string& Error) {
  const int Pin = FindPin(Name);
  for (std::size_t I = 0; I < AllChannels.size(); ++I)
    if (AllChannels[I].Pin == Pin) return static_cast<int>(I);
  Error = Pin > LastSignalPin ? MessageText<TMessage::ChannelGround>(Name, ChannelList())
                              : MessageText<TMessage::ChannelUnknown>(Name, ChannelList());
  return -1;
}

bool ParseChannels(const std::string& Text, bool DataInput, std::vector<int>& Channels, std::string& Error) {
  Channels.clear();
  if (Text.empty()) {
    const std::size_t Count = StatusChannelCount + (DataInput ? DataChannelCount : 0);
    for (std::size_t I = 0; I < Count; ++I) Channels.push_back(static_cast<int>(I));
    Channels = InFileOrder(Channels);
    return true;
  }
  for (const std::string& Name : Split(Text, ',')) {
    const int C = FindChannel(Name, Error);
    if (C < 0) return false;
    if (std::find(Channels.begin(), Channels.end(), C) != Channels.end()) {
      Error = MessageText<TMessage::ChannelTwice>(Name);
      return false;
    }
    Channels.push_back(C);
  }
  Channels = InFileOrder(Channels);
  return true;
}

bool TTrigger::HasEdge() const {
  return std::any_of(Conditions.begin(), Conditions.end(), [](const TTriggerCondition& C) {
    return C.Kind == 'r' || C.Kind == 'f' || C.Kind == 'e';
  });
}

TSampleWord TTrigger::Mask() const {
  TSampleWord M = 0;
  for (const TTriggerCondition& C : Conditions) M |= ChannelMask(AllChannels[C.Channel]);
  return M;
}

bool TTrigger::Matches(TSampleWord Previous, TSampleWord Current, bool First) const {
  for (const TTriggerCondition& C : Conditions) {
    const TChannel& Ch = AllChannels[C.Channel];
    const std::uint8_t Now = ChannelLevel(Ch, Current);
    const std::uint8_t Before = ChannelLevel(Ch, Previous);
    bool Holds = false;
    switch (C.Kind) {
      case '0': Holds = Now == 0; break;
      case '1': Holds = Now == 1; break;
      case 'r': Holds = !First && Before == 0 && Now == 1; break;
      case 'f': Holds = !First && Before == 1 && Now == 0; break;
      case 'e': Holds = !First && Before != Now; break;
    }
    if (!Holds) return false;
  }
  return true;
}

bool ParseTrigger(const std::string& Text, TTrigger& Trigger, std::string& Error) {
  Trigger = {};
  Trigger.Text = Text;
  for (const std::string& Item : Split(Text, ',')) {
    const auto Eq = Item.find('=');
    const std::string Kind = Eq == std::string::npos ? "" : Item.substr(Eq + 1);
    if (Eq == std::string::npos || Kind.size() != 1 || std::string("01rfe").find(Kind[0]) == std::string::npos) {
      Error = MessageText<TMessage::TriggerMalformed>(Item);
      return false;
    }
    const int C = FindChannel(Item.substr(0, Eq), Error);
    if (C < 0) return false;
    for (const TTriggerCondition& Old : Trigger.Conditions)
      if (Old.Channel == C) {
        Error = MessageText<TMessage::TriggerTwice>(Item.substr(0, Eq));
        return false;
      }
    Trigger.Conditions.push_back({C, Kind[0]});
  }
  return true;
}
