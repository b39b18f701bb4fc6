// The CUSE device: libfuse3's low-level CUSE session, each request handed to
// the virtual port's engine. libfuse serves at most 16 requests at once, so
// no request may keep a worker waiting: clients that held them all would
// shut out every other one, the release that would end their wait too. A
// PPCLAIM (or PPYIELD) on a busy port is parked in a TClaimQueue and
// answered from whichever thread frees the port; a write that must wait for
// the peripheral goes on in a writer thread of its own. A fault (the port
// gone, no memory) ends the one request that met it with an errno and one
// line for the user; the server goes on. A watcher wakes the polls on
// interrupts that another program caused, retries the claims that another
// process holds, and brings the record up to date.
#define FUSE_USE_VERSION 312
#include "cuse.h"

#include <fcntl.h>
#include <fuse3/cuse_lowlevel.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "claimqueue.h"
#include "clock.h"
#include "engine.h"
#include "error.h"
#include "messages.h"
#include "recorder.h"
#include "say.h"

namespace {

constexpr std::int64_t FlushNs = 500'000'000;  // the record brought up to date on disk
constexpr std::int64_t EdgeWaitNs = 100'000'000;  // the watcher's sleep where the back end counts nAck edges
constexpr std::int64_t SampleNs = 1'000'000;  // nAck looked at where it doesn't (a real port)
constexpr std::int64_t RetryNs = 5'000'000;  // parked claims tried again (the holder may be another process)
constexpr std::int64_t WriteStepNs = 1'000'000;  // a waiting write looks at the peripheral again
constexpr std::size_t WriteChunkBytes = 4096;  // written under one hold of the port's lock
// The bytes a parked write takes from its request: the rest gets a short
// count, as ppdev's own write gives when its timeout runs out, so that a
// client's threads can't make the writer hold their buffers whole.
constexpr std::size_t ParkedWriteBytes = 64 << 10;

void SleepNs(std::int64_t Ns) {
  const timespec T{static_cast<time_t>(Ns / 1'000'000'000), static_cast<long>(Ns % 1'000'000'000)};
  ::nanosleep(&T, nullptr);
}

// One open file of the device.
struct TOpenFile {
  std::unique_ptr<TPpdevFile> File;
  bool NonBlocking = false;
  std::mutex PollMutex;
  fuse_pollhandle* Poll = nullptr;  // the last poll waiting for an interrupt
};

// A write that waits for the peripheral: the bytes still to go.
struct TParkedWrite {
  fuse_req_t Req = nullptr;
  TOpenFile* File = nullptr;
  std::vector<char> Bytes;
  std::size_t Done = 0;  // written before it was parked
};

// An ioctl's argument as the kernel copied it: in_buf in, out_bufsz out.
class TCuseMemory : public TClientMemory {
public:
  TCuseMemory(const void* In, std::size_t InSize, std::size_t OutSize) : InBuf(In), InBytes(InSize), OutBytes(OutSize) {}
  bool CopyIn(void* To, const void*, std::size_t Bytes) override {
    if (Bytes > InBytes || !InBuf) return false;
    std::memcpy(To, InBuf, Bytes);
    return true;
  }
  bool CopyOut(void*, const void* From, std::size_t Bytes) override {
    if (Bytes > OutBytes || Bytes > sizeof Out) return false;
    std::memcpy(Out, From, Bytes);
    Used = Bytes;
    return true;
  }
  unsigned char Out[64];
  std::size_t Used = 0;

private:
  const void* InBuf;
  std::size_t InBytes, OutBytes;
};

// A buffer of the request itself (write's data).
class TBufferMemory : public TClientMemory {
public:
  bool CopyIn(void* To, const void* From, std::size_t Bytes) override {
    std::memcpy(To, From, Bytes);
    return true;
  }
  bool CopyOut(void*, const void*, std::size_t) override { return false; }
};

TOpenFile* FileOf(fuse_file_info* Fi) { return reinterpret_cast<TOpenFile*>(Fi->fh); }

void Notify(TOpenFile* F) {
  std::lock_guard Lock(F->PollMutex);
  if (!F->Poll) return;
  fuse_lowlevel_notify_poll(F->Poll);
  fuse_pollhandle_destroy(F->Poll);
  F->Poll = nullptr;
}

void AnswerClaim(void* Token, int Result) {
  const auto Req = static_cast<fuse_req_t>(Token);
  if (Result < 0) fuse_reply_err(Req, -Result);
  else fuse_reply_ioctl(Req, Result, nullptr, 0);
}

}  // namespace

