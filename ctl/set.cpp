// dalvoctl set. Like gpioset it holds the port until SIGINT, SIGTERM or SIGHUP by
// default, holds for a period (-p), toggles on a list of periods (-t) or
// takes commands (-i). At the end the pins stay as set unless --on-exit
// says otherwise; through ppdev the next program that claims the port
// rewrites the control pins (1, 14, 16, 17) all the same.
#include "set.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "commands.h"
#include "error.h"
#include "get.h"
#include "messages.h"
#include "say.h"

namespace {

// Bits 4 to 7 of the control register are written as 0: no interrupt, the
// data lines driven.
constexpr std::uint8_t ControlPinBits = 0x0F;

int OutputPin(int Pin) {
  if (OutputIndex(Pin) < 0) {
    throw TUsageError(MessageText<TMessage::PinNotOutput>(std::to_string(Pin), PinBit(Pin).Signal));
  }
  return Pin;
}

}  // namespace

std::pair<int, int> ParseAssignment(const std::string& Text) {
  const std::size_t Eq = Text.find('=');
  if (Eq == std::string::npos)
    throw TUsageError(MessageText<TMessage::AssignmentMalformed>(Text));
  return {OutputPin(ParsePin(Text.substr(0, Eq))), ParseLevel(Text.substr(Eq + 1))};
}

std::vector<std::pair<int, int>> ParseAssignments(const std::vector<std::string>& Texts) {
  std::vector<std::pair<int, int>> Values;
  for (std::size_t I = 0; I < Texts.size(); ++I) {
    const auto Value = ParseAssignment(Texts[I]);
    for (std::size_t J = 0; J < Values.size(); ++J)
      if (Values[J].first == Value.first)
        throw TUsageError(MessageText<TMessage::PinGivenTwice>(std::to_string(Value.first), Texts[J], Texts[I]));
    Values.push_back(Value);
  }
  return Values;
}

TPinWriter::TPinWriter(TIoSpace& Io, std::uint16_t Base)
    : Io(Io),
      Base(Base),
      FoundData(Io.In(RegisterAddress(Base, TRegister::Data))),
      FoundControl(Io.In(RegisterAddress(Base, TRegister::Control))) {}

void TPinWriter::Set(int Pin, int Level) {
  OutputPin(Pin);
  for (TPinLevel& P : Pins)
    if (P.Pin == Pin) {
      P.Level = Level, P.Pending = true;
      return;
    }
  Pins.push_back({Pin, Level, true});
}

int TPinWriter::Level(int Pin) {
  for (const TPinLevel& P : Pins)
    if (P.Pin == Pin) return P.Level;
  const TPinBit Bit = PinBit(OutputPin(Pin));
  return PinLevel(Bit, Io.In(RegisterAddress(Base, Bit.Register)), false);
}

void TPinWriter::Toggle(int Pin) { Set(Pin, Level(Pin) ? 0 : 1); }

void TPinWriter::Write() {
  std::uint8_t Mask[3] = {}, Bits[3] = {};
  for (TPinLevel& P : Pins) {
    if (!P.Pending) continue;
    const TPinBit Bit = PinBit(P.Pin);
    const auto R = static_cast<std::size_t>(Bit.Register);
    Mask[R] |= Bit.Mask;
    Bits[R] |= RegisterBit(Bit, P.Level);
    P.Pending = false;
  }
  const auto Data = static_cast<std::size_t>(TRegister::Data), Control = static_cast<std::size_t>(TRegister::Control);
  if (Mask[Data]) Io.Update(RegisterAddress(Base, TRegister::Data), Mask[Data], Bits[Data]);
  // The data lines are driven whenever a pin is: bits 4 to 7 go to 0.
  if (Mask[Data] || Mask[Control])
    Io.Update(RegisterAddress(Base, TRegister::Control), static_cast<std::uint8_t>(Mask[Control] | ~ControlPinBits),
              Bits[Control]);
}

