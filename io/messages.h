// The messages the program gives its user on stderr, in one table: each has
// an id, its translation context and its English pattern, with %1, %2... for
// the parts that vary. MessageText fills a pattern in; where the program has
// set a translator, the pattern is translated first, so a message is in the
// user's language from the moment it is made (as tr() and gettext do). io/
// has no Qt: lupdate reads the table through DALVO_MESSAGE, and the build
// fails on a pattern that dalvo_zh_CN.ts leaves untranslated.
//
// No message carries the program's name: the one printer of lines
// (PrintLines, lpt/say.h) puts "dalvo: " or "dalvoctl: " before it.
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

// Each value is also the index of its row in MessageTable, so the enumerators count up from 0 and
// none is given a number. A new id goes at the same place in both lists. Inserting one in the
// middle renumbers all that follow, so a number must not be stored or passed between separately
// built programs. The groups are for reading only: the translation context comes from the row, and
// the last id, DirectNotTried, has the context startup like the group far above it.
enum class TMessage {
  // The command line.
  SimAddressMalformed,
  // Part 1 is the address asked for, part 2 the list of standard addresses. Here the address could
  // be read, unlike with SimAddressMalformed, but nothing would ever look for a port there.
  SimAddressUnreached,
  // The pattern spells out the whole rule for a name (1 to 64 characters, letters, digits, '_',
  // '-' and '.', no '..'), so test1 passes and a..b does not. A change of the rule has to be made
  // in this text too.
  SimNameUnusable,
  // Takes no parts. It is about order: the name follows sim directly and the addresses come after
  // the colon, as in --io=sim@NAME:0x378.
  SimNameAfterAddresses,
  // Takes no parts; its two examples show the two kinds of target, a card's I/O address and a
  // ppdev device.
  MapMalformed,
  // The option's name is written into the pattern and not passed as a part, so this and
  // SimAddressMalformed are two rows, each with a translation of its own.
  MapCandidateMalformed,
  // The left side of --map has to be a standard address, while the right side may be a card at
  // another address. Part 1 is the candidate as given, part 2 the list it may be chosen from.
  MapCandidateNotStandard,
  MapTwice,
  MapTargetMalformed,
  // Part 1 is the target, part 2 the standard address. Overlap is wider than equality: a port has
  // its data, status and control registers at base, base+1 and base+2, so a target of 0x37a would
  // fall on the control register of 0x378.
  MapTargetOverlaps,
  // The pattern rebuilds the option from its two halves, so the parts come without --map= and
  // without the equals sign: 0x378 and /dev/parport2 give "--map=0x378=/dev/parport2: a device
  // target needs --io=ppdev or auto".
  MapDeviceNeedsPpdev,
  // Takes three parts although the pattern has five places, since %1 and %2 each appear twice.
  // Part 3 is the option text that would put an interface at the target.
  SimMapUnreached,
  // --port, which names the one port a command works on.
  PortMalformed,
  // The counterpart of MapDeviceNeedsPpdev for --port. It takes one part, the device.
  PortDeviceNeedsPpdev,
  // Takes no parts. A simulated port with ':none' has no interface at any address, which leaves
  // nothing for a command that works on one port.
  PortSimNone,
  // Part 1 is what was written after --port, part 2 the address it stands for; the two look
  // different where a name such as LPT1 was given. Part 3 is what to write so that an interface is
  // there.
  PortSimMissing,
  // Differs from PortSimMissing in its advice: an interface can't be added at this address, so the
  // way out is to name the standard port it overlaps. Part 3 is that port, part 4 how to name it.
  PortSimOverlaps,
  // Takes the same three parts in the same order as PortSimMissing, but here the remedy in part 3
  // is a card at the address.
  PortSimCard,
  // The case with no remedy to offer: it takes the option's value and the address only, and tells
  // where interfaces can be.
  PortSimNowhere,
  // Exclusive use is a request that ppdev offers (PPEXCL); direct port I/O and the simulated port
  // have no such thing to ask for.
  ExclusiveNeedsPpdev,
  // Part 1 is the unknown word. The names in brackets are fixed text, so they have to follow the
  // back ends that --io takes.
  UnknownBackEnd,
  IoLogNeedsName,
  // One part, used twice: --map gives "--map needs a value: --map=...". The part has its dashes
  // but no equals sign.
  OptionNeedsItsValue,
  UnknownOption,
  // The pattern writes one dash itself, so the part must come without its first dash: "-help" is
  // shown as '--help', whereas "--help" would be shown with three dashes.
  OptionTakesNoValue,
  // Unlike OptionTakesNoValue, the pattern adds no dash here, so the part carries its own.
  OptionNeedsValue,
  UnexpectedArgument,
  // One part, the program's name after "Usage:". The text has its own line breaks and ends in one.
  // Several of its options are described again in GlobalOptionsHelp for dalvoctl, so a change to
  // one of them usually touches both rows.
  Usage,
  // The start-up line.
  FellBackToSim,
  // Part 1 is why ppdev gave no port, part 2 why direct port I/O gave none. In FellBackToSim the
  // same two reasons are parts 2 and 3, since the simulated port's name comes first there.
  NoPortReachable,
  // The part is a reason that reads on after the colon, such as NoKernelPortAt: "... reachable
  // through ppdev: the kernel knows no parallel port at 0x378".
  PpdevUnreachable,
  // The pattern adds nothing but the option's name, so the part has to be a full reason by itself:
  // DirectOnlyOnX86 gives "--io=direct: direct port I/O exists only on x86".
  DirectUnreachable,
  // I/O does go through ppdev here; part 2, in brackets, is trouble met on the way. Without any
  // trouble ThroughPpdev is the one to use, as an empty part 2 would leave empty brackets.
  ThroughPpdevDespite,
  ThroughPpdev,
  // Part 2 is the reason ppdev was passed over; the pattern puts "ppdev: " before it, so the
  // reason must not begin with that word itself.
  ThroughDirectDespite,
  ThroughDirect,
  // The part is a phrase such as SimAt, itself a message: "I/O through the simulated interface at
  // 0x378 (loopback plug: ...)". An inner message is filled in before the outer one, so its words
  // reach the outer pattern as plain text.
  ThroughSim,
  // The two lists of pins are read in step: output 2 drives input 15, 3 drives 13, 4 drives 12, 5
  // drives 10 and 6 drives 11. The wiring is fixed text here, so it has to match that of the
  // loopback plug.
  SimAt,
  // Takes the same address as SimAt but claims no loopback wiring, which does not hold once
  // devices are on the plug.
  SimAtPlugged,
  // Takes no parts: this is the simulated port of --io=sim:none, which has no address to show.
  SimNowhere,
  // Part 1 is the address a program uses, part 2 where the card really is, as after
  // --map=0x378=0xd010: "0x378 (card at 0xd010)".
  CardAt,
  // The separator of JoinReasons, kept as a message so that a language may join clauses in its own
  // way. Applied again to its own result it strings three reasons together: "a; b" and "c" give
  // "a; b; c".
  Reasons,
  TranslationMissing,
  // The part lands in a command to copy, after "xvfb-run -a", so it has to be what the user would
  // type to start the program.
  NoDisplay,
  // Why ppdev reaches no port, and its failures.
  NoKernelPort,
  // For a search at one address, where NoKernelPort says that the kernel knows no port at all.
  NoKernelPortAt,
  // The kernel does know ports, but at other addresses. Part 1 lists them, for which DeviceAt has
  // the form: "(found /dev/parport0 at 0xd010)".
  NoStandardPort,
  DeviceAt,
  // Keeps a device in such a list although its address could not be read, so the user still sees
  // that it exists.
  DeviceAtUnreadableAddress,
  // Claims a cause as well as a fault: besides the missing device it says that ppdev is not
  // loaded, so it fits only where that was found out. DeviceMissing makes no such claim.
  DeviceMissingNoPpdev,
  // $USER is no place but text for the user's shell to expand. A new group takes effect at the
  // next login, hence the last words.
  DevicePermissionDenied,
  NotPpdevDevice,
  NotParportDevice,
  DeviceMissing,
  // The general form for a device and what went wrong with it. About has the same pattern in
  // another context, so the two can be translated apart.
  DeviceError,
  // Nothing can be freed or loaded to make this device work, so the advice is other hardware,
  // unlike the rows below for a port that something holds.
  UsbPrinter,
  // Gives two remedies because they last differently: modprobe -r frees the port now, the
  // blacklist keeps lp from coming back at the next boot.
  HeldByLp,
  // Part 1 is shown and also put into the fuser command, so it has to be the device's path. Part 2
  // is a detail in brackets.
  HeldThroughPpdev,
  // Part 2 is shown as the driver's name and also put after "sudo modprobe -r", so it has to be a
  // name that modprobe knows.
  HeldByDriver,
  // Names lp as the usual cause and not as a fact, and offers a way on without exclusive use.
  ExclusiveRefused,
  // For a holder that is not known by name: part 2 is the path of a file whose text names it,
  // which the user is told to cat.
  HeldByAnother,
  // Here the request itself failed, with the error as part 2; ExclusiveRefused is for a port on
  // which another driver is registered.
  ExclusiveFailed,
  ClaimFailed,
  // Wraps a whole message about the device, part 3, so that the user sees which of several --map
  // options it belongs to. Parts 1 and 2 are the two sides of that option.
  MapDeviceProblem,
  // As MapDeviceProblem, but --port has a single value, so the message about the device is part 2
  // and not part 3.
  PortDeviceProblem,
  // Four parts: the access, the address, what it went through and the error, as in "Cannot read
  // the status register at 0x378 through /dev/parport0: Input/output error". The access is the
  // phrase of one of the seven ids below.
  RegisterAccessFailed,
  // From here to TakeInterruptCount each row is a phrase that continues "Cannot", so it starts
  // with a verb in lower case and has no full stop. A translation has to fit into that of
  // RegisterAccessFailed.
  ReadDataRegister,
  ReadStatusRegister,
  ReadControlRegister,
  // There is no phrase for writing the status register: on a parallel port it only reports the
  // input lines.
  WriteDataRegister,
  WriteControlRegister,
  // A request of its own in ppdev (PPDATADIR), which is why it is named apart from writing the
  // control register.
  SetDataDirection,
  // "Take" is meant literally: ppdev's PPCLRIRQ hands over the count of interrupts and sets it
  // back to zero in one step.
  TakeInterruptCount,
  // Why direct port I/O was refused.
  Lockdown,
  // The kernel lacks the call altogether (ENOSYS), so no privilege would help and the advice is
  // another back end, not setcap.
  NoKernelPortIo,
  NeedsRawio,
  // Takes the error as its part, for refusals other than those for which the three ids before it
  // have a cause and a remedy ready.
  IopermRefused,
  DirectOnlyOnX86,
  // Direct port I/O beyond parallel ports.
  DirectRefused,
  // This and the next three are clauses for part 2 of DirectRefused; their "its" and "it" mean the
  // address in part 1 there. Addresses are 16 bits wide: from a base of 0xfffe, the control
  // register at base+2 would be 0x10000, one past the end.
  PastIoSpace,
  // Part 1 is the range of the registers asked for, part 2 the range the card owns, part 3 the
  // card. The base lies inside the range, but the last registers do not.
  PastPciRange,
  // Part 1 is the I/O range, part 2 the PCI device. Such a card has other functions too, so lying
  // in its range does not show that an address belongs to a parallel port.
  MultiIoUnregistered,
  // Takes no parts. The brackets name the three ways in which an address can show itself to be a
  // port's; this is the case where all three came out negative.
  NotAParallelPort,
  // The privilege here was lent by the program's file to whoever starts it, so it is held to
  // parallel ports even when --any-address asks for more. Only the privilege of an actual root
  // user lifts that limit.
  AnyAddressUnderPrivilege,
  // The plainer refusal: the user is not root. AnyAddressUnderPrivilege is for a program that does
  // hold a privilege, but not from a root user.
  AnyAddressNotRoot,
  // Not a refusal: the access goes ahead, so the pattern itself begins with "warning:". The part
  // is the address.
  AnyAddressWarning,
  // The registers are changed as whole bytes, so changing one pin means read, alter, write. If two
  // programs both read 0x00 and one writes 0x01, the other 0x02, the register ends as 0x02 and the
  // first change is lost; the lock keeps the three steps together.
  PortLockFailed,
  // This row and PortLockNotPlain have no "warning:", unlike the four after them: something other
  // than a plain file stands where the lock belongs, and the user has to remove it or use another
  // back end.
  PortLockIsLink,
  PortLockNotPlain,
  // Part 1 is the lock file, part 2 the error. The file is there but can't be opened.
  PortLockUnusable,
  // Part 1 lists the folders that were looked at. Mode 1777 lets every user create files in the
  // folder while its sticky bit keeps them from removing each other's.
  PortLockNowhere,
  // Part 3 is the folder to put right, not the file: creating a file needs write permission on the
  // folder that holds it.
  PortLockDenied,
  // Part 2 is the folder, used in the sentence and again in the mount command. No error text is
  // passed, as the pattern states the cause itself.
  PortLockReadOnly,
  // The shared simulated port's file.
  SimDirUnwritable,
  // Names the file where SimDirUnwritable names its folder, so it suits a failure that is not
  // cured by making the folder writable.
  SimFileCreateFailed,
  SimFileWriteFailed,
  // Part 2 is a clause that begins with "it", such as SimFileNotDalvos or OwnFileIsLink. The
  // pattern supplies the full stop after it, so the clause must not end in one.
  SimFileRefused,
  SimFileNotDalvos,
  // Part 1 is the version found in the file, part 2 this program's. Both are text to the compiler,
  // so swapping them would build and tell the user the opposite.
  SimFileOtherVersion,
  // The file holds records of several ports; the part says which one is damaged.
  SimFileSlotDamaged,
  SimFileUnsettled,
  // Removing the file frees the room but also clears the ports already in it, hence "to start
  // afresh".
  SimFileFull,
  // The file is used by mapping it. Touching a mapped page past the end of a file that was cut
  // short raises SIGBUS, so this loss shows up at a register access and not as an error from a
  // call.
  SimPortVanished,
  // Takes no parts. Waiting would never end here: the thread that would have to release the lock
  // is the one that waits, as when a signal handler interrupts an access and makes another.
  SimPlugLockHeld,
  // The pattern names part 2, the port's address, before part 1, the file, so the file is still
  // passed first. It reports something already dealt with: the lock has been taken over.
  SimPlugLockTakenOver,
  // Why a file shared by mapping it was refused (OwnFileWhy).
  OwnFileIsLink,
  // The OwnFile rows are clauses without a file name; they go after the colon of a message that
  // has named the file, as in SimFileRefused.
  OwnFileNotPlain,
  // A mapped file is shared memory, so its owner can change what the program reads while it runs;
  // that is why the owner matters and not just whether the file opens.
  OwnFileNotOwn,
  // As with OwnFileNotOwn: whoever may write the file may also change the mapped contents under
  // the program.
  OwnFileOthersWrite,
  // Part 1 is the size found, part 2 the size wanted: 100 and 4096 give "it is 100 bytes long
  // instead of 4096". The size counts because a mapping reaching past the file's end can't be read
  // there.
  OwnFileWrongSize,
  PlugNeedsSharedPort,
  // dalvoctl plug, and the plug's files.
  PlugSummary,
  // The texts of plug have the context plug, while the usage and summary texts of the other
  // commands have the context help; a catalog entry must be looked for accordingly.
  PlugUsage,
  PlugNeedsSim,
  PlugActionNeeded,
  PlugPngNeedsShow,
  // Two forms are offered because a device with a single setting needs only its name; one with
  // several is told to name the setting (PlugNameASetting).
  PlugSetMalformed,
  PlugNoSuchDevice,
  // Part 1 is the device, part 2 the setting asked for, part 3 the settings it does have.
  PlugNoSuchSetting,
  // Part 1 is used twice, the second time as the start of what to type: printer0 gives "printer0
  // has several settings: name one, as printer0.SETTING=VALUE (...)". Part 2 is the list of
  // settings.
  PlugNameASetting,
  PlugNothingToSet,
  // The places are out of order: part 2 is the value given and part 3 what would be accepted,
  // though %3 is read first. With printer0.offline, maybe and "on or off" it reads:
  // printer0.offline takes on or off, not "maybe".
  PlugNotALevel,
  // A report of success and no error, such as "printer0.paper-out is now on".
  PlugSetDone,
  // Part 1 is the port, part 2 the plug's file. Both ways out replace that file's contents, so
  // neither needs to read the damaged one.
  PlugUnusable,
  PlugLoaded,
  PlugCleared,
  PlugNoLcd,
  PictureUnwritable,
  PlugFileUnwritable,
  // Tells the user that the bytes are held and not lost: the simulated printer stays busy while
  // its buffer is full, as a real one would.
  PrinterOutputUnwritable,
  // Taking a printer off must not lose what it has printed, so the plug is left as it is until the
  // bytes have been put somewhere.
  UnprintedUnwritable,
  // Part 1 is the number of bytes, part 2 the output they were meant for, part 3 the file that
  // holds them now.
  PrinterBytesKept,
  // The plug file.
  PlugFileUnreadable,
  // Patterns that begin with "%1:%2:" name the place as file:line, for example lab.toml:12.
  // PlugFileUnreadable and PlugFileTooBig have no line to point to, and use part 2 for the error
  // and for the size limit.
  PlugNotToml,
  // Part 3 is put between double brackets by the pattern, so it comes bare. Part 4 lists the kinds
  // of device there are.
  PlugUnknownKind,
  // In TOML [[x]] adds one table to a list and [x] is a single table. Devices come as lists, so a
  // plug can have two of a kind.
  PlugKindNotList,
  // Five parts: file, line, what the key stands in, the unknown key and the keys that are accepted
  // there.
  PlugUnknownKey,
  PlugKeyMissing,
  // The pattern puts no quotation marks around part 4, so an example of a string has to bring its
  // own.
  PlugNotString,
  PlugNotInteger,
  PlugNotNumber,
  // Part 4 is the longest length allowed. A dot is not among the characters, since plug set uses
  // it to part the name from the setting, as in printer0.paper-out.
  PlugBadName,
  // Part 2 is the line of the later device, where the user is sent, and part 4 the line of the one
  // that has the name already.
  PlugNameTaken,
  PlugNotBoolean,
  PlugNotTableList,
  PlugNotTable,
  // Six parts: file, line, key, value and then the lowest and the highest value accepted, in that
  // order.
  PlugOutOfRange,
  // A phrase for use inside other messages, with neither file nor line: 2 and D0 give "pin 2
  // (D0)".
  PlugPinName,
  PlugNotAPin,
  // Parts 3 and 4 quote the key and value from the file, part 5 is the pin's number. A ground pin
  // has a constant low level, so writing "low" gets what such a wire would have done.
  PlugPinIsGround,
  // A device's input needs something that drives it, and the port drives only its outputs; pins
  // such as 10 and 11 are inputs on both sides. Part 3, the device's line, is used twice.
  PlugInputOnPortInput,
  // The reverse of PlugInputOnPortInput: the port drives the pin already, so a device's output
  // there would be a second driver on one line.
  PlugOutputOnPortOutput,
  // The words low and high stand for a constant level in place of a pin. That makes sense for a
  // line the device reads, not for one it drives.
  PlugOutputHeld,
  PlugDrivenTwice,
  // Three parts: the device's line, its kind without brackets, and the line in the file where the
  // device stands.
  PlugDriverRole,
  PlugDriverWire,
  PlugUnknownPreset,
  // Part 4 is the key that picks a ready-made wiring, part 5 its values, and part 6 the lines that
  // can be wired one by one instead.
  PlugNothingWired,
  // For a kind of device without ready-made wirings. Its part 4 is the list of lines, which is
  // part 6 in PlugNothingWired, so the two calls can't be exchanged by changing the id alone.
  PlugNothingWiredNoPreset,
  // The order matters because the bits of the TAP nearest TDO come out of the chain first.
  PlugNoTap,
  // The limit on one kind of device; PlugFull is for the plug as a whole, whatever the kinds.
  PlugTooMany,
  PlugFull,
  // Both conditions have to hold, the range and the power of two: 4k is 2 to the 12th, 16M 2 to
  // the 24th and 8M 2 to the 23rd, while 6M lies in the range and is still refused.
  PlugNotFlashSize,
  // The rows are a choice and not a range: 20x4 is accepted, 20x3 is not, though 3 lies between 2
  // and 4.
  PlugNotDisplaySize,
  PlugNotOneOf,
  // Part 4 is the size found in bytes, part 5 the size wanted in bytes and part 6 the size as the
  // file states it: an image of 4096 bytes under "8M" is reported against 8388608.
  PlugImageWrongSize,
  // A flash can be read and programmed, so an image that can only be read is not enough.
  PlugImageUnusable,
  // A missing image is no fault in itself, as a new one can be made. The fault is that the folder
  // does not allow it, and part 4 says why.
  PlugImageNoFolder,
  PlugOutputUnusable,
  // A reason without "it is", made to stand in brackets, as at the end of PlugOutputUnusable:
  // "can't be written (not a plain file)". ImageNotPlain is the same reason as a clause after a
  // colon.
  PlugNotPlainFile,
  // The limit in part 4 counts bytes, not characters: in UTF-8 a letter outside ASCII takes two or
  // more, so a path can be too long with fewer characters than the number shown.
  PlugPathTooLong,
  // A wire carries a level to the port, and the status pins are the port's inputs; part 4 lists
  // them.
  PlugWireTo,
  // A wire starts where a level comes from: an output of the port, or a constant low or high.
  PlugWireFrom,
  // Bit 0 tells a TAP's registers apart in a scan: an IDCODE begins with 1, while a TAP that is in
  // BYPASS gives a 0. An idcode of 0x10 would be mistaken for the latter, so it is refused.
  PlugIdcodeBit0,
  // Parts 3 and 4 are the opcode's name and value, part 5 the length of the instruction register:
  // with ir = 4 the highest value is 0xF, and 0x10 needs a fifth bit.
  PlugOpcodeTooWide,
  // All ones is judged by the register's length: 0xF is BYPASS with ir = 4, but an ordinary opcode
  // with ir = 5.
  PlugOpcodeBypass,
  // Part 3 is what the TAP has, part 4 the key under which its opcode has to be given.
  PlugOpcodeMissing,
  // With one opcode for two instructions, the TAP could not tell which of them was shifted in.
  PlugOpcodesShared,
  // Its two parts are the image and the error; unlike its neighbours it names neither the plug
  // file nor a line.
  PlugImageCreateFailed,
  PlugFileTooBig,
  PlugTooDeep,
  PlugValueNotToml,
  // The PlugTakes rows are phrases for after "takes" in PlugValueNotToml, so they have no file,
  // line or full stop. All but PlugTakesBoolean need an example as their part; true or false is
  // already the whole choice.
  PlugTakesString,
  PlugTakesSize,
  PlugTakesInteger,
  PlugTakesNumber,
  PlugTakesBoolean,
  PlugTakesTableList,
  PlugTakesTable,
  // Two spellings are accepted for a size: the quoted "8M" and the bare number of bytes, 8388608,
  // mean the same.
  PlugNotSize,
  PlugImageRefused,
  // The Image rows are clauses about a file the user chose, so most of them end in what to do
  // about it, while the OwnFile rows only state what is wrong.
  ImageNotPlain,
  ImageIsLink,
  ImageNotOwn,
  // go-w takes the write permission from group and others and leaves the rest alone: mode 0666
  // becomes 0644.
  ImageOthersMayWrite,
  // The owner lacks a permission on a file of their own: u+rw turns mode 0444 into 0644.
  ImageOwnerCannot,
  // Gives no numbers; PlugImageWrongSize is the row with the size found and the size wanted.
  ImageWrongSize,
  // The access log.
  LogOpenFailed,
  // Apart from LogOpenFailed because a log that opened well can still fail later, for example on a
  // full disk.
  LogWriteFailed,
  // Giving up privileges.
  GroupNotRestored,
  // Apart from GroupNotRestored because a program changes the two ids in separate steps, and once
  // it has given up a root user id it may no longer change its group.
  UserNotRestored,
  CapabilitiesKept,
  // Linux lets a process give up gaining privileges for good; after that, starting a set-user-ID
  // program or one with file capabilities gains nothing. This row is for when that could not be
  // set.
  NewPrivilegesAllowed,
  // Reading the data lines.
  NoModesShown,
  // Here the modes are known and shown as the part, and lack the one needed; NoModesShown is for a
  // port whose modes can't be seen at all. Without TRISTATE the port keeps driving its data lines,
  // so reading them would give back its own output.
  NoTristate,
  // dalvoctl's help texts.
  DalvoctlUsage,
  // Part 1 is a command's usage text, which ends in a line break of its own; with the one after %1
  // that leaves an empty line before "Global options:".
  CommandHelp,
  // Has to end in a line break: DalvoctlUsage puts its "-h, --help" line straight after %2, and
  // without the break the two would run together. The column where the descriptions start is
  // shared with the lines there.
  GlobalOptionsHelp,
  GetUsage,
  // Describes the toggle list by its last period: 20ms,1s waits 20 ms, toggles, waits 1 s, toggles
  // and begins again, while 20ms,0 toggles once after 20 ms and ends.
  SetUsage,
  // The %S, %e, %E, %l, %o and %% in this text are for the user to type. MessagePlaces counts a
  // percent sign only before a digit from 1 to 9, so the message takes no parts. The doubled
  // backslashes print as \t and \n.
  MonitorUsage,
  PortsUsage,
  CaptureUsage,
  // The defaults (/dev/parport0, 0x378, 256M) are plain text here, so a default changed in the
  // program has to be changed in this row as well.
  RunUsage,
  // Names the same recording limit as RunUsage, so the two texts change together. Mode 0660 gives
  // the owner and the group reading and writing, and others nothing.
  DeviceUsage,
  // Each command's line in dalvoctl --help.
  GetSummary,
  // The summaries are made to stand in a line per command in DalvoctlUsage, so they are short,
  // start in lower case and have neither a full stop nor a line break.
  SetSummary,
  MonitorSummary,
  PortsSummary,
  CaptureSummary,
  RunSummary,
  DeviceSummary,
  // dalvoctl's command line.
  CommandNeeded,
  UnknownCommand,
  // Joins what has been gathered so far with the next item; ListLast then adds the final one. For
  // get, set and run: "get, set" first, then "get, set or run". As both are messages, a language
  // can use its own comma and its own "or".
  ListNext,
  // For two items this row does the whole work ("get or set"); a single item needs neither.
  ListLast,
  GetNamesNumeric,
  // The part is a reason such as NoTristate or NoModesShown, which speaks of the port and not of
  // the command; the pattern adds which option was refused.
  GetInputRefused,
  PortsNoArguments,
  // dalvoctl ports: the reasons in its listing (its fields stay as scripts read them).
  PortsNoKernelPort,
  // As DevicePermissionDenied but without a part for the device, so it fits only where the line
  // around it has named the device.
  PortsPermissionDenied,
  PortsUsbAdapter,
  // dalvoctl run.
  RunNoFolder,
  PreloadSelfUnknown,
  // The part is what the library was looked for beside. Its file name is fixed text in the
  // pattern, so a renamed library has to be renamed here too.
  PreloadMissing,
  RunCannotStart,
  RunCannotExec,
  // Part 1 is the path the program opens and part 2 the port behind it; RunServesIo takes the same
  // two and adds the port I/O addresses as part 3.
  RunServes,
  RunNeedsCommand,
  RunAsNotAbsolute,
  RunNoDirect,
  RunNoMapLog,
  // Here the command itself is still running; in the three rows after it, it has ended or is being
  // left.
  RunStoppedEarly,
  RunServingLeft,
  // Parts 2 and 3 are joined by the word "hold", so part 2 is who or how many and part 3 the
  // device: "(2 hold /dev/parport0)". RunServingLeft is the same message without that detail.
  RunServingHolders,
  RunLeaving,
  // The port I/O of a program under dalvoctl run.
  RunBaseMalformed,
  RunServesIo,
  // The dynamic linker restricts preloading for a program that gains privilege as it starts. Where
  // it gains none, the library is loaded as into any other, so this is a note and the run goes on.
  RunSetIdServed,
  // The other outcome for the same kind of file: it would gain its privilege, the library would
  // stay out, and the program would miss the virtual port. A copy made by the user has neither the
  // set-id bits nor the capabilities.
  RunSetIdRefused,
  // Preloading is done by the dynamic linker, which a static program does not run. Part 1 is the
  // program, part 2 the device path whose opens go past the port.
  RunStatic,
  // A process can load only libraries built for its own kind of machine code, so a 32-bit program
  // can't take the 64-bit x86 library. The parts are those of RunStatic.
  RunForeignClass,
  // Part 1 is the I/O address, part 2 the reason, for instance VportServerEnded.
  TrapNotServed,
  RemoteAccessFailed,
  // dalvoctl device.
  DeviceNameLength,
  // The characters are fewer than for a simulated port's name: no dot is allowed here, and
  // DeviceNameLength stops at 32 where SimNameUnusable goes to 64.
  DeviceNameChars,
  // A node with such a name could meet one that the kernel makes itself, so the user is sent to
  // --parport, which looks for a free one.
  DeviceNameKernel,
  DeviceNoUser,
  // Capabilities leave the bounding set one at a time, so part 1 says at which of them it failed
  // and part 2 why.
  DeviceBoundingSet,
  // Reports the same kind of failure as NewPrivilegesAllowed, but with the context device, so it
  // has its own translation.
  DeviceNoNewPrivileges,
  DeviceBecomeUser,
  DeviceOneName,
  DeviceNameOrParport,
  DeviceNoGroup,
  // Execute bits mean nothing on a device node: 0660 is accepted, 0770 is refused for its two.
  DeviceMode,
  DeviceNoDirect,
  DeviceServes,
  // The virtual port: the run's server, the preload library in a client, the CUSE device.
  UnknownError,
  OutOfMemory,
  // The three rows for names that are too long show the name and not the limit.
  VportSocketNameTooLong,
  VportSimPathTooLong,
  VportDevicePathTooLong,
  VportSharedMakeFailed,
  VportSharedMapFailed,
  VportSocketFailed,
  VportEventfdFailed,
  // The question at the end points to the likeliest cause without claiming it; part 1 is the
  // shared memory's name, part 2 the error.
  VportSharedOpenFailed,
  VportSharedForeign,
  // Part 2 is a clause such as those of the OwnFile rows: "... can't be used: it belongs to
  // another user".
  VportSharedRefused,
  VportSharedDamaged,
  VportSharedVersion,
  // "it" refers to nothing in the pattern itself, so this is a reason for after another message's
  // colon: "port I/O at 0x378 is not served: the dalvoctl run that served it has ended".
  VportServerEnded,
  CuseFault,
  // As CuseFault without part 2, the error that the request was answered with.
  CuseFaultQuiet,
  CuseOpenFailed,
  CuseNotRegistered,
  // As CuseNotRegistered with the reason as part 2; without a known reason the shorter row avoids
  // ending in an empty colon.
  CuseNotRegisteredWhy,
  CuseNoNode,
  CuseNodeOwnership,
  // The search goes over 64 names, parport0 to parport63. The last number is fixed text and has to
  // match the end of the search.
  CuseNoFreeParport,
  // The pin record of the virtual port's clients.
  RecordNeedsFormat,
  // Part 2 is the reason for the stop. The result is a whole message that can go into
  // RecordGoesOn.
  RecordStopped,
  // Wraps the message about the stop and adds what it means for the program: "the record run.vcd
  // stopped at its limit of 1G (--record-limit); the program goes on, unrecorded".
  RecordGoesOn,
  RecordLimitReached,
  // Part 2 is the number of events missing from the record and part 3 the number of all events:
  // 200 and 1000 mean that 800 are in the file.
  RecordEndedEarly,
  Bytes,
  // Stands where CaptureNoun stands for a capture: the rows for failed output take the noun, the
  // option and the advice as parts, so one set of them serves both.
  RecordNoun,
  RecordOption,
  RecordAgain,
  // Writing a capture or a record to its file.
  CaptureNoun,
  CaptureAgain,
  // Stands in for a file's name where the output has none, as in WritingFailed: "writing standard
  // output failed: ...".
  StandardOutput,
  CantWriteFile,
  // Adds the option as part 3, such as RecordOption: "... a folder you may write to (--record
  // FILE)".
  CantWriteFileChoose,
  // For an option that also accepts standard output: part 3 is the option with a file, part 4 what
  // to write instead for standard output.
  CantWriteFileOrStandardOutput,
  // Often only the first half of what is said: its result can be part 1 of OutputIncomplete,
  // NothingKept or CutBack, which go on after a semicolon with what became of the output.
  WritingFailed,
  OutputIncomplete,
  OutputIncompleteChoose,
  // The worst of the three outcomes of a failed write; CutBack is for when a shorter but valid
  // file could be saved.
  NothingKept,
  NothingKeptChoose,
  // Five parts: the failure, the bytes left, whose contents they are, how much of it, and what to
  // do again. With RecordNoun and RecordAgain it ends: "... holding the record's first ... Free
  // some space, or write to another disk, and record again".
  CutBack,
  // The option takes place 5 here, which moves what to do again from part 5 to part 6. Changing
  // from CutBack to this row therefore means inserting a part before the last one, not adding one
  // at the end.
  CutBackChoose,
  // A write may be accepted first and fail only when the file is closed, above all on a network
  // file system, so the result of closing counts too. That is why the advice names a local disk.
  CloseFailed,
  CloseFailedChoose,
  // dalvoctl capture.
  OutputOption,
  About,
  // Part 2 is the command that lists the options, such as dalvoctl get --help.
  CtlUnknownOption,
  CtlTakesNoValue,
  CtlNeedsValue,
  // An empty value is not the same as no option: leaving --port out picks the default port, while
  // '' was written on purpose or by an unset shell variable, and is refused.
  PortEmpty,
  // Wraps a whole message about a port that can't be used and adds the way on without hardware.
  SimInstead,
  // The connector has 25 pins: 1 to 17 carry signals and 18 to 25 are ground.
  NotSignalPin,
  OutputNotReadBack,
  // Supplies the beginning of OutputNotReadBack, with the command's name: "monitor: pin 2 is an
  // output, ...". CapturePin does the same with the signal's name as a second part.
  MonitorPin,
  CapturePin,
  // For 18 to 25, which exist but carry no signal; a number such as 26 is answered with NoSuchPin.
  PinIsGround,
  NoSuchPin,
  // For text that is neither a number nor a known name; part 2 lists the names.
  NotAPin,
  NotALevel,
  // Part 1 is the option or command, part 2 the text it was given. A number without a unit is
  // milliseconds, so 20 and 20ms are the same and 250us is a quarter of one.
  NotAPeriod,
  // The text was a proper period, only too long: 1440m is exactly a day, 1441m is over it.
  PeriodOverADay,
  // The pattern has no colon between parts 1 and 2, so it reads like the command line: "--samples
  // 'many' is not a count: write it like 100000, 100k or 2M".
  NotACount,
  // The only one of the three examples in which 0 has a meaning of its own: no limit.
  CountsOfRecordLimit,
  CountsOfSamples,
  CountsOfMemory,
  RecordOptionEmpty,
  // Part 1 is the command and part 2 the file name. The format is told by the ending alone, as
  // --record has no option beside it for the format.
  RecordOptionFormat,
  RecordIsFolder,
  // Part 3 is the system's reason, which RecordIsFolder does without because there the cause is
  // known.
  RecordUnwritable,
  // dalvoctl set.
  PinNotOutput,
  // Part 1 is the whole argument as it was typed, so the user can find it among several.
  AssignmentMalformed,
  // Parts 2 and 3 quote both arguments, because the same pin can be written in two ways: 2=1 and
  // D0=0 both mean pin 2 and look unrelated.
  PinGivenTwice,
  // The commands explained here are also named in the --interactive line of SetUsage, so a new one
  // belongs in both.
  InteractiveHelp,
  CommandsUnreadable,
  // The line is refused whole because a shortened one could still be a valid command: "set 2=1
  // 3=0" cut after 2=1 would drive one pin and leave out the other without a word.
  CommandLineTooLong,
  // For the set command typed in interactive mode, so its example begins with "set"; SetNeedsPins
  // is for the command line.
  InteractiveSetUsage,
  InteractiveSleepUsage,
  InteractiveUnknown,
  SetNeedsPins,
  SetInteractiveAlone,
  OnExitUnknown,
  // dalvoctl monitor.
  TooCloseRising,
  // The direction is a word of the pattern and not a part, so each direction has a row and a
  // language can fit the whole sentence to it. Parts: how many edges, the pin, the time.
  TooCloseFalling,
  EdgesUnknown,
  NumEventsBad,
  // Zero can be read as a period but would mean waiting without end, so it is refused; leaving the
  // option out is the way to ask for that. TimeoutZero does the same for capture.
  IdleTimeoutZero,
  PeriodTooShort,
  // Five parts: the number of polls, then mean, 99th percentile, longest and requested period. The
  // pattern writes "ms" after each of the four, so they come as bare numbers in milliseconds. p99
  // means that 99 in 100 intervals were no longer than this.
  PollingReport,
  // The first five parts are those of PollingReport; the sixth is the number of nAck interrupts.
  PollingReportIrq,
  // The capture's pin lists and triggers.
  ChannelEntry,
  // Part 1 is the ground pin, part 2 the pins that can be chosen, for whose entries ChannelEntry
  // has the form, such as "10 (nAck)".
  ChannelGround,
  ChannelUnknown,
  ChannelTwice,
  // Part 1 is the condition as it was typed. In the example 10=f is an edge on pin 10 and 11=1 a
  // level on pin 11.
  TriggerMalformed,
  // Two conditions on one pin, as in 10=0,10=1, could contradict each other, so the second is
  // refused.
  TriggerTwice,
  // The capture's outcome.
  SamplesKept,
  // Its part is a phrase from SamplesKept; CaptureStoppedEarly takes the same phrase and puts
  // "kept" after it.
  CaptureComplete,
  CaptureStoppedEarly,
  // Part 1 is the limit, part 2 what had been sampled when it was reached. It names no option;
  // MemoryFullAdvice adds those.
  CaptureMemoryFull,
  // Part 1 is the condition, part 2 the longest wait, part 3 how many samples were looked at
  // meanwhile: a high number shows that the port was read and the condition simply never held.
  CaptureTriggerTimeout,
  CaptureNoTrigger,
  // With one sample there is no stretch of time to state, so this row drops part 3 of
  // CaptureNoTrigger, and the number with it.
  CaptureNoTriggerOne,
  // Wraps the finished CaptureMemoryFull as part 1 and goes on after a semicolon with dalvoctl's
  // own options, which keeps the message inside it usable by a program that has none.
  MemoryFullAdvice,
  TriggerTimeoutAdvice,
  // dalvoctl capture's command line.
  RateMalformed,
  // One sample a nanosecond is 1000M a second; at 2000M the time between samples would be half a
  // nanosecond.
  RateTooFast,
  // The percent signs in "0% to 100%" and "20%" are plain text: none has a digit from 1 to 9 after
  // it, so the message takes one part. The last one ends the pattern, and there MessagePlaces
  // meets the closing zero byte.
  PreMalformed,
  UnexpectedOperand,
  OutputNeeded,
  FormatUnknown,
  // For a name that says nothing about the format; FormatDisagrees is for one that says something
  // else than --format.
  FormatUnnamed,
  // Part 2 is the format the name implies, part 3 the one given. Part 3 is also put after a dot as
  // an ending, so it comes bare: run.vcd, vcd and csv end in "name the file .csv, or leave
  // --format out".
  FormatDisagrees,
  // Both options set one quantity: 100k samples a second and 10us between samples are the same
  // request.
  RateOrPeriod,
  PeriodZero,
  // At a known rate each gives the other (5s at 1k a second is 5000 samples), so two of them could
  // disagree.
  DurationOrSamples,
  DurationZero,
  // Part 1 is the text as typed, part 2 what it was taken to mean, part 3 the least accepted.
  // Showing the meaning uncovers a forgotten unit: a bare 64 is 64 bytes.
  MemoryTooSmall,
  PinsEmpty,
  PreNeedsTrigger,
  // A share needs a whole: 20% of a capture of 5s is 1s before the trigger, but a capture that
  // runs until it is stopped has no length to take 20% of.
  PreNeedsLength,
  TimeoutNeedsTrigger,
  TimeoutZero,
  // The part is a reason such as NoTristate, as in GetInputRefused.
  CaptureInputRefused,
  // Part 1 is the number of samples taken, part 2 the message about the write that failed.
  // Sampling ends at the first failure, as more samples could not be saved either.
  WriteStoppedSampling,
  // The file is written while the capture runs and again whole at the end. When the second writing
  // fails, the first version remains: part 1 is the failure, part 2 the file that holds it.
  FinishedFileUnwritten,
  // Two spaces stand between the four parts so that they read as columns on the one line;
  // WaitingForTrigger begins with the same kind of part.
  ProgressLine,
  WaitingForTrigger,
  // Part 2 is the rate asked for, or the phrase AsFastAsPossible where none was: "(asked: as fast
  // as possible)". Parts 3 and 4 are the shortest and longest interval.
  RateAchieved,
  // Missed places are left out and not filled with copies of a neighbouring value, so the file
  // holds real reads only, though not evenly spaced.
  PlacesSkipped,
  AsFastAsPossible,
  EdgesPerPin,
  // Two samples can agree and still hide a pulse: a pin that goes low, high, low between them
  // reads low both times, and only a port that counts changes gives it away. Part 1 is the total,
  // part 2 the detail, part 3 the longest interval.
  PulsesUnseen,
  // Can be said only where the port counts changes; elsewhere, equal samples prove nothing about
  // the time between them.
  NoPulseUnseen,
  TriggerFired,
  // Part 2 describes the format, for which VcdTimescale has the form: "wrote run.vcd (VCD,
  // timescale 1 us)".
  Wrote,
  VcdTimescale,
  // The window's record.
  RecordEmpty,
  // The start-up line, continued.
  DirectNotTried,
};

