// The messages the program gives its user on stderr, in one table: each has
// an id, its translation context and its English pattern, with %1, %2... for
// the parts that vary. MessageText fills a pattern in; where the program has
// set a translator, the pattern is translated first, so a message is in the
// user's language from the moment it is made (as tr() and gettext do). io/
// has no Qt: lupdate reads the table through DALVO_MESSAGE, and the build
// fails on a pattern that dalvo_zh_CN.ts leaves untranslated.
//
// No message carries the program's name: whoever prints it puts "dalvo: "
// or "dalvoctl: " before it.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Marks a message for the translation catalog: lupdate reads it as
// QT_TRANSLATE_NOOP(Context, Text).
#define DALVO_MESSAGE(Context, Text) Context, Text

enum class TMessage {
  // The command line.
  SimAddressMalformed,
  SimAddressUnreached,
  SimNameUnusable,
  SimNameAfterAddresses,
  MapMalformed,
  MapCandidateMalformed,
  MapCandidateNotStandard,
  MapTwice,
  MapTargetMalformed,
  MapTargetOverlaps,
  MapDeviceNeedsPpdev,
  ExclusiveNeedsPpdev,
  UnknownBackEnd,
  IoLogNeedsName,
  OptionNeedsItsValue,
  UnknownOption,
  OptionTakesNoValue,
  OptionNeedsValue,
  UnexpectedArgument,
  Usage,
  // The start-up line.
  FellBackToSim,
  NoPortReachable,
  PpdevUnreachable,
  DirectUnreachable,
  ThroughPpdevDespite,
  ThroughPpdev,
  ThroughDirectDespite,
  ThroughDirect,
  ThroughSim,
  SimAt,
  SimNowhere,
  CardAt,
  Reasons,
  TranslationMissing,
  // Why ppdev reaches no port, and its failures.
  NoKernelPort,
  NoKernelPortAt,
  NoStandardPort,
  DeviceAt,
  DeviceAtUnreadableAddress,
  DeviceMissingNoPpdev,
  DevicePermissionDenied,
  NotPpdevDevice,
  NotParportDevice,
  DeviceMissing,
  DeviceError,
  UsbPrinter,
  HeldByLp,
  HeldThroughPpdev,
  HeldByDriver,
  ExclusiveRefused,
  HeldByAnother,
  ExclusiveFailed,
  ClaimFailed,
  MapDeviceProblem,
  RegisterAccessFailed,
  ReadDataRegister,
  ReadStatusRegister,
  ReadControlRegister,
  WriteDataRegister,
  WriteControlRegister,
  SetDataDirection,
  TakeInterruptCount,
  // Why direct port I/O was refused.
  Lockdown,
  NoKernelPortIo,
  NeedsRawio,
  IopermRefused,
  DirectOnlyOnX86,
  // Direct port I/O beyond parallel ports.
  DirectRefused,
  PastIoSpace,
  PastPciRange,
  MultiIoUnregistered,
  NotAParallelPort,
  AnyAddressUnderPrivilege,
  AnyAddressNotRoot,
  AnyAddressWarning,
  PortLockFailed,
  PortLockIsLink,
  PortLockNotPlain,
  PortLockUnusable,
  // The shared simulated port's file.
  SimDirUnwritable,
  SimFileCreateFailed,
  SimFileWriteFailed,
  SimFileMapFailed,
  SimFileForeign,
  SimFileUnsettled,
  SimFileFull,
  SimPortVanished,
  // The access log.
  LogOpenFailed,
  LogWriteFailed,
  // Giving up privileges.
  GroupNotRestored,
  UserNotRestored,
  CapabilitiesKept,
  NewPrivilegesAllowed,
  // Reading the data lines.
  NoModesShown,
  NoTristate,
};

struct TMessageEntry {
  TMessage Id;
  const char* Context;
  const char* Pattern;
};