struct TCuseDevice::TState {
  explicit TState(std::function<void(const std::string&)> SayLine)
      : Claims([this](TPpdevFile& File) { return TryClaim(File); }, AnswerClaim), Say(std::move(SayLine)) {}

  fuse_session* Session = nullptr;
  std::atomic<bool> InitDone{false};
  std::atomic<bool> Stopping{false};
  TVirtualPort* Port = nullptr;
  TRecorder* Record = nullptr;
  std::mutex FilesMutex;
  std::set<TOpenFile*> Files;
  TClaimQueue Claims;
  std::mutex WritesMutex;
  std::condition_variable WritesReady;
  std::deque<TParkedWrite> Writes;
  bool WritesEnd = false;
  const std::function<void(const std::string&)> Say;
  std::mutex FaultMutex;
  std::string LastFault;

  static TState& Of(fuse_req_t Req) { return *static_cast<TState*>(fuse_req_userdata(Req)); }

  // The one place where what the engine, the back end or the allocator
  // throws is caught: Work ends, the fault is told, and the errno for the
  // request comes back (0: Work ran to its end). Work answers its request
  // last, after everything that can throw, so that nothing answers twice.
  // Request: Work serves a client's request (else the watcher's or the
  // writer's own work).
  template <class TWork>
  int Guarded(TWork&& Work, bool Request = true) noexcept {
    try {
      Work();
      return 0;
    } catch (const std::bad_alloc&) {
      Fault(TMessage::OutOfMemory, Request ? ENOMEM : 0);
      return ENOMEM;
    } catch (const std::exception& E) {
      Fault(E.what(), Request ? EIO : 0);
      return EIO;
    } catch (...) {
      Fault(TMessage::UnknownError, Request ? EIO : 0);
      return EIO;
    }
  }

  // A fault the table names: made here, where nothing it throws gets out.
  void Fault(TMessage What, int Errno) noexcept {
    try {
      Fault(FillMessage(What, {}).c_str(), Errno);
    } catch (...) {
      // Out of memory for the message too: the request still gets its errno.
    }
  }

  // One line per fault; the same fault again (a port that is gone fails
  // every request) is not told again.
  void Fault(const char* What, int Errno) noexcept {
    try {
      std::lock_guard Lock(FaultMutex);
      if (LastFault == What) return;
      LastFault = What;
      const std::string Line = Errno ? MessageText<TMessage::CuseFault>(What, std::strerror(Errno))
                                     : MessageText<TMessage::CuseFaultQuiet>(What);
      if (Say) Say(Line);
      else PrintLines(stderr, Line);
    } catch (...) {
      // Nothing left to tell it with; the request still gets its errno.
    }
  }

  int TryClaim(TPpdevFile& File) noexcept {
    int R = ClaimBusy;
    if (const int E = Guarded([&] {
          TPlainMemory M;
          R = File.Ioctl(PPCLAIM, nullptr, M);
        }))
      return -E;
    return R;
  }

  static void InitDoneOp(void* User) { static_cast<TState*>(User)->InitDone = true; }

  static void OpenOp(fuse_req_t Req, fuse_file_info* Fi) {
    TState& S = Of(Req);
    if (const int E = S.Guarded([&] { S.Open(Req, Fi); })) fuse_reply_err(Req, E);
  }
  void Open(fuse_req_t Req, fuse_file_info* Fi) {
    if (!Port || Stopping) {
      fuse_reply_err(Req, ENODEV);
      return;
    }
    auto Owned = std::make_unique<TOpenFile>();
    TOpenFile* F = Owned.get();
    F->File = std::make_unique<TPpdevFile>(*Port);
    F->NonBlocking = Fi->flags & O_NONBLOCK;
    // KeepWaiting stays unset: a claim on a busy port comes back as
    // ClaimBusy, for the queue to park.
    F->File->OnPending = [F](int Pending) {
      if (Pending) Notify(F);
    };
    {
      std::lock_guard Lock(FilesMutex);
      Files.insert(F);
    }
    Owned.release();
    Fi->fh = reinterpret_cast<std::uint64_t>(F);
    Fi->direct_io = 1;
    // What ppdev's node is; the kernel's CUSE ignores it, though (its lseek
    // is a no-op that returns the file position, always 0 here).
    Fi->nonseekable = 1;
    if (fuse_reply_open(Req, Fi) != 0) {
      std::lock_guard Lock(FilesMutex);
      Files.erase(F);
      delete F;
    }
  }

