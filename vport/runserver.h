// The server of a run of the virtual port (dalvoctl run): it makes the
// memory its clients share (shared.h), meets each description's socket,
// releases a description's claim at its last close, tells the clients of
// pending interrupts by making their descriptors readable, and writes the
// record, as the one writer, from the events every client puts in the
// ring. The clients do their register accesses themselves, in their own
// process, through the engine over the shared state; the server is never
// on that path, but where the port is its own (a real port through ppdev,
// Remote): then a mail thread makes the clients' accesses (remote.h).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine.h"
#include "shared.h"

class TIoSpace;
class TMailServer;
class TRecorder;

struct TRunServerSetup {
  TIoSpace* Io = nullptr;      // the port, opened by the caller
  std::uint16_t Base = 0x378;  // its data register
  bool HasIrq = true;
  bool Remote = false;         // the port is this process's alone: the clients reach it through it
  std::string SimPath;         // else the simulated port's register file, which the clients map
  std::string DevicePath;      // the path the clients open
  TRecorder* Record = nullptr; // null: no record
  // Called on the record's thread every half second and at the end (what
  // the devices on the plug leave for the server: a printer's bytes). Must
  // not throw.
  std::function<void()> Housekeeping;
};

class TRunServer {
public:
  // Makes the shared memory and the listening socket. Throws Exception.
  explicit TRunServer(TRunServerSetup Setup);
  ~TRunServer();  // Stop()
  TRunServer(const TRunServer&) = delete;
  TRunServer& operator=(const TRunServer&) = delete;

  // Where a client finds the shared memory: a path through /proc to the
  // server's own descriptor of it, which only processes allowed to look
  // into the server can open.
  std::string SharedPath() const;
  // Serves in threads of its own until Stop().
  void Start();
  // Stops serving; the record holds every event given until now.
  void Stop();
  // Descriptions open now, and the processes that opened them.
  int Holders() const;
  std::string HolderPids() const;

private:
  void Connections();
  void Watcher();
  void Recorder();
  void Mail();
  void Accept();
  void Closed(int Slot);
  void Drain();  // events from the ring to the record

  TRunServerSetup Config;
  int MemFd = -1;
  int Listen = -1;
  int WakeFd = -1;  // an eventfd that ends the connections thread's wait
  TRunShared* Shared = nullptr;
  std::unique_ptr<TSharedLock> Lock;
  std::unique_ptr<TRingSink> Sink;
  std::unique_ptr<TIoSpace> Served;  // a remote port with the run's claim word
  std::unique_ptr<TVirtualPort> Port;
  std::unique_ptr<TMailServer> Mailer;
  int Conn[RunFiles];  // each open slot's connection
  std::atomic<bool> Stopping{false};
  std::atomic<int> Open{0};
  std::thread ConnThread, WatchThread, RecordThread, MailThread;
  bool Started = false;
};
