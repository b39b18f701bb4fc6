// The table of subcommands with their options and help texts (rows of the
// message table, in the user's language), and the one way a command line
// is run.
#include "commands.h"

#include <cstdio>

#include "error.h"
#include "messages.h"
#include "say.h"
#include "simplug.h"

namespace {

constexpr TOptionSpec GetOptions[] = {
    {"names", 0, false}, {"numeric", 0, false}, {"as-is", 'a', false}, {"input", 0, false},
};

constexpr TOptionSpec SetOptions[] = {
    {"hold-period", 'p', true}, {"toggle", 't', true}, {"interactive", 'i', false}, {"on-exit", 0, true},
};

constexpr TOptionSpec MonitorOptions[] = {
    {"edges", 'e', true},      {"num-events", 'n', true}, {"idle-timeout", 0, true}, {"debounce-period", 'p', true},
    {"format", 'F', true},     {"initial-state", 'I', false}, {"quiet", 'q', false}, {"period", 0, true},
    {"as-is", 'a', false},
};

constexpr TOptionSpec CaptureOptions[] = {
    {"output", 'o', true},  {"format", 0, true},  {"rate", 0, true}, {"period", 0, true},   {"duration", 0, true},
    {"samples", 0, true},   {"trigger", 0, true}, {"pre", 0, true},  {"timeout", 0, true},  {"pins", 0, true},
    {"input", 0, false},    {"memory", 0, true},  {"quiet", 'q', false},
};

constexpr TOptionSpec RunOptions[] = {
    {"as", 0, true}, {"base", 0, true}, {"plug", 0, true}, {"record", 0, true}, {"record-limit", 0, true},
};

constexpr TOptionSpec DeviceOptions[] = {
    {"parport", 0, false}, {"group", 0, true},  {"mode", 0, true},
    {"user", 0, true},     {"plug", 0, true},   {"record", 0, true}, {"record-limit", 0, true},
};

constexpr TOptionSpec PlugOptions[] = {{"png", 0, true}, {"json", 0, false}};

constexpr TSubcommand Table[] = {
    {"get", TMessage::GetSummary, GetOptions, TMessage::GetUsage, RunGet},
    {"set", TMessage::SetSummary, SetOptions, TMessage::SetUsage, RunSet},
    {"monitor", TMessage::MonitorSummary, MonitorOptions, TMessage::MonitorUsage, RunMonitor},
    {"ports", TMessage::PortsSummary, {}, TMessage::PortsUsage, RunPorts},
    {"capture", TMessage::CaptureSummary, CaptureOptions, TMessage::CaptureUsage, RunCapture},
    {"run", TMessage::RunSummary, RunOptions, TMessage::RunUsage, RunRun},
    {"device", TMessage::DeviceSummary, DeviceOptions, TMessage::DeviceUsage, RunDevice},
    {"plug", TMessage::PlugSummary, PlugOptions, TMessage::PlugUsage, RunPlug},
};

// The name and the version: the same words in every language.
constexpr const char* Version = "dalvoctl (Dalvo 1.0) 1.0.0.0\n";

constexpr TOptionSpec HelpOption[] = {{"help", 'h', false}};

std::string CommandNames() {
  std::string Names;
  for (std::size_t I = 0; I < Subcommands.size(); ++I) {
    const char* Name = Subcommands[I].Name;
    Names = I == 0                       ? std::string(Name)
            : I + 1 == Subcommands.size() ? MessageText<TMessage::ListLast>(Names, Name)
                                          : MessageText<TMessage::ListNext>(Names, Name);
  }
  return Names;
}

int Run(const std::vector<std::string>& Args, TInvocation& I) {
  // The global options before the command, up to its name.
  std::size_t At = 0;
  for (; At < Args.size(); ++At) {
    const std::string& A = Args[At];
    if (A == "--help" || A == "-h") {
      std::fputs(Usage().c_str(), I.Out);
      return ExitOk;
    }
    if (A == "--version") {
      std::fputs(Version, I.Out);
      return ExitOk;
    }
    if (A.empty() || A[0] != '-') break;
    if (GlobalOptionTakesNextWord(A) && At + 1 < Args.size()) ++At;
  }
  I.Arguments.assign(Args.begin(), Args.begin() + static_cast<long>(At));
  ParseArguments(I, {});
  if (At == Args.size()) throw TUsageError(MessageText<TMessage::CommandNeeded>(CommandNames()));
  for (const TSubcommand& S : Subcommands)
    if (Args[At] == S.Name) {
      I.Command = S.Name;
      I.Arguments.assign(Args.begin() + static_cast<long>(At) + 1, Args.end());
      std::vector<TOptionSpec> Specs(S.Options.begin(), S.Options.end());
      Specs.push_back(HelpOption[0]);
      const TArguments Parsed = ParseArguments(I, Specs);
      if (Parsed.Has("help")) {
        std::fputs(MessageText<TMessage::CommandHelp>(FillMessage(S.Usage, {}), GlobalOptionsHelp()).c_str(), I.Out);
        return ExitOk;
      }
      return S.Run(I, Parsed);
    }
  throw TUsageError(MessageText<TMessage::UnknownCommand>(Args[At]));
}

}  // namespace

const std::span<const TSubcommand> Subcommands = Table;

std::string Usage() {
  std::string Commands;
  for (const TSubcommand& S : Subcommands) {
    char Row[64];
    std::snprintf(Row, sizeof Row, "  %-16s ", S.Name);
    Commands += Row + FillMessage(S.Summary, {}) + "\n";
  }
  return MessageText<TMessage::DalvoctlUsage>(Commands, GlobalOptionsHelp());
}

int RunCommandLine(const std::vector<std::string>& Args, TInvocation& I) {
  SetProgramName("dalvoctl");
  InstallPlugs();  // every command steps the plug it finds on a simulated port
  try {
    return Run(Args, I);
  } catch (const TUsageError& E) {
    PrintError(I.Err, E.what());
    return ExitUsage;
  } catch (const Exception& E) {
    PrintError(I.Err, E.what());
    return ExitPort;
  } catch (const std::exception& E) {
    PrintError(I.Err, E.what());
    return ExitPort;
  }
}