  static void ReleaseOp(fuse_req_t Req, fuse_file_info* Fi) {
    TState& S = Of(Req);
    if (const int E = S.Guarded([&] { S.Release(Req, FileOf(Fi)); })) fuse_reply_err(Req, E);
  }
  void Release(fuse_req_t Req, TOpenFile* F) {
    {
      std::lock_guard Lock(FilesMutex);
      Files.erase(F);
    }
    {
      std::lock_guard Lock(F->PollMutex);
      if (F->Poll) fuse_pollhandle_destroy(F->Poll);
      F->Poll = nullptr;
    }
    delete F;  // releases a claim the client forgot
    fuse_reply_err(Req, 0);
    Claims.Retry();  // ... for the first in line
    if (Record) Record->Flush();
  }

  static void IoctlOp(fuse_req_t Req, int Cmd, void* Arg, fuse_file_info* Fi, unsigned, const void* In,
                      std::size_t InSize, std::size_t OutSize) {
    TState& S = Of(Req);
    if (const int E = S.Guarded([&] { S.Ioctl(Req, static_cast<unsigned>(Cmd), Arg, *FileOf(Fi), In, InSize, OutSize); }))
      fuse_reply_err(Req, E);
  }
  void Ioctl(fuse_req_t Req, unsigned Request, void* Arg, TOpenFile& F, const void* In, std::size_t InSize,
             std::size_t OutSize) {
    if (Request == PPCLAIM || Request == PPYIELD) {
      Claim(Req, F, Request == PPYIELD);
      return;
    }
    TCuseMemory M(In, InSize, OutSize);
    const int R = F.File->Ioctl(Request, Arg, M);
    if (R < 0) fuse_reply_err(Req, -R);
    else fuse_reply_ioctl(Req, R, M.Used ? M.Out : nullptr, M.Used);
    if (Request == PPRELEASE && R == 0) Claims.Retry();
  }

  void Claim(fuse_req_t Req, TOpenFile& F, bool Yield) {
    if (Yield) {
      // parport_yield_blocking: the port goes to the first in line, and
      // this claim waits behind the others.
      TPlainMemory M;
      const int R = F.File->Ioctl(PPRELEASE, nullptr, M);
      if (R != 0) {
        fuse_reply_err(Req, -R);
        return;
      }
    }
    // Registered before the request can be parked, so before any other
    // thread can answer it; an interrupt that came earlier is what GivenUp
    // sees.
    fuse_req_interrupt_func(Req, InterruptOp, this);
    Claims.Enter(*F.File, Req, [Req] { return fuse_req_interrupted(Req) != 0; });
  }

  // The kernel interrupts a request when its caller gets a signal (or is
  // killed): a parked claim ends with EINTR, as the kernel's own wait for
  // the port does. libfuse holds the request alive for the call.
  static void InterruptOp(fuse_req_t Req, void* Data) { static_cast<TState*>(Data)->Claims.Cancel(Req, -EINTR); }

  static void ReadOp(fuse_req_t Req, std::size_t Size, off_t, fuse_file_info* Fi) {
    TState& S = Of(Req);
    if (const int E = S.Guarded([&] {
          TBufferMemory M;
          TOpenFile* F = FileOf(Fi);
          const ssize_t R = F->File->Read(nullptr, Size, M, F->NonBlocking);
          if (R < 0) fuse_reply_err(Req, static_cast<int>(-R));
          else fuse_reply_buf(Req, nullptr, 0);
        }))
      fuse_reply_err(Req, E);
  }

