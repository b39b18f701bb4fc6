// Filling in the message table's patterns, through the translator the
// program set.
#include "messages.h"

#include <atomic>

namespace {

std::atomic<TMessageTranslator> Translator{nullptr};

}  // namespace

void SetMessageTranslator(TMessageTranslator T) { Translator.store(T); }

std::string FillMessage(TMessage Id, std::span<const std::string_view> Parts) {
  const TMessageEntry& Entry = MessageEntry(Id);
  std::string Pattern;
  if (const TMessageTranslator T = Translator.load()) Pattern = T(Entry.Context, Entry.Pattern);
  if (Pattern.empty()) Pattern = Entry.Pattern;
  std::string Text;
  Text.reserve(Pattern.size());
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    const char Next = I + 1 < Pattern.size() ? Pattern[I + 1] : '\0';
    const std::size_t Place = Next >= '1' && Next <= '9' ? static_cast<std::size_t>(Next - '1') : Parts.size();
    if (Pattern[I] == '%' && Place < Parts.size()) {
      Text += Parts[Place];
      ++I;
    } else {
      Text += Pattern[I];
    }
  }
  return Text;
}

std::string JoinReasons(const std::vector<std::string>& Reasons) {
  std::string Text;
  for (std::size_t I = 0; I < Reasons.size(); ++I)
    Text = I == 0 ? Reasons[0] : MessageText<TMessage::Reasons>(Text, Reasons[I]);
  return Text;
}
