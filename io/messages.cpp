// Filling in the message table's patterns, through the translator the
// program set; the messages made, remembered where the program asks.
#include "messages.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

// Null means that the table's own patterns are used.
std::atomic<TMessageTranslator> Translator{nullptr};

// A message as it was made.
struct TMade {
  TMessage Id;
  std::vector<std::string> Parts;
};

constexpr std::size_t Remembered = 1024;
std::atomic<bool> Remembering{false};
// Guards Made and MadeOrder together; both hold the same texts, each once.
std::mutex MadeLock;
std::unordered_map<std::string, TMade> Made;  // by the text made
std::deque<std::string> MadeOrder;            // the oldest first

// The parts are copied into strings, as the views may not outlive the call. A text made again gets
// its new Id and parts but keeps its place in MadeOrder; a second entry there would evict it too
// early.
void Remember(const std::string& Text, TMessage Id, std::span<const std::string_view> Parts) {
  std::lock_guard Hold(MadeLock);
  const bool New = Made.insert_or_assign(Text, TMade{Id, {Parts.begin(), Parts.end()}}).second;
  if (!New) return;
  MadeOrder.push_back(Text);
  if (MadeOrder.size() > Remembered) {
    Made.erase(MadeOrder.front());
    MadeOrder.pop_front();
  }
}

// Pattern with Parts at its places, in one pass: a part is never read for
// places itself.
std::string Fill(std::string_view Pattern, std::span<const std::string_view> Parts) {
  std::string Text;
  Text.reserve(Pattern.size());
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    const char Next = I + 1 < Pattern.size() ? Pattern[I + 1] : '\0';
    // Parts.size() stands for "no place here". With parts "a" and "b", "%2: %1" gives "b: a",
    // while "%3" is copied as it stands.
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

// Rebuilds a message from its Id and parts, each part first, since a part may itself be a
// remembered message. Text that isn't remembered comes back unchanged.
std::string Said(const std::string& Text, TMessageTranslator T, int Depth) {
  TMade M;
  {
    std::lock_guard Hold(MadeLock);
    const auto Found = Made.find(Text);
    // The depth limit ends the recursion where a message has its own text as a part.
    if (Found == Made.end() || Depth > 8) return Text;
    // Copied so that the lock is free before the recursion, which takes it again; std::mutex can't
    // be locked twice by one thread.
    M = Found->second;
  }
  std::vector<std::string> Parts;
  for (const std::string& P : M.Parts) Parts.push_back(Said(P, T, Depth + 1));
  const std::vector<std::string_view> Views(Parts.begin(), Parts.end());
  const TMessageEntry& Entry = MessageEntry(M.Id);
  const std::string Pattern = T ? T(Entry.Context, Entry.Pattern) : std::string();
  return Fill(Pattern.empty() ? std::string_view(Entry.Pattern) : std::string_view(Pattern), Views);
}

}  // namespace

void SetMessageTranslator(TMessageTranslator T) { Translator.store(T); }

std::string FillMessage(TMessage Id, std::span<const std::string_view> Parts) {
  const TMessageEntry& Entry = MessageEntry(Id);
  std::string Pattern;
  if (const TMessageTranslator T = Translator.load()) Pattern = T(Entry.Context, Entry.Pattern);
  // An empty translation falls back to the table's pattern.
  std::string Text = Fill(Pattern.empty() ? std::string_view(Entry.Pattern) : std::string_view(Pattern), Parts);
  if (Remembering.load(std::memory_order_relaxed)) Remember(Text, Id, Parts);
  return Text;
}

// Nests to the left: A, B and C become Reasons(Reasons(A, B), C), which SayAgain can take apart
// again. No reasons give an empty string.
std::string JoinReasons(const std::vector<std::string>& Reasons) {
  std::string Text;
  for (std::size_t I = 0; I < Reasons.size(); ++I)
    Text = I == 0 ? Reasons[0] : MessageText<TMessage::Reasons>(Text, Reasons[I]);
  return Text;
}

// Turning this off stops new entries but keeps the old ones for SayAgain.
void RememberMessages(bool Remember) { Remembering.store(Remember); }

std::string SayAgain(const std::string& Text, TMessageTranslator T) { return Said(Text, T, 0); }