// A row of constants: the strings are literals that live as long as the program, so nothing is
// owned or freed, and the table can be read while compiling, which the checks below depend on.
struct TMessageEntry {
  // Lookup goes by position and never reads this field; it is there so that TableInIdOrder can
  // prove that the position is right.
  TMessage Id;
  // Handed to the translator together with Pattern, and the two find the translation. Equal
  // patterns in different contexts stay apart, as "%1: %2" in ppdev and in dalvoctl; equal
  // patterns in one context would share a translation.
  const char* Context;
  // Both the English text and the key of its translation, so even a corrected comma has to be
  // carried into the catalog. It must not be null and ends in a zero byte, where MessagePlaces
  // stops. Literals written one after another in a row are a single string.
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
  {TMessage::SimMapUnreached, DALVO_MESSAGE("options", "--map=%1=%2: the simulated port has no interface at %2, so %1 would reach "
                                                       "nothing (put one there: %3)")},
  {TMessage::PortMalformed, DALVO_MESSAGE("options", "--port: '%1' is not a port: write 0x378, LPT1 to LPT3, /dev/parportN or a "
                                                     "card's base address in hex")},
  {TMessage::PortDeviceNeedsPpdev, DALVO_MESSAGE("options", "--port=%1: a device needs --io=ppdev or auto")},
  {TMessage::PortSimNone, DALVO_MESSAGE("options", "--io=sim:none has no port to work on (leave out ':none')")},
  {TMessage::PortSimMissing, DALVO_MESSAGE("options", "--port=%1: the simulated port has no interface at %2 (put one there: %3)")},
  {TMessage::PortSimOverlaps, DALVO_MESSAGE("options", "--port=%1: the simulated port has no interface at %2, nor can it have one "
                                                       "there: it overlaps the registers of the standard port %3 (name that port: "
                                                       "%4)")},
  {TMessage::PortSimCard, DALVO_MESSAGE("options", "--port=%1: the simulated port has no interface at %2 (put a card there: %3)")},
  {TMessage::PortSimNowhere, DALVO_MESSAGE("options", "--port=%1: the simulated port has no interface at %2; it has interfaces at "
                                                      "standard addresses and at --map targets only")},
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
  {TMessage::SimAtPlugged, DALVO_MESSAGE("startup", "the simulated interface at %1 (with devices on its plug: dalvoctl "
                                                    "plug show lists them)")},
  {TMessage::SimNowhere, DALVO_MESSAGE("startup", "the simulated interface, with no port at any standard address")},
  {TMessage::CardAt, DALVO_MESSAGE("startup", "%1 (card at %2)")},
  {TMessage::Reasons, DALVO_MESSAGE("startup", "%1; %2")},
  {TMessage::TranslationMissing, DALVO_MESSAGE("startup", "a translation is missing from this build, so some texts stay untranslated: "
                                                          "rebuild dalvo")},
  {TMessage::NoDisplay, DALVO_MESSAGE("startup", "no display to show the window on: DISPLAY and WAYLAND_DISPLAY are unset. Run it on "
                                                "a desktop, or under a virtual display: xvfb-run -a %1; or set DISPLAY (X11) or "
                                                "WAYLAND_DISPLAY (Wayland), or pick a Qt platform with -platform")},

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
  {TMessage::PortDeviceProblem, DALVO_MESSAGE("ppdev", "--port=%1: %2")},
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
  // Where Dalvo programs can't take turns at a port; they go on all the same.
  {TMessage::PortLockUnusable, DALVO_MESSAGE("direct", "warning: Dalvo programs can't take turns at a port here: the lock file %1 can't be "
                                                       "opened (%2), so two of them changing one port at once may undo each other's "
                                                       "changes")},
  {TMessage::PortLockNowhere, DALVO_MESSAGE("direct", "warning: Dalvo programs can't take turns at a port here: none of %1 is a folder "
                                                      "for their lock files, so two of them changing one port at once may undo each "
                                                      "other's changes (sudo mkdir -p -m 1777 /run/lock lets them take turns)")},
  {TMessage::PortLockDenied, DALVO_MESSAGE("direct", "warning: Dalvo programs can't take turns at a port here: the lock file %1 can't be "
                                                     "created (%2), so two of them changing one port at once may undo each other's "
                                                     "changes (sudo chmod 1777 %3 lets every user create it, as Debian has /run/lock)")},
  {TMessage::PortLockReadOnly, DALVO_MESSAGE("direct", "warning: Dalvo programs can't take turns at a port here: the lock file %1 can't be "
                                                       "created, as %2 is on a read-only file system, so two of them changing one port "
                                                       "at once may undo each other's changes (a tmpfs there lets them take turns: sudo "
                                                       "mount -t tmpfs -o mode=1777 tmpfs %2)")},