  static void WriteOp(fuse_req_t Req, const char* Buf, std::size_t Size, off_t, fuse_file_info* Fi) {
    TState& S = Of(Req);
    if (const int E = S.Guarded([&] { S.Write(Req, Buf, Size, *FileOf(Fi)); })) fuse_reply_err(Req, E);
  }
  // Tried here first, without waiting: a peripheral that keeps up is
  // written to at once, a few KiB at a time (the port's lock is free
  // between them, and a signal ends the write there). At the first byte it
  // is not ready for, what is left goes to the writer thread.
  void Write(fuse_req_t Req, const char* Buf, std::size_t Size, TOpenFile& F) {
    TPpdevFile Handle(*Port, F.File->State());
    Handle.OnPending = F.File->OnPending;
    bool MustWait = false;
    Handle.KeepWaiting = [&MustWait] {
      MustWait = true;
      return false;
    };
    TBufferMemory M;
    std::size_t Done = 0;
    ssize_t R = 0;
    do {
      const std::size_t Chunk = std::min(Size - Done, WriteChunkBytes);
      // Stopped at a wait, R is what was written before it (EINTR: none).
      R = Handle.Write(Buf + Done, Chunk, M, F.NonBlocking);
      if (R > 0) Done += static_cast<std::size_t>(R);
      if (MustWait || R < 0 || static_cast<std::size_t>(R) < Chunk) break;
    } while (Done < Size && !fuse_req_interrupted(Req));
    if (!MustWait) {
      if (R < 0 && !Done) fuse_reply_err(Req, static_cast<int>(-R));
      else fuse_reply_write(Req, Done);
      return;
    }
    TParkedWrite W;
    W.Req = Req;
    W.File = &F;
    W.Done = Done;
    const std::size_t Rest = std::min(Size - Done, ParkedWriteBytes);
    W.Bytes.assign(Buf + Done, Buf + Done + Rest);
    // As for a parked claim: registered before another thread can answer
    // the request, and an interrupt that came first seen below.
    fuse_req_interrupt_func(Req, WriteInterruptOp, this);
    {
      std::lock_guard Lock(WritesMutex);
      if (fuse_req_interrupted(Req)) {
        AnswerStoppedWrite(Req, Done);
        return;
      }
      Writes.push_back(std::move(W));
    }
    WritesReady.notify_one();
  }

  // What ppdev's write gives when a signal ends it: the bytes written so
  // far, or EINTR for none.
  static void AnswerStoppedWrite(fuse_req_t Req, std::size_t Done) {
    if (Done) fuse_reply_write(Req, Done);
    else fuse_reply_err(Req, EINTR);
  }

  // A parked write whose client got a signal: out of the line at once. The
  // one the writer thread has taken sees the interrupt in its own wait.
  static void WriteInterruptOp(fuse_req_t Req, void* Data) {
    TState& S = *static_cast<TState*>(Data);
    std::lock_guard Lock(S.WritesMutex);
    for (auto It = S.Writes.begin(); It != S.Writes.end(); ++It)
      if (It->Req == Req) {
        const std::size_t Done = It->Done;
        S.Writes.erase(It);
        AnswerStoppedWrite(Req, Done);
        return;
      }
  }

  // The writer thread: the parked writes one after another. Only the
  // holder of the claim can have one, and a write ends once its
  // description loses the claim, so none waits behind another for long.
  void WriteLoop() {
    for (bool End = false; !End;) {
      TParkedWrite W;
      Guarded([&] {
        std::unique_lock Lock(WritesMutex);
        WritesReady.wait(Lock, [&] { return WritesEnd || !Writes.empty(); });
        if (Writes.empty()) {
          End = true;
          return;
        }
        W = std::move(Writes.front());
        Writes.pop_front();
      }, false);
      if (!W.Req) continue;
      if (const int E = Guarded([&] { FinishWrite(W); }); E && W.Req) fuse_reply_err(W.Req, E);
    }
  }
  void FinishWrite(TParkedWrite& W) {
    TPpdevFile Handle(*Port, W.File->File->State());
    Handle.OnPending = W.File->File->OnPending;
    const fuse_req_t Req = W.Req;
    // Waits in steps up to the device timeout; a signal to the client (the
    // kernel's interrupt) or the server stopping ends it.
    Handle.KeepWaiting = [this, Req] {
      SleepNs(WriteStepNs);
      return !Stopping && !fuse_req_interrupted(Req);
    };
    TBufferMemory M;
    const ssize_t R = Handle.Write(W.Bytes.data(), W.Bytes.size(), M, W.File->NonBlocking);
    W.Req = nullptr;  // answered below
    if (R >= 0) fuse_reply_write(Req, W.Done + static_cast<std::size_t>(R));
    else if (W.Done) fuse_reply_write(Req, W.Done);
    else fuse_reply_err(Req, static_cast<int>(-R));
  }