// clang-format off
inline constexpr TMessageEntry MessageTable[] = {
  {TMessage::SimAddressMalformed, DALVO_MESSAGE("options", "--io=sim: '%1' is not an address (write it in hex, such as 0x378)")},
  {TMessage::SimAddressUnreached, DALVO_MESSAGE("options", "--io=sim: %1 is not a standard address (%2) nor the target of a --map")},
  {TMessage::SimNameUnusable, DALVO_MESSAGE("options", "--io=sim@NAME: '%1' is not a usable name (1 to 64 letters, digits, '_', '-' or '.', "
                                                       "no '..'), such as --io=sim@test1")},
  {TMessage::SimNameAfterAddresses, DALVO_MESSAGE("options", "--io=sim: the name goes before the addresses: --io=sim@NAME:0x378")},
  {TMessage::MapMalformed, DALVO_MESSAGE("options", "--map: write it as CANDIDATE=TARGET, such as --map=0x378=0xd010 or "
                                                    "--map=0x378=/dev/parport2")},
  {TMessage::MapCandidateMalformed, DALVO_MESSAGE("options", "--map: '%1' is not an address (write it in hex, such as 0x378)")},
  {TMessage::MapCandidateNotStandard, DALVO_MESSAGE("options", "--map: %1 is not a standard address (%2)")},
  {TMessage::MapTwice, DALVO_MESSAGE("options", "--map: %1 is mapped twice")},
  {TMessage::MapTargetMalformed, DALVO_MESSAGE("options", "--map: '%1' is neither a card's base address (hex, such as 0xd010) nor a device "
                                                          "(/dev/parportN)")},
  {TMessage::MapTargetOverlaps, DALVO_MESSAGE("options", "--map: %1 overlaps the registers of the standard address %2")},
  {TMessage::MapDeviceNeedsPpdev, DALVO_MESSAGE("options", "--map=%1=%2: a device target needs --io=ppdev or auto")},
  {TMessage::ExclusiveNeedsPpdev, DALVO_MESSAGE("options", "--exclusive is for ppdev: use it with --io=ppdev or auto")},
  {TMessage::UnknownBackEnd, DALVO_MESSAGE("options", "--io: unknown back end '%1' (auto, ppdev, direct or sim)")},
  {TMessage::IoLogNeedsName, DALVO_MESSAGE("options", "--io-log: a file name is needed")},
  {TMessage::OptionNeedsItsValue, DALVO_MESSAGE("options", "%1 needs a value: %1=...")},
  {TMessage::UnknownOption, DALVO_MESSAGE("options", "unknown option '%1'")},
  {TMessage::OptionTakesNoValue, DALVO_MESSAGE("options", "option '-%1' takes no value")},
  {TMessage::OptionNeedsValue, DALVO_MESSAGE("options", "option '%1' needs a value")},
  {TMessage::UnexpectedArgument, DALVO_MESSAGE("options", "unexpected argument '%1'")},
  {TMessage::Usage, DALVO_MESSAGE("options",
    "Usage: %1 [--io=auto|ppdev|direct|sim[@NAME][:ADDRESSES|:none]] [--map=CANDIDATE=TARGET]... [--exclusive]\n"
    "       [--any-address] [--io-log=FILE] [Qt options]\n"
    "Drive and watch the pins of a PC parallel port.\n"
    "\n"
    "  --io=auto        ppdev where it reaches a port at 0x378, 0x278 or 0x3BC, else\n"
    "                   direct port I/O where it is allowed, else the simulated port\n"
    "  --io=ppdev       the kernel's parallel-port driver (/dev/parportN, group lp)\n"
    "  --io=direct      x86 port I/O, at parallel ports only (needs: sudo setcap\n"
    "                   cap_sys_rawio+ep dalvo, which lets the binary reach every I/O\n"
    "                   port; ppdev with group lp is the safer way)\n"
    "  --io=sim[:LIST]  a simulated port with a loopback plug, at the standard\n"
    "                   addresses in LIST (default 0x378; 'none' for no port). Every\n"
    "                   Dalvo program of the user shares its registers; sim@NAME\n"
    "                   gives a port of that name instead\n"
    "  --map=CANDIDATE=TARGET\n"
    "                   let a card at another address (--map=0x378=0xd010) or a ppdev\n"
    "                   device (--map=0x378=/dev/parport2) stand in for a standard address\n"
    "  --exclusive      ppdev: take the port exclusively (PPEXCL), so that no other\n"
    "                   driver may use it while Dalvo runs\n"
    "  --any-address    root only: let direct port I/O reach a --map address that\n"
    "                   nothing shows to be a parallel port\n"
    "  --io-log=FILE    append every register access to FILE\n"
    "  --help           show this text\n"
    "  --version        show the version\n")},

  {TMessage::FellBackToSim, DALVO_MESSAGE("startup", "no parallel port reachable, so I/O goes to %1. ppdev: %2. direct: %3")},
  {TMessage::NoPortReachable, DALVO_MESSAGE("startup", "no parallel port reachable. ppdev: %1. direct: %2")},
  {TMessage::PpdevUnreachable, DALVO_MESSAGE("startup", "--io=ppdev: no parallel port reachable through ppdev: %1")},
  {TMessage::DirectUnreachable, DALVO_MESSAGE("startup", "--io=direct: %1")},
  {TMessage::ThroughPpdevDespite, DALVO_MESSAGE("startup", "I/O through ppdev: %1 (%2)")},
  {TMessage::ThroughPpdev, DALVO_MESSAGE("startup", "I/O through ppdev: %1")},
  {TMessage::ThroughDirectDespite, DALVO_MESSAGE("startup", "I/O through direct port I/O at %1 (ppdev: %2)")},
  {TMessage::ThroughDirect, DALVO_MESSAGE("startup", "I/O through direct port I/O at %1")},
  {TMessage::ThroughSim, DALVO_MESSAGE("startup", "I/O through %1")},
  {TMessage::SimAt, DALVO_MESSAGE("startup", "the simulated interface at %1 (loopback plug: outputs 2 to 6 drive inputs 15, 13, 12, 10, "
                                             "11)")},
  {TMessage::SimNowhere, DALVO_MESSAGE("startup", "the simulated interface, with no port at any standard address")},
  {TMessage::CardAt, DALVO_MESSAGE("startup", "%1 (card at %2)")},
  {TMessage::Reasons, DALVO_MESSAGE("startup", "%1; %2")},
  {TMessage::TranslationMissing, DALVO_MESSAGE("startup", "a translation is missing from this build, so some texts stay untranslated: "
                                                          "rebuild dalvo")},

  {TMessage::NoKernelPort, DALVO_MESSAGE("ppdev", "the kernel knows no parallel port (no card, or parport_pc not loaded: sudo modprobe "
                                                  "parport_pc)")},
  {TMessage::NoKernelPortAt, DALVO_MESSAGE("ppdev", "the kernel knows no parallel port at %1")},
  {TMessage::NoStandardPort, DALVO_MESSAGE("ppdev", "no parallel port at a standard address (found %1)")},
  {TMessage::DeviceAt, DALVO_MESSAGE("ppdev", "%1 at %2")},
  {TMessage::DeviceAtUnreadableAddress, DALVO_MESSAGE("ppdev", "%1 at an unreadable address")},
  {TMessage::DeviceMissingNoPpdev, DALVO_MESSAGE("ppdev", "%1 does not exist (ppdev not loaded: sudo modprobe ppdev)")},
  {TMessage::DevicePermissionDenied, DALVO_MESSAGE("ppdev", "%1: permission denied (join group lp: sudo adduser $USER lp, then log in "
                                                            "again)")},
  {TMessage::NotPpdevDevice, DALVO_MESSAGE("ppdev", "%1 is not a parallel port device (ppdev)")},
  {TMessage::NotParportDevice, DALVO_MESSAGE("ppdev", "%1 is not a parallel port device")},
  {TMessage::DeviceMissing, DALVO_MESSAGE("ppdev", "%1 does not exist")},
  {TMessage::DeviceError, DALVO_MESSAGE("ppdev", "%1: %2")},
  {TMessage::UsbPrinter, DALVO_MESSAGE("ppdev", "%1 is a USB printer adapter: these pass print jobs only and give no access to the pins "
                                                "at all (their port ioctls fail); use an on-board port or a PCI/PCIe parallel card")},
  {TMessage::HeldByLp, DALVO_MESSAGE("ppdev", "%1 is held by the printer driver lp (free it: sudo modprobe -r lp; to keep lp from "
                                              "taking it at boot: echo blacklist lp | sudo tee /etc/modprobe.d/no-lp.conf)")},
  {TMessage::HeldThroughPpdev, DALVO_MESSAGE("ppdev", "%1 is busy: another program holds it through ppdev (%2); end that program (fuser "
                                                      "-v %1 finds it) and try again")},
  {TMessage::HeldByDriver, DALVO_MESSAGE("ppdev", "%1 is held by the driver %2 (free it: sudo modprobe -r %2)")},
  {TMessage::ExclusiveRefused, DALVO_MESSAGE("ppdev", "%1 can't be had exclusively: another driver is registered on the port (usually "
                                                      "the printer driver lp: sudo modprobe -r lp); or leave out --exclusive")},
  {TMessage::HeldByAnother, DALVO_MESSAGE("ppdev", "%1 is held by another driver or program (cat %2 names it; the printer driver lp is "
                                                   "freed with sudo modprobe -r lp)")},
  {TMessage::ExclusiveFailed, DALVO_MESSAGE("ppdev", "%1: cannot ask for exclusive use: %2")},
  {TMessage::ClaimFailed, DALVO_MESSAGE("ppdev", "%1: cannot claim the port: %2")},
  {TMessage::MapDeviceProblem, DALVO_MESSAGE("ppdev", "--map=%1=%2: %3")},
  // %1 is one of the accesses that follow it.
  {TMessage::RegisterAccessFailed, DALVO_MESSAGE("ppdev", "Cannot %1 at %2 through %3: %4")},
  {TMessage::ReadDataRegister, DALVO_MESSAGE("ppdev", "read the data register")},
  {TMessage::ReadStatusRegister, DALVO_MESSAGE("ppdev", "read the status register")},
  {TMessage::ReadControlRegister, DALVO_MESSAGE("ppdev", "read the control register")},
  {TMessage::WriteDataRegister, DALVO_MESSAGE("ppdev", "write the data register")},
  {TMessage::WriteControlRegister, DALVO_MESSAGE("ppdev", "write the control register")},
  {TMessage::SetDataDirection, DALVO_MESSAGE("ppdev", "set the data direction")},
  {TMessage::TakeInterruptCount, DALVO_MESSAGE("ppdev", "take the interrupt count")},

  {TMessage::Lockdown, DALVO_MESSAGE("direct", "kernel lockdown (%1, Secure Boot) refuses port I/O even to root; use ppdev instead")},
  {TMessage::NoKernelPortIo, DALVO_MESSAGE("direct", "this kernel has no port I/O (ioperm: ENOSYS, built without "
                                                     "CONFIG_X86_IOPL_IOPERM); use ppdev instead")},
  {TMessage::NeedsRawio, DALVO_MESSAGE("direct", "port I/O needs CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep on the dalvo or dalvoctl "
                                                 "binary)")},
  {TMessage::IopermRefused, DALVO_MESSAGE("direct", "ioperm refused: %1")},
  {TMessage::DirectOnlyOnX86, DALVO_MESSAGE("direct", "direct port I/O exists only on x86")},
  // %2 is one of the reasons that follow it.
  {TMessage::DirectRefused, DALVO_MESSAGE("direct", "direct port I/O at %1 refused: %2; a card's real address is in "
                                                    "/proc/sys/dev/parport/*/base-addr (decimal) or in lspci -v (its I/O ports), "
                                                    "and loading parport_pc (or parport_serial for a multi-I/O card) makes the "
                                                    "kernel list it")},
  {TMessage::PastIoSpace, DALVO_MESSAGE("direct", "its registers would run past the end of the I/O space at 0xffff")},
  {TMessage::PastPciRange, DALVO_MESSAGE("direct", "its registers %1 run past the end of the I/O range %2 of the PCI parallel port "
                                                   "%3")},
  {TMessage::MultiIoUnregistered, DALVO_MESSAGE("direct", "it lies in the I/O range %1 of the PCI device %2 (a multi-I/O card), on "
                                                          "which the kernel has registered no parallel port")},
  {TMessage::NotAParallelPort, DALVO_MESSAGE("direct", "it is no parallel port's address (not a standard one, not a base the kernel "
                                                       "lists, not in an I/O range of a PCI parallel port), and port I/O elsewhere "
                                                       "can hang or reboot the machine")},
  {TMessage::AnyAddressUnderPrivilege, DALVO_MESSAGE("direct", "--any-address refused: this program has its privilege from file "
                                                               "capabilities or setuid, not from a root user, and that privilege "
                                                               "reaches parallel ports only")},
  {TMessage::AnyAddressNotRoot, DALVO_MESSAGE("direct", "--any-address is for root only (sudo); as any other user, direct port I/O "
                                                        "reaches parallel ports only")},
  {TMessage::AnyAddressWarning, DALVO_MESSAGE("direct", "warning: --any-address: direct port I/O at %1, which nothing shows to be a "
                                                        "parallel port; a wrong address can hang or reboot the machine")},
  {TMessage::PortLockFailed, DALVO_MESSAGE("direct", "Cannot lock the port for a read-modify-write: %1")},
  {TMessage::PortLockIsLink, DALVO_MESSAGE("direct", "The lock file %1, which keeps Dalvo programs from changing one port at once, is a "
                                                     "link; remove it, or use --io=ppdev")},
  {TMessage::PortLockNotPlain, DALVO_MESSAGE("direct", "The lock file %1, which keeps Dalvo programs from changing one port at once, is "
                                                       "not a plain file; remove it, or use --io=ppdev")},
  {TMessage::PortLockUnusable, DALVO_MESSAGE("direct", "Cannot use the lock file %1, which keeps Dalvo programs from changing one port at "
                                                       "once: %2; remove it, or use --io=ppdev")},

  {TMessage::SimDirUnwritable, DALVO_MESSAGE("sim", "Cannot create the simulated port's file in %1: %2 (make the directory writable, or "
                                                    "set XDG_RUNTIME_DIR to one of yours)")},
  {TMessage::SimFileCreateFailed, DALVO_MESSAGE("sim", "Cannot create the simulated port's file %1: %2")},
  {TMessage::SimFileWriteFailed, DALVO_MESSAGE("sim", "Cannot write the simulated port's file %1: %2")},
  {TMessage::SimFileMapFailed, DALVO_MESSAGE("sim", "Cannot map the simulated port's file %1: %2")},
  {TMessage::SimFileForeign, DALVO_MESSAGE("sim", "Cannot replace the damaged or foreign simulated port's file %1: %2 (remove it, or "
                                                  "give the port another name with --io=sim@NAME)")},
  {TMessage::SimFileUnsettled, DALVO_MESSAGE("sim", "Cannot set up the simulated port's file %1: it keeps changing under us; remove it")},
  {TMessage::SimFileFull, DALVO_MESSAGE("sim", "The simulated port's file %1 has no room for another port; remove it to start afresh")},
  {TMessage::SimPortVanished, DALVO_MESSAGE("sim", "The simulated port vanished: its file %1 was cut short under this program. Start the "
                                                   "program again for a fresh port")},

  {TMessage::LogOpenFailed, DALVO_MESSAGE("log", "Cannot open the access log %1: %2")},
  {TMessage::LogWriteFailed, DALVO_MESSAGE("log", "Cannot write to the access log %1: %2")},

  {TMessage::GroupNotRestored, DALVO_MESSAGE("privileges", "cannot return to the real group: %1")},
  {TMessage::UserNotRestored, DALVO_MESSAGE("privileges", "cannot return to the real user: %1")},
  {TMessage::CapabilitiesKept, DALVO_MESSAGE("privileges", "cannot drop capabilities: %1")},
  {TMessage::NewPrivilegesAllowed, DALVO_MESSAGE("privileges", "cannot forbid new privileges: %1")},

  {TMessage::NoModesShown, DALVO_MESSAGE("direction", "the kernel shows no modes for this port, so it is not known to turn its data lines "
                                                      "to input (load parport_pc so that /proc/sys/dev/parport shows them)")},
  {TMessage::NoTristate, DALVO_MESSAGE("direction", "this port's modes (%1) do not list TRISTATE: its data lines can't be read as inputs "
                                                    "(set the port to PS/2, EPP or ECP in the BIOS setup, then reload parport_pc)")},
};
// clang-format on