  {TMessage::SimDirUnwritable, DALVO_MESSAGE("sim", "Cannot create the simulated port's file in %1: %2 (make the directory writable, or "
                                                    "set XDG_RUNTIME_DIR to one of yours)")},
  {TMessage::SimFileCreateFailed, DALVO_MESSAGE("sim", "Cannot create the simulated port's file %1: %2")},
  {TMessage::SimFileWriteFailed, DALVO_MESSAGE("sim", "Cannot write the simulated port's file %1: %2")},
  {TMessage::SimFileRefused, DALVO_MESSAGE("sim", "The simulated port's file %1 can't be used: %2. If no program is using the "
                                                  "port, remove the file and the port starts afresh; or give the port another name "
                                                  "with --io=sim@NAME")},
  {TMessage::SimFileNotDalvos, DALVO_MESSAGE("sim", "it does not begin as a register file of Dalvo's")},
  {TMessage::SimFileOtherVersion, DALVO_MESSAGE("sim", "it is the register file of another version of Dalvo (version %1; this "
                                                       "program's is version %2)")},
  {TMessage::SimFileSlotDamaged, DALVO_MESSAGE("sim", "its record of port number %1 is damaged")},
  {TMessage::SimFileUnsettled, DALVO_MESSAGE("sim", "Cannot set up the simulated port's file %1: it keeps changing under us; remove it")},
  {TMessage::SimFileFull, DALVO_MESSAGE("sim", "The simulated port's file %1 has no room for another port; remove it to start afresh")},
  {TMessage::SimPortVanished, DALVO_MESSAGE("sim", "The simulated port vanished: its file %1 was cut short under this program. "
                                                   "Remove the file and start the program again for a fresh port")},
  {TMessage::SimPlugLockHeld, DALVO_MESSAGE("sim", "Cannot take the simulated port's plug lock: this thread holds it already (a "
                                                   "port access made from a signal handler inside another on the same thread is "
                                                   "refused)")},
  {TMessage::SimPlugLockTakenOver, DALVO_MESSAGE("sim", "The plug lock of the port at %2 in the simulated port's file %1 was "
                                                        "damaged (it named no holder that uses the port) and has been taken over; "
                                                        "the devices on the plug finish what was left half done")},
  {TMessage::OwnFileIsLink, DALVO_MESSAGE("sim", "it is a symbolic link")},
  {TMessage::OwnFileNotPlain, DALVO_MESSAGE("sim", "it is not a plain file")},
  {TMessage::OwnFileNotOwn, DALVO_MESSAGE("sim", "it belongs to another user")},
  {TMessage::OwnFileOthersWrite, DALVO_MESSAGE("sim", "others than its owner may write it")},
  {TMessage::OwnFileWrongSize, DALVO_MESSAGE("sim", "it is %1 bytes long instead of %2")},
  {TMessage::PlugNeedsSharedPort, DALVO_MESSAGE("sim", "A plug goes on a shared simulated port only: name it with "
                                                       "--io=sim or --io=sim@NAME")},