  static void PollOp(fuse_req_t Req, fuse_file_info* Fi, fuse_pollhandle* Ph) {
    TState& S = Of(Req);
    TOpenFile* F = FileOf(Fi);
    int Pending = 0;
    if (const int E = S.Guarded([&] { Pending = F->File->Sample(); })) {
      if (Ph) fuse_pollhandle_destroy(Ph);
      fuse_reply_err(Req, E);  // the kernel makes it POLLERR
      return;
    }
    if (Ph) {
      std::lock_guard Lock(F->PollMutex);
      if (F->Poll) fuse_pollhandle_destroy(F->Poll);
      F->Poll = Pending ? nullptr : Ph;
      if (Pending) fuse_pollhandle_destroy(Ph);
    }
    fuse_reply_poll(Req, Pending ? (POLLIN | POLLRDNORM) : 0);
  }

  // Interrupts caused by other programs: where the back end counts nAck's
  // edges as they are made, the watcher sleeps until the next one;
  // elsewhere (a real port through ppdev) it looks at nAck every
  // millisecond. Also the record brought up to date on disk every half
  // second, and the parked claims tried again every few milliseconds, for
  // a claim that another process held (the shared simulated port).
  void Watch() {
    TIoSpace& Io = Port->Space();
    const std::uint16_t Base = Port->Base();
    std::int64_t NextFlush = MonotonicNs() + FlushNs;
    std::int64_t NextRetry = 0;
    while (!Stopping) {
      const int E = Guarded([&] {
        if (fuse_session_exited(Session)) Stopping = true;
        const std::int64_t Now = MonotonicNs();
        if (Record && Now >= NextFlush) {
          Record->Flush();
          NextFlush = Now + FlushNs;
        }
        const bool Parked = Claims.Parked() != 0;
        if (Parked && Now >= NextRetry) {
          Claims.Retry();
          NextRetry = Now + RetryNs;
        }
        std::uint32_t Seen = 0;
        const bool Counted = Io.AckRises(Base, Seen);
        {
          std::lock_guard Lock(FilesMutex);
          for (TOpenFile* F : Files) F->File->Sample();
        }
        if (!Counted) SleepNs(SampleNs);
        else if (!Stopping) Io.WaitAckRise(Base, Seen, Parked ? RetryNs : EdgeWaitNs);
      }, false);
      if (E) SleepNs(EdgeWaitNs);  // a port that failed is looked at again later, not in a loop
    }
  }
};

TCuseDevice::TCuseDevice(TCuseSetup Setup) : Config(std::move(Setup)), State(std::make_unique<TState>(Config.Say)) {}

TCuseDevice::~TCuseDevice() {
  if (State->Session) cuse_lowlevel_teardown(State->Session);
}

