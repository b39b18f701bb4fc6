// What a run of the virtual port shares between its server (the dalvoctl
// run process) and every client process it serves: one mapping, made by the
// server and mapped by each client at its start, so that the client's
// descriptor table holds nothing of Dalvo's but the device descriptors it
// opened.
//
// - The port's lock: the robust lock of shared memory (io/robustlock.h),
//   as the simulated port's plug lock is. Every ioctl of every client is
//   one step under it, so the record sees accesses in the order they
//   reached the port, and a client killed inside one leaves the lock to
//   the next.
// - The open file descriptions: a slot each, holding the engine's state, so
//   that processes sharing a description (fork, exec, dup) share its claim,
//   mode and interrupt count, as with the kernel's driver. A description's
//   device descriptor is a socket connected to the server: the server sees
//   its last close, in whichever process and however it ends, and releases
//   the claim; and it makes the descriptor readable while interrupts are
//   pending, so that every way of waiting (poll, select, epoll) works on it.
// - The record's events: a ring that the clients fill and the server, the
//   record's one writer, empties.
// - Where the port is the server's alone (a real port through ppdev), the
//   mailboxes through which the server makes the clients' register
//   accesses (remote.h), and the run's claim word.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine.h"
#include "robustlock.h"

inline constexpr std::uint32_t RunSharedMagic = 0x52564C44;  // "DLVR"
inline constexpr std::uint32_t RunSharedVersion = 3;
inline constexpr int RunFiles = 256;               // open descriptions at once
inline constexpr std::size_t RunRingEvents = 1 << 16;

// The socket addresses are abstract (no file): the server's is
// "<prefix>", a description's "<prefix>-f<slot>-<nonce>".
inline constexpr std::size_t RunAddressBytes = 64;

enum class TFileUse : std::uint32_t {
  Free = 0,
  Opening = 1,  // taken by a client whose connection the server has not met yet
  Open = 2,     // the server holds the description's connection
};

struct TSharedFile {
  std::uint32_t Use;  // TFileUse
  std::int32_t Opener;
  std::uint64_t Nonce;
  TPpdevFileState State;
};

struct TRingEvent {
  std::int64_t TimeNs;
  std::uint8_t Register;  // TRegister
  std::uint8_t Value;
  std::uint8_t Pad[6];
};

// A mailbox of register accesses for the server to make (remote.h).
inline constexpr int RunMailboxes = 4;
inline constexpr unsigned MailAccesses = 32;
// A mailbox's state word: the state in its low two bits, above them the
// process that took it (so that taking it and naming the taker are one
// compare-and-swap, and a box left by a client that died is found).
enum : std::uint32_t { MailFree = 0, MailFilling = 1, MailAsked = 2, MailAnswered = 3, MailStateBits = 3 };

struct TMailAccess {
  std::uint16_t Address;
  std::uint8_t Write;  // 1: Value goes out; 0: Value is what was read
  std::uint8_t Value;
};

struct TMailbox {
  std::uint32_t State;     // taker << 2 | Mail*; the futex word the client sleeps on
  std::uint32_t Count;
  std::uint32_t Sleeping;  // the client sleeps on State (or is about to)
  std::uint32_t Failed;    // the server's port failed an access
  TMailAccess Access[MailAccesses];
};

struct TRunShared {
  std::uint32_t Magic;
  std::uint32_t Version;
  std::int32_t ServerPid;
  std::uint16_t Base;       // the port's data register
  std::uint8_t HasIrq;
  std::uint8_t Recording;   // the clients put their events in the ring
  std::uint32_t Minor;      // the minor number the device shows
  char Address[RunAddressBytes];  // the server's abstract socket name, NUL-terminated
  char SimPath[256];        // the simulated port's register file
  char DevicePath[256];     // the path the clients open
  TRobustLock Lock;
  // The ring: Head is written under Mutex, Tail by the server.
  std::uint64_t Head;
  std::uint64_t Tail;
  std::uint32_t HeadWake;   // futex word, bumped when the server sleeps and an event comes
  std::uint32_t TailWake;   // futex word, bumped when the server takes events
  std::uint32_t ServerWaits;
  std::uint32_t Pad1;
  std::uint64_t Lost;       // events given up because the server was gone
  // The port is the server's: the clients reach it through the mailboxes.
  std::uint32_t Remote;
  std::uint32_t MailWake;        // futex word, bumped with each request
  std::uint32_t MailServerWaits; // the mail thread sleeps (or is about to)
  std::uint32_t Pad2;
  std::uint64_t Claim;           // the ppdev claim word of a port that is the server's
  TMailbox Mail[RunMailboxes];
  TSharedFile Files[RunFiles];
  TRingEvent Ring[RunRingEvents];
};

// The port's lock over the shared robust lock. A holder that died, or a
// lock word that names no holder, leaves it to the next locker, who goes
// on: every field is written whole, so what a holder left is the port's
// state as it stands.
class TSharedLock : public TPortLock {
public:
  explicit TSharedLock(TRobustLock& L) : Shared(L) {}
  void Lock() override;
  void Unlock() override;

private:
  TRobustLock& Shared;
};

// Whether the run's memory can be believed: what a client reads of it
// before it uses it (its strings end inside their fields, its numbers are
// in their ranges).
bool RunSharedSound(const TRunShared& S);

// The clients' side of the ring: each event goes in under the port's lock.
// When the ring is full it waits for the server; a server that has gone
// costs the event, counted in Lost.
class TRingSink : public TEventSink {
public:
  explicit TRingSink(TRunShared& Shared) : S(Shared) {}
  void Event(TRegister Register, std::uint8_t Value, std::int64_t TimeNs) noexcept override;

private:
  TRunShared& S;
};

// A description's address, and the slot and nonce read back from one.
std::string FileAddress(const char* Server, int Slot, std::uint64_t Nonce);
bool ParseFileAddress(const char* Server, const char* Name, std::size_t Bytes, int& Slot, std::uint64_t& Nonce);
