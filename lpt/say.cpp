// Lines under the program's name.
#include "say.h"

#include <algorithm>
#include <atomic>

namespace {

// Holds the program name that is put before each line of a message; the prefixed text is built
// whole, then handed to the stream in one call.
std::atomic<const char*> Name{"dalvo"};

}  // namespace

// Only the pointer is kept, so the string must outlive every later message.
void SetProgramName(const char* N) { Name.store(N); }

const char* ProgramName() { return Name.load(); }

std::string ProgramLines(std::string_view Message) {
  const std::string_view Program = ProgramName();
  std::string Lines;
  Lines.reserve(Message.size() + Program.size() + 3);
  // With <=, an empty message still gives one line, and "a\n" gives two, the second with nothing
  // after the name.
  for (std::size_t From = 0; From <= Message.size();) {
    const std::size_t End = std::min(Message.find('\n', From), Message.size());
    Lines.append(Program).append(": ").append(Message.substr(From, End - From)).append("\n");
    From = End + 1;
  }
  return Lines;
}

void PrintLines(std::FILE* Stream, std::string_view Message) {
  const std::string Lines = ProgramLines(Message);
  std::fwrite(Lines.data(), 1, Lines.size(), Stream);
}
