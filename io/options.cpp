// Parsing of the command line. Options of ours are long options; a long
// option we don't know is an error unless Qt knows it, and single-dash
// options belong to Qt.
#include "options.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "hex.h"
#include "messages.h"
#include "pins.h"

namespace {

// Qt's options that take a value, and those that don't (QGuiApplication and
// QApplication).
constexpr std::array<const char*, 12> QtValueOptions = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "display", "geometry", "style", "stylesheet", "session"};
constexpr std::array<const char*, 5> QtFlagOptions = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Name comes without its dashes, as ParseOptions strips one or two before asking. TakesValue is
// written only when the name is found, so the caller must not read it after a false result.
bool IsQtOption(const std::string& Name, bool& TakesValue) {
  for (const char* O : QtValueOptions)
    if (Name == O) return TakesValue = true;
  // The assignment yields false and the negation turns that into the "found" result, so one
  // statement both clears TakesValue and returns true.
  for (const char* O : QtFlagOptions)
    if (Name == O) return !(TakesValue = false);
  return false;
}

std::string CandidateList() {
  std::string L;
  for (std::uint16_t C : CandidateAddresses) L += (L.empty() ? "" : ", ") + HexAddress(C);
  return L;
}

// Splits List at its commas and replaces whatever Ports held. On failure Ports may already hold
// the items before the bad one, so callers must go by the return value. For "0x378,0x278" the
// first comma is at 5, the second item starts at 6, and finding no further comma ends the loop.
bool ParseSimPorts(const std::string& List, std::vector<std::uint16_t>& Ports, std::string& Error) {
  Ports.clear();
  // Only the whole list can be "none", which succeeds with no ports at all; inside a longer list
  // the word is parsed as an address like any other item.
  if (List == "none") return true;
  std::size_t Start = 0;
  while (true) {
    const std::size_t Comma = List.find(',', Start);
    const std::string Item = List.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start);
    std::uint16_t A = 0;
    if (!ParseAddress(Item, A)) {
      Error = MessageText<TMessage::SimAddressMalformed>(Item);
      return false;
    }
    // A repeated address is dropped silently, keeping the order of first mention.
    if (std::find(Ports.begin(), Ports.end(), A) == Ports.end()) Ports.push_back(A);
    if (Comma == std::string::npos) return true;
    Start = Comma + 1;
  }
}

bool IsCandidate(std::uint16_t A) {
  return std::find(CandidateAddresses.begin(), CandidateAddresses.end(), A) != CandidateAddresses.end();
}

}  // namespace

// "0x378=/dev/parport2" or "0x378=0xd010".
bool ParseMap(const std::string& Text, std::vector<TPortMap>& Maps, std::string& Error) {
  const std::size_t Eq = Text.find('=');
  if (Eq == std::string::npos) {
    Error = MessageText<TMessage::MapMalformed>();
    return false;
  }
  // The split is at the first '=', so a device path may itself contain one.
  const std::string From = Text.substr(0, Eq), To = Text.substr(Eq + 1);
  TPortMap Map{};
  if (!ParseAddress(From, Map.Candidate)) {
    Error = MessageText<TMessage::MapCandidateMalformed>(From);
    return false;
  }
  if (!IsCandidate(Map.Candidate)) {
    Error = MessageText<TMessage::MapCandidateNotStandard>(HexAddress(Map.Candidate), CandidateList());
    return false;
  }
  // One candidate can have only one map, so FindMap never has to choose between two.
  for (const TPortMap& M : Maps)
    if (M.Candidate == Map.Candidate) {
      Error = MessageText<TMessage::MapTwice>(HexAddress(Map.Candidate));
      return false;
    }
  // A leading slash alone decides that the target is a device; Address then stays unset, which
  // CheckOptions and TargetAddress rely on to tell the two kinds of map apart.
  if (!To.empty() && To[0] == '/') {
    Map.Device = To;
  } else {
    std::uint16_t Target = 0;
    // 0xFFFD is the last base whose next two addresses still fit in 16 bits: 0xFFFD + 2 = 0xFFFF.
    if (!ParseAddress(To, Target) || Target == 0 || Target > 0xFFFD) {
      Error = MessageText<TMessage::MapTargetMalformed>(To);
      return false;
    }
    // RegisterAt is asked both ways round, since either range may begin inside the other. The one
    // hit let through is a candidate mapped to itself, as in 0x378=0x378.
    for (std::uint16_t C : CandidateAddresses)
      if ((RegisterAt(C, Target) || RegisterAt(Target, C)) && !(C == Map.Candidate && Target == C)) {
        Error = MessageText<TMessage::MapTargetOverlaps>(HexAddress(Target), HexAddress(C));
        return false;
      }
    Map.Address = Target;
  }
  // Maps grows only after every check has passed, so a refused map leaves it as it was.
  Maps.push_back(Map);
  return true;
}