  {TMessage::PlugSummary, DALVO_MESSAGE("plug", "put devices on the simulated port's plug, show them, take them off")},
  {TMessage::PlugUsage, DALVO_MESSAGE("plug",
    "Usage: dalvoctl plug load FILE | show [--json] [--png PICTURE] | set NAME=VALUE... | clear\n"
    "What is on the simulated port's plug. load puts the devices of the plug file\n"
    "FILE (TOML: JTAG chains, SPI flash, HD44780 LCDs, printers, relays, LEDs,\n"
    "wires) on the port, for every program that reaches it from now on, until\n"
    "clear puts the loopback plug back or another load replaces them. show prints\n"
    "each device and its state; --json prints the same as one JSON object, --png\n"
    "draws the first LCD as a picture. set changes what a user changes by hand on\n"
    "a device, by its name: printer0.paper-out=on, printer0.offline=off. A plug\n"
    "file with anything wrong is refused before anything changes (exit status 2).\n"
    "\n"
    "  --json           with show: the devices and their state as JSON\n"
    "  --png PICTURE    with show: the LCD's glass as a PNG picture\n")},
  {TMessage::PlugNeedsSim, DALVO_MESSAGE("plug", "plug: devices go on a shared simulated port: use --io=sim or "
                                                 "--io=sim@NAME, without --map or --io-log")},
  {TMessage::PlugActionNeeded, DALVO_MESSAGE("plug", "plug: say what to do: plug load FILE, plug show, plug set NAME=VALUE or plug clear")},
  {TMessage::PlugPngNeedsShow, DALVO_MESSAGE("plug", "plug: --png and --json go with plug show")},
  {TMessage::PlugSetMalformed, DALVO_MESSAGE("plug", "plug set: \"%1\" is not NAME=VALUE or NAME.SETTING=VALUE, such as printer0.paper-out=on")},
  {TMessage::PlugNoSuchDevice, DALVO_MESSAGE("plug", "plug set: no device on the plug is called %1; plug show lists them")},
  {TMessage::PlugNoSuchSetting, DALVO_MESSAGE("plug", "plug set: %1 has no setting %2; it has %3")},
  {TMessage::PlugNameASetting, DALVO_MESSAGE("plug", "plug set: %1 has several settings: name one, as %1.SETTING=VALUE (%2)")},
  {TMessage::PlugNothingToSet, DALVO_MESSAGE("plug", "plug set: %1 has nothing set by hand")},
  {TMessage::PlugNotALevel, DALVO_MESSAGE("plug", "plug set: %1 takes %3, not \"%2\"")},
  {TMessage::PlugSetDone, DALVO_MESSAGE("plug", "%1 is now %2")},
  {TMessage::PlugUnusable, DALVO_MESSAGE("plug", "The plug of %1 can't be used: its file %2 is damaged or not the user's own; plug clear takes it off, plug load puts a plug on afresh")},
  {TMessage::PlugLoaded, DALVO_MESSAGE("plug", "the devices of %1 are on the plug of %2")},
  {TMessage::PlugCleared, DALVO_MESSAGE("plug", "the loopback plug is back on %1")},
  {TMessage::PlugNoLcd, DALVO_MESSAGE("plug", "plug: there is no LCD on the plug to draw; plug show prints what is there")},
  {TMessage::PictureUnwritable, DALVO_MESSAGE("plug", "Cannot write the picture %1: %2")},
  {TMessage::PlugFileUnwritable, DALVO_MESSAGE("plug", "Cannot write the plug's file %1: %2; free some space there, or "
                                                       "name another port with --io=sim@NAME")},
  {TMessage::PrinterOutputUnwritable, DALVO_MESSAGE("plug", "Cannot write the printer's output %1: %2; the printer keeps "
                                                            "what it printed and stays busy while its buffer is full")},
  {TMessage::UnprintedUnwritable, DALVO_MESSAGE("plug", "Cannot keep the printer's unwritten bytes in %1: %2; the plug stays as it is until they can be written")},
  {TMessage::PrinterBytesKept, DALVO_MESSAGE("plug", "%1 bytes printed for %2 could not be written there and are kept in %3")},

