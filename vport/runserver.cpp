// The run's server: three threads. One meets the descriptions' sockets and
// sees each one's last close; one sleeps until nAck rises on the port (or
// looks every millisecond where the back end can't count the edges) and
// tells each description holding the claim that interrupts are pending;
// one moves the ring's events into the record and flushes it every half
// second, so that the file on disk is valid and current whatever ends the
// clients.
#include "runserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include "clock.h"
#include "error.h"
#include "messages.h"
#include "recorder.h"
#include "remote.h"
#include "say.h"

namespace {

constexpr std::int64_t FlushEveryNs = 500'000'000;

unsigned MinorOf(const std::string& Path) {
  const auto At = Path.find_last_not_of("0123456789");
  return At + 1 < Path.size() ? static_cast<unsigned>(std::atoi(Path.c_str() + At + 1)) : 0;
}

// Refused with TooLong (a message of one part, From) where it does not fit.
void CopyString(char* To, std::size_t Size, const std::string& From, TMessage TooLong) {
  if (From.size() + 1 > Size) throw Exception(FillMessage(TooLong, std::array<std::string_view, 1>{From}));
  std::memcpy(To, From.c_str(), From.size() + 1);
}

}  // namespace

TRunServer::TRunServer(TRunServerSetup Setup) : Config(std::move(Setup)) {
  for (int& C : Conn) C = -1;
  MemFd = ::memfd_create("dalvo-vport", MFD_CLOEXEC);
  // The clients map it as every shared file is mapped (io/ownfile.h): the
  // user's own, nobody else's to write (a memory file starts at 0777).
  if (MemFd < 0 || ::fchmod(MemFd, 0600) != 0 || ::ftruncate(MemFd, sizeof(TRunShared)) != 0)
    throw Exception(MessageText<TMessage::VportSharedMakeFailed>(std::strerror(errno)));
  void* Map = ::mmap(nullptr, sizeof(TRunShared), PROT_READ | PROT_WRITE, MAP_SHARED, MemFd, 0);
  if (Map == MAP_FAILED) throw Exception(MessageText<TMessage::VportSharedMapFailed>(std::strerror(errno)));
  Shared = static_cast<TRunShared*>(Map);  // zeroed by ftruncate
  Shared->Magic = RunSharedMagic;
  Shared->Version = RunSharedVersion;
  Shared->ServerPid = ::getpid();
  Shared->Base = Config.Base;
  Shared->HasIrq = Config.HasIrq;
  Shared->Recording = Config.Record != nullptr;
  Shared->Remote = Config.Remote;
  Shared->Minor = MinorOf(Config.DevicePath);
  std::random_device Random;
  const std::string Address = "dalvo-vport-" + std::to_string(::getpid()) + "-" + std::to_string(Random());
  CopyString(Shared->Address, sizeof Shared->Address, Address, TMessage::VportSocketNameTooLong);
  CopyString(Shared->SimPath, sizeof Shared->SimPath, Config.SimPath, TMessage::VportSimPathTooLong);
  CopyString(Shared->DevicePath, sizeof Shared->DevicePath, Config.DevicePath, TMessage::VportDevicePathTooLong);
  Lock = std::make_unique<TSharedLock>(Shared->Lock);  // free: zeroed
  Sink = std::make_unique<TRingSink>(*Shared);
  TVirtualPortSetup P;
  P.Base = Config.Base;
  P.HasIrq = Config.HasIrq;
  P.Lock = Lock.get();
  if (Config.Remote) {
    Served = std::make_unique<TServedPort>(*Config.Io, *Shared);
    Mailer = std::make_unique<TMailServer>(*Shared, *Config.Io);
  }
  Port = std::make_unique<TVirtualPort>(Served ? *Served : *Config.Io, P);
  if (Config.Record) Port->SetEvents(Sink.get());

  Listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::memcpy(A.sun_path + 1, Address.data(), Address.size());  // abstract: no file
  const auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Address.size());
  if (Listen < 0 || ::bind(Listen, reinterpret_cast<sockaddr*>(&A), Length) != 0 || ::listen(Listen, 128) != 0)
    throw Exception(MessageText<TMessage::VportSocketFailed>(std::strerror(errno)));
  WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (WakeFd < 0) throw Exception(MessageText<TMessage::VportEventfdFailed>(std::strerror(errno)));
  // The clients open the shared memory through /proc, which needs this
  // process to be dumpable; every privilege is gone by now.
  if (::prctl(PR_GET_DUMPABLE) != 1 && ::geteuid() == ::getuid()) ::prctl(PR_SET_DUMPABLE, 1);
}