void TPinWriter::Finish(TOnExit OnExit) {
  if (OnExit == TOnExit::Keep) return;
  for (TPinLevel& P : Pins) {
    const TPinBit Bit = PinBit(P.Pin);
    const std::uint8_t Found = Bit.Register == TRegister::Data ? FoundData : FoundControl;
    P.Level = OnExit == TOnExit::Restore ? PinLevel(Bit, Found, false) : 0;
    P.Pending = true;
  }
  Write();
}

namespace {

// Splits a line into words.
std::vector<std::string> Words(const std::string& Line) {
  std::istringstream In(Line);
  std::vector<std::string> W;
  for (std::string Word; In >> Word;) W.push_back(Word);
  return W;
}

// The commands, one line at a time. A line longer than MaxLine is refused
// as a whole: its bytes are dropped as they come, so a huge line costs
// neither memory nor time beyond reading it.
constexpr std::size_t MaxLine = 4096;

class TLineReader {
public:
  explicit TLineReader(int Fd) : Fd(Fd) {}
  enum TResult { Line, TooLong, End };
  // The next line into Text; End at the end of the input or on a stop signal.
  TResult Next(std::string& Text) {
    while (true) {
      const std::size_t Newline = Pending.find('\n', Scanned);
      if (Newline != std::string::npos) {
        const bool Long = Dropping || Newline > MaxLine;
        Text.assign(Pending, 0, Long ? 0 : Newline);
        Pending.erase(0, Newline + 1);
        Scanned = 0, Dropping = false;
        return Long ? TooLong : Line;
      }
      Scanned = Pending.size();
      if (Pending.size() > MaxLine) Pending.clear(), Scanned = 0, Dropping = true;
      if (!WaitFor(Fd, NoDeadline)) return End;
      char Buffer[4096];
      const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
      if (N < 0 && errno == EINTR) continue;
      if (N < 0) throw Exception(MessageText<TMessage::CommandsUnreadable>(std::strerror(errno)));
      if (N == 0) {
        if (Pending.empty() && !Dropping) return End;
        const bool Long = Dropping;
        Text.swap(Pending);
        Pending.clear(), Scanned = 0, Dropping = false;
        if (Long) Text.clear();
        return Long ? TooLong : Line;
      }
      Pending.append(Buffer, static_cast<std::size_t>(N));
    }
  }

private:
  int Fd;
  std::string Pending;
  std::size_t Scanned = 0;  // bytes of Pending known to hold no newline
  bool Dropping = false;    // inside a line too long to keep
};

// The interactive prompt; returns when the input ends, on exit or on a stop
// signal.
void Interact(TInvocation& I, TPort& Port, TPinWriter& Writer, std::vector<int>& SetPins) {
  const int Fd = ::fileno(I.In);
  const bool Prompt = ::isatty(Fd) == 1;
  TLineReader Reader(Fd);
  std::string Line;
  while (true) {
    if (Prompt) {
      std::fprintf(I.Out, "%s> ", ProgramName());
      std::fflush(I.Out);
    }
    const TLineReader::TResult Read = Reader.Next(Line);
    if (Read == TLineReader::End) return;
    if (Read == TLineReader::TooLong) {
      PrintError(I.Err, MessageText<TMessage::CommandLineTooLong>(std::to_string(MaxLine)));
      continue;
    }
    const std::vector<std::string> W = Words(Line);
    if (W.empty()) continue;
    try {
      const std::vector<std::string> Args(W.begin() + 1, W.end());
      if (W[0] == "exit" || W[0] == "quit") return;
      if (W[0] == "help") {
        std::fputs(MessageText<TMessage::InteractiveHelp>().c_str(), I.Out);
      } else if (W[0] == "get") {
        TGetRequest Request;
        for (const std::string& A : Args) Request.Pins.push_back(ParsePin(A));
        if (Request.Pins.empty()) Request.Pins = SetPins;
        std::fprintf(I.Out, "%s\n", GetLevels(*Port.Space, Port.Base, Request).c_str());
      } else if (W[0] == "set") {
        if (Args.empty()) throw TUsageError(MessageText<TMessage::InteractiveSetUsage>());
        for (const auto& [Pin, Level] : ParseAssignments(Args)) {
          Writer.Set(Pin, Level);
          if (std::find(SetPins.begin(), SetPins.end(), Pin) == SetPins.end()) SetPins.push_back(Pin);
        }
        Writer.Write();
      } else if (W[0] == "toggle") {
        std::vector<int> Pins;
        for (const std::string& A : Args) Pins.push_back(OutputPin(ParsePin(A)));
        for (int P : Pins.empty() ? SetPins : Pins) Writer.Toggle(P);
        Writer.Write();
      } else if (W[0] == "sleep") {
        if (Args.size() != 1) throw TUsageError(MessageText<TMessage::InteractiveSleepUsage>());
        if (!SleepUntil(MonotonicNs() + ParsePeriod(Args[0], "sleep"))) return;
      } else {
        throw TUsageError(MessageText<TMessage::InteractiveUnknown>(W[0]));
      }
    } catch (const TUsageError& E) {
      PrintError(I.Err, E.what());
    }
    std::fflush(I.Out);
  }
}

}  // namespace