  // The plug file: %1 is the file, %2 the line.
  {TMessage::PlugFileUnreadable, DALVO_MESSAGE("plugfile", "%1: the plug file can't be read (%2)")},
  {TMessage::PlugNotToml, DALVO_MESSAGE("plugfile", "%1:%2: this is not TOML: %3")},
  {TMessage::PlugUnknownKind, DALVO_MESSAGE("plugfile", "%1:%2: a plug has no [[%3]]; it takes %4")},
  {TMessage::PlugKindNotList, DALVO_MESSAGE("plugfile", "%1:%2: write [[%3]], a table for each one")},
  {TMessage::PlugUnknownKey, DALVO_MESSAGE("plugfile", "%1:%2: %3 takes no '%4'; it takes %5")},
  {TMessage::PlugKeyMissing, DALVO_MESSAGE("plugfile", "%1:%2: %3 needs %4")},
  {TMessage::PlugNotString, DALVO_MESSAGE("plugfile", "%1:%2: %3 must be a string, such as %4")},
  {TMessage::PlugNotInteger, DALVO_MESSAGE("plugfile", "%1:%2: %3 must be a whole number, such as %4")},
  {TMessage::PlugNotNumber, DALVO_MESSAGE("plugfile", "%1:%2: %3 must be a number, such as %4")},
  {TMessage::PlugBadName, DALVO_MESSAGE("plugfile", "%1:%2: name = \"%3\" is not a name: up to %4 letters, digits, - and _")},
  {TMessage::PlugNameTaken, DALVO_MESSAGE("plugfile", "%1:%2: the name %3 is taken by the device at line %4; give each its own name = \"...\"")},
  {TMessage::PlugNotBoolean, DALVO_MESSAGE("plugfile", "%1:%2: %3 must be true or false")},
  {TMessage::PlugNotTableList, DALVO_MESSAGE("plugfile", "%1:%2: %3 must be a list of tables, such as %4")},
  {TMessage::PlugNotTable, DALVO_MESSAGE("plugfile", "%1:%2: %3 must be a table, such as %4")},
  {TMessage::PlugOutOfRange, DALVO_MESSAGE("plugfile", "%1:%2: %3 = %4 is out of range: %5 to %6")},
  {TMessage::PlugPinName, DALVO_MESSAGE("plugfile", "pin %1 (%2)")},
  {TMessage::PlugNotAPin, DALVO_MESSAGE("plugfile", "%1:%2: %3 = \"%4\" is not a pin: write a signal name (%5) or a "
                                                    "pin number (1 to 17), with ! before it for an inverter in the "
                                                    "line, or low, high or none")},
  {TMessage::PlugPinIsGround, DALVO_MESSAGE("plugfile", "%1:%2: %3 = \"%4\": pin %5 is ground; write \"low\" for a "
                                                        "line held low")},
  {TMessage::PlugInputOnPortInput, DALVO_MESSAGE("plugfile", "%1:%2: %3 = \"%4\": %5 is an input of the port, which "
                                                             "can't drive the device's %3")},
  {TMessage::PlugOutputOnPortOutput, DALVO_MESSAGE("plugfile", "%1:%2: %3 = \"%4\": the port drives %5, so the "
                                                               "device's %3 can't drive it")},
  {TMessage::PlugOutputHeld, DALVO_MESSAGE("plugfile", "%1:%2: %3 = \"%4\": %3 is an output of the device; only an "
                                                       "input can be held at a level")},
  {TMessage::PlugDrivenTwice, DALVO_MESSAGE("plugfile", "%1:%2: %3 would be driven twice: by %4 and by %5")},
  {TMessage::PlugDriverRole, DALVO_MESSAGE("plugfile", "the %1 of [[%2]] at line %3")},
  {TMessage::PlugDriverWire, DALVO_MESSAGE("plugfile", "a wire at line %1")},
  {TMessage::PlugUnknownPreset, DALVO_MESSAGE("plugfile", "%1:%2: %3 = \"%4\" is unknown; there are %5")},
  {TMessage::PlugNothingWired, DALVO_MESSAGE("plugfile", "%1:%2: [[%3]] is wired to nothing: give %4 = \"...\" (%5) "
                                                         "or the pins of its lines (%6)")},
  {TMessage::PlugNothingWiredNoPreset, DALVO_MESSAGE("plugfile", "%1:%2: [[%3]] is wired to nothing: give the pins of its lines (%4)")},
  {TMessage::PlugNoTap, DALVO_MESSAGE("plugfile", "%1:%2: the JTAG chain has no TAP: give taps = [{ idcode = 0x..., "
                                                  "ir = ... }], the TAP nearest TDO first")},
  {TMessage::PlugTooMany, DALVO_MESSAGE("plugfile", "%1:%2: a plug holds at most %3 [[%4]]")},
  {TMessage::PlugFull, DALVO_MESSAGE("plugfile", "%1:%2: the plug has no room for more devices: it holds the %3 before this one")},
  {TMessage::PlugNotFlashSize, DALVO_MESSAGE("plugfile", "%1:%2: size = %3 is not a flash size: a power of two from "
                                                         "4k to 16M, such as \"8M\"")},
  {TMessage::PlugNotDisplaySize, DALVO_MESSAGE("plugfile", "%1:%2: size = %3 is not a display size: COLUMNSxROWS, "
                                                           "16 to 40 columns on 1, 2 or 4 rows, such as \"20x4\"")},
  {TMessage::PlugNotOneOf, DALVO_MESSAGE("plugfile", "%1:%2: %3 = \"%4\" is not one of %5")},
  {TMessage::PlugImageWrongSize, DALVO_MESSAGE("plugfile", "%1:%2: the flash image %3 holds %4 bytes, not the %5 of "
                                                           "size = %6")},
  {TMessage::PlugImageUnusable, DALVO_MESSAGE("plugfile", "%1:%2: the flash image %3 can't be read and written (%4)")},
  {TMessage::PlugImageNoFolder, DALVO_MESSAGE("plugfile", "%1:%2: the flash image %3 is missing, and its folder "
                                                          "can't take a new one (%4)")},
  {TMessage::PlugOutputUnusable, DALVO_MESSAGE("plugfile", "%1:%2: the printer's output %3 can't be written (%4)")},
  {TMessage::PlugNotPlainFile, DALVO_MESSAGE("plugfile", "not a plain file")},
  {TMessage::PlugPathTooLong, DALVO_MESSAGE("plugfile", "%1:%2: %3 is longer than %4 bytes")},
  {TMessage::PlugWireTo, DALVO_MESSAGE("plugfile", "%1:%2: to = \"%3\": a wire ends at a status pin (%4)")},
  {TMessage::PlugWireFrom, DALVO_MESSAGE("plugfile", "%1:%2: from = \"%3\": a wire starts at an output of the port "
                                                     "(%4), or at low or high")},
  {TMessage::PlugIdcodeBit0, DALVO_MESSAGE("plugfile", "%1:%2: idcode = %3 ends in a 0 bit, which no IDCODE does "
                                                       "(IEEE 1149.1: bit 0 is 1); leave idcode out for a TAP "
                                                       "without one")},
  {TMessage::PlugOpcodeTooWide, DALVO_MESSAGE("plugfile", "%1:%2: opcode %3 = %4 has more bits than ir = %5")},
  {TMessage::PlugOpcodeBypass, DALVO_MESSAGE("plugfile", "%1:%2: opcode %3 = %4 is all ones, which is BYPASS")},
  {TMessage::PlugOpcodeMissing, DALVO_MESSAGE("plugfile", "%1:%2: this TAP has %3 but no opcode for it: give "
                                                          "opcodes = { %4 = ... }")},
  {TMessage::PlugOpcodesShared, DALVO_MESSAGE("plugfile", "%1:%2: two instructions of this TAP share an opcode: "
                                                          "give each its own in opcodes")},
  {TMessage::PlugImageCreateFailed, DALVO_MESSAGE("plugfile", "the flash image %1 can't be made (%2)")},
  {TMessage::PlugFileTooBig, DALVO_MESSAGE("plugfile", "%1: the plug file holds more than %2; a plug file is a few "
                                                       "lines of text")},
  {TMessage::PlugTooDeep, DALVO_MESSAGE("plugfile", "%1:%2: tables and lists are nested more than %3 deep here; a "
                                                    "plug file needs a few levels at most")},
  // %3 is the key, %4 what it takes (one of the five below), %5 what the
  // TOML reader said.
  {TMessage::PlugValueNotToml, DALVO_MESSAGE("plugfile", "%1:%2: %3 takes %4 (this is not TOML: %5)")},
  {TMessage::PlugTakesString, DALVO_MESSAGE("plugfile", "a quoted string such as %1")},
  {TMessage::PlugTakesSize, DALVO_MESSAGE("plugfile", "a quoted size such as %1")},
  {TMessage::PlugTakesInteger, DALVO_MESSAGE("plugfile", "a whole number such as %1")},
  {TMessage::PlugTakesNumber, DALVO_MESSAGE("plugfile", "a number such as %1")},
  {TMessage::PlugTakesBoolean, DALVO_MESSAGE("plugfile", "true or false")},
  {TMessage::PlugTakesTableList, DALVO_MESSAGE("plugfile", "a list of tables such as %1")},
  {TMessage::PlugTakesTable, DALVO_MESSAGE("plugfile", "a table such as %1")},
  {TMessage::PlugNotSize, DALVO_MESSAGE("plugfile", "%1:%2: %3 must be a quoted size or a number of bytes, such as "
                                                    "%4")},
  // %4: why, one of the Image rows below.
  {TMessage::PlugImageRefused, DALVO_MESSAGE("plugfile", "%1:%2: the flash image %3 can't be used: %4")},
  {TMessage::ImageNotPlain, DALVO_MESSAGE("plugfile", "it is not a plain file")},
  {TMessage::ImageIsLink, DALVO_MESSAGE("plugfile", "it is a symbolic link; name the file itself")},
  {TMessage::ImageNotOwn, DALVO_MESSAGE("plugfile", "it belongs to another user; an image must be your own file")},
  {TMessage::ImageOthersMayWrite, DALVO_MESSAGE("plugfile", "others may write it; take that away (chmod go-w)")},
  {TMessage::ImageOwnerCannot, DALVO_MESSAGE("plugfile", "its owner may not read and write it (chmod u+rw)")},
  {TMessage::ImageWrongSize, DALVO_MESSAGE("plugfile", "it is not of the flash's size")},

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