TRunServer::~TRunServer() {
  Stop();
  for (int& C : Conn)
    if (C >= 0) ::close(C);
  if (Listen >= 0) ::close(Listen);
  if (WakeFd >= 0) ::close(WakeFd);
  Port.reset();
  if (Shared) ::munmap(Shared, sizeof(TRunShared));
  if (MemFd >= 0) ::close(MemFd);
}

std::string TRunServer::SharedPath() const {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(MemFd);
}

void TRunServer::Start() {
  if (Started) return;
  Started = true;
  ConnThread = std::thread([this] { Connections(); });
  WatchThread = std::thread([this] { Watcher(); });
  RecordThread = std::thread([this] { Recorder(); });
  if (Mailer) MailThread = std::thread([this] { Mail(); });
}

void TRunServer::Stop() {
  if (!Started || Stopping.exchange(true)) return;
  const std::uint64_t One = 1;
  [[maybe_unused]] const ssize_t N = ::write(WakeFd, &One, sizeof One);
  Config.Io->WakeAckWaiters(Config.Base);
  std::atomic_ref<std::uint32_t>(Shared->HeadWake).fetch_add(1);
  FutexWake(&Shared->HeadWake);
  if (Mailer) Mailer->Stop();
  ConnThread.join();
  WatchThread.join();
  RecordThread.join();
  if (MailThread.joinable()) MailThread.join();
}

int TRunServer::Holders() const { return Open.load(); }

std::string TRunServer::HolderPids() const {
  std::string Pids;
  for (int Slot = 0; Slot < RunFiles; ++Slot) {
    int Fd;
    {
      Port->Lock();
      Fd = Conn[Slot];
      Port->Unlock();
    }
    ucred Cred{};
    socklen_t Length = sizeof Cred;
    if (Fd >= 0 && ::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Cred, &Length) == 0)
      Pids = Pids.empty() ? std::to_string(Cred.pid) : MessageText<TMessage::ListNext>(Pids, std::to_string(Cred.pid));
  }
  return Pids;
}

void TRunServer::Accept() {
  for (;;) {
    const int Fd = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (Fd < 0) return;
    // Only the user's own processes (or root's) may hold a description.
    ucred Cred{};
    socklen_t CredLength = sizeof Cred;
    sockaddr_un Peer{};
    socklen_t PeerLength = sizeof Peer;
    int Slot = -1;
    std::uint64_t Nonce = 0;
    const bool Ours = ::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &Cred, &CredLength) == 0 &&
                      (Cred.uid == ::geteuid() || Cred.uid == 0) &&
                      ::getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &PeerLength) == 0 &&
                      PeerLength > offsetof(sockaddr_un, sun_path) + 1 && Peer.sun_path[0] == '\0' &&
                      ParseFileAddress(Shared->Address, Peer.sun_path + 1,
                                       PeerLength - offsetof(sockaddr_un, sun_path) - 1, Slot, Nonce);
    bool Taken = false;
    if (Ours) {
      Port->Lock();
      TSharedFile& F = Shared->Files[Slot];
      if (F.Use == static_cast<std::uint32_t>(TFileUse::Opening) && F.Nonce == Nonce) {
        F.Use = static_cast<std::uint32_t>(TFileUse::Open);
        Conn[Slot] = Fd;
        Taken = true;
      }
      Port->Unlock();
    }
    if (Taken) ++Open;
    else ::close(Fd);
  }
}

void TRunServer::Closed(int Slot) {
  // The description's last descriptor is gone, in whatever process and
  // however it ended: its claim goes with it, as the kernel's release does.
  TSharedFile& F = Shared->Files[Slot];
  try {
    Port->CloseFile(F.State);
  } catch (const std::exception&) {
    // The port's file vanished: there is no claim left to give back.
  }
  Port->Lock();
  const int Fd = Conn[Slot];
  Conn[Slot] = -1;
  F.Use = static_cast<std::uint32_t>(TFileUse::Free);
  F.Nonce = 0;
  Port->Unlock();
  ::close(Fd);
  --Open;
}