int RunSet(TInvocation& I, const TArguments& A) {
  const std::vector<std::pair<int, int>> Values = ParseAssignments(A.Operands);
  const bool Interactive = A.Has("interactive");
  if (Values.empty() && !Interactive) throw TUsageError(MessageText<TMessage::SetNeedsPins>());
  std::int64_t Hold = 0;
  if (const auto P = A.Value("hold-period")) Hold = ParsePeriod(*P, "--hold-period");
  std::vector<std::int64_t> Toggles;
  if (const auto T = A.Value("toggle")) Toggles = ParsePeriods(*T, "--toggle");
  if (Interactive && (A.Has("toggle") || A.Has("hold-period")))
    throw TUsageError(MessageText<TMessage::SetInteractiveAlone>());
  TOnExit OnExit = TOnExit::Keep;
  if (const auto E = A.Value("on-exit")) {
    if (*E == "keep") OnExit = TOnExit::Keep;
    else if (*E == "restore") OnExit = TOnExit::Restore;
    else if (*E == "low") OnExit = TOnExit::Low;
    else throw TUsageError(MessageText<TMessage::OnExitUnknown>(*E));
  }

  TPort Port = I.Open(I);
  CatchStopSignals();
  TPinWriter Writer(*Port.Space, Port.Base);
  std::vector<int> SetPins;
  for (const auto& [Pin, Level] : Values) {
    Writer.Set(Pin, Level);
    if (std::find(SetPins.begin(), SetPins.end(), Pin) == SetPins.end()) SetPins.push_back(Pin);
  }
  if (!Values.empty()) Writer.Write();

  if (Interactive) {
    Interact(I, Port, Writer, SetPins);
  } else {
    std::int64_t Next = MonotonicNs() + Hold;
    bool Running = !A.Has("hold-period") || SleepUntil(Next);
    if (A.Has("hold-period") && Toggles.empty()) Running = false;
    // Each period in turn, then a toggle; a last period of 0 ends the run.
    for (std::size_t T = 0; Running && !Toggles.empty(); T = (T + 1) % Toggles.size()) {
      if (Toggles[T] == 0 && T + 1 == Toggles.size()) break;
      Next += Toggles[T];
      if (!SleepUntil(Next)) break;
      for (int P : SetPins) Writer.Toggle(P);
      Writer.Write();
      // A toggle that came late shortens the level after it, which keeps
      // the schedule. Late by half that level or more (the process was not
      // run in time), the schedule starts afresh from this toggle instead:
      // catching up would make the next toggle follow at once, a pulse of
      // microseconds that nobody asked for.
      const std::int64_t Late = MonotonicNs() - Next;
      if (Late >= Toggles[(T + 1) % Toggles.size()] / 2) Next += Late;
    }
    if (Running && Toggles.empty()) SleepUntil(NoDeadline);
  }
  Writer.Finish(OnExit);
  return ExitOk;
}
