// The command line. With no argument the program behaves as it always has;
// the options only say how port access is obtained and whether accesses are
// logged. Options of Qt's own (-platform, -style, ...) are passed to Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TBackEndKind { Auto, Ppdev, Direct, Sim };

// --map=CANDIDATE=TARGET: a card at another address, or a ppdev device,
// stands in for a standard address. Exactly one of Address and Device is set.
struct TPortMap {
  std::uint16_t Candidate;
  std::optional<std::uint16_t> Address;  // the card's base address
  std::string Device;                    // a ppdev device node
  // The --port text that made this map, so that messages name what the
  // user typed; empty for a --map.
  std::string FromPort = {};
};

struct TOptions {
  TBackEndKind BackEnd = TBackEndKind::Auto;
  std::vector<std::uint16_t> SimPorts = {0x378};  // where the sim has an interface
  std::string SimName;                            // --io=sim@NAME: a private shared port; empty: the user's
  bool Exclusive = false;                         // --exclusive: PPEXCL before the claim
  bool AnyAddress = false;                        // --any-address: real root's direct I/O beyond parallel ports
  // The base addresses the back end reaches: the standard ones, or the one
  // port a command chose.
  std::vector<std::uint16_t> Addresses = {0x378, 0x278, 0x3BC};
  std::string IoLog;                              // empty: no access log
  std::vector<TPortMap> Maps;
  bool Help = false;
  bool Version = false;
  std::vector<std::string> QtArguments;           // the program name, then Qt's options
};

struct TParseResult {
  bool Ok = false;
  std::string Error;  // what was wrong, when not Ok
  TOptions Options;
};

TParseResult ParseOptions(const std::vector<std::string>& Arguments);

// The pieces of the parser that the shell command shares (addresses are
// read by ParseAddress, lpt/hex.h). Each returns false and sets Error when
// the text is wrong.
// The value of --io=.
bool ParseBackEnd(const std::string& Value, TOptions& Options, std::string& Error);
// The value of --map=.
bool ParseMap(const std::string& Text, std::vector<TPortMap>& Maps, std::string& Error);
// What no single option shows: a sim port nobody reaches, a map the
// simulated port has no interface for, a device map without ppdev. Empty
// when all is well.
std::string CheckOptions(const TOptions& Options);
// --io=sim with the name Options give and the interfaces at Ports:
// "--io=sim@NAME:0x378,0xd010".
std::string SimOptionText(const TOptions& Options, const std::vector<std::uint16_t>& Ports);
// Whether NAME of --io=sim@NAME may become part of a file name.
bool IsSafeSimName(const std::string& Name);
// The --help text (TMessage::Usage), with the program's name for %1.
std::string UsageText(const std::string& Program);
std::string VersionText();

// Where a standard address's registers really are: its --map address, or
// itself. A device map leaves it where it is.
std::uint16_t TargetAddress(const TOptions& Options, std::uint16_t Candidate);
const TPortMap* FindMap(const std::vector<TPortMap>& Maps, std::uint16_t Candidate);
const TPortMap* FindMap(const TOptions& Options, std::uint16_t Candidate);

// An I/O address as options and messages write it: "0x378".
std::string HexAddress(std::uint16_t Address);