  // %1: a line per command; %2: the global options.
  {TMessage::DalvoctlUsage, DALVO_MESSAGE("help",
    "Usage: dalvoctl [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGUMENTS]\n"
    "Drive and watch the pins of a PC parallel port from the shell.\n"
    "\n"
    "Commands:\n"
    "%1\n"
    "Global options:\n"
    "%2  -h, --help       show this text (dalvoctl COMMAND --help: that command's)\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done, 1 the port can't be used (the message says why), 2 a wrong command line.\n")},
  // A command's --help: its text, then the global options.
  {TMessage::CommandHelp, DALVO_MESSAGE("help",
    "%1\n"
    "Global options:\n"
    "%2")},
  {TMessage::GlobalOptionsHelp, DALVO_MESSAGE("help",
    "  --io=auto|ppdev|direct|sim[@NAME][:ADDRESSES]\n"
    "                   how the port is reached (default auto: ppdev, else direct).\n"
    "                   sim is the simulated port that every Dalvo program of the\n"
    "                   user shares; sim@NAME a private one of that name\n"
    "  -P, --port=PORT  0x378, LPT1 to LPT3, /dev/parportN, or a card's base address\n"
    "                   (default: the first standard port the kernel knows, else 0x378)\n"
    "  --map=CANDIDATE=TARGET\n"
    "                   a card or ppdev device stands in for a standard address\n"
    "  --exclusive      ppdev: take the port exclusively (PPEXCL)\n"
    "  --any-address    root only: let direct port I/O reach an address that nothing\n"
    "                   shows to be a parallel port\n"
    "  --io-log=FILE    append every register access to FILE\n")},
  {TMessage::GetUsage, DALVO_MESSAGE("help",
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
    "  -h, --help       show this text\n")},
  {TMessage::SetUsage, DALVO_MESSAGE("help",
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
    "PERIOD: a number of milliseconds, or with a unit: us, ms, s, m (20ms, 1s).\n")},
  {TMessage::MonitorUsage, DALVO_MESSAGE("help",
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
    "PERIOD: a number of milliseconds, or with a unit: us, ms, s, m.\n")},
  {TMessage::PortsUsage, DALVO_MESSAGE("help",
    "Usage: dalvoctl ports\n"
    "List the parallel ports the kernel knows: device, base address, modes, IRQ, the\n"
    "driver that holds it and whether you may open it; whether direct port I/O is\n"
    "available, and why not; any USB printer adapter. Nothing is opened or written.\n")},
  {TMessage::CaptureUsage, DALVO_MESSAGE("help",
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
    "PERIOD: a number of milliseconds, or with a unit: us, ms, s, m (10us, 5s).\n")},
  {TMessage::RunUsage, DALVO_MESSAGE("help",
    "Usage: dalvoctl run [OPTIONS] -- COMMAND [ARGUMENTS]...\n"
    "Run a ppdev program on the simulated parallel port, or with --io=ppdev on a\n"
    "real one that dalvoctl holds for it: its opens of PATH (default /dev/parport0)\n"
    "reach the port, with no privilege, and so does its own port I/O (ioperm or\n"
    "iopl, then in and out) at the port's addresses. The program must be\n"
    "dynamically linked. Every process it starts is served and recorded; dalvoctl\n"
    "waits for those that still hold the device when it ends, passes SIGINT,\n"
    "SIGTERM and SIGHUP on to it, and exits with its status.\n"
    "\n"
    "  --as PATH        the device path the program opens (default /dev/parport0)\n"
    "  --base ADDRESS   the I/O address the program's port I/O uses for the port\n"
    "                   (default 0x378; 0x278, 0x3BC ...)\n"
    "  --plug FILE      put the devices of the plug file FILE on the simulated port\n"
    "                   first, as dalvoctl plug load does; they stay there after\n"
    "  --record FILE    record every pin the program drives and every status value it\n"
    "                   reads, with times, into FILE.vcd or FILE.csv\n"
    "  --record-limit SIZE  stop recording (with a note) at SIZE bytes: 64M, 1G, or 0\n"
    "                   for no limit (default 256M); the program goes on\n"
    "  -h, --help       show this text\n")},
  {TMessage::DeviceUsage, DALVO_MESSAGE("help",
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
    "  --plug FILE      put the devices of the plug file FILE on the simulated port\n"
    "                   first, as dalvoctl plug load does; they stay there after\n"
    "  --record FILE    record every pin the clients drive and every status value they\n"
    "                   read, with times, into FILE.vcd or FILE.csv\n"
    "  --record-limit SIZE  stop recording (with a note) at SIZE bytes: 64M, 1G, or 0\n"
    "                   for no limit (default 256M); the clients go on\n"
    "  -h, --help       show this text\n")},

  {TMessage::GetSummary, DALVO_MESSAGE("help", "print the levels of pins")},
  {TMessage::SetSummary, DALVO_MESSAGE("help", "drive output pins, and hold, toggle or take commands")},
  {TMessage::MonitorSummary, DALVO_MESSAGE("help", "print the edges on pins")},
  {TMessage::PortsSummary, DALVO_MESSAGE("help", "list the parallel ports and how they can be reached")},
  {TMessage::CaptureSummary, DALVO_MESSAGE("help", "record the pins into a VCD or CSV file")},
  {TMessage::RunSummary, DALVO_MESSAGE("help", "run a ppdev program on the virtual parallel port, and record its pins")},
  {TMessage::DeviceSummary, DALVO_MESSAGE("help", "serve the virtual parallel port as a device node (CUSE)")},

  {TMessage::CommandNeeded, DALVO_MESSAGE("dalvoctl", "a command is needed: %1 (dalvoctl --help lists them)")},
  {TMessage::UnknownCommand, DALVO_MESSAGE("dalvoctl", "unknown command '%1' (dalvoctl --help lists them)")},
  // A list: items joined by ListNext, the last by ListLast.
  {TMessage::ListNext, DALVO_MESSAGE("dalvoctl", "%1, %2")},
  {TMessage::ListLast, DALVO_MESSAGE("dalvoctl", "%1 or %2")},
  {TMessage::GetNamesNumeric, DALVO_MESSAGE("dalvoctl", "get: --names and --numeric exclude each other")},
  {TMessage::GetInputRefused, DALVO_MESSAGE("dalvoctl", "get --input: %1")},
  {TMessage::PortsNoArguments, DALVO_MESSAGE("dalvoctl", "ports takes no arguments")},

  {TMessage::PortsNoKernelPort, DALVO_MESSAGE("ports", "no parallel port known to the kernel (no card, or parport_pc not "
                                                       "loaded: sudo modprobe parport_pc)")},
  {TMessage::PortsPermissionDenied, DALVO_MESSAGE("ports", "permission denied (join group lp: sudo adduser $USER lp, then "
                                                           "log in again)")},
  {TMessage::PortsUsbAdapter, DALVO_MESSAGE("ports", "USB printer adapter: no pin access at all (these pass print jobs only)")},

  {TMessage::RunNoFolder, DALVO_MESSAGE("run", "run: can't tell the current folder for %1")},
  {TMessage::PreloadSelfUnknown, DALVO_MESSAGE("run", "can't find dalvoctl's own file to find the preload library beside it")},
  {TMessage::PreloadMissing, DALVO_MESSAGE("run", "the preload library libdalvo_preload.so is missing beside %1; install "
                                                  "Dalvo again (make install, or its package)")},
  {TMessage::RunCannotStart, DALVO_MESSAGE("run", "can't start %1: %2")},
  {TMessage::RunCannotExec, DALVO_MESSAGE("run", "can't run %1: %2")},
  {TMessage::RunServes, DALVO_MESSAGE("run", "%1 serves %2")},
  {TMessage::RunNeedsCommand, DALVO_MESSAGE("run", "run: a command to run is needed: dalvoctl run -- COMMAND [ARGUMENTS]")},
  {TMessage::RunAsNotAbsolute, DALVO_MESSAGE("run", "run: --as needs an absolute device path, such as /dev/parport0")},
  {TMessage::RunNoDirect, DALVO_MESSAGE("run", "run: --io=direct can't be given to another program (it would inherit the "
                                               "port's I/O rights); use --io=ppdev for a real port, or the simulated port")},
  {TMessage::RunNoMapLog, DALVO_MESSAGE("run", "run: --map and --io-log don't reach a preloaded program; --record keeps "
                                               "every access")},
  {TMessage::RunStoppedEarly, DALVO_MESSAGE("run", "run: stopped before %1 ended; the record holds everything until now")},
  {TMessage::RunServingLeft, DALVO_MESSAGE("run", "run: %1 has ended; serving the processes it left until they end (Ctrl-C "
                                                  "stops)")},
  {TMessage::RunServingHolders, DALVO_MESSAGE("run", "run: %1 has ended; serving the processes it left until they end (%2 "
                                                     "hold %3) (Ctrl-C stops)")},
  {TMessage::RunLeaving, DALVO_MESSAGE("run", "run: leaving the processes %1 started running; they reach %2 no more")},
  {TMessage::RunBaseMalformed, DALVO_MESSAGE("run", "run: --base takes the I/O address the program uses for the port: a "
                                                    "multiple of 4 from 0x100 to 0xFBFC, such as 0x378, 0x278 or 0x3BC")},
  {TMessage::RunServesIo, DALVO_MESSAGE("run", "%1 serves %2, and port I/O at %3")},
  {TMessage::RunSetIdServed, DALVO_MESSAGE("run", "run: %1 is set-user-ID, set-group-ID or has file capabilities; here it "
                                                  "gains no privilege and runs as you, served like any program")},
  {TMessage::RunSetIdRefused, DALVO_MESSAGE("run", "run: %1 is set-user-ID, set-group-ID or has file capabilities, so the "
                                                   "dynamic linker would not load the preload library into it; run a copy "
                                                   "without them")},
  {TMessage::RunStatic, DALVO_MESSAGE("run", "run: %1 is statically linked, so the preload library can't be loaded into "
                                             "it: its opens of %2 and its port I/O don't reach the port (the dynamically "
                                             "linked programs it starts do; dalvoctl device serves a static program's "
                                             "opens)")},
  {TMessage::RunForeignClass, DALVO_MESSAGE("run", "run: %1 is not a 64-bit x86 program, so the preload library can't be "
                                                   "loaded into it: its opens of %2 and its port I/O don't reach the port")},
  {TMessage::TrapNotServed, DALVO_MESSAGE("run", "port I/O at %1 is not served: %2")},
  {TMessage::RemoteAccessFailed, DALVO_MESSAGE("run", "the port failed an access that dalvoctl run made for this "
                                                      "program (run has said why), or run has ended")},

  {TMessage::DeviceNameLength, DALVO_MESSAGE("device", "device: the name needs 1 to 32 characters")},
  {TMessage::DeviceNameChars, DALVO_MESSAGE("device", "device: '%1' is not a node name: use letters, digits, '-' and '_'")},
  {TMessage::DeviceNameKernel, DALVO_MESSAGE("device", "device: %1 is the kernel's kind of name; --parport takes a free one")},
  {TMessage::DeviceNoUser, DALVO_MESSAGE("device", "device: there is no user '%1'")},
  {TMessage::DeviceBoundingSet, DALVO_MESSAGE("device", "can't drop capability %1 from the bounding set: %2")},
  {TMessage::DeviceNoNewPrivileges, DALVO_MESSAGE("device", "can't bar new privileges: %1")},
  {TMessage::DeviceBecomeUser, DALVO_MESSAGE("device", "can't become the user %1: %2")},
  {TMessage::DeviceOneName, DALVO_MESSAGE("device", "device: one name at most")},
  {TMessage::DeviceNameOrParport, DALVO_MESSAGE("device", "device: give a name or --parport, not both")},
  {TMessage::DeviceNoGroup, DALVO_MESSAGE("device", "device: there is no group '%1' (--group names the node's group)")},
  {TMessage::DeviceMode, DALVO_MESSAGE("device", "device: --mode takes an octal mode without execute bits, such as 0660")},
  {TMessage::DeviceNoDirect, DALVO_MESSAGE("device", "device: --io=direct is not served here; use --io=ppdev for a real port")},
  {TMessage::DeviceServes, DALVO_MESSAGE("device", "%1 serves %2 as %3")},