// Accepts 1 to 64 characters from a fixed ASCII set, independent of locale. A slash is outside the
// set and ".." is refused separately, because single dots are allowed: "a.b" passes, "a..b" does
// not.
bool IsSafeSimName(const std::string& Name) {
  if (Name.empty() || Name.size() > 64 || Name.find("..") != std::string::npos) return false;
  return std::all_of(Name.begin(), Name.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' || C == '-' ||
           C == '.';
  });
}

// auto, ppdev, direct, or sim[@NAME][:ADDRESSES|:none].
bool ParseBackEnd(const std::string& V, TOptions& O, std::string& Error) {
  if (V == "auto") O.BackEnd = TBackEndKind::Auto;
  else if (V == "ppdev") O.BackEnd = TBackEndKind::Ppdev;
  else if (V == "direct") O.BackEnd = TBackEndKind::Direct;
  else if (V == "sim" || V.rfind("sim:", 0) == 0 || V.rfind("sim@", 0) == 0) {
    O.BackEnd = TBackEndKind::Sim;
    // Each sim value starts again from the default port and no name, so a later --io=sim replaces
    // the ports and name of an earlier one instead of adding to them.
    O.SimPorts = {0x378};
    O.SimName.clear();
    // Rest is what follows "sim". For "sim@lab:0x378" it is "@lab:0x378", the colon is at 4, the
    // name is the 3 characters from 1, "lab", and Rest shrinks to ":0x378".
    std::string Rest = V.substr(3);
    if (!Rest.empty() && Rest[0] == '@') {
      const std::size_t Colon = Rest.find(':');
      O.SimName = Rest.substr(1, Colon == std::string::npos ? std::string::npos : Colon - 1);
      if (!IsSafeSimName(O.SimName)) {
        Error = MessageText<TMessage::SimNameUnusable>(O.SimName);
        return false;
      }
      Rest = Colon == std::string::npos ? "" : Rest.substr(Colon);
    }
    // From here Rest is either empty, which keeps the default port, or begins with the colon that
    // the last line skips.
    if (Rest.empty()) return true;
    if (Rest.find('@') != std::string::npos) {
      Error = MessageText<TMessage::SimNameAfterAddresses>();
      return false;
    }
    return ParseSimPorts(Rest.substr(1), O.SimPorts, Error);
  } else {
    Error = MessageText<TMessage::UnknownBackEnd>(V);
    return false;
  }
  return true;
}

// Checked once every option is known: a sim port is reached and a map fits
// its back end.
std::string CheckOptions(const TOptions& O) {
  // A simulated port sits at a standard address, or where --map sends one.
  for (std::uint16_t P : O.SimPorts) {
    bool Reached = IsCandidate(P);
    // A port such as 0xd010 passes only if some map targets it, for example --map=0x378=0xd010.
    for (const TPortMap& M : O.Maps) Reached = Reached || (M.Address && *M.Address == P);
    if (!Reached)
      return MessageText<TMessage::SimAddressUnreached>(HexAddress(P), CandidateList());
  }
  for (const TPortMap& M : O.Maps)
    if (!M.Device.empty() && (O.BackEnd == TBackEndKind::Direct || O.BackEnd == TBackEndKind::Sim))
      return MessageText<TMessage::MapDeviceNeedsPpdev>(HexAddress(M.Candidate), M.Device);
  // On the simulated port a map sends its standard address to one of the
  // port's own interfaces, never to where nothing answers.
  if (O.BackEnd == TBackEndKind::Sim)
    for (const TPortMap& M : O.Maps)
      if (M.Address && std::find(O.SimPorts.begin(), O.SimPorts.end(), *M.Address) == O.SimPorts.end()) {
        // The fix for every map at once: the ports no map hides, then each
        // map's target.
        std::vector<std::uint16_t> Ports;
        // With --io=sim and --map=0x378=0xd010, 0x378 is dropped here because its target is now
        // 0xd010, and the next loop adds 0xd010, so the message suggests --io=sim:0xd010.
        for (std::uint16_t P : O.SimPorts)
          if (TargetAddress(O, P) == P) Ports.push_back(P);
        for (const TPortMap& N : O.Maps)
          if (N.Address && std::find(Ports.begin(), Ports.end(), *N.Address) == Ports.end()) Ports.push_back(*N.Address);
        return MessageText<TMessage::SimMapUnreached>(HexAddress(M.Candidate), HexAddress(*M.Address), SimOptionText(O, Ports));
      }
  if (O.Exclusive && (O.BackEnd == TBackEndKind::Direct || O.BackEnd == TBackEndKind::Sim))
    return MessageText<TMessage::ExclusiveNeedsPpdev>();
  return {};
}

