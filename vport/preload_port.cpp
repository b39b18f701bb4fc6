// The preload library's way in to the engine: the run this process is
// part of (the server's shared memory mapped at the library's start, the
// simulated port's registers or the server's port through the mailboxes,
// the engine over them), the opening of a new
// description, and each device call made with everything a client's call
// needs around it: no exception out, no wait on a lock that a signal
// handler of the same thread holds, the client's memory reached so that a
// bad pointer is EFAULT.
#include "preload_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "catalog.h"
#include "clock.h"
#include "engine.h"
#include "preload_fds.h"
#include "messages.h"
#include "ownfile.h"
#include "preload_libc.h"
#include "preload_trap.h"
#include "remote.h"
#include "say.h"
#include "shared.h"
#include "sim.h"
#include "simplug.h"

namespace preload {
namespace {

// A device call inside another device call of the same thread (a signal
// handler's): refused with EINTR instead of waiting for the lock the
// interrupted call holds.
thread_local bool InDevice __attribute__((tls_model("initial-exec"))) = false;

// The record events of port I/O instructions made inside a device call of
// the same thread (by its signal handler), which can't take the port's
// lock: kept until the call ends, then put in the record in their order
// with their own times. Only the thread itself and its signal handlers
// touch them; a handler runs whole between two steps of the thread. The
// call may be long (a write's handshake, a claim's wait, a full ring), so
// there is room for many: mapped at a thread's first such event, given
// back when the thread ends. Past that room, events are counted lost.
struct TLateEvent {
  std::int64_t TimeNs;
  TRegister Register;
  std::uint8_t Value;
};
constexpr unsigned LateEvents = 4096;
constexpr std::size_t LateBytes = LateEvents * sizeof(TLateEvent);
thread_local TLateEvent* Late __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local std::atomic<unsigned> LateCount __attribute__((tls_model("initial-exec"))){0};
pthread_key_t LateKey;  // its destructor gives a thread's room back

void FlushLate();

class TDeviceCall {
public:
  TDeviceCall() : Nested(InDevice) { InDevice = true; }
  ~TDeviceCall() {
    if (Nested) return;
    // Events a handler kept while this call ran; one that comes after the
    // last look finds InDevice clear and takes the lock itself.
    for (;;) {
      if (LateCount.load(std::memory_order_relaxed)) FlushLate();
      InDevice = false;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (!LateCount.load(std::memory_order_relaxed)) break;
      InDevice = true;
    }
  }
  bool Nested;
};

// The client's memory, reached so that a bad pointer gives EFAULT instead
// of a crash: every access goes through process_vm_readv or
// process_vm_writev on this very process, which the kernel checks against
// the mappings as they are now.
class TSelfMemory : public TClientMemory {
public:
  // Streaming: the engine reads the buffer byte by byte (write(2)), so a
  // page's worth is brought at once; else each argument exactly.
  explicit TSelfMemory(bool Stream = false) : Streaming(Stream) {}
  bool CopyIn(void* To, const void* From, std::size_t Bytes) override {
    const auto A = reinterpret_cast<std::uintptr_t>(From);
    if (Have && A >= Start && A + Bytes >= A && A + Bytes <= Start + Have) {
      std::memcpy(To, Buffer + (A - Start), Bytes);
      return true;
    }
    if (Streaming && Bytes <= sizeof Buffer) {
      iovec Local{Buffer, sizeof Buffer}, Remote{const_cast<void*>(From), sizeof Buffer};
      const ssize_t N = ::process_vm_readv(::getpid(), &Local, 1, &Remote, 1, 0);
      if (N >= static_cast<ssize_t>(Bytes)) {
        Start = A;
        Have = static_cast<std::size_t>(N);
        std::memcpy(To, Buffer, Bytes);
        return true;
      }
    }
    iovec Local{To, Bytes}, Remote{const_cast<void*>(From), Bytes};
    return ::process_vm_readv(::getpid(), &Local, 1, &Remote, 1, 0) == static_cast<ssize_t>(Bytes);
  }
  bool CopyOut(void* To, const void* From, std::size_t Bytes) override {
    Have = 0;  // what was read may change
    iovec Local{const_cast<void*>(From), Bytes}, Remote{To, Bytes};
    return ::process_vm_writev(::getpid(), &Local, 1, &Remote, 1, 0) == static_cast<ssize_t>(Bytes);
  }

private:
  bool Streaming;
  unsigned char Buffer[4096];
  std::uintptr_t Start = 0;
  std::size_t Have = 0;
};

// The run this process is part of: the shared memory, the port's registers,
// the engine over them. Made at the library's start, never
// destroyed (a client may use its device from its own exit handlers).
struct TRun {
  TRunShared* Shared = nullptr;
  std::unique_ptr<TIoSpace> Sim;  // the simulated port, or the server's port through the mailboxes
  std::unique_ptr<TSharedLock> Lock;
  std::unique_ptr<TRingSink> Sink;
  std::unique_ptr<TVirtualPort> Port;
  std::string Why;            // why there is no port, said once at the first open
  std::atomic<bool> Said{false};
};

TRun* Run = nullptr;        // null: not under dalvoctl run (or refused)
const char* DevicePath = nullptr;

void Say(const std::string& Text) {
  // One write, no stdio: the client's streams are its own.
  const std::string Lines = ProgramLines(Text);
  [[maybe_unused]] const ssize_t N = Real().Write(2, Lines.data(), Lines.size());
}

bool MapShared(TRun& R, const char* Path) {
  const TOwnFile F = MapOwnFile(Path, sizeof(TRunShared));
  if (F.Problem == TOwnFileProblem::Open) {
    R.Why = MessageText<TMessage::VportSharedOpenFailed>(Path, std::strerror(F.Error));
    return false;
  }
  if (F.Problem == TOwnFileProblem::WrongSize) {
    R.Why = MessageText<TMessage::VportSharedForeign>(Path);
    return false;
  }
  if (!F.Address) {
    R.Why = MessageText<TMessage::VportSharedRefused>(Path, OwnFileWhy(F));
    return false;
  }
  auto* S = static_cast<TRunShared*>(F.Address);
  if (S->Magic != RunSharedMagic) R.Why = MessageText<TMessage::VportSharedForeign>(Path);
  else if (S->Version != RunSharedVersion) R.Why = MessageText<TMessage::VportSharedVersion>();
  else if (!RunSharedSound(*S)) R.Why = MessageText<TMessage::VportSharedDamaged>(Path);
  else R.Shared = S;
  if (!R.Shared) ::munmap(F.Address, sizeof(TRunShared));
  return R.Shared != nullptr;
}

// Descriptors inherited across exec that are a description of this run.
void AdoptInherited(TRun& R) {
  DIR* D = ::opendir("/proc/self/fd");
  if (!D) return;
  const int Own = ::dirfd(D);
  while (const dirent* E = ::readdir(D)) {
    const int Fd = std::atoi(E->d_name);
    if (E->d_name[0] < '0' || E->d_name[0] > '9' || Fd == Own || Fd >= MaxFd) continue;
    struct stat St{};
    if (Real().Fstat(Fd, &St) != 0 || !S_ISSOCK(St.st_mode)) continue;
    sockaddr_un A{};
    socklen_t Length = sizeof A;
    int Slot;
    std::uint64_t Nonce;
    if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Length) != 0 ||
        Length <= offsetof(sockaddr_un, sun_path) + 1 || A.sun_path[0] != '\0' ||
        !ParseFileAddress(R.Shared->Address, A.sun_path + 1, Length - offsetof(sockaddr_un, sun_path) - 1, Slot, Nonce))
      continue;
    if (R.Shared->Files[Slot].Nonce == Nonce) Mark(Fd, Slot);
  }
  ::closedir(D);
}