  {TMessage::UnknownError, DALVO_MESSAGE("vport", "an unknown error")},
  {TMessage::OutOfMemory, DALVO_MESSAGE("vport", "out of memory")},
  {TMessage::VportSocketNameTooLong, DALVO_MESSAGE("vport", "the socket name %1 is too long for the virtual port")},
  {TMessage::VportSimPathTooLong, DALVO_MESSAGE("vport", "the simulated port's file %1 is too long for the virtual port")},
  {TMessage::VportDevicePathTooLong, DALVO_MESSAGE("vport", "the device path %1 is too long for the virtual port")},
  {TMessage::VportSharedMakeFailed, DALVO_MESSAGE("vport", "can't make the virtual port's shared memory: %1")},
  {TMessage::VportSharedMapFailed, DALVO_MESSAGE("vport", "can't map the virtual port's shared memory: %1")},
  {TMessage::VportSocketFailed, DALVO_MESSAGE("vport", "can't make the virtual port's socket: %1")},
  {TMessage::VportEventfdFailed, DALVO_MESSAGE("vport", "can't make an eventfd: %1")},
  {TMessage::VportSharedOpenFailed, DALVO_MESSAGE("vport", "can't open the virtual port's shared memory %1: %2; has the "
                                                           "dalvoctl run that serves it ended?")},
  {TMessage::VportSharedForeign, DALVO_MESSAGE("vport", "the virtual port's shared memory %1 is not a dalvoctl run's")},
  {TMessage::VportSharedRefused, DALVO_MESSAGE("vport", "the virtual port's shared memory %1 can't be used: %2")},
  {TMessage::VportSharedDamaged, DALVO_MESSAGE("vport", "the virtual port's shared memory %1 is damaged")},
  {TMessage::VportSharedVersion, DALVO_MESSAGE("vport", "the virtual port's shared memory belongs to another version of Dalvo")},
  {TMessage::VportServerEnded, DALVO_MESSAGE("vport", "the dalvoctl run that served it has ended")},
  // A fault in one request: the device serves the next.
  {TMessage::CuseFault, DALVO_MESSAGE("vport", "device: %1; the request that met it failed with %2, the device goes on")},
  {TMessage::CuseFaultQuiet, DALVO_MESSAGE("vport", "device: %1; the device goes on")},
  {TMessage::CuseOpenFailed, DALVO_MESSAGE("vport", "can't create %1: /dev/cuse could not be opened. Load the cuse module "
                                                    "(sudo modprobe cuse) and run this as root")},
  {TMessage::CuseNotRegistered, DALVO_MESSAGE("vport", "the kernel did not register %1")},
  {TMessage::CuseNotRegisteredWhy, DALVO_MESSAGE("vport", "the kernel did not register %1: %2")},
  {TMessage::CuseNoNode, DALVO_MESSAGE("vport", "%1 did not appear as the device's node (is devtmpfs mounted on /dev?)")},
  {TMessage::CuseNodeOwnership, DALVO_MESSAGE("vport", "can't give %1 its group and mode: %2")},
  {TMessage::CuseNoFreeParport, DALVO_MESSAGE("vport", "every /dev/parport0 to /dev/parport63 is taken; give the device a "
                                                       "name of its own")},

  {TMessage::RecordNeedsFormat, DALVO_MESSAGE("record", "the record %1 needs a name ending in .vcd or .csv, which says its "
                                                        "format")},
  {TMessage::RecordStopped, DALVO_MESSAGE("record", "the record %1 stopped: %2")},
  {TMessage::RecordGoesOn, DALVO_MESSAGE("record", "%1; the program goes on, unrecorded")},
  {TMessage::RecordLimitReached, DALVO_MESSAGE("record", "the record %1 stopped at its limit of %2 (--record-limit)")},
  {TMessage::RecordEndedEarly, DALVO_MESSAGE("record", "the record %1 ended early: %2 of the program's %3 register events "
                                                       "came after it stopped and are not in it")},
  {TMessage::Bytes, DALVO_MESSAGE("record", "%1 bytes")},
  // What a failed write of the record names, the option that chose it and what to do again.
  {TMessage::RecordNoun, DALVO_MESSAGE("record", "the record")},
  {TMessage::RecordOption, DALVO_MESSAGE("record", "--record FILE")},
  {TMessage::RecordAgain, DALVO_MESSAGE("record", "record again")},

  // The library's own words: they name no option.
  {TMessage::CaptureNoun, DALVO_MESSAGE("output", "the capture")},
  {TMessage::CaptureAgain, DALVO_MESSAGE("output", "capture again")},
  {TMessage::StandardOutput, DALVO_MESSAGE("output", "standard output")},
  // The ...Choose forms name the option that chose the file (TFileAdvice), the others none.
  {TMessage::CantWriteFile, DALVO_MESSAGE("output", "can't write %1: %2; give a file in a folder you may write to")},
  {TMessage::CantWriteFileChoose, DALVO_MESSAGE("output", "can't write %1: %2; give a file in a folder you may write to (%3)")},
  {TMessage::CantWriteFileOrStandardOutput, DALVO_MESSAGE("output", "can't write %1: %2; give a file in a folder you may "
                                                                    "write to (%3), or %4 for standard output")},
  {TMessage::WritingFailed, DALVO_MESSAGE("output", "writing %1 failed: %2")},
  {TMessage::OutputIncomplete, DALVO_MESSAGE("output", "%1; the output is incomplete. Write to a file with room for it")},
  {TMessage::OutputIncompleteChoose, DALVO_MESSAGE("output", "%1; the output is incomplete. Write to a file with room for it "
                                                             "(%2)")},
  {TMessage::NothingKept, DALVO_MESSAGE("output", "%1; nothing could be kept. Free some space, or write to another disk")},
  {TMessage::NothingKeptChoose, DALVO_MESSAGE("output", "%1; nothing could be kept. Free some space, or write to another "
                                                        "disk (%2)")},
  {TMessage::CutBack, DALVO_MESSAGE("output", "%1; the file is cut back to a valid one of %2 bytes, holding %3's first %4. "
                                              "Free some space, or write to another disk, and %5")},
  {TMessage::CutBackChoose, DALVO_MESSAGE("output", "%1; the file is cut back to a valid one of %2 bytes, holding %3's first "
                                                    "%4. Free some space, or write to another disk (%5), and %6")},
  {TMessage::CloseFailed, DALVO_MESSAGE("output", "closing %1 failed: %2; the file may be incomplete. Write to a local disk "
                                                  "with room for it")},
  {TMessage::CloseFailedChoose, DALVO_MESSAGE("output", "closing %1 failed: %2; the file may be incomplete. Write to a local "
                                                        "disk with room for it (%3)")},

  {TMessage::OutputOption, DALVO_MESSAGE("capture", "-o FILE")},
  // A message after the name of what it is about: a command, an option, a system call.
  {TMessage::About, DALVO_MESSAGE("dalvoctl", "%1: %2")},
  {TMessage::CtlUnknownOption, DALVO_MESSAGE("dalvoctl", "unknown option '%1' (%2 lists them)")},
  {TMessage::CtlTakesNoValue, DALVO_MESSAGE("dalvoctl", "%1 takes no value")},
  {TMessage::CtlNeedsValue, DALVO_MESSAGE("dalvoctl", "%1 needs a value")},
  {TMessage::PortEmpty, DALVO_MESSAGE("dalvoctl", "--port '' names no port; leave it out for the default port, or write "
                                                  "0x378, LPT1 to LPT3 or /dev/parportN")},
  {TMessage::SimInstead, DALVO_MESSAGE("dalvoctl", "%1 (--io=sim works on the simulated port instead)")},
  {TMessage::NotSignalPin, DALVO_MESSAGE("dalvoctl", "pin %1 is not a signal pin (1 to 17; 18 to 25 are ground)")},
  // %1 names the pin (MonitorPin, CapturePin); no apostrophes: the quoted parts of a message are shortened by them.
  {TMessage::OutputNotReadBack, DALVO_MESSAGE("dalvoctl", "%1 is an output, watched by reading back the registers of the "
                                                          "port; through ppdev (%2) only the holder of the claim on the port "
                                                          "may read them, and that is the program driving the pins. Watch "
                                                          "outputs on the simulated port (--io=sim) or through direct port "
                                                          "I/O (--io=direct), or watch the inputs 10, 11, 12, 13 and 15")},
  {TMessage::MonitorPin, DALVO_MESSAGE("dalvoctl", "monitor: pin %1")},
  {TMessage::CapturePin, DALVO_MESSAGE("dalvoctl", "capture: pin %1 (%2)")},
  {TMessage::PinIsGround, DALVO_MESSAGE("dalvoctl", "pin %1 is ground; the signal pins are 1 to 17")},
  {TMessage::NoSuchPin, DALVO_MESSAGE("dalvoctl", "there is no pin %1: the signal pins are 1 to 17")},
  {TMessage::NotAPin, DALVO_MESSAGE("dalvoctl", "'%1' is not a pin: give its number (1 to 17) or its name (%2)")},
  {TMessage::NotALevel, DALVO_MESSAGE("dalvoctl", "'%1' is not a level: write 1/0, high/low, on/off or true/false")},
  {TMessage::NotAPeriod, DALVO_MESSAGE("dalvoctl", "%1: '%2' is not a period: a number of milliseconds, or with a unit us, "
                                                   "ms, s or m (such as 250us, 20ms, 2s)")},
  {TMessage::PeriodOverADay, DALVO_MESSAGE("dalvoctl", "%1: '%2' is longer than a day")},
  // %3 is one of the examples that follow it.
  {TMessage::NotACount, DALVO_MESSAGE("dalvoctl", "%1 '%2' is not a count: write it like %3")},
  {TMessage::CountsOfRecordLimit, DALVO_MESSAGE("dalvoctl", "64M, 1G, or 0 for no limit")},
  {TMessage::CountsOfSamples, DALVO_MESSAGE("dalvoctl", "100000, 100k or 2M")},
  {TMessage::CountsOfMemory, DALVO_MESSAGE("dalvoctl", "64k, 256M or 1G")},
  {TMessage::RecordOptionEmpty, DALVO_MESSAGE("dalvoctl", "%1: --record needs a file name ending in .vcd or .csv")},
  {TMessage::RecordOptionFormat, DALVO_MESSAGE("dalvoctl", "%1: --record %2: give a file ending in .vcd or .csv, which "
                                                           "says its format")},
  {TMessage::RecordIsFolder, DALVO_MESSAGE("dalvoctl", "%1: --record %2 is a folder: give a file ending in .vcd or .csv")},
  {TMessage::RecordUnwritable, DALVO_MESSAGE("dalvoctl", "%1: --record %2 can't be written (%3): give a file in a folder you "
                                                         "may write to")},

  {TMessage::PinNotOutput, DALVO_MESSAGE("set", "pin %1 (%2) is an input; the pins that can be set are 1 to 9, 14, 16 and 17")},
  {TMessage::AssignmentMalformed, DALVO_MESSAGE("set", "'%1': write PIN=VALUE, such as 2=1 or nStrobe=low")},
  {TMessage::PinGivenTwice, DALVO_MESSAGE("set", "pin %1 is given twice ('%2' and '%3'): give each pin once, with the level "
                                                 "it is to have")},
  {TMessage::InteractiveHelp, DALVO_MESSAGE("set",
    "get [PIN...]          print the levels (of the pins being set when none is named)\n"
    "set PIN=VALUE...      drive pins\n"
    "toggle [PIN...]       toggle pins (those being set when none is named)\n"
    "sleep PERIOD          wait\n"
    "help                  this text\n"
    "exit                  end, leaving the pins as --on-exit says\n")},
  {TMessage::CommandsUnreadable, DALVO_MESSAGE("set", "Cannot read the commands: %1")},
  {TMessage::CommandLineTooLong, DALVO_MESSAGE("set", "a command line longer than %1 bytes is refused, and nothing of it "
                                                      "done; write one command per line")},
  {TMessage::InteractiveSetUsage, DALVO_MESSAGE("set", "set: write PIN=VALUE..., such as set 2=1 3=0")},
  {TMessage::InteractiveSleepUsage, DALVO_MESSAGE("set", "sleep: write sleep PERIOD, such as sleep 100ms")},
  {TMessage::InteractiveUnknown, DALVO_MESSAGE("set", "unknown command '%1' (help lists them)")},
  {TMessage::SetNeedsPins, DALVO_MESSAGE("set", "set: name the pins to drive: PIN=VALUE..., such as 2=1")},
  {TMessage::SetInteractiveAlone, DALVO_MESSAGE("set", "set: --interactive goes without --toggle and --hold-period")},
  {TMessage::OnExitUnknown, DALVO_MESSAGE("set", "--on-exit: '%1' is not keep, restore or low")},

