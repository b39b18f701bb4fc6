// The shared part of dalvoctl. The port is opened the way the window opens
// its ports (the same option parser pieces, OpenIo), but only the one port
// asked for is reached: a ppdev
// claim resets the control pins of the port it claims, so no other port is
// claimed.
#include "common.h"

#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "error.h"
#include "messages.h"
#include "recorder.h"
#include "open.h"
#include "port.h"
#include "ppdev.h"
#include "say.h"
#include "sim.h"
#include "text.h"
#include "units.h"

namespace {

const std::vector<TOptionSpec> GlobalSpecs = {
    {"io", 0, true}, {"map", 0, true}, {"io-log", 0, true}, {"exclusive", 0, false}, {"port", 'P', true},
    {"any-address", 0, false},
};

// Applies a global option; false when Long is not one.
bool ApplyGlobal(TInvocation& I, const std::string& Long, const std::string& Value) {
  std::string Error;
  if (Long == "io") {
    if (!ParseBackEnd(Value, I.Io, Error)) throw TUsageError(Error);
  } else if (Long == "map") {
    if (!ParseMap(Value, I.Io.Maps, Error)) throw TUsageError(Error);
  } else if (Long == "io-log") {
    if (Value.empty()) throw TUsageError(MessageText<TMessage::IoLogNeedsName>());
    I.Io.IoLog = Value;
  } else if (Long == "exclusive") {
    I.Io.Exclusive = true;
  } else if (Long == "any-address") {
    I.Io.AnyAddress = true;
  } else if (Long == "port") {
    if (Value.empty()) throw TUsageError(MessageText<TMessage::PortEmpty>());
    I.PortSpec = Value;
  } else {
    return false;
  }
  return true;
}

const TOptionSpec* FindSpec(const std::vector<TOptionSpec>& Specs, const std::string& Long, char Short) {
  for (const TOptionSpec& S : Specs)
    if ((!Long.empty() && Long == S.Long) || (Short && Short == S.Short)) return &S;
  return nullptr;
}

std::string PinList() {
  std::string List;
  for (int Pin = 1; Pin <= LastSignalPin; ++Pin)
    List = List.empty() ? std::string(PinSignal(Pin)) : MessageText<TMessage::ListNext>(List, PinSignal(Pin));
  return List;
}

volatile sig_atomic_t Stop = 0;        // stop signals caught
volatile sig_atomic_t LastStop = 0;    // the last of them
sigset_t WaitMask;  // the signal mask while waiting: the stop signals let through
bool Caught = false;

void OnStopSignal(int Signal) {
  Stop = Stop + 1;
  LastStop = Signal;
}

}  // namespace

bool TArguments::Has(const std::string& Long) const {
  return std::any_of(Options.begin(), Options.end(), [&](const auto& O) { return O.first == Long; });
}

std::optional<std::string> TArguments::Value(const std::string& Long) const {
  std::optional<std::string> Found;
  for (const auto& [Name, Value] : Options)
    if (Name == Long) Found = Value;
  return Found;
}

