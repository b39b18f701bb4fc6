// The plug file: what is on the simulated port's connector, in TOML.
//
//   [[jtag]]                      a JTAG chain
//   cable = "wiggler"             wiggler, dlc5, byteblaster, byteblastermv;
//                                 or its lines: tck, tms, tdi, trst, tdo = PIN
//   taps = [                      nearest TDO first
//     { idcode = 0x05045093, ir = 8, bsr = 25 },
//     { idcode = 0x01414093, ir = 6, bsr = 599, opcodes = { idcode = 0x09 } },
//   ]                             a TAP also takes usercode; opcodes takes
//                                 idcode, usercode, sample, extest
//   [[spi-flash]]                 a 25-series SPI NOR flash
//   cable = "rayer"               or cs, sck, mosi, miso = PIN
//   jedec = 0xef4017              RDID's three bytes; device-id: RES's byte
//   size = "8M"                   a power of two, 4k to 16M (k and M are 1024s)
//   image = "flash.bin"           the contents, relative to the plug file
//
//   [[hd44780]]                   a character LCD
//   wiring = "4bit"               4bit, 8bit, winamp; or rs, rw, e, e2, d0..d7 = PIN
//   size = "20x4"                 COLUMNSxROWS; backlight = "yellow-green" or "blue"
//
//   [[printer]]                   a printer on the printer cable's lines
//   output = "printout.bin"       where the printed bytes go
//                                 paper-out, offline, error = true; busy-ns, ack-ns
//   [[relay]], [[led]]            a relay or an LED on a port output
//   pin = "D0"                    its line; active = "high" (the default) or "low"
//
//   Every device takes name = "x": letters, digits, - and _, unique on the
//   plug (plug set and --json use it); without, its kind and its number
//   ("printer0").
//
//   [[wire]]                      a status pin tied to a port output or held
//   from = "D6"                   a data or control pin, or "low", "high"
//   to = "nFault"                 a status pin
//
//   [[loopback]]                  the loopback plug's five wires (D0-D4 to
//                                 nFault, Select, PError, nAck, Busy)
//
// A PIN is a signal name of lpt/pins.h (D0..D7, nStrobe, nAck, Busy,
// PError, Select, nAutoFd, nFault, nInit, nSelectIn) in any case, or a pin
// number ("2", "pin 2"); "!" before it puts an inverter in the line; a
// device's input may also be held "low" or "high", and "none" wires a line
// to nothing. A preset's lines can be changed one by one: cable = "wiggler"
// with trst = "high", or a printer's busy = "none". An input wired
// to nothing takes the chip's own level (a pull-up, a grounded module pin).
// An empty plug file is a connector with nothing on it: every status pin
// reads high. The loopback plug is the port's default when it is given no
// plug file.
//
// A flash image must be the user's own plain file (no link) of exactly the
// flash's size, which no one else may write (sharedimage.h: the rule the
// mapping keeps); a missing one is made, erased (0xFF), when the plug goes
// in (CreateMissingImages), if its folder may be written. A printer's
// output is appended to; it is made when missing.
//
// Anything wrong is refused before anything changes, with an Exception
// whose message names the file and the line: an unknown device kind or key,
// a value of the wrong type or out of range, an unknown cable, a device
// input on a status pin (the port can't drive it) or a device output on a
// control pin (the port drives it), two drivers that can drive one status
// pin or one data line at once (an output that drives only while an input
// of its device is at a level is no driver where that input is held at the
// other; inputs may share a line), a chain with no TAP, more devices of a
// kind than the plug holds, a flash image of the wrong size or unusable;
// and a value TOML can't read, said with what its key takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pluglist.h"

// A plug file is a page of text (two chains of 32 TAPs take 6 kB): a larger
// one is no plug file, and toml++ would build a node for every few bytes of
// it, for a tenth of a second a megabyte.
inline constexpr std::size_t PlugFileMaxBytes = std::size_t{64} << 10;

// Reads and checks the plug file at Path, a plain file (a link to one is
// one) of at most PlugFileMaxBytes. Throws Exception saying what is wrong
// and where.
TPlugSpec ReadPlugFile(const std::string& Path);
// The same from Text, as if read from Path (relative paths in it are taken
// from Path's folder; Path relative to the current folder). Any text at
// all: what is not a plug file is refused with an Exception, nesting too
// deep for toml++'s recursion before toml++ reads it.
TPlugSpec ParsePlug(std::string_view Text, const std::string& Path);