__attribute__((constructor)) void Start() {
  StartFdTable();
  ::pthread_key_create(&LateKey, [](void* Room) { ::munmap(Room, LateBytes); });
  // A program that gained privilege at exec never gets a device of ours.
  if (::getauxval(AT_SECURE)) return;
  const char* Path = std::getenv("DALVO_VPORT_SHARED");
  if (!Path || !*Path) return;
  // What this library says, it says as dalvo, in the client's language.
  SetProgramName("dalvo");
  InstallUserLanguage();
  auto* R = new TRun;
  // The devices on a simulated port's plug are stepped here too, by the
  // program's own writes.
  InstallPlugs();
  SetSimNotice([](const std::string& Text) {
    try {
      Say(Text);
    } catch (...) {
      // Unsaid; the access goes on.
    }
  });
  try {
    if (MapShared(*R, Path)) {
      TRunShared& S = *R->Shared;
      DevicePath = S.DevicePath;
      if (S.Remote) R->Sim = std::make_unique<TRemoteIoSpace>(S);
      else R->Sim = std::make_unique<TSimIoSpace>(std::vector<std::uint16_t>{S.Base}, std::string(S.SimPath));
      R->Lock = std::make_unique<TSharedLock>(S.Lock);
      R->Sink = std::make_unique<TRingSink>(S);
      TVirtualPortSetup Setup;
      Setup.Base = S.Base;
      Setup.HasIrq = S.HasIrq;
      Setup.Owner = S.ServerPid;
      Setup.Lock = R->Lock.get();
      R->Port = std::make_unique<TVirtualPort>(*R->Sim, Setup);
      if (S.Recording) R->Port->SetEvents(R->Sink.get());
      AdoptInherited(*R);
    }
  } catch (const std::exception& E) {
    R->Port.reset();
    R->Why = E.what();
  }
  Run = R;
  if (!DevicePath) DevicePath = "/dev/parport0";
  // I/O rights granted before an exec are the new program's too.
  if (R->Port) RestoreRights();
}