TArguments ParseArguments(TInvocation& Invocation, const std::vector<TOptionSpec>& Specs) {
  std::vector<TOptionSpec> All = Specs;
  All.insert(All.end(), GlobalSpecs.begin(), GlobalSpecs.end());
  TArguments Result;
  const std::vector<std::string>& Args = Invocation.Arguments;
  // A message about an option, after the command's name where there is one.
  const auto Where = [&](const std::string& Message) {
    return Invocation.Command.empty() ? Message : MessageText<TMessage::About>(Invocation.Command, Message);
  };
  const std::string Help = Invocation.Command.empty() ? "dalvoctl --help" : "dalvoctl " + Invocation.Command + " --help";
  const auto Take = [&](const TOptionSpec& S, const std::string& Value) {
    if (!ApplyGlobal(Invocation, S.Long, Value)) Result.Options.emplace_back(S.Long, Value);
  };
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (A == "--") {
      Result.Operands.insert(Result.Operands.end(), Args.begin() + static_cast<long>(I) + 1, Args.end());
      break;
    }
    if (A.size() > 2 && A.compare(0, 2, "--") == 0) {
      const std::size_t Eq = A.find('=');
      const std::string Long = A.substr(2, Eq == std::string::npos ? std::string::npos : Eq - 2);
      const TOptionSpec* S = FindSpec(All, Long, 0);
      if (!S) throw TUsageError(Where(MessageText<TMessage::CtlUnknownOption>("--" + Long, Help)));
      if (!S->TakesValue && Eq != std::string::npos) throw TUsageError(Where(MessageText<TMessage::CtlTakesNoValue>("--" + Long)));
      if (S->TakesValue && Eq == std::string::npos) {
        if (I + 1 >= Args.size()) throw TUsageError(Where(MessageText<TMessage::CtlNeedsValue>("--" + Long)));
        Take(*S, Args[++I]);
      } else {
        Take(*S, Eq == std::string::npos ? "" : A.substr(Eq + 1));
      }
    } else if (A.size() > 1 && A[0] == '-') {
      for (std::size_t C = 1; C < A.size(); ++C) {
        const TOptionSpec* S = FindSpec(All, "", A[C]);
        if (!S) throw TUsageError(Where(MessageText<TMessage::CtlUnknownOption>(std::string{'-', A[C]}, Help)));
        if (!S->TakesValue) {
          Take(*S, "");
          continue;
        }
        if (C + 1 < A.size()) Take(*S, A.substr(C + 1));
        else if (I + 1 < Args.size()) Take(*S, Args[++I]);
        else throw TUsageError(Where(MessageText<TMessage::CtlNeedsValue>(std::string{'-', A[C]})));
        break;
      }
    } else {
      Result.Operands.push_back(A);
    }
  }
  const std::string Problem = CheckOptions(Invocation.Io);
  if (!Problem.empty()) throw TUsageError(Problem);
  return Result;
}

bool GlobalOptionTakesNextWord(const std::string& Arg) {
  if (Arg.size() > 2 && Arg.compare(0, 2, "--") == 0) {
    if (Arg.find('=') != std::string::npos) return false;
    const TOptionSpec* S = FindSpec(GlobalSpecs, Arg.substr(2), 0);
    return S && S->TakesValue;
  }
  // A cluster such as "-P": a value-taking letter last takes the next word.
  if (Arg.size() < 2 || Arg[0] != '-') return false;
  for (std::size_t C = 1; C < Arg.size(); ++C) {
    const TOptionSpec* S = FindSpec(GlobalSpecs, "", Arg[C]);
    if (!S) return false;
    if (S->TakesValue) return C + 1 == Arg.size();
  }
  return false;
}

std::string GlobalOptionsHelp() { return MessageText<TMessage::GlobalOptionsHelp>(); }

void ApplyPortSpec(const std::string& Spec, TOptions& Io, const std::string& ProcRoot) {
  if (const std::string Problem = PortSpecProblem(Spec, Io, ProcRoot); !Problem.empty()) throw TUsageError(Problem);
}

TPort OpenPort(TInvocation& I) {
  TOptions& Io = I.Io;
  ApplyPortSpec(I.PortSpec, Io, I.Environment.ProcRoot);
  TIoEnvironment Environment = I.Environment;
  Environment.FallBackToSim = false;
  TIoChoice Choice = OpenIo(Io, Environment);
  std::string Line = OpenedLine(I, Choice);
  if (!Choice.Space) {
    if (Io.BackEnd == TBackEndKind::Auto) Line = MessageText<TMessage::SimInstead>(Line);
    throw Exception(Line);
  }
  return PortOf(std::move(Choice), Io, Environment.ProcRoot, Line);
}

std::string OpenedLine(TInvocation& I, const TIoChoice& Choice) {
  if (!Choice.Warning.empty()) PrintError(I.Err, Choice.Warning);
  if (Choice.Refused) throw TUsageError(Choice.Line);
  if (Choice.PrivilegesKept) throw Exception(Choice.Line);
  return Choice.Line;
}

const TPinBit& PinBit(int Pin) {
  if (Pin < 1 || Pin > LastSignalPin)
    throw TUsageError(MessageText<TMessage::NotSignalPin>(std::to_string(Pin)));
  return PinOf(Pin);
}

int PinLevel(const TPinBit& Bit, std::uint8_t Register, bool AsIs) {
  return AsIs ? ((Register & Bit.Mask) ? 1 : 0) : LevelOf(Bit, Register);
}

