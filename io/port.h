// The one-port layer, below every program that works on one port (the
// shell command's subcommands, the virtual port's servers): the port that a
// --port text names among the standard addresses, a card's and the kernel's
// devices, what the kernel shows of it, and the port once OpenIo has opened
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "iospace.h"
#include "open.h"
#include "options.h"
#include "ppdev.h"

// A port to work on, with everything the kernel says about it.
struct TPort {
  std::unique_ptr<TIoSpace> Space;  // register accesses, logged where --io-log asks
  std::uint16_t Base = 0;           // the port's data register in Space
  TBackEndKind Kind = TBackEndKind::Sim;
  std::string Modes;                // the kernel's modes ("PCSPP,TRISTATE,EPP"), or the sim's
  std::string Name;                 // "/dev/parport0 at 0x378", for messages
  std::optional<int> Irq;           // the IRQ the kernel shows for the port; empty: none, or not its port
};

// The addresses and maps that reach the port Spec names: "0x378", "LPT1"
// to "LPT3", "/dev/parportN", or a card's base address. Default (empty
// Spec): the first standard address the kernel knows, else 0x378 (or the
// first simulated port). Returns what is wrong with Spec, for a message
// about the command line, or nothing; throws Exception for a USB printer.
std::string PortSpecProblem(const std::string& Spec, TOptions& Io, const std::string& ProcRoot);

// The port the kernel shows for Base (after --port and --map): its modes
// and IRQ. Empty when it shows none.
std::optional<TParport> KernelPort(const TOptions& Io, std::uint16_t Base, const std::string& ProcRoot);

// The port OpenIo opened (Choice has a Space), named Name in messages.
TPort PortOf(TIoChoice&& Choice, const TOptions& Io, const std::string& ProcRoot, std::string Name);

// Whether a virtual port over Port emulates nAck interrupts: on the
// simulated port always, on a real one (a tap) where the kernel shows it
// with an IRQ.
bool EmulatesIrq(const TPort& Port);