// The events kept by handlers, into the record under the port's lock.
void FlushLate() {
  if (!Run || !Run->Port) {
    LateCount.store(0);
    return;
  }
  const bool Recording = Run->Shared->Recording;
  Run->Port->Lock();
  unsigned Taken = 0;
  for (;;) {
    unsigned Have = LateCount.load();
    for (; Taken < Have; ++Taken)
      if (Recording) Run->Sink->Event(Late[Taken].Register, Late[Taken].Value, Late[Taken].TimeNs);
    if (LateCount.compare_exchange_strong(Have, 0)) break;
  }
  Run->Port->Unlock();
}

}  // namespace

bool IsDevice(const char* Path) { return Run && Path && DevicePath && std::strcmp(Path, DevicePath) == 0; }

namespace {
// Fails the open, saying why once; without the memory to say it, silently.
int Refuse(const char* Why, int Error) noexcept {
  if (!Run->Said.exchange(true)) {
    try {
      Say(MessageText<TMessage::DeviceError>(DevicePath, Why));
    } catch (...) {
      // The open fails all the same.
    }
  }
  errno = Error;
  return -1;
}

int Refuse(TMessage Why, int Error) noexcept {
  try {
    return Refuse(FillMessage(Why, {}).c_str(), Error);
  } catch (...) {
    errno = Error;
    return -1;
  }
}

}  // namespace

