// Port I/O instructions of a program under dalvoctl run, served by the
// virtual port. The program asks for I/O rights (ioperm, iopl) and is told
// yes without being given any, so that each of its in and out instructions
// faults; the library's SIGSEGV handler carries out the instruction
// (x86io.h) on the port's registers, through the same register file, lock
// and record as a ppdev client's ioctls, and steps over it.
//
// Served: the run's port at the base the program uses (DALVO_VPORT_IO_BASE,
// set by run's --base; 0x378 by default): its three registers; as an empty
// bus (reads 0xFF, writes lost), as on a port with neither EPP nor ECP, the
// EPP registers at base + 3 to 7 (for a base that is a multiple of 8) and
// the ECP registers at base + 0x400 to 0x402; and port 0x80, the delay port
// of the C library's inb_p and outb_p, also empty. Only ports the program
// was granted, as the kernel checks them; ioperm grants any range without
// a complaint, and an access to a port outside these faults as without the
// library. Rights are kept for the whole process (the kernel keeps them per
// thread); a forked child has them, and they survive exec as the kernel's
// do, in the environment (DALVO_VPORT_IO_RIGHTS), which the new program's
// library reads at its start: a program given an environment of its own by
// its exec loses them.
//
// Everything else is the program's: a fault that is not such an access goes
// to the SIGSEGV handler the program installed (whenever it installed it),
// or gets the default action, so a crash stays a crash with its status and
// core. While the trap is on, SIGSEGV is never blocked: a blocked SIGSEGV
// from a fault makes the kernel kill the program, and a port access in a
// handler whose mask holds it would be one.
#pragma once

#include <signal.h>

namespace preload {

// The C library's calls as the program sees them. Before the first grant
// they are the C library's own.
// The rights a program had before its exec, taken on at the library's
// start (the run's port is there by then).
void RestoreRights();
int Ioperm(unsigned long From, unsigned long Count, int TurnOn);
int Iopl(int Level);
int Sigaction(int Signal, const struct sigaction* New, struct sigaction* Old);
// signal, bsd_signal and friends: a handler with Flags (SA_RESTART, or
// SA_RESETHAND | SA_NODEFER for System V's).
sighandler_t Signal(int Signal, sighandler_t Handler, int Flags);
// sigprocmask and pthread_sigmask (which returns the error instead of
// setting errno).
int SignalMask(int How, const sigset_t* Set, sigset_t* Old, bool Thread);

}  // namespace preload
