// The CUSE way in: a real character device node (/dev/NAME) whose opens,
// ioctls, reads, writes and polls the kernel hands to this process through
// /dev/cuse, where the virtual port's engine answers them. Any program can
// use it, static binaries included. The ioctls are the kernel's restricted
// kind: it copies each argument in and out by the size in the request
// number, so a bad pointer fails with EFAULT in the client's own kernel call.
//
// Create() needs root (or /dev/cuse): it registers the device, waits for its
// node and gives the node to the group and mode asked for. The caller then
// drops every privilege and opens the back end before Serve() reads the
// first request; until then the kernel holds the clients' requests.
//
// No client can lock the device up or bring it down: a claim that waits
// for the port holds no thread of the server and ends with EINTR at the
// client's signal, and a fault ends only the request that met it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

class TVirtualPort;
class TRecorder;

struct TCuseSetup {
  std::string Name;     // the node's name under /dev
  gid_t Group = 0;      // the node's group
  mode_t Mode = 0660;   // the node's mode
  // One line for the user when a request meets a fault (the port gone, no
  // memory); the caller adds its own prefix. Null: standard error.
  std::function<void(const std::string&)> Say;
};

class TCuseDevice {
public:
  explicit TCuseDevice(TCuseSetup Setup);
  ~TCuseDevice();
  TCuseDevice(const TCuseDevice&) = delete;
  TCuseDevice& operator=(const TCuseDevice&) = delete;

  // Registers the device and sets up its node. Throws Exception.
  void Create();
  std::string Path() const { return "/dev/" + Config.Name; }
  // Serves Port to the clients until SIGINT, SIGTERM or SIGHUP, with the
  // record (if any) brought up to date on disk every half second. A client
  // still holding the device afterwards gets errors from then on.
  void Serve(TVirtualPort& Port, TRecorder* Record);

  struct TState;

private:
  TCuseSetup Config;
  std::unique_ptr<TState> State;
};

// A name for /dev/parportN that neither the kernel nor anyone else holds.
std::string FreeParportName();