std::string OutputReadBackRefusal(const TPort& Port, const std::string& What) {
  if (Port.Kind != TBackEndKind::Ppdev) return {};
  return MessageText<TMessage::OutputNotReadBack>(What, Port.Name);
}

int ParsePin(const std::string& Text) {
  const int Pin = FindPin(Text);
  if (Pin > LastSignalPin) throw TUsageError(MessageText<TMessage::PinIsGround>(Text));
  if (Pin > 0) return Pin;
  int Number = 0;
  const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Number);
  if (Ec != std::errc::invalid_argument && End == Text.data() + Text.size())
    throw TUsageError(MessageText<TMessage::NoSuchPin>(Text));
  throw TUsageError(MessageText<TMessage::NotAPin>(Text, PinList()));
}

int ParseLevel(const std::string& Text) {
  const std::string L = Lowered(Text);
  for (const char* High : {"1", "high", "on", "true"})
    if (L == High) return 1;
  for (const char* Low : {"0", "low", "off", "false"})
    if (L == Low) return 0;
  throw TUsageError(MessageText<TMessage::NotALevel>(Text));
}

std::int64_t ParsePeriod(const std::string& Text, const std::string& Option) {
  std::int64_t Value = 0;
  const char* Begin = Text.data();
  const char* Stop = Text.data() + Text.size();
  const auto [End, Ec] = std::from_chars(Begin, Stop, Value);
  const std::string Unit(End, Stop);
  static const std::pair<const char*, std::int64_t> Units[] = {
      {"", 1'000'000}, {"us", 1'000}, {"ms", 1'000'000}, {"s", 1'000'000'000}, {"m", 60'000'000'000}};
  const auto Bad = [&] { return TUsageError(MessageText<TMessage::NotAPeriod>(Option, Text)); };
  if (Ec != std::errc() || End == Begin || Value < 0) throw Bad();
  for (const auto& [Name, Scale] : Units)
    if (Unit == Name) {
      // A day is the longest period anyone means; it keeps the sums far from overflowing.
      if (Value > 86'400'000'000'000 / Scale) throw TUsageError(MessageText<TMessage::PeriodOverADay>(Option, Text));
      return Value * Scale;
    }
  throw Bad();
}

std::vector<std::int64_t> ParsePeriods(const std::string& Text, const std::string& Option) {
  std::vector<std::int64_t> Periods;
  std::size_t Start = 0;
  while (true) {
    const std::size_t Comma = Text.find(',', Start);
    Periods.push_back(ParsePeriod(Text.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start), Option));
    if (Comma == std::string::npos) return Periods;
    Start = Comma + 1;
  }
}

void CatchStopSignals() {
  struct sigaction Action {};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  // A hang-up (the terminal closed, the ssh session lost) is a stop too.
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(Signal, &Action, nullptr);
  // Held back except while waiting, so that no signal can fall between the
  // check of the flag and the start of a wait.
  sigset_t Stops;
  sigemptyset(&Stops);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&Stops, Signal);
  sigprocmask(SIG_BLOCK, &Stops, &WaitMask);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&WaitMask, Signal);
  Caught = true;
}

bool StopRequested() { return Stop != 0; }
int StopsCaught() { return Stop; }
int LastStopSignal() { return LastStop; }

std::uint64_t ParseCount(const std::string& Text, const std::string& What, bool Binary, const std::string& Example) {
  const std::optional<std::uint64_t> Value = ReadCount(Text, Binary);
  if (!Value || *Value == 0) throw TUsageError(MessageText<TMessage::NotACount>(What, Text, Example));
  return *Value;
}

bool WaitFor(int Fd, std::int64_t Deadline) {
  while (!StopRequested()) {
    pollfd Poll{Fd, POLLIN, 0};
    timespec Left{};
    if (Deadline != NoDeadline) {
      const std::int64_t Ns = std::max<std::int64_t>(0, Deadline - MonotonicNs());
      Left = {static_cast<time_t>(Ns / 1'000'000'000), static_cast<long>(Ns % 1'000'000'000)};
    }
    const int N = ::ppoll(Fd >= 0 ? &Poll : nullptr, Fd >= 0 ? 1 : 0, Deadline == NoDeadline ? nullptr : &Left,
                           Caught ? &WaitMask : nullptr);
    if (N > 0) return true;
    if (N == 0) return false;
    if (errno != EINTR) throw Exception(MessageText<TMessage::About>("ppoll", std::strerror(errno)));
  }
  return false;
}