void TRunServer::Connections() {
  std::vector<pollfd> Polls;
  std::vector<int> Slots;
  std::int64_t NextSweep = 0;
  while (!Stopping) {
    Polls.assign({{WakeFd, POLLIN, 0}, {Listen, POLLIN, 0}});
    Slots.assign(2, -1);
    Port->Lock();
    for (int Slot = 0; Slot < RunFiles; ++Slot)
      if (Conn[Slot] >= 0) {
        Polls.push_back({Conn[Slot], POLLIN, 0});
        Slots.push_back(Slot);
      }
    Port->Unlock();
    if (::poll(Polls.data(), Polls.size(), 250) < 0 && errno != EINTR) break;
    if (Polls[1].revents & POLLIN) Accept();
    for (std::size_t I = 2; I < Polls.size(); ++I) {
      if (!Polls[I].revents) continue;
      // Clients send nothing; a hang-up or anything else read ends it.
      char B[16];
      const ssize_t N = ::recv(Polls[I].fd, B, sizeof B, MSG_DONTWAIT);
      if (N == 0 || (N < 0 && errno != EAGAIN && errno != EINTR) || (Polls[I].revents & (POLLHUP | POLLERR)))
        Closed(Slots[I]);
    }
    // Slots taken by a client that died before it connected.
    if (MonotonicNs() >= NextSweep) {
      NextSweep = MonotonicNs() + FlushEveryNs;
      Port->Lock();
      for (TSharedFile& F : Shared->Files)
        if (F.Use == static_cast<std::uint32_t>(TFileUse::Opening) && ::kill(F.Opener, 0) != 0 && errno == ESRCH) {
          Port->CloseFileLocked(F.State);
          F.Use = static_cast<std::uint32_t>(TFileUse::Free);
          F.Nonce = 0;
        }
      Port->Unlock();
    }
  }
}

void TRunServer::Watcher() {
  try {
    std::uint32_t Seen = 0;
    while (!Stopping) {
      const bool Counted = Config.Io->AckRises(Config.Base, Seen);
      for (int Slot = 0; Slot < RunFiles; ++Slot) {
        TPpdevFile File(*Port, Shared->Files[Slot].State);
        File.TellPending([&] {
          // The one byte that makes the client's descriptor readable;
          // PPCLRIRQ in the client reads it back.
          const char B = 1;
          return Conn[Slot] >= 0 && ::send(Conn[Slot], &B, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
        });
      }
      if (Counted) {
        Config.Io->WaitAckRise(Config.Base, Seen, 200'000'000);
      } else {
        const timespec T{0, 1'000'000};
        ::nanosleep(&T, nullptr);
      }
    }
  } catch (const std::exception&) {
    // The port vanished (its file cut short): no more interrupts will come.
    // The clients see it on their next access.
  }
}

void TRunServer::Mail() {
  // A failing port is said once here; the clients' accesses fail with it.
  Mailer->Serve([](const std::string& Why) { PrintLines(stderr, Why); });
}

void TRunServer::Drain() {
  std::atomic_ref<std::uint64_t> Head(Shared->Head), Tail(Shared->Tail);
  const std::uint64_t H = Head.load(std::memory_order_acquire);
  std::uint64_t T = Tail.load(std::memory_order_relaxed);
  if (H == T) return;
  for (; T != H; ++T) {
    const TRingEvent& E = Shared->Ring[T % RunRingEvents];
    if (Config.Record) Config.Record->Event(static_cast<TRegister>(E.Register), E.Value, E.TimeNs);
  }
  Tail.store(H, std::memory_order_release);
  std::atomic_ref<std::uint32_t>(Shared->TailWake).fetch_add(1);
  FutexWake(&Shared->TailWake);
}

void TRunServer::Recorder() {
  std::int64_t NextFlush = MonotonicNs() + FlushEveryNs;
  for (;;) {
    const bool Last = Stopping;
    Drain();
    if (Last || MonotonicNs() >= NextFlush) {
      if (Config.Record) Config.Record->Flush();
      if (Config.Housekeeping) Config.Housekeeping();
      NextFlush = MonotonicNs() + FlushEveryNs;
    }
    if (Last) return;
    // Asleep for a few milliseconds, or until the ring is half full.
    std::atomic_ref<std::uint32_t> Waits(Shared->ServerWaits);
    const std::uint32_t Seen = std::atomic_ref<std::uint32_t>(Shared->HeadWake).load();
    Waits.store(1);
    if (std::atomic_ref<std::uint64_t>(Shared->Head).load() == std::atomic_ref<std::uint64_t>(Shared->Tail).load() &&
        !Stopping)
      FutexWait(&Shared->HeadWake, Seen, std::clamp<std::int64_t>(NextFlush - MonotonicNs(), 1'000'000, 10'000'000));
    Waits.store(0);
  }
}