  {TMessage::TooCloseRising, DALVO_MESSAGE("monitor", "%1 rising edges of %2 came too close together to be told apart (at "
                                                      "%3); shown as one")},
  {TMessage::TooCloseFalling, DALVO_MESSAGE("monitor", "%1 falling edges of %2 came too close together to be told apart (at "
                                                       "%3); shown as one")},
  {TMessage::EdgesUnknown, DALVO_MESSAGE("monitor", "--edges: '%1' is not rising, falling or both")},
  {TMessage::NumEventsBad, DALVO_MESSAGE("monitor", "--num-events: '%1' is not a number of events (1 or more)")},
  {TMessage::IdleTimeoutZero, DALVO_MESSAGE("monitor", "--idle-timeout=0 would wait for ever; give the longest wait for an "
                                                       "edge, such as 5s, or leave it out to wait until stopped")},
  {TMessage::PeriodTooShort, DALVO_MESSAGE("monitor", "--period: the shortest polling period is 1us")},
  {TMessage::PollingReport, DALVO_MESSAGE("monitor", "polling period achieved over %1 polls: mean %2 ms, p99 %3 ms, max %4 "
                                                     "ms (asked for %5 ms)")},
  {TMessage::PollingReportIrq, DALVO_MESSAGE("monitor", "polling period achieved over %1 polls: mean %2 ms, p99 %3 ms, max "
                                                        "%4 ms (asked for %5 ms); %6 interrupts of nAck")},

  // A pin in a list: its number and its name.
  {TMessage::ChannelEntry, DALVO_MESSAGE("capture", "%1 (%2)")},
  {TMessage::ChannelGround, DALVO_MESSAGE("capture", "pin %1 is ground; choose among %2")},
  {TMessage::ChannelUnknown, DALVO_MESSAGE("capture", "no pin is called \"%1\"; choose among %2")},
  {TMessage::ChannelTwice, DALVO_MESSAGE("capture", "pin %1 is named twice in the pin list; name each pin once")},
  {TMessage::TriggerMalformed, DALVO_MESSAGE("capture", "\"%1\" is not a trigger condition: write PIN=0, 1, r (rising), f "
                                                        "(falling) or e (either edge), several joined by commas, for example "
                                                        "10=f,11=1")},
  {TMessage::TriggerTwice, DALVO_MESSAGE("capture", "pin %1 has two trigger conditions; give each pin one")},

  // How a capture ended, in the library's words: no option named.
  {TMessage::SamplesKept, DALVO_MESSAGE("capture", "%1 samples, %2")},
  {TMessage::CaptureComplete, DALVO_MESSAGE("capture", "capture complete: %1")},
  {TMessage::CaptureStoppedEarly, DALVO_MESSAGE("capture", "capture stopped early: %1 kept")},
  {TMessage::CaptureMemoryFull, DALVO_MESSAGE("capture", "capture stopped at its memory limit of %1 after %2, all of which "
                                                         "are kept")},
  {TMessage::CaptureTriggerTimeout, DALVO_MESSAGE("capture", "the trigger %1 did not come within %2 (%3 samples read)")},
  {TMessage::CaptureNoTrigger, DALVO_MESSAGE("capture", "capture stopped before the trigger %1 came: the file holds the last "
                                                        "%2 samples read before it, over %3")},
  {TMessage::CaptureNoTriggerOne, DALVO_MESSAGE("capture", "capture stopped before the trigger %1 came: the file holds the "
                                                           "last sample read before it")},
  // dalvoctl capture's advice after them.
  {TMessage::MemoryFullAdvice, DALVO_MESSAGE("capture", "%1; for a longer capture raise the limit (--memory), record fewer "
                                                        "pins (--pins) or sample more slowly (--rate)")},
  {TMessage::TriggerTimeoutAdvice, DALVO_MESSAGE("capture", "%1; check the wiring and the condition, or wait longer "
                                                            "(--timeout)")},

  {TMessage::RateMalformed, DALVO_MESSAGE("capture", "capture: --rate '%1' is not a rate: samples per second, such as 500, "
                                                     "100k or 1M")},
  {TMessage::RateTooFast, DALVO_MESSAGE("capture", "capture: --rate %1 is faster than one sample a nanosecond; leave --rate "
                                                   "out to sample as fast as the port goes")},
  {TMessage::PreMalformed, DALVO_MESSAGE("capture", "capture: --pre '%1' is not a share of the capture: 0% to 100%, such as "
                                                    "20%")},
  {TMessage::UnexpectedOperand, DALVO_MESSAGE("capture", "capture: unexpected '%1'; the pins to record go in --pins")},
  {TMessage::OutputNeeded, DALVO_MESSAGE("capture", "capture: give the output file: -o FILE.vcd or -o FILE.csv, or -o - with "
                                                    "--format")},
  {TMessage::FormatUnknown, DALVO_MESSAGE("capture", "capture: --format is vcd or csv")},
  {TMessage::FormatUnnamed, DALVO_MESSAGE("capture", "capture: the file name %1 ends neither in .vcd nor in .csv: give "
                                                     "--format vcd or --format csv")},
  {TMessage::FormatDisagrees, DALVO_MESSAGE("capture", "capture: the file name %1 says %2 but --format says %3: name the "
                                                       "file .%3, or leave --format out")},
  {TMessage::RateOrPeriod, DALVO_MESSAGE("capture", "capture: give --rate or --period, not both")},
  {TMessage::PeriodZero, DALVO_MESSAGE("capture", "capture: --period 0 is no period; leave it out to sample as fast as the "
                                                  "port goes")},
  {TMessage::DurationOrSamples, DALVO_MESSAGE("capture", "capture: give --duration or --samples, not both")},
  {TMessage::DurationZero, DALVO_MESSAGE("capture", "capture: --duration 0 captures nothing; give a length such as 5s")},
  {TMessage::MemoryTooSmall, DALVO_MESSAGE("capture", "capture: --memory %1 is %2, less than the %3 a capture needs at "
                                                      "least; write the size with its unit: 64k, 256M or 1G")},
  {TMessage::PinsEmpty, DALVO_MESSAGE("capture", "capture: --pins '' names no pin; name them, such as --pins 10,11,Busy, or "
                                                 "leave --pins out for the default ones")},
  {TMessage::PreNeedsTrigger, DALVO_MESSAGE("capture", "capture: --pre places the trigger in the capture: give --trigger too")},
  {TMessage::PreNeedsLength, DALVO_MESSAGE("capture", "capture: --pre is a share of the capture's length: give --duration or "
                                                      "--samples too")},
  {TMessage::TimeoutNeedsTrigger, DALVO_MESSAGE("capture", "capture: --timeout is how long to wait for the trigger: give "
                                                           "--trigger too")},
  {TMessage::TimeoutZero, DALVO_MESSAGE("capture", "capture: --timeout 0 would wait for ever; give the longest wait, such as "
                                                   "30s, or leave --timeout out to wait until stopped")},
  {TMessage::CaptureInputRefused, DALVO_MESSAGE("capture", "capture --input: %1")},
  {TMessage::WriteStoppedSampling, DALVO_MESSAGE("capture", "capture: sampling stopped after %1 samples at the first write "
                                                            "that failed: %2")},
  {TMessage::FinishedFileUnwritten, DALVO_MESSAGE("capture", "capture: the finished file could not be written (%1); %2 keeps "
                                                             "the whole capture as written while it ran, with a timescale "
                                                             "that may be finer than it needs. Free some space, and capture "
                                                             "again for the finished file")},
  // The progress line and the summary.
  {TMessage::ProgressLine, DALVO_MESSAGE("capture", "%1  %2 samples  %3 edges  %4")},
  {TMessage::WaitingForTrigger, DALVO_MESSAGE("capture", "%1  waiting for the trigger")},
  {TMessage::RateAchieved, DALVO_MESSAGE("capture", "rate achieved %1 (asked: %2); intervals between samples %3 to %4")},
  {TMessage::PlacesSkipped, DALVO_MESSAGE("capture", "sampling fell behind: %1 places of the schedule went by unread and "
                                                     "have no sample in the file; every sample is a read, at its own time")},
  {TMessage::AsFastAsPossible, DALVO_MESSAGE("capture", "as fast as possible")},
  {TMessage::EdgesPerPin, DALVO_MESSAGE("capture", "edges per pin: %1")},
  {TMessage::PulsesUnseen, DALVO_MESSAGE("capture", "changes came faster than the samples: %1 pulses came and went between "
                                                    "two samples, unseen, and are not in the file: %2; the longest interval "
                                                    "between samples was %3. Sample faster (leave --rate out), record fewer "
                                                    "pins, or slow the program down")},
  {TMessage::NoPulseUnseen, DALVO_MESSAGE("capture", "no pulse came and went unseen between two samples (the port counts "
                                                     "every change)")},
  {TMessage::TriggerFired, DALVO_MESSAGE("capture", "trigger %1 fired at sample %2, %3 after the start")},
  {TMessage::Wrote, DALVO_MESSAGE("capture", "wrote %1 (%2)")},
  {TMessage::VcdTimescale, DALVO_MESSAGE("capture", "VCD, timescale %1")},

  {TMessage::RecordEmpty, DALVO_MESSAGE("window", "the record is empty: press start to sample the inputs, then save the "
                                                  "record")},

  // Why direct port I/O gave nothing: it was not asked for.
  {TMessage::DirectNotTried, DALVO_MESSAGE("startup", "not tried")},
};
// clang-format on

// The highest %N in a pattern: how many parts a message takes.
constexpr int MessagePlaces(const char* Pattern) {
  // Stays 0 for a pattern without places, such as the usage texts; MessageText then accepts no
  // parts.
  int Highest = 0;
  // Looks at each character with the one after it. For "%1 takes %3, not %2" Highest goes 1, 3 and
  // stays 3. At the last character Pattern[1] is the closing zero byte, so nothing past the string
  // is read. One digit counts: %10 would be %1 followed by a 0, so a pattern can have nine places
  // at most.
  for (; *Pattern; ++Pattern)
    if (Pattern[0] == '%' && Pattern[1] >= '1' && Pattern[1] <= '9' && Pattern[1] - '0' > Highest)
      Highest = Pattern[1] - '0';
  // The highest number and not how many places there are: SimMapUnreached has five places but
  // needs three parts. A number left out still counts, so a pattern with only %2 would need two
  // parts.
  return Highest;
}

// Compares each row's id with the row's index. Swapped rows, a repeated one, or one left out
// before others give a mismatch at the first row that is out of place: without row 1, for example,
// id 2 would stand at index 1.
constexpr bool TableInIdOrder() {
  // The number of rows comes from the table itself, so adding a message needs no count to be
  // changed here.
  for (std::size_t I = 0; I < std::size(MessageTable); ++I)
    if (static_cast<std::size_t>(MessageTable[I].Id) != I) return false;
  return true;
}
// Checked wherever this header is compiled, so a misplaced row stops the build instead of giving
// the user another message's text. After a failure, compare the two lists around the ids added
// last.
static_assert(TableInIdOrder(), "MessageTable lists every TMessage once, in the enum's order");

// A plain index, correct because of the check above, with no search. Id must be one of the
// enumerators; in a constant expression, as in MessageText, an id without a row does not compile.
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
  // PlugSetDone has %1 and %2, so a call with one part stops the build here. What is checked is
  // the number of parts in the English pattern, not their order: two parts swapped still compile,
  // so compare the call with the pattern.
  static_assert(sizeof...(TParts) == MessagePlaces(MessageEntry(Id).Pattern), "a part for each %N of the pattern");
  // Each part has to be something a string_view can be made from, such as a std::string or a
  // literal; a number must be turned into text first, and a null pointer is not allowed. The views
  // copy nothing: they point into the caller's arguments, which live until the call has returned.
  // With no parts the array is empty.
  const std::array<std::string_view, sizeof...(TParts)> Filled{std::string_view(Parts)...};
  // The work is done in one ordinary function, so each use of the template adds little code. Where
  // the id is known only at run time, FillMessage is called directly, and then the caller has to
  // see to the number of parts.
  return FillMessage(Id, Filled);
}

// Reasons in a row, joined by TMessage::Reasons; empty for none.
std::string JoinReasons(const std::vector<std::string>& Reasons);

// A message said again in another language. The window shows messages in
// its own language, which is not always theirs (under the C locale its
// texts are Chinese and stderr's English): a program that remembers
// messages has each one it makes kept with its parts (the latest 1024),
// so that a text made for stderr can be said again for a window. Set
// before any thread makes messages.
void RememberMessages(bool Remember);
// Text through Translator (null: the English patterns), where it is a
// remembered message, its parts likewise; any other text as it stands.
std::string SayAgain(const std::string& Text, TMessageTranslator Translator);