// The highest %N in a pattern: how many parts a message takes.
constexpr int MessagePlaces(const char* Pattern) {
  int Highest = 0;
  for (; *Pattern; ++Pattern)
    if (Pattern[0] == '%' && Pattern[1] >= '1' && Pattern[1] <= '9' && Pattern[1] - '0' > Highest)
      Highest = Pattern[1] - '0';
  return Highest;
}

constexpr bool TableInIdOrder() {
  for (std::size_t I = 0; I < std::size(MessageTable); ++I)
    if (static_cast<std::size_t>(MessageTable[I].Id) != I) return false;
  return true;
}
static_assert(TableInIdOrder(), "MessageTable lists every TMessage once, in the enum's order");

constexpr const TMessageEntry& MessageEntry(TMessage Id) { return MessageTable[static_cast<std::size_t>(Id)]; }

// Gives a pattern's translation, or an empty string where it has none.
using TMessageTranslator = std::string (*)(const char* Context, const char* Pattern);
// Null: the English patterns. Set before any thread makes messages.
void SetMessageTranslator(TMessageTranslator Translator);

// The message Id in the user's language, with Parts for %1, %2... in one
// pass: a part is never read for places itself.
std::string FillMessage(TMessage Id, std::span<const std::string_view> Parts);

// The same for an Id known where it is written; the number of parts is
// checked as it is compiled.
template <TMessage Id, class... TParts>
std::string MessageText(const TParts&... Parts) {
  static_assert(sizeof...(TParts) == MessagePlaces(MessageEntry(Id).Pattern), "a part for each %N of the pattern");
  const std::array<std::string_view, sizeof...(TParts)> Filled{std::string_view(Parts)...};
  return FillMessage(Id, Filled);
}

// Reasons in a row, joined by TMessage::Reasons; empty for none.
std::string JoinReasons(const std::vector<std::string>& Reasons);
