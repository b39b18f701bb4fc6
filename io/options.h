// The command line. With no argument the program behaves as it always has;
// the options only say how port access is obtained and whether accesses are
// logged. Options of Qt's own (-platform, -style, ...) are passed to Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TBackEndKind { Auto, Ppdev, Direct, Sim };

struct TOptions {
  TBackEndKind BackEnd = TBackEndKind::Auto;
  std::vector<std::uint16_t> SimPorts = {0x378};  // where the sim has an interface
  std::string IoLog;                              // empty: no access log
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
std::string UsageText(const std::string& Program);
std::string VersionText();
