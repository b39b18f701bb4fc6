// The table of subcommands with their options and help texts, and the one
// way a command line is run.
#include "commands.h"

#include <cstdio>

#include "error.h"

namespace {

constexpr TOptionSpec GetOptions[] = {
    {"names", 0, false}, {"numeric", 0, false}, {"as-is", 'a', false}, {"input", 0, false},
};
constexpr const char* GetUsage =
    "Usage: dalvoctl get [OPTIONS] [PIN]...\n"
    "Print the levels of the pins (all 17 when none is named): 10=1 11=0 ...\n"
    "A pin is its connector number (1 to 17) or its signal name (nAck, D0, ...).\n"
    "Nothing is written to the port.\n"
    "\n"
    "  --names          signal names instead of pin numbers: nAck=1\n"
    "  --numeric        bare levels: 1 0 1\n"
    "  -a, --as-is      the raw register bits, hardware inversions left in\n"
    "  --input          read the data pins as inputs (ports whose modes list\n"
    "                   TRISTATE); the direction is put back afterwards\n"
    "  -h, --help       show this text\n";

constexpr TOptionSpec SetOptions[] = {
    {"hold-period", 'p', true}, {"toggle", 't', true}, {"interactive", 'i', false}, {"on-exit", 0, true},
};
constexpr const char* SetUsage =
    "Usage: dalvoctl set [OPTIONS] PIN=VALUE...\n"
    "Drive output pins (1 to 9, 14, 16, 17); the other pins keep their levels,\n"
    "also while other programs drive them.\n"
    "VALUE: 1/0, high/low, on/off, true/false. Holds until SIGINT, SIGTERM or SIGHUP.\n"
    "\n"
    "  -p, --hold-period=PERIOD     hold that long, then exit\n"
    "  -t, --toggle=PERIOD[,PERIOD]...\n"
    "                               toggle the pins after each period in turn; the\n"
    "                               list repeats, unless its last period is 0: then exit\n"
    "  -i, --interactive            read commands: get, set, toggle, sleep, help, exit\n"
    "  --on-exit=keep|restore|low   what the pins set keep at exit: as set (default),\n"
    "                               their levels found at start, or low\n"
    "  -h, --help                   show this text\n"
    "PERIOD: a number of milliseconds, or with a unit: us, ms, s, m (20ms, 1s).\n";

constexpr TOptionSpec MonitorOptions[] = {
    {"edges", 'e', true},      {"num-events", 'n', true}, {"idle-timeout", 0, true}, {"debounce-period", 'p', true},
    {"format", 'F', true},     {"initial-state", 'I', false}, {"quiet", 'q', false}, {"period", 0, true},
    {"as-is", 'a', false},
};
constexpr const char* MonitorUsage =
    "Usage: dalvoctl monitor [OPTIONS] [PIN]...\n"
    "Print one line per edge on the pins named (default the inputs 10, 11, 12, 13, 15):\n"
    "<seconds>.<nanoseconds>\\t<rising|falling>\\t\"<name>\", on the monotonic clock.\n"
    "Outputs (1 to 9, 14, 16, 17) are watched by reading back their registers, on the\n"
    "simulated port and through direct I/O (not through ppdev). The pins are polled;\n"
    "a pulse shorter than a period may be missed, but on nAck where the port has an\n"
    "IRQ (ppdev): its interrupt is waited on, and edges that came too close together\n"
    "are said on stderr. Nothing is written to the port. At SIGINT, SIGTERM or SIGHUP\n"
    "the polling period achieved is printed on stderr.\n"
    "\n"
    "  -e, --edges=rising|falling|both  which edges to print (default both)\n"
    "  -n, --num-events=N          exit after N edges\n"
    "  --idle-timeout=PERIOD       exit after PERIOD with no edge\n"
    "  -p, --debounce-period=PERIOD  a new level counts once it held this long\n"
    "  -F, --format=FORMAT         %S seconds, %e 1 rising/2 falling, %E rising/falling,\n"
    "                              %l name, %o pin, %%; \\t \\n escapes\n"
    "  -I, --initial-state         first print each pin's level (%E high/low, %e 1/0)\n"
    "  -q, --quiet                 print no edges (with -n: wait for them)\n"
    "  --period=PERIOD             the polling period (default 1ms)\n"
    "  -a, --as-is                 raw register bits, hardware inversions left in\n"
    "  -h, --help                  show this text\n"
    "PERIOD: a number of milliseconds, or with a unit: us, ms, s, m.\n";

constexpr const char* PortsUsage =
    "Usage: dalvoctl ports\n"
    "List the parallel ports the kernel knows: device, base address, modes, IRQ, the\n"
    "driver that holds it and whether you may open it; whether direct port I/O is\n"
    "available, and why not; any USB printer adapter. Nothing is opened or written.\n";

constexpr TOptionSpec CaptureOptions[] = {
    {"output", 'o', true},  {"format", 0, true},  {"rate", 0, true}, {"period", 0, true},   {"duration", 0, true},
    {"samples", 0, true},   {"trigger", 0, true}, {"pre", 0, true},  {"timeout", 0, true},  {"pins", 0, true},
    {"input", 0, false},    {"memory", 0, true},  {"quiet", 'q', false},
};
constexpr const char* CaptureUsage =
    "Usage: dalvoctl capture [OPTIONS] -o FILE\n"
    "Record the pins into a VCD or CSV file that PulseView, sigrok-cli and GTKWave\n"
    "open. Levels are the pins' levels, hardware inversions undone. Output pins are\n"
    "read back from the port's registers, beside the program that drives them: on\n"
    "the simulated port and through direct port I/O, not through ppdev. Where the\n"
    "port counts every change (the simulated port), the summary says how many\n"
    "pulses came and went between two samples, unseen.\n"
    "Nothing is written to the port (but for --input, which turns the data lines\n"
    "around and back). SIGINT, SIGTERM or SIGHUP ends the capture early; what was\n"
    "sampled is written. A file is written as the capture runs, at least every\n"
    "second, and again whole at the end.\n"
    "\n"
    "  -o, --output FILE     FILE.vcd or FILE.csv; - for standard output, with --format\n"
    "  --format vcd|csv      the format, when the file name does not say it\n"
    "  --rate RATE           samples per second: 500, 100k, 1M\n"
    "  --period PERIOD       or the time between samples: 10us, 1ms (a bare number\n"
    "                        is milliseconds). Default: as fast as the port goes\n"
    "  --duration PERIOD     the capture's length in time: 5s, 500ms\n"
    "  --samples N           or in samples: 100000, 100k, 2M. Default: until stopped\n"
    "  --trigger COND        start at a condition: PIN=0, 1, r (rising), f (falling),\n"
    "                        e (either edge), joined by commas: 10=f or 11=r,15=1\n"
    "  --pre PERCENT         share of the capture kept before the trigger: 20%\n"
    "  --timeout PERIOD      give up when the trigger has not come by then\n"
    "  --pins PINS           the pins to record, inputs or outputs: 10,11,Busy,2,nStrobe\n"
    "                        (default: 15 13 12 10 11, and D0 to D7 with --input)\n"
    "  --input               read the data pins as inputs (ports whose modes list\n"
    "                        TRISTATE) and record them too; the direction is put back\n"
    "                        afterwards\n"
    "  --memory SIZE         the most memory the changes may take: 64k to 1G and more,\n"
    "                        256M by default\n"
    "  -q, --quiet           no progress and no summary\n"
    "  -h, --help            show this text\n"
    "\n"
    "PERIOD: a number of milliseconds, or with a unit: us, ms, s, m (10us, 5s).\n";

constexpr TOptionSpec RunOptions[] = {{"as", 0, true}, {"record", 0, true}, {"record-limit", 0, true}};
constexpr const char* RunUsage =
    "Usage: dalvoctl run [OPTIONS] -- COMMAND [ARGUMENTS]...\n"
    "Run a ppdev program on the simulated parallel port: its opens of PATH (default\n"
    "/dev/parport0) reach the port, with no privilege. The program must be\n"
    "dynamically linked. Every process it starts is served and recorded; dalvoctl\n"
    "waits for those that still hold the device when it ends, passes SIGINT,\n"
    "SIGTERM and SIGHUP on to it, and exits with its status.\n"
    "\n"
    "  --as PATH        the device path the program opens (default /dev/parport0)\n"
    "  --record FILE    record every pin the program drives and every status value it\n"
    "                   reads, with times, into FILE.vcd or FILE.csv\n"
    "  --record-limit SIZE  stop recording (with a note) at SIZE bytes: 64M, 1G, or 0\n"
    "                   for no limit (default 256M); the program goes on\n"
    "  -h, --help       show this text\n";

constexpr TOptionSpec DeviceOptions[] = {
    {"parport", 0, false}, {"group", 0, true}, {"mode", 0, true}, {"user", 0, true}, {"record", 0, true}, {"record-limit", 0, true},
};
constexpr const char* DeviceUsage =
    "Usage: dalvoctl device [OPTIONS] [NAME]\n"
    "Serve the virtual parallel port as the device node /dev/NAME (default\n"
    "/dev/dalvo-parport) through CUSE, until SIGINT or SIGTERM. Prints the node's\n"
    "path. Needs root (or access to /dev/cuse) and the cuse module; the node is given\n"
    "to its group, then every privilege is dropped before the first request. The\n"
    "port is the simulated one unless --io=ppdev names a real port (a tap: every\n"
    "access is recorded).\n"
    "\n"
    "  --parport        take the first free /dev/parportN (OpenOCD opens no other name)\n"
    "  --group GROUP    the node's group (default lp)\n"
    "  --mode MODE      the node's mode, in octal (default 0660)\n"
    "  --user USER      serve as USER, on USER's simulated port (default: the user who\n"
    "                   started it; nobody for root)\n"
    "  --record FILE    record every pin the clients drive and every status value they\n"
    "                   read, with times, into FILE.vcd or FILE.csv\n"
    "  --record-limit SIZE  stop recording (with a note) at SIZE bytes: 64M, 1G, or 0\n"
    "                   for no limit (default 256M); the clients go on\n"
    "  -h, --help       show this text\n";

constexpr TSubcommand Table[] = {
    {"get", "print the levels of pins", GetOptions, GetUsage, RunGet},
    {"set", "drive output pins, and hold, toggle or take commands", SetOptions, SetUsage, RunSet},
    {"monitor", "print the edges on pins", MonitorOptions, MonitorUsage, RunMonitor},
    {"ports", "list the parallel ports and how they can be reached", {}, PortsUsage, RunPorts},
    {"capture", "record the pins into a VCD or CSV file", CaptureOptions, CaptureUsage, RunCapture},
    {"run", "run a ppdev program on the virtual parallel port, and record its pins", RunOptions, RunUsage, RunRun},
    {"device", "serve the virtual parallel port as a device node (CUSE)", DeviceOptions, DeviceUsage, RunDevice},
};

constexpr TOptionSpec HelpOption[] = {{"help", 'h', false}};

std::string CommandNames() {
  std::string Names;
  for (std::size_t I = 0; I < Subcommands.size(); ++I)
    Names += std::string(I == 0 ? "" : I + 1 == Subcommands.size() ? " or " : ", ") + Subcommands[I].Name;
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
      std::fputs("dalvoctl (Dalvo 1.0) 1.0.0.0\n", I.Out);
      return ExitOk;
    }
    if (A.empty() || A[0] != '-') break;
    if (GlobalOptionTakesNextWord(A) && At + 1 < Args.size()) ++At;
  }
  I.Arguments.assign(Args.begin(), Args.begin() + static_cast<long>(At));
  ParseArguments(I, {});
  if (At == Args.size()) throw TUsageError("a command is needed: " + CommandNames() + " (dalvoctl --help lists them)");
  for (const TSubcommand& S : Subcommands)
    if (Args[At] == S.Name) {
      I.Command = S.Name;
      I.Arguments.assign(Args.begin() + static_cast<long>(At) + 1, Args.end());
      std::vector<TOptionSpec> Specs(S.Options.begin(), S.Options.end());
      Specs.push_back(HelpOption[0]);
      const TArguments Parsed = ParseArguments(I, Specs);
      if (Parsed.Has("help")) {
        std::fprintf(I.Out, "%s\nGlobal options:\n%s", S.Usage, GlobalOptionsHelp().c_str());
        return ExitOk;
      }
      return S.Run(I, Parsed);
    }
  throw TUsageError("unknown command '" + Args[At] + "' (dalvoctl --help lists them)");
}

}  // namespace

const std::span<const TSubcommand> Subcommands = Table;

std::string Usage() {
  std::string Text =
      "Usage: dalvoctl [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGUMENTS]\n"
      "Drive and watch the pins of a PC parallel port from the shell.\n"
      "\n"
      "Commands:\n";
  for (const TSubcommand& S : Subcommands) {
    char Row[128];
    std::snprintf(Row, sizeof Row, "  %-16s %s\n", S.Name, S.Summary);
    Text += Row;
  }
  Text += "\nGlobal options:\n" + GlobalOptionsHelp() +
          "  -h, --help       show this text (dalvoctl COMMAND --help: that command's)\n"
          "  --version        show the version\n"
          "\nExit status: 0 done, 1 the port can't be used (the message says why), 2 a wrong command line.\n";
  return Text;
}

int RunCommandLine(const std::vector<std::string>& Args, TInvocation& I) {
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