// Writes a port list back in the form ParseBackEnd reads, such as "--io=sim@lab:0x378,0x278".
// Ports is passed separately so that CheckOptions can propose a list other than Options.SimPorts.
std::string SimOptionText(const TOptions& Options, const std::vector<std::uint16_t>& Ports) {
  std::string Text = "--io=sim";
  if (!Options.SimName.empty()) Text += "@" + Options.SimName;
  for (std::size_t I = 0; I < Ports.size(); ++I) Text += (I == 0 ? ":" : ",") + HexAddress(Ports[I]);
  // An empty list must be spelled ":none", since a bare "--io=sim" would be read back as the
  // default 0x378.
  return Ports.empty() ? Text + ":none" : Text;
}

std::string HexAddress(std::uint16_t Address) {
  // The longest result, "0xffff", takes 7 bytes with its terminator.
  char Text[8];
  std::snprintf(Text, sizeof Text, "0x%x", static_cast<unsigned>(Address));
  return Text;
}

// The pointer leads into Maps itself, so it holds only while that vector lives and is not changed.
// Null means the candidate has no map.
const TPortMap* FindMap(const std::vector<TPortMap>& Maps, std::uint16_t Candidate) {
  for (const TPortMap& M : Maps)
    if (M.Candidate == Candidate) return &M;
  return nullptr;
}

const TPortMap* FindMap(const TOptions& Options, std::uint16_t Candidate) { return FindMap(Options.Maps, Candidate); }

// A candidate without a map, or mapped to a device, yields its own address.
std::uint16_t TargetAddress(const TOptions& Options, std::uint16_t Candidate) {
  const TPortMap* M = FindMap(Options, Candidate);
  return M && M->Address ? *M->Address : Candidate;
}

TParseResult ParseOptions(const std::vector<std::string>& Arguments) {
  TParseResult Result;
  TOptions& O = Result.Options;
  // Qt takes the first argument as the program's name, so the list gets one even when Arguments is
  // empty.
  O.QtArguments.push_back(Arguments.empty() ? std::string("dalvo") : Arguments[0]);
  for (std::size_t I = 1; I < Arguments.size(); ++I) {
    const std::string& A = Arguments[I];
    // Returns a copy of Result with the options read so far; Ok is set only at the very end of
    // parsing.
    const auto Fail = [&](const std::string& Why) {
      Result.Error = Why;
      return Result;
    };
    // Parsing goes on after --help and --version, so a bad option elsewhere on the line still
    // makes the result an error.
    if (A == "--help" || A == "-h") {
      O.Help = true;
    } else if (A == "--version") {
      O.Version = true;
    } else if (A.rfind("--io=", 0) == 0) {
      std::string Error;
      if (!ParseBackEnd(A.substr(5), O, Error)) return Fail(Error);
    } else if (A == "--exclusive") {
      O.Exclusive = true;
    } else if (A == "--any-address") {
      O.AnyAddress = true;
    } else if (A.rfind("--io-log=", 0) == 0) {
      O.IoLog = A.substr(9);
      if (O.IoLog.empty()) return Fail(MessageText<TMessage::IoLogNeedsName>());
    } else if (A.rfind("--map=", 0) == 0) {
      std::string Error;
      if (!ParseMap(A.substr(6), O.Maps, Error)) return Fail(Error);
    } else if (A == "--io" || A == "--io-log" || A == "--map") {
      // Our own options take a value only after '='. Without this branch these would reach the Qt
      // lookup and be reported as unknown.
      return Fail(MessageText<TMessage::OptionNeedsItsValue>(A));
    } else if (A.size() > 1 && A[0] == '-') {
      // Qt accepts its options with one dash or two.
      std::string Name = A.substr(A[1] == '-' ? 2 : 1);
      std::string Value;
      bool Inline = false;
      if (const auto Eq = Name.find('='); Eq != std::string::npos) {
        Value = Name.substr(Eq + 1);
        Name = Name.substr(0, Eq);
        Inline = true;
      }
      bool TakesValue = false;
      if (!IsQtOption(Name, TakesValue)) return Fail(MessageText<TMessage::UnknownOption>(A));
      if (Inline) {
        if (!TakesValue) return Fail(MessageText<TMessage::OptionTakesNoValue>(Name));
        // An inline value is passed on as two arguments: "--style=fusion" becomes "-style" and
        // "fusion".
        O.QtArguments.push_back("-" + Name);
        O.QtArguments.push_back(Value);
        continue;
      }
      O.QtArguments.push_back(A);
      if (TakesValue) {
        if (I + 1 >= Arguments.size()) return Fail(MessageText<TMessage::OptionNeedsValue>(A));
        // The next argument is consumed as the value whatever it looks like, even with a leading
        // dash, and the loop then skips it.
        O.QtArguments.push_back(Arguments[++I]);
      }
    } else {
      // A lone "-" and an empty argument end up here too, along with plain words.
      return Fail(MessageText<TMessage::UnexpectedArgument>(A));
    }
  }
  Result.Error = CheckOptions(O);
  if (!Result.Error.empty()) return Result;
  Result.Ok = true;
  return Result;
}

std::string UsageText(const std::string& Program) { return MessageText<TMessage::Usage>(Program); }

std::string VersionText() { return "Dalvo 1.0\n1.0.0.0\n"; }