bool SleepUntil(std::int64_t Deadline) {
  WaitFor(-1, Deadline);
  return !StopRequested();
}

std::string ShortenQuoted(const std::string& Message) {
  constexpr std::size_t Keep = 40;  // bytes of a long quote shown
  std::string Out;
  const auto Cut = [&](std::size_t From, std::size_t Length) {
    std::size_t End = From + Keep;
    while (End > From && (static_cast<unsigned char>(Message[End]) & 0xC0) == 0x80) --End;  // whole UTF-8 characters
    Out.append(Message, From, End - From);
    Out += "... (" + std::to_string(Length) + " bytes)";
  };
  // The message's own apostrophes stand between letters (can't, card's); a
  // quote that opens an argument has none before it, one that closes it
  // none after it.
  const auto Letter = [&](std::size_t At) {
    return At < Message.size() && std::isalnum(static_cast<unsigned char>(Message[At])) &&
           static_cast<unsigned char>(Message[At]) < 0x80;
  };
  for (std::size_t I = 0; I < Message.size();) {
    // A quoted argument: '...', kept whole when short.
    if (Message[I] == '\'' && (I == 0 || !Letter(I - 1))) {
      std::size_t Close = Message.find('\'', I + 1);
      while (Close != std::string::npos && Letter(Close + 1)) Close = Message.find('\'', Close + 1);
      if (Close != std::string::npos) {
        if (Close - I - 1 > LongQuote) {
          Out += '\'';
          Cut(I + 1, Close - I - 1);
          Out += '\'';
        } else {
          Out.append(Message, I, Close + 1 - I);
        }
        I = Close + 1;
        continue;
      }
    }
    // An argument echoed without quotes: one long word.
    std::size_t End = I;
    while (End < Message.size() && Message[End] != ' ' && Message[End] != '\'') ++End;
    if (End > I + 1 && Message[End - 1] == ':') --End;  // the message's own colon
    if (End - I > LongWord) {
      Cut(I, End - I);
      I = End;
      continue;
    }
    Out.append(Message, I, std::max<std::size_t>(End, I + 1) - I);
    I = std::max<std::size_t>(End, I + 1);
  }
  return Out;
}

void PrintError(std::FILE* Err, const std::string& Message) {
  // Each line shortened, then every one under the program's name.
  std::string Shown;
  for (std::size_t From = 0; From <= Message.size();) {
    const std::size_t End = std::min(Message.find('\n', From), Message.size());
    Shown += ShortenQuoted(Message.substr(From, End - From));
    if (End < Message.size()) Shown += '\n';
    From = End + 1;
  }
  PrintLines(Err, Shown);
}

void CheckRecordPath(const std::string& Command, const std::string& Path) {
  const auto Slash = Path.rfind('/');
  const std::string Dir = Slash == std::string::npos ? "." : Path.substr(0, Slash + 1);
  struct stat St{};
  if (::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode))
    throw Exception(MessageText<TMessage::RecordIsFolder>(Command, Path));
  // A file made and removed again: the folder's permissions alone don't
  // tell (root passes them where nothing can be made, as in /proc).
  std::string Probe = Dir + (Dir.back() == '/' ? "" : "/") + ".dalvo-record-XXXXXX";
  const int Fd = ::mkostemp(Probe.data(), O_CLOEXEC);
  if (Fd < 0)
    throw Exception(MessageText<TMessage::RecordUnwritable>(Command, Path, std::strerror(errno)));
  ::close(Fd);
  ::unlink(Probe.c_str());
}

std::uint64_t RecordLimit(const std::string& Command, const TArguments& A) {
  const auto Text = A.Value("record-limit");
  if (!Text) return DefaultRecordLimit;
  if (*Text == "0") return 0;
  return ParseCount(*Text, MessageText<TMessage::About>(Command, "--record-limit"), true,
                    MessageText<TMessage::CountsOfRecordLimit>());
}