void TCuseDevice::Create() {
  static const cuse_lowlevel_ops Ops = [] {
    cuse_lowlevel_ops O{};
    O.init_done = TState::InitDoneOp;
    O.open = TState::OpenOp;
    O.release = TState::ReleaseOp;
    O.ioctl = TState::IoctlOp;
    O.read = TState::ReadOp;
    O.write = TState::WriteOp;
    O.poll = TState::PollOp;
    return O;
  }();
  const std::string DevName = "DEVNAME=" + Config.Name;
  const char* DevInfo[] = {DevName.c_str()};
  cuse_info Info{};
  Info.dev_info_argc = 1;
  Info.dev_info_argv = DevInfo;
  // Restricted ioctls: the kernel copies every argument by its request
  // number's size and direction, as ppdev's requests all declare them.
  Info.flags = 0;
  const char* Argv[] = {"dalvoctl", "-f", nullptr};
  int Multithreaded = 0;
  State->Session = cuse_lowlevel_setup(2, const_cast<char**>(Argv), &Info, &Ops, &Multithreaded, State.get());
  if (!State->Session)
    throw Exception(MessageText<TMessage::CuseOpenFailed>(Path()));
  // The first request is the kernel's INIT; the node exists once it is
  // answered. Nothing else is read before the caller has dropped privileges.
  fuse_buf Buf{};
  while (!State->InitDone) {
    const int R = fuse_session_receive_buf(State->Session, &Buf);
    if (R == -EINTR) continue;
    if (R <= 0) {
      std::free(Buf.mem);
      throw Exception(R < 0 ? MessageText<TMessage::CuseNotRegisteredWhy>(Path(), std::strerror(-R))
                            : MessageText<TMessage::CuseNotRegistered>(Path()));
    }
    fuse_session_process_buf(State->Session, &Buf);
  }
  std::free(Buf.mem);

  // The node, once devtmpfs has made it: ours (the device number the kernel
  // gave the device), then given to the group and mode asked for.
  std::string Numbers;
  std::ifstream("/sys/class/cuse/" + Config.Name + "/dev") >> Numbers;
  const std::int64_t Deadline = MonotonicNs() + 3'000'000'000LL;
  struct stat St{};
  while (::lstat(Path().c_str(), &St) != 0 && MonotonicNs() < Deadline) {
    const timespec T{0, 10'000'000};
    ::nanosleep(&T, nullptr);
  }
  const std::string Have = std::to_string(::major(St.st_rdev)) + ":" + std::to_string(::minor(St.st_rdev));
  if (!S_ISCHR(St.st_mode) || (!Numbers.empty() && Numbers != Have))
    throw Exception(MessageText<TMessage::CuseNoNode>(Path()));
  if (::lchown(Path().c_str(), static_cast<uid_t>(-1), Config.Group) != 0 || ::chmod(Path().c_str(), Config.Mode) != 0)
    throw Exception(MessageText<TMessage::CuseNodeOwnership>(Path(), std::strerror(errno)));
}

void TCuseDevice::Serve(TVirtualPort& Port, TRecorder* Record) {
  State->Port = &Port;
  State->Record = Record;
  std::thread Watcher([this] { State->Watch(); });
  std::thread Writer;
  try {
    Writer = std::thread([this] { State->WriteLoop(); });
  } catch (...) {
    State->Stopping = true;
    Port.Space().WakeAckWaiters(Port.Base());
    Watcher.join();
    throw;
  }
  fuse_loop_config* Loop = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(Loop, 16);
  fuse_session_loop_mt(State->Session, Loop);
  fuse_loop_cfg_destroy(Loop);
  State->Stopping = true;
  Port.Space().WakeAckWaiters(Port.Base());
  Watcher.join();
  {
    std::lock_guard Lock(State->WritesMutex);
    State->WritesEnd = true;
  }
  State->WritesReady.notify_all();
  Writer.join();
  // Claims still waiting end with the device; files still open lose their
  // claims with the port. The clients get errors from the kernel once the
  // session is gone.
  State->Claims.CancelAll(-ENODEV);
  std::lock_guard Lock(State->FilesMutex);
  for (TOpenFile* F : State->Files) {
    if (F->Poll) fuse_pollhandle_destroy(F->Poll);
    delete F;
  }
  State->Files.clear();
  State->Port = nullptr;
}

std::string FreeParportName() {
  for (int N = 0; N < 64; ++N) {
    const std::string Name = "parport" + std::to_string(N);
    struct stat St{};
    if (::lstat(("/dev/" + Name).c_str(), &St) != 0 && ::lstat(("/sys/class/ppdev/" + Name).c_str(), &St) != 0 &&
        ::lstat(("/sys/class/cuse/" + Name).c_str(), &St) != 0)
      return Name;
  }
  throw Exception(MessageText<TMessage::CuseNoFreeParport>());
}