// A new description: a slot in the shared memory, then a socket bound to
// the slot's address and connected to the server, which takes the
// description on from there.
int OpenDevice(int Flags) {
  if (!Run->Port) return Refuse(Run->Why.c_str(), ENXIO);
  TDeviceCall Call;
  if (Call.Nested) {
    errno = EINTR;
    return -1;
  }
  TRunShared& S = *Run->Shared;
  TVirtualPort& Port = *Run->Port;
  static std::atomic<std::uint64_t> Count{0};
  const std::uint64_t Nonce = (static_cast<std::uint64_t>(MonotonicNs()) << 16) ^
                              (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++Count;
  int Slot = -1;
  Port.Lock();
  for (int I = 0; I < RunFiles && Slot < 0; ++I)
    if (S.Files[I].Use == static_cast<std::uint32_t>(TFileUse::Free)) Slot = I;
  if (Slot >= 0) {
    TSharedFile& F = S.Files[Slot];
    F.Use = static_cast<std::uint32_t>(TFileUse::Opening);
    F.Opener = ::getpid();
    F.Nonce = Nonce;
    Port.InitFile(F.State, static_cast<std::uint32_t>(Slot + 1));
  }
  Port.Unlock();
  if (Slot < 0) {
    errno = ENFILE;
    return -1;
  }
  const auto Free = [&] {
    Port.Lock();
    if (S.Files[Slot].Nonce == Nonce) {
      S.Files[Slot].Use = static_cast<std::uint32_t>(TFileUse::Free);
      S.Files[Slot].Nonce = 0;
    }
    Port.Unlock();
  };
  const int Fd = Real().Socket(AF_UNIX, SOCK_SEQPACKET | ((Flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0), 0);
  if (Fd < 0) {
    const int E = errno;
    Free();
    errno = E;
    return -1;
  }
  const auto Address = [](const std::string& Name, sockaddr_un& A) {
    A = {};
    A.sun_family = AF_UNIX;
    std::memcpy(A.sun_path + 1, Name.data(), std::min(Name.size(), sizeof A.sun_path - 1));
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::min(Name.size(), sizeof A.sun_path - 1));
  };
  sockaddr_un Mine, Server;
  const socklen_t MineLength = Address(FileAddress(S.Address, Slot, Nonce), Mine);
  const socklen_t ServerLength = Address(S.Address, Server);
  if (Fd >= MaxFd || ::bind(Fd, reinterpret_cast<sockaddr*>(&Mine), MineLength) != 0 ||
      ::connect(Fd, reinterpret_cast<sockaddr*>(&Server), ServerLength) != 0) {
    const int E = Fd >= MaxFd ? EMFILE : errno;
    Real().Close(Fd);
    Free();
    if (E == ECONNREFUSED || E == ENOENT) return Refuse(TMessage::VportServerEnded, ENXIO);
    errno = E;
    return -1;
  }
  // The descriptor's own flag is the client's O_NONBLOCK, as fcntl sets it.
  if (Flags & O_NONBLOCK) Real().Fcntl(Fd, F_SETFL, O_NONBLOCK);
  Mark(Fd, Slot);
  return Fd;
}

namespace {
// The calls that may wait (a claim, a write) hold the signals back while
// they run, and let them in only while they sleep, atomically (ppoll's
// mask, as pselect does it): a signal that comes at any moment of the wait
// ends it with EINTR, whether or not its handler asked for restarting, as
// the kernel's wait does. Faults stay deliverable.
thread_local sigset_t WaitMask __attribute__((tls_model("initial-exec")));
thread_local bool Masked __attribute__((tls_model("initial-exec"))) = false;

class TSignalsHeld {
public:
  explicit TSignalsHeld(bool Hold) : Holding(Hold && !Masked) {
    if (!Holding) return;
    sigset_t All;
    sigfillset(&All);
    for (int Fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&All, Fault);
    Holding = ::pthread_sigmask(SIG_BLOCK, &All, &WaitMask) == 0;
    Masked = Holding;
  }
  ~TSignalsHeld() {
    if (!Holding) return;
    Masked = false;
    ::pthread_sigmask(SIG_SETMASK, &WaitMask, nullptr);
  }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
  bool Holding;
};

// One wait step of a claim or a write: false when a signal came.
bool WaitStep() {
  const timespec T{0, 2'000'000};
  return !(::ppoll(nullptr, 0, &T, Masked ? &WaitMask : nullptr) < 0 && errno == EINTR);
}

// Runs Step (the engine's call on the description of Fd) with everything a
// client's call needs around it: the nesting check, the wait, the pending
// interrupts' readiness taken back with the count, no exception out.
template <class TStep>
long OnDevice(int Fd, int Slot, bool MayWait, TStep&& Step) {
  TDeviceCall Call;
  if (Call.Nested) return -EINTR;
  if (!Run->Port) return -EIO;
  const int Saved = errno;
  TSignalsHeld Held(MayWait);
  errno = Saved;
  TPpdevFile File(*Run->Port, Run->Shared->Files[Slot].State);
  File.KeepWaiting = WaitStep;
  File.OnPending = [Fd](int Pending) {
    // PPCLRIRQ took the count: the byte that made the descriptor readable
    // is read back, with the port's lock held so that no new one is lost.
    char B[8];
    if (!Pending)
      while (::recv(Fd, B, sizeof B, MSG_DONTWAIT) > 0) {
      }
  };
  try {
    return Step(File);
  } catch (...) {
    return -EIO;  // the port vanished under the client (its file cut short)
  }
}

bool NonBlocking(int Fd) { return (Real().Fcntl(Fd, F_GETFL) & O_NONBLOCK) != 0; }

}  // namespace

long DeviceIoctl(int Fd, int Slot, unsigned long Request, void* Arg) {
  const auto R = static_cast<unsigned>(Request);
  const bool MayWait = R == static_cast<unsigned>(PPCLAIM) || R == static_cast<unsigned>(PPYIELD);
  return OnDevice(Fd, Slot, MayWait, [&](TPpdevFile& F) {
    TSelfMemory Memory;
    return static_cast<long>(F.Ioctl(Request, Arg, Memory));
  });
}

long DeviceRead(int Fd, int Slot, void* Buffer, std::size_t Bytes) {
  return OnDevice(Fd, Slot, false, [&](TPpdevFile& F) {
    TSelfMemory Memory;
    return static_cast<long>(F.Read(Buffer, Bytes, Memory, NonBlocking(Fd)));
  });
}

long DeviceWrite(int Fd, int Slot, const void* Buffer, std::size_t Bytes) {
  return OnDevice(Fd, Slot, true, [&](TPpdevFile& F) {
    TSelfMemory Memory(true);
    return static_cast<long>(F.Write(Buffer, Bytes, Memory, NonBlocking(Fd)));
  });
}

unsigned DeviceMinor() { return Run && Run->Shared ? Run->Shared->Minor : 0; }

bool PortServed() { return Run && Run->Port; }

void SayPortNotServed(const char* What) noexcept {
  if (!Run || Run->Said.exchange(true)) return;
  try {
    Say(MessageText<TMessage::TrapNotServed>(What, Run->Why.empty() ? MessageText<TMessage::UnknownError>() : Run->Why));
  } catch (...) {
    // The program is told no all the same.
  }
}

bool LockForInstruction() {
  if (InDevice) return false;
  Run->Port->Lock();
  return true;
}

void UnlockForInstruction(bool Locked) {
  if (Locked) Run->Port->Unlock();
}

namespace {
// An access the port failed (its file cut short under the program): said
// once; the access reads 0xFF or is lost, as on an empty bus, and the
// program goes on.
std::atomic<bool> FailureSaid{false};

void AccessFailed(const char* Why) noexcept {
  if (FailureSaid.exchange(true)) return;
  try {
    Say(Why);
  } catch (...) {
    // Nothing more to do: the program goes on.
  }
}

void Record(TRegister Register, std::uint8_t Value, bool Locked) noexcept {
  if (!Run->Shared->Recording) return;
  const std::int64_t Now = MonotonicNs();
  if (Locked) {
    Run->Sink->Event(Register, Value, Now);
    return;
  }
  const unsigned At = LateCount.load();
  if (!Late) {
    // mmap and a key of the first block set without allocating: both safe
    // in a signal handler.
    void* Room = ::mmap(nullptr, LateBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Room != MAP_FAILED) {
      Late = static_cast<TLateEvent*>(Room);
      ::pthread_setspecific(LateKey, Room);
    }
  }
  if (!Late || At >= LateEvents) {
    std::atomic_ref<std::uint64_t>(Run->Shared->Lost).fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Late[At] = {Now, Register, Value};
  LateCount.store(At + 1);
}
}  // namespace

std::uint8_t RegisterIn(TRegister Register, bool Locked) noexcept {
  std::uint8_t V;
  try {
    V = Run->Sim->In(RegisterAddress(Run->Shared->Base, Register));
  } catch (const std::exception& E) {
    AccessFailed(E.what());
    return 0xFF;
  }
  if (Register == TRegister::Status) Record(Register, V, Locked);
  return V;
}

void RegisterOut(TRegister Register, std::uint8_t Value, bool Locked) noexcept {
  // The status register takes no writes, as on the hardware.
  if (Register == TRegister::Status) return;
  try {
    Run->Sim->Out(RegisterAddress(Run->Shared->Base, Register), Value);
  } catch (const std::exception& E) {
    AccessFailed(E.what());
    return;
  }
  Record(Register, Value, Locked);
}


}  // namespace preload
