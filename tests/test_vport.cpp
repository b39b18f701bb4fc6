// The virtual port's ppdev engine on a private simulated port: the kernel's
// errno for each ioctl before and after the claim, the control masks, the
// claim that waits for another opener, the emulated nAck interrupts, read
// and write in compatibility mode, and the pin record.
#include <gtest/gtest.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine.h"
#include "error.h"
#include "pinrecord.h"
#include "sim.h"
#include "shell.h"
#include "temp_dir.h"

namespace {

constexpr std::uint16_t Base = 0x378;

// Memory that refuses every address, as a client's bad pointer is refused.
class TBadMemory : public TClientMemory {
public:
  bool CopyIn(void*, const void*, std::size_t) override { return false; }
  bool CopyOut(void*, const void*, std::size_t) override { return false; }
};

class VirtualPort : public ::testing::Test {
protected:
  TSimIoSpace Sim{{Base}};
  TVirtualPort Port{Sim, {}};
  TPlainMemory Memory;

  int Ioctl(TPpdevFile& F, unsigned long Request, void* Arg = nullptr) { return F.Ioctl(Request, Arg, Memory); }
  template <class T>
  int Put(TPpdevFile& F, unsigned long Request, T Value) {
    return F.Ioctl(Request, &Value, Memory);
  }
  template <class T>
  T Get(TPpdevFile& F, unsigned long Request) {
    T Value{};
    EXPECT_EQ(F.Ioctl(Request, &Value, Memory), 0);
    return Value;
  }
  std::uint8_t Register(TRegister R) { return Sim.In(RegisterAddress(Base, R)); }
};

// Request, whether it works before PPCLAIM (else EINVAL, "claim the port first").
struct TBeforeClaim {
  const char* Name;
  unsigned long Request;
  bool Works;
};

class BeforeClaim : public VirtualPort, public ::testing::WithParamInterface<TBeforeClaim> {};

TEST_P(BeforeClaim, FailsWithTheKernelsErrnoOrWorks) {
  TPpdevFile F(Port);
  std::int64_t Arg[2] = {1, 0};  // room for every argument; a valid timeout and mode
  const int R = F.Ioctl(GetParam().Request, Arg, Memory);
  EXPECT_EQ(R, GetParam().Works ? 0 : -EINVAL) << GetParam().Name;
}

constexpr unsigned long GetTime32 = _IOR(PP_IOCTL, 0x95, std::int32_t[2]);
constexpr unsigned long SetTime32 = _IOW(PP_IOCTL, 0x96, std::int32_t[2]);

INSTANTIATE_TEST_SUITE_P(
    Ioctls, BeforeClaim,
    ::testing::Values(TBeforeClaim{"PPEXCL", PPEXCL, true}, TBeforeClaim{"PPSETMODE", PPSETMODE, true},
                      TBeforeClaim{"PPGETMODE", PPGETMODE, true}, TBeforeClaim{"PPGETMODES", PPGETMODES, true},
                      TBeforeClaim{"PPSETPHASE", PPSETPHASE, true}, TBeforeClaim{"PPGETPHASE", PPGETPHASE, true},
                      TBeforeClaim{"PPSETFLAGS", PPSETFLAGS, true}, TBeforeClaim{"PPGETFLAGS", PPGETFLAGS, true},
                      TBeforeClaim{"PPRSTATUS", PPRSTATUS, false}, TBeforeClaim{"PPRDATA", PPRDATA, false},
                      TBeforeClaim{"PPWDATA", PPWDATA, false}, TBeforeClaim{"PPRCONTROL", PPRCONTROL, false},
                      TBeforeClaim{"PPWCONTROL", PPWCONTROL, false}, TBeforeClaim{"PPFCONTROL", PPFCONTROL, false},
                      TBeforeClaim{"PPDATADIR", PPDATADIR, false}, TBeforeClaim{"PPNEGOT", PPNEGOT, false},
                      TBeforeClaim{"PPWCTLONIRQ", PPWCTLONIRQ, false}, TBeforeClaim{"PPCLRIRQ", PPCLRIRQ, false},
                      TBeforeClaim{"PPRELEASE", PPRELEASE, false}, TBeforeClaim{"PPYIELD", PPYIELD, false},
                      TBeforeClaim{"PPGETTIME", PPGETTIME, false}, TBeforeClaim{"PPSETTIME", PPSETTIME, false},
                      TBeforeClaim{"PPGETTIME32", GetTime32, false}, TBeforeClaim{"PPSETTIME32", SetTime32, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// As ppdev answers them: EINVAL (drivers/char/ppdev.c, "claim the port
// first" before the claim and its default case after it), not ENOTTY.
TEST_F(VirtualPort, UnknownRequestsAreInvalidWhetherClaimedOrNot) {
  TPpdevFile F(Port);
  int Arg = 0;
  EXPECT_EQ(Ioctl(F, TCGETS, &Arg), -EINVAL);
  EXPECT_EQ(Ioctl(F, _IOR(PP_IOCTL, 0x82, unsigned char), &Arg), -EINVAL);  // the obsolete PPWSTATUS
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  EXPECT_EQ(Ioctl(F, TCGETS, &Arg), -EINVAL);
  EXPECT_EQ(Ioctl(F, _IOR(PP_IOCTL, 0x82, unsigned char), &Arg), -EINVAL);
}

TEST_F(VirtualPort, ClaimWritesTheControlByteWithTheIrqEnableAndLeavesTheDataAlone) {
  Sim.Out(Base, 0x5A);
  Sim.Out(Base + 2, 0x00);
  TPpdevFile F(Port);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  EXPECT_EQ(Register(TRegister::Control), 0x1C);
  EXPECT_EQ(Register(TRegister::Data), 0x5A);
  EXPECT_EQ(Ioctl(F, PPCLAIM), -EINVAL);  // already claimed
  // PPEXCL after the first claim: too late.
  EXPECT_EQ(Ioctl(F, PPEXCL), -EINVAL);

  TSimIoSpace Other{{Base}};
  TVirtualPortSetup Setup;
  Setup.HasIrq = false;
  TVirtualPort NoIrq(Other, Setup);
  TPpdevFile G(NoIrq);
  ASSERT_EQ(G.Ioctl(PPCLAIM, nullptr, Memory), 0);
  EXPECT_EQ(Other.In(Base + 2), 0x0C);
}

// Control written, mask, value: what PPRCONTROL gives back and what the
// register holds (IRQ enable kept, direction as the kernel sets it).
struct TControlCase {
  const char* Name;
  bool Frob;
  std::uint8_t Mask, Value;
  std::uint8_t Read, RegisterAfter;
};

class ControlWrites : public VirtualPort, public ::testing::WithParamInterface<TControlCase> {};

TEST_P(ControlWrites, AreMaskedToTheFourPins) {
  const TControlCase& C = GetParam();
  TPpdevFile F(Port);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  if (C.Frob) {
    ppdev_frob_struct Frob{C.Mask, C.Value};
    ASSERT_EQ(Ioctl(F, PPFCONTROL, &Frob), 0);
  } else {
    ASSERT_EQ(Put<std::uint8_t>(F, PPWCONTROL, C.Value), 0);
  }
  EXPECT_EQ(Get<std::uint8_t>(F, PPRCONTROL), C.Read);
  EXPECT_EQ(Register(TRegister::Control), C.RegisterAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlWrites,
    ::testing::Values(TControlCase{"WriteLowBits", false, 0, 0x05, 0x05, 0x15},
                      TControlCase{"WriteHighBitsIgnored", false, 0, 0xC3, 0x03, 0x13},
                      TControlCase{"WriteBit5TurnsDataAround", false, 0, 0x2F, 0x0F, 0x3F},
                      TControlCase{"WriteIrqBitNotCleared", false, 0, 0x00, 0x00, 0x10},
                      TControlCase{"FrobOneBit", true, 0x01, 0xFF, 0x0D, 0x1D},
                      TControlCase{"FrobHighMaskIgnored", true, 0xD0, 0x00, 0x0C, 0x1C},
                      TControlCase{"FrobDirection", true, 0x20, 0x20, 0x0C, 0x3C}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(VirtualPort, RegistersReachTheBackEndThroughTheLoopbackPlug) {
  TPpdevFile F(Port);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x08), 0);
  EXPECT_EQ(Register(TRegister::Data), 0x08);
  EXPECT_EQ(Get<std::uint8_t>(F, PPRSTATUS), TSimIoSpace::LoopbackStatus(0x08));
  EXPECT_EQ(Get<std::uint8_t>(F, PPRDATA), 0x08);
  ASSERT_EQ(Put<int>(F, PPDATADIR, 1), 0);
  EXPECT_EQ(Register(TRegister::Control) & DataInputBit, DataInputBit);
  ASSERT_EQ(Put<int>(F, PPDATADIR, 0), 0);
  EXPECT_EQ(Register(TRegister::Control) & DataInputBit, 0);
}

TEST_F(VirtualPort, ABadArgumentPointerGivesEfault) {
  TPpdevFile F(Port);
  TBadMemory Bad;
  EXPECT_EQ(F.Ioctl(PPGETMODES, nullptr, Bad), -EFAULT);
  EXPECT_EQ(F.Ioctl(PPSETMODE, nullptr, Bad), -EFAULT);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  for (unsigned long R : {PPRSTATUS, PPWDATA, PPFCONTROL, PPCLRIRQ, PPGETTIME, PPSETTIME, PPNEGOT})
    EXPECT_EQ(F.Ioctl(R, reinterpret_cast<void*>(8), Bad), -EFAULT) << R;
}

TEST_F(VirtualPort, NegotiationOnlyReachesCompatibilityMode) {
  TPpdevFile F(Port);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  EXPECT_EQ(Get<int>(F, PPGETMODE), IEEE1284_MODE_COMPAT);
  EXPECT_EQ(Put<int>(F, PPNEGOT, IEEE1284_MODE_COMPAT), 0);
  EXPECT_EQ(Put<int>(F, PPNEGOT, IEEE1284_MODE_EPP), -EIO);
  EXPECT_EQ(Put<int>(F, PPNEGOT, IEEE1284_MODE_ECP), -EIO);
  EXPECT_EQ(Put<int>(F, PPNEGOT, IEEE1284_MODE_BECP), -ENOSYS);
  EXPECT_EQ(Get<int>(F, PPGETMODE), IEEE1284_MODE_COMPAT);
  // PPSETMODE sets the mode without negotiating, as the kernel does.
  EXPECT_EQ(Put<int>(F, PPSETMODE, IEEE1284_MODE_EPP), 0);
  EXPECT_EQ(Get<int>(F, PPGETMODE), IEEE1284_MODE_EPP);
  EXPECT_EQ(Get<unsigned>(F, PPGETMODES), unsigned(PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE));
}

TEST_F(VirtualPort, TimeoutInBothWidthsInKernelTicks) {
  TPpdevFile F(Port);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  std::int64_t T64[2];
  ASSERT_EQ(Ioctl(F, PPGETTIME, T64), 0);
  EXPECT_EQ(T64[0], 5);  // a new device's timeout
  EXPECT_EQ(T64[1], 0);
  std::int32_t T32[2] = {1, 500'001};  // rounded up to the next 4 ms tick
  ASSERT_EQ(Ioctl(F, SetTime32, T32), 0);
  ASSERT_EQ(Ioctl(F, PPGETTIME, T64), 0);
  EXPECT_EQ(T64[0], 1);
  EXPECT_EQ(T64[1], 504'000);
  std::int64_t Bad[2] = {-1, 0};
  EXPECT_EQ(Ioctl(F, PPSETTIME, Bad), -EINVAL);
  std::int64_t Zero[2] = {0, 0};
  EXPECT_EQ(Ioctl(F, PPSETTIME, Zero), -EINVAL);
  std::int64_t Two[2] = {2, 0};
  ASSERT_EQ(Ioctl(F, PPSETTIME, Two), 0);
  ASSERT_EQ(Ioctl(F, GetTime32, T32), 0);
  EXPECT_EQ(T32[0], 2);
  EXPECT_EQ(T32[1], 0);
}

TEST_F(VirtualPort, FlagsKeepOnlyTheUserBits) {
  TPpdevFile F(Port);
  EXPECT_EQ(Put<int>(F, PPSETFLAGS, 0xFFFF), 0);
  EXPECT_EQ(Get<int>(F, PPGETFLAGS), PP_FLAGMASK);
}

// Without a way to wait (CUSE, which answers later) a busy claim says so at
// once; with one, it waits until the holder releases, and a wait that is
// told to stop (a signal) ends with EINTR.
TEST_F(VirtualPort, ASecondOpenersClaimIsBusyOrWaitsForTheRelease) {
  TPpdevFile First(Port), Second(Port);
  ASSERT_EQ(Ioctl(First, PPCLAIM), 0);
  EXPECT_EQ(Ioctl(Second, PPCLAIM), ClaimBusy);
  int Steps = 0;
  Second.KeepWaiting = [&] { return ++Steps < 3; };
  EXPECT_EQ(Ioctl(Second, PPCLAIM), -EINTR);
  EXPECT_EQ(Steps, 3);
  Second.KeepWaiting = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  };
  std::atomic<bool> Claimed{false};
  std::thread Waiter([&] {
    TPlainMemory M;
    EXPECT_EQ(Second.Ioctl(PPCLAIM, nullptr, M), 0);
    Claimed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Claimed);
  ASSERT_EQ(Ioctl(First, PPRELEASE), 0);
  Waiter.join();
  EXPECT_TRUE(Claimed);
  EXPECT_EQ(Ioctl(First, PPRSTATUS, nullptr), -EINVAL);  // released
}

TEST_F(VirtualPort, AClaimForgottenAtCloseIsReleased) {
  {
    TPpdevFile First(Port);
    ASSERT_EQ(Ioctl(First, PPCLAIM), 0);
  }
  TPpdevFile Second(Port);
  EXPECT_EQ(Ioctl(Second, PPCLAIM), 0);
}

// Openers come and go for as long as the port is served: a hundred that
// open, claim, drive, read and close, half of them without releasing, leave
// the heap as they found it.
TEST_F(VirtualPort, AHundredOpenersLeaveNoMemoryBehind) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator keeps no mallinfo figures";
#endif
  const auto Cycle = [&](int I) {
    TPpdevFile F(Port);
    ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
    ASSERT_EQ(Put<unsigned char>(F, PPWDATA, static_cast<unsigned char>(I)), 0);
    unsigned char Status = 0;
    ASSERT_EQ(Ioctl(F, PPRSTATUS, &Status), 0);
    if (I % 2) {
      ASSERT_EQ(Ioctl(F, PPRELEASE), 0);
    }
  };
  for (int I = 0; I < 10; ++I) Cycle(I);  // what is made once, on first use
  const std::size_t Before = ::mallinfo2().uordblks;
  for (int I = 0; I < 100; ++I) Cycle(I);
  EXPECT_EQ(::mallinfo2().uordblks, Before);
}

TEST_F(VirtualPort, RisingEdgesOfNackCountAsInterruptsWhileClaimed) {
  TPpdevFile F(Port);
  std::vector<int> Wakes;
  F.OnPending = [&](int N) { Wakes.push_back(N); };
  // Not claimed: no interrupt.
  Sim.Out(Base, 0x00);
  Sim.Out(Base, 0x08);
  EXPECT_EQ(F.Sample(), 0);
  Sim.Out(Base, 0x00);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  // Pin 5 drives nAck through the plug: two rising edges, one falling.
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x08), 0);
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x00), 0);
  EXPECT_EQ(F.Pending(), 1);
  // Another program drives the pin: seen at the next look.
  Sim.Out(Base, 0x08);
  EXPECT_EQ(F.Sample(), 2);
  EXPECT_EQ(Wakes, std::vector<int>{1});
  EXPECT_EQ(Get<int>(F, PPCLRIRQ), 2);
  EXPECT_EQ(F.Pending(), 0);
  EXPECT_EQ((Wakes), (std::vector<int>{1, 0}));
  EXPECT_EQ(Get<int>(F, PPCLRIRQ), 0);
}

TEST_F(VirtualPort, ControlOnInterruptIsWrittenOnceAtTheNextInterrupt) {
  TPpdevFile F(Port);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  ASSERT_EQ(Put<std::uint8_t>(F, PPWCTLONIRQ, 0x03), 0);
  EXPECT_EQ(Get<std::uint8_t>(F, PPRCONTROL), 0x0C);  // not yet
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x08), 0);
  EXPECT_EQ(Get<std::uint8_t>(F, PPRCONTROL), 0x03);
  EXPECT_EQ(Register(TRegister::Control), 0x13);
  ASSERT_EQ(Put<std::uint8_t>(F, PPWCONTROL, 0x0C), 0);
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x00), 0);
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x08), 0);
  EXPECT_EQ(Get<std::uint8_t>(F, PPRCONTROL), 0x0C);  // one-shot: disarmed
  EXPECT_EQ(Get<int>(F, PPCLRIRQ), 2);
}

TEST_F(VirtualPort, ReadAndWriteFailAsInCompatibilityModeOnAnSppPort) {
  TPpdevFile F(Port);
  char B[4] = {1, 2, 3, 4};
  EXPECT_EQ(F.Read(B, 4, Memory, false), -EINVAL);
  EXPECT_EQ(F.Write(B, 4, Memory, false), -EINVAL);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  EXPECT_EQ(F.Read(B, 4, Memory, false), -EIO);
  EXPECT_EQ(F.Read(B, 0, Memory, false), 0);
  // The plug makes the peripheral: Busy is D4, and it is upset unless D0
  // and D1 are high and D2 low (nFault, Select, PError). Busy and upset: no
  // byte goes out, at once.
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x10), 0);
  EXPECT_EQ(F.Write(B, 4, Memory, false), 0);
  // Busy but content: it waits for the device timeout, one tick without
  // blocking.
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x13), 0);
  EXPECT_EQ(F.Write(B, 4, Memory, true), 0);
  // Ready: each byte goes out with a strobe while the byte before it keeps
  // the peripheral ready (0x12 makes it busy and upset).
  ASSERT_EQ(Put<std::uint8_t>(F, PPWDATA, 0x00), 0);
  const unsigned char Bytes[3] = {0x03, 0x12, 0x03};
  EXPECT_EQ(F.Write(Bytes, 3, Memory, false), 2);
  EXPECT_EQ(Register(TRegister::Data), 0x12);
  EXPECT_EQ(Register(TRegister::Control) & 0x01, 0);  // the strobe is over
}

// Edges made while nobody looked are all counted: many pulses between two
// looks of a claimed file, none of them seen by it, are as many interrupts.
TEST_F(VirtualPort, EveryEdgeBetweenTwoLooksIsAnInterrupt) {
  TPpdevFile F(Port);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  for (int I = 0; I < 1000; ++I) {
    Sim.Out(Base, 0x08);
    Sim.Out(Base, 0x00);
  }
  EXPECT_EQ(Get<int>(F, PPCLRIRQ), 1000);
  EXPECT_EQ(Get<int>(F, PPCLRIRQ), 0);
}

// Two handles on one description's state, as two processes sharing an open
// file after fork: one claim, one count, one release for both.
TEST_F(VirtualPort, HandlesOnOneDescriptionShareItsClaimAndCount) {
  TPpdevFileState State{};
  Port.InitFile(State, 7);
  TPpdevFile Parent(Port, State), Child(Port, State);
  ASSERT_EQ(Ioctl(Parent, PPCLAIM), 0);
  EXPECT_EQ(Ioctl(Child, PPCLAIM), -EINVAL);  // already got it
  EXPECT_EQ(Put<std::uint8_t>(Child, PPWDATA, 0x08), 0);
  EXPECT_EQ(Get<int>(Parent, PPCLRIRQ), 1);
  ASSERT_EQ(Ioctl(Child, PPRELEASE), 0);
  EXPECT_EQ(Put<std::uint8_t>(Parent, PPWDATA, 0x00), -EINVAL);  // claim the port first
  TPpdevFile Third(Port);
  EXPECT_EQ(Ioctl(Third, PPCLAIM), 0);
  // The last close of a description releases what it holds.
  Port.CloseFile(State);
}

// The claim word of a shared port: a claim held for a process that is gone
// is free, one held for a live process is not; a word no process can have
// written (a process number of 0 or below) is free too, where it kept
// every claim waiting before.
TEST(VirtualPortClaim, AClaimLeftByADeadProcessOrNoneIsFree) {
  TTempDir Dir;
  TSimIoSpace Sim({Base}, Dir / "sim");
  const pid_t Dead = ::fork();
  if (Dead == 0) ::_exit(0);
  ASSERT_GT(Dead, 0);
  ::waitpid(Dead, nullptr, 0);
  const auto Held = [](pid_t Owner) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(Owner)) << 32 | 1; };
  struct TCase {
    const char* Name;
    std::uint64_t Word;
    int Claim;
  };
  for (const TCase& C : {TCase{"a dead process's", Held(Dead), 0}, TCase{"a live process's", Held(::getppid()), ClaimBusy},
                         TCase{"process 0's", 0x0000000000000007, 0}, TCase{"a negative process's", 0xFFFFFFFF00000001, 0},
                         TCase{"all ones", ~std::uint64_t{0}, 0}}) {
    SCOPED_TRACE(C.Name);
    std::atomic_ref<std::uint64_t>(*Sim.ClaimWord(Base)).store(C.Word);
    TVirtualPort Mine(Sim, {});
    TPlainMemory M;
    TPpdevFile F(Mine);
    EXPECT_EQ(F.Ioctl(PPCLAIM, nullptr, M), C.Claim);
    if (C.Claim == 0) {
      EXPECT_EQ(F.Ioctl(PPRELEASE, nullptr, M), 0);
      EXPECT_EQ(std::atomic_ref<std::uint64_t>(*Sim.ClaimWord(Base)).load(), 0u) << "released";
    }
  }
  // Held through another port of a live process: not free.
  TVirtualPortSetup Live;
  Live.Owner = ::getppid();
  TVirtualPort Other(Sim, Live);
  TPpdevFileState State{};
  Other.InitFile(State, 1);
  TPlainMemory M;
  TPpdevFile Holder(Other, State);
  ASSERT_EQ(Holder.Ioctl(PPCLAIM, nullptr, M), 0);
  TVirtualPort Mine(Sim, {});
  TPpdevFile F(Mine);
  EXPECT_EQ(F.Ioctl(PPCLAIM, nullptr, M), ClaimBusy);
  Other.CloseFile(State);
  EXPECT_EQ(F.Ioctl(PPCLAIM, nullptr, M), 0);
}

// PPSETTIME takes any value without overflow: the kernel's range in ticks,
// EINVAL outside it, in both widths of the request.
struct TTimeout {
  std::int64_t Sec, Usec;
  int Result;
};
class Timeouts : public VirtualPort, public ::testing::WithParamInterface<TTimeout> {};

TEST_P(Timeouts, AreTakenInTheKernelsRangeOnly) {
  TPpdevFile F(Port);
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  const TTimeout T = GetParam();
  std::int64_t Wide[2] = {T.Sec, T.Usec};
  EXPECT_EQ(Ioctl(F, _IOW(PP_IOCTL, 0x96, std::int64_t[2]), Wide), T.Result);
  if (T.Sec <= INT32_MAX && T.Usec <= INT32_MAX) {
    std::int32_t Narrow[2] = {static_cast<std::int32_t>(T.Sec), static_cast<std::int32_t>(T.Usec)};
    EXPECT_EQ(Ioctl(F, _IOW(PP_IOCTL, 0x96, std::int32_t[2]), Narrow), T.Result);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, Timeouts,
    ::testing::Values(TTimeout{1, 0, 0}, TTimeout{0, 1, 0}, TTimeout{8589934, 0, 0}, TTimeout{8589935, 0, -EINVAL},
                      TTimeout{INT32_MAX, INT32_MAX, -EINVAL}, TTimeout{INT64_MAX, 0, -EINVAL},
                      TTimeout{0, INT64_MAX, -EINVAL}, TTimeout{INT64_MAX, INT64_MAX, -EINVAL},
                      TTimeout{-1, 0, -EINVAL}, TTimeout{0, 0, -EINVAL}),
    [](const ::testing::TestParamInfo<TTimeout>& I) {
      const auto Name = [](std::int64_t V) { return V < 0 ? "minus" + std::to_string(-V) : std::to_string(V); };
      return Name(I.param.Sec) + "s_" + Name(I.param.Usec) + "us";
    });

TEST(PinRecord, HoldsEveryWriteAndReadInOrderWithTimesOfTheirOwn) {
  TTempDir Dir;
  TSimIoSpace Sim{{Base}};
  TVirtualPort Port(Sim, {});
  {
    TPinRecord Vcd(Dir / "r.vcd", 0x00, 0x0C, TSimIoSpace::LoopbackStatus(0), 1000);
    TPinRecord Csv(Dir / "r.csv", 0x00, 0x0C, TSimIoSpace::LoopbackStatus(0), 1000);
    for (TPinRecord* R : {&Vcd, &Csv}) {
      // Two writes in the same nanosecond keep their order.
      R->Event(TRegister::Data, 0x01, 1500);
      R->Event(TRegister::Data, 0x00, 1500);
      R->Event(TRegister::Control, 0x0D, 2000);  // nStrobe low
      R->Event(TRegister::Status, TSimIoSpace::LoopbackStatus(0x08), 3000);
      R->Event(TRegister::Status, TSimIoSpace::LoopbackStatus(0x08), 4000);
    }
  }
  std::stringstream V, C;
  V << std::ifstream(Dir / "r.vcd").rdbuf();
  C << std::ifstream(Dir / "r.csv").rdbuf();
  const std::string Vcd = V.str();
  EXPECT_NE(Vcd.find("$timescale 1 ns $end"), std::string::npos);
  // D0 is '!', nStrobe ')', nAck '0'.
  EXPECT_NE(Vcd.find("$end\n#500\n1!\n#501\n0!\n#1000\n0)\n#2000\n10\n#2001\n"), std::string::npos) << Vcd;
  const std::string Csv = C.str();
  EXPECT_NE(Csv.find("time_s,D0,D1,D2,D3,D4,D5,D6,D7,nStrobe,nAutoFd,nInit,nSelectIn,nFault,Select,PError,nAck,Busy\n"),
            std::string::npos);
  // One row per event, the repeated read too.
  EXPECT_NE(Csv.find("0.000000500,1,0,0,0,0,0,0,0,1,1,1,0,0,0,0,0,0\n"), std::string::npos) << Csv;
  EXPECT_NE(Csv.find("0.000003000,0,0,0,0,0,0,0,0,0,1,1,0,0,0,0,1,0\n"), std::string::npos) << Csv;
  EXPECT_EQ(std::count(Csv.begin(), Csv.end(), '\n'), 2 + 5);
}

TEST(PinRecord, RefusesAFileWithoutAKnownFormat) {
  TTempDir Dir;
  EXPECT_THROW(TPinRecord(Dir / "r.txt", 0, 0, 0, 0), Exception);
  EXPECT_THROW(TPinRecord(Dir / "missing/r.vcd", 0, 0, 0, 0), Exception);
}

}  // namespace

// The server's record (TRecorder): a limit on its size, a full disk, Flush
// while it is open, and events from several threads. Each case reads the
// file back: with the test's VCD reader, as rows for a CSV, and with
// sigrok-cli and GTKWave's vcd2fst where they are installed.
#include <sys/mount.h>

#include "recorder.h"
#include "vcd_reader.h"

namespace {

struct TRecorderCase {
  const char* Name;
  bool Vcd;
  int FlushEvery;  // events between flushes; 0: none until the end
};

// A record read back: the register values after each event it holds.
struct TRecordRead {
  bool Ok = false;
  std::string Error;
  std::vector<std::string> Notes;                  // $comment texts after the header, "; " lines after the column names
  std::vector<std::array<std::uint8_t, 3>> Rows;   // by TRegister, one per event
  std::int64_t End = 0;                            // VCD: the final timestamp
};

// The record's channels: every pin, in the files' order.
const TChannel& RecordChannel(std::size_t I) { return AllChannels[static_cast<std::size_t>(FileOrder[I])]; }

std::array<std::uint8_t, 3> RegistersOf(const std::array<int, 17>& Levels) {
  std::array<std::uint8_t, 3> R{};
  for (std::size_t I = 0; I < FileOrder.size(); ++I) {
    const TChannel& C = RecordChannel(I);
    R[static_cast<int>(C.Register)] |= RegisterBit(PinOf(C.Pin), Levels[I]);
  }
  return R;
}

// A VCD as rows: one per timestamp after #0 where a level changes (and the
// levels at #0 too where they are the first row, as in sigrok's reading of
// a CSV). Two events merged into one timestamp, or one torn across two,
// show as rows that are not the registers given.
TRecordRead RowsOfVcd(const std::string& Text, bool FirstRowAtZero = false) {
  TRecordRead R;
  const TVcdTrace V = ReadVcd(Text);
  if (!V.Ok) {
    R.Error = V.Error;
    return R;
  }
  R.End = V.End * V.UnitNs;
  for (std::size_t I = 1; I < V.Comments.size(); ++I) R.Notes.push_back(V.Comments[I]);  // the first is the header's
  std::map<std::int64_t, std::vector<std::pair<std::size_t, int>>> Changes;  // time -> (channel, level)
  std::array<int, 17> Levels{};
  for (std::size_t I = 0; I < FileOrder.size(); ++I) {
    const auto It = V.Levels.find(RecordChannel(I).Signal);
    if (It == V.Levels.end() || It->second.empty() || It->second[0].first != 0) {
      R.Error = std::string("no initial level for ") + RecordChannel(I).Signal;
      return R;
    }
    Levels[I] = It->second[0].second;
    for (std::size_t K = 1; K < It->second.size(); ++K) Changes[It->second[K].first].emplace_back(I, It->second[K].second);
  }
  if (FirstRowAtZero) R.Rows.push_back(RegistersOf(Levels));
  for (const auto& [T, List] : Changes) {
    for (const auto& [Channel, Level] : List) Levels[Channel] = Level;
    R.Rows.push_back(RegistersOf(Levels));
  }
  R.Ok = true;
  return R;
}

std::vector<std::string> Split(const std::string& Line, char By) {
  std::vector<std::string> Out(1);
  for (char C : Line)
    if (C == By) Out.emplace_back();
    else Out.back() += C;
  return Out;
}

// A CSV as rows: the column names first, then 18 fields each (time, 17 levels).
TRecordRead RowsOfCsv(const std::string& Text) {
  TRecordRead R;
  std::string Expected = "time_s";
  for (std::size_t I = 0; I < FileOrder.size(); ++I) Expected += std::string(",") + RecordChannel(I).Signal;
  std::istringstream In(Text);
  std::string Line;
  bool Named = false;
  while (std::getline(In, Line)) {
    if (Line.rfind("; ", 0) == 0) {
      if (Named) R.Notes.push_back(Line.substr(2));
      continue;
    }
    if (!Named) {
      if (Line != Expected) {
        R.Error = "column names " + Line;
        return R;
      }
      Named = true;
      continue;
    }
    const std::vector<std::string> F = Split(Line, ',');
    if (F.size() != 18 || F[0].find('.') == std::string::npos) {
      R.Error = "row " + std::to_string(R.Rows.size()) + ": " + Line;
      return R;
    }
    std::array<int, 17> Levels{};
    for (std::size_t I = 0; I < 17; ++I) {
      if (F[I + 1] != "0" && F[I + 1] != "1") {
        R.Error = "level in " + Line;
        return R;
      }
      Levels[I] = F[I + 1][0] - '0';
    }
    R.Rows.push_back(RegistersOf(Levels));
  }
  if (!In.eof() || (!Text.empty() && Text.back() != '\n')) {
    R.Error = "a torn last line";
    return R;
  }
  R.Ok = Named;
  if (!Named) R.Error = "no column names";
  return R;
}

// The data byte of each row.
std::vector<int> DataBytes(const TRecordRead& R) {
  std::vector<int> Out;
  for (const auto& Row : R.Rows) Out.push_back(Row[static_cast<int>(TRegister::Data)]);
  return Out;
}

// 1, 2, ... N as bytes: the data the tests write, one event each.
std::vector<int> Counting(std::size_t N) {
  std::vector<int> Out;
  for (std::size_t I = 1; I <= N; ++I) Out.push_back(static_cast<int>(I & 0xFF));
  return Out;
}

constexpr std::int64_t Start = 1'000'000;
constexpr std::int64_t Spacing = 1000;  // ns between the tests' events

class Recorder : public ::testing::TestWithParam<TRecorderCase> {
protected:
  std::string File() const { return Dir / (GetParam().Vcd ? "r.vcd" : "r.csv"); }
  std::unique_ptr<TRecorder> Open(std::uint64_t Limit) {
    return std::make_unique<TRecorder>(File(), Limit, 0x00, 0x0C, 0x7F, Start,
                                       [this](const std::string& L) { Said.push_back(L); });
  }
  // Event I (from 1) writes I as the data byte, Spacing ns after the one before.
  void Give(TRecorder& R, std::size_t From, std::size_t To) {
    for (std::size_t I = From; I <= To; ++I) {
      R.Event(TRegister::Data, static_cast<std::uint8_t>(I & 0xFF), Start + static_cast<std::int64_t>(I) * Spacing);
      if (GetParam().FlushEvery && I % GetParam().FlushEvery == 0) R.Flush();
    }
  }
  TRecordRead Read() const {
    const std::string Text = Slurp(File());
    return GetParam().Vcd ? RowsOfVcd(Text) : RowsOfCsv(Text);
  }
  // The file as sigrok-cli and GTKWave read it, beside the test's own reading.
  void ExpectReadersSee(const std::vector<int>& Data) const {
    std::vector<std::string> Lines;
    if (Have("sigrok-cli"))
      Lines.push_back("sigrok-cli -i " + File() + " -O vcd -I " +
                      (GetParam().Vcd ? std::string("vcd") : "csv:header=yes:column_formats=-,17l:samplerate=1000000"));
    if (GetParam().Vcd && Have("vcd2fst") && Have("fst2vcd"))
      Lines.push_back("vcd2fst " + File() + " " + Scratch / "r.fst" + " >/dev/null && fst2vcd " + Scratch / "r.fst");
    for (const std::string& Line : Lines) {
      const TShell Run = Shell(Line);
      const std::string& Out = Run.Output;
      ASSERT_EQ(Run.Status, 0) << Line << "\n" << Out.substr(0, 2000);
      const TRecordRead R = RowsOfVcd(Out, !GetParam().Vcd);
      ASSERT_TRUE(R.Ok) << Line << ": " << R.Error << "\n" << Out.substr(0, 2000);
      EXPECT_EQ(DataBytes(R), Data) << Line;
    }
  }
  TTempDir Dir;
  TTempDir Scratch;  // for the readers' files: Dir may be full
  std::vector<std::string> Said;
};

TEST_P(Recorder, StopsBeforeItsLimitWithANoteAndAValidEnd) {
  constexpr std::uint64_t Limit = 4096;
  auto R = Open(Limit);
  Give(*R, 1, 5000);
  EXPECT_FALSE(R->Recording());
  EXPECT_EQ(R->Events(), 5000u);
  const std::uint64_t Kept = R->Events() - R->Unrecorded();
  ASSERT_GT(Kept, 10u);
  ASSERT_EQ(Said.size(), 1u);
  EXPECT_EQ(Said[0], "the record " + File() + " stopped at its limit of 4 KiB (--record-limit); the program goes on, unrecorded");

  const auto Size = std::filesystem::file_size(File());
  EXPECT_LE(Size, Limit + 300) << "more than the note and the end past the limit";
  EXPECT_GE(Size, Limit - 64) << "events that fitted were left out";
  const TRecordRead Read = this->Read();
  ASSERT_TRUE(Read.Ok) << Read.Error;
  EXPECT_EQ(DataBytes(Read), Counting(Kept));
  // The note says where and when: the first event left out came at (Kept + 1) us.
  const std::int64_t StopNs = static_cast<std::int64_t>(Kept + 1) * Spacing;
  char When[32];
  std::snprintf(When, sizeof When, "at 0.%09lld s", static_cast<long long>(StopNs));
  ASSERT_EQ(Read.Notes.size(), 1u);
  EXPECT_NE(Read.Notes[0].find("the record stopped at its limit of 4096 bytes (--record-limit)"), std::string::npos) << Read.Notes[0];
  EXPECT_NE(Read.Notes[0].find(When), std::string::npos) << Read.Notes[0];
  if (GetParam().Vcd) {
    EXPECT_EQ(Read.End, StopNs);
  }
  ExpectReadersSee(Counting(Kept));

  // Later events are only counted; closing tells how many once.
  Give(*R, 5001, 5010);
  R->Close();
  R->Close();
  EXPECT_EQ(R->Events(), 5010u);
  EXPECT_EQ(R->Unrecorded(), 5010u - Kept);
  ASSERT_EQ(Said.size(), 2u);
  EXPECT_NE(Said[1].find(std::to_string(5010u - Kept)), std::string::npos) << Said[1];
  EXPECT_EQ(std::filesystem::file_size(File()), Size);
}

TEST_P(Recorder, FlushLeavesAFileHoldingEveryEventWhileItIsOpen) {
  auto R = Open(0);
  Give(*R, 1, 3000);
  R->Flush();
  TRecordRead Read = this->Read();
  ASSERT_TRUE(Read.Ok) << Read.Error;
  EXPECT_EQ(DataBytes(Read), Counting(3000));
  ExpectReadersSee(Counting(3000));

  // Events in one nanosecond after the flush keep times of their own.
  for (std::size_t I = 3001; I <= 3003; ++I) R->Event(TRegister::Data, static_cast<std::uint8_t>(I & 0xFF), Start);
  R->Flush();
  Read = this->Read();
  ASSERT_TRUE(Read.Ok) << Read.Error;
  EXPECT_EQ(DataBytes(Read), Counting(3003));
  ExpectReadersSee(Counting(3003));
  EXPECT_TRUE(R->Recording());
  EXPECT_TRUE(Said.empty());
}

// A file system of 64 KiB, mounted over the test's folder for the test.
class FullDisk : public Recorder {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (::mount("tmpfs", Dir.Path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
      GTEST_SKIP() << "mounting a small tmpfs failed: " << std::strerror(errno);
    Mounted = true;
  }
  void TearDown() override {
    if (Mounted) ::umount2(Dir.Path.c_str(), MNT_DETACH);
  }
  bool Mounted = false;
};

TEST_P(FullDisk, StopsTheRecordOnceAndLeavesAValidFile) {
  auto R = Open(0);
  std::size_t Given = 0;
  while (R->Recording() && Given < 200'000) {
    Give(*R, Given + 1, Given + 100);
    Given += 100;
  }
  R->Flush();  // as the timer would
  ASSERT_FALSE(R->Recording()) << "the disk never filled";
  ASSERT_EQ(Said.size(), 1u);
  EXPECT_EQ(Said[0].rfind("the record " + File() + " stopped: ", 0), 0u) << Said[0];
  EXPECT_NE(Said[0].find(std::strerror(ENOSPC)), std::string::npos) << Said[0];
  const std::string GoesOn = "; the program goes on, unrecorded";
  EXPECT_EQ(Said[0].substr(Said[0].size() - GoesOn.size()), GoesOn) << Said[0];

  // What the file keeps is every event up to where it was cut back: most
  // of the disk, not only the chunks written whole.
  const TRecordRead Read = this->Read();
  ASSERT_TRUE(Read.Ok) << Read.Error;
  const std::vector<int> Data = DataBytes(Read);
  EXPECT_EQ(Data, Counting(Data.size()));
  EXPECT_GE(std::filesystem::file_size(File()), 40u << 10);
  ExpectReadersSee(Data);

  Give(*R, Given + 1, Given + 10);
  R->Flush();
  R->Close();
  EXPECT_EQ(R->Events(), Given + 10);
  EXPECT_GE(R->Unrecorded(), 10u);
  ASSERT_EQ(Said.size(), 2u);
  EXPECT_NE(Said[1].find(std::to_string(R->Unrecorded())), std::string::npos) << Said[1];
  EXPECT_EQ(this->Read().Rows.size(), Data.size());
}

TEST_P(Recorder, EventsFromTwoThreadsWithAFlushingOneAreEachKeptWhole) {
  constexpr std::size_t PerThread = 20'000;
  auto R = Open(0);
  std::atomic<bool> Done{false};
  std::atomic<std::int64_t> Clock{Start};
  std::thread Flusher([&] {
    while (!Done) {
      R->Flush();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Data gets 1, 2, 3 ...; control the low four bits 1, 2, ... 15, 0, 1 ...
  // Each event changes its register, so each is one row of the file.
  std::thread DataWriter([&] {
    for (std::size_t I = 1; I <= PerThread; ++I)
      R->Event(TRegister::Data, static_cast<std::uint8_t>(I & 0xFF), Clock.fetch_add(7));
  });
  std::thread ControlWriter([&] {
    for (std::size_t I = 1; I <= PerThread; ++I)
      R->Event(TRegister::Control, static_cast<std::uint8_t>(I & 0x0F), Clock.fetch_add(7));
  });
  DataWriter.join();
  ControlWriter.join();
  Done = true;
  Flusher.join();
  R->Close();
  EXPECT_EQ(R->Events(), 2 * PerThread);
  EXPECT_EQ(R->Unrecorded(), 0u);
  EXPECT_TRUE(Said.empty());

  const TRecordRead Read = this->Read();
  ASSERT_TRUE(Read.Ok) << Read.Error;
  ASSERT_EQ(Read.Rows.size(), 2 * PerThread);
  std::vector<int> Data, Control;
  std::array<std::uint8_t, 3> Before{0x00, 0x7F, 0x0C};
  Before[static_cast<int>(TRegister::Status)] = Read.Rows.front()[static_cast<int>(TRegister::Status)];
  for (const auto& Row : Read.Rows) {
    const bool D = Row[static_cast<int>(TRegister::Data)] != Before[static_cast<int>(TRegister::Data)];
    const bool C = Row[static_cast<int>(TRegister::Control)] != Before[static_cast<int>(TRegister::Control)];
    ASSERT_NE(D, C) << "a row that is not one event, after " << Data.size() << " data and " << Control.size() << " control";
    if (D) Data.push_back(Row[static_cast<int>(TRegister::Data)]);
    if (C) Control.push_back(Row[static_cast<int>(TRegister::Control)]);
    Before = Row;
  }
  EXPECT_EQ(Data, Counting(PerThread));
  std::vector<int> ControlGiven;
  for (std::size_t I = 1; I <= PerThread; ++I) ControlGiven.push_back(static_cast<int>(I & 0x0F));
  EXPECT_EQ(Control, ControlGiven);
}

const auto RecorderCases = ::testing::Values(TRecorderCase{"Vcd", true, 0}, TRecorderCase{"VcdFlushedOften", true, 37},
                                             TRecorderCase{"Csv", false, 0}, TRecorderCase{"CsvFlushedOften", false, 37});
const auto RecorderCaseName = [](const auto& Info) { return std::string(Info.param.Name); };
INSTANTIATE_TEST_SUITE_P(Formats, Recorder, RecorderCases, RecorderCaseName);
INSTANTIATE_TEST_SUITE_P(Formats, FullDisk, RecorderCases, RecorderCaseName);

TEST(Recorder, RefusesAFileItCannotWriteBeforeAnythingStarts) {
  TTempDir Dir;
  int Said = 0;
  const auto Say = [&](const std::string&) { ++Said; };
  EXPECT_THROW(TRecorder(Dir / "missing/r.vcd", DefaultRecordLimit, 0, 0, 0, 0, Say), Exception);
  EXPECT_THROW(TRecorder(Dir / "r.txt", DefaultRecordLimit, 0, 0, 0, 0, Say), Exception);
  EXPECT_EQ(Said, 0);
}

}  // namespace

// A capture's files and the pin record, side by side: one order of channels
// and one header shape in every file Dalvo writes.
#include "writers.h"

namespace {

// The first word of each line of a VCD's head, down to the $end of its
// $dumpvars, with the lines from $scope on whole: the shape of the header.
std::vector<std::string> HeadShape(const std::string& Vcd) {
  std::vector<std::string> Shape;
  std::istringstream In(Vcd);
  std::string Line;
  bool Whole = false, Dumping = false;
  while (std::getline(In, Line)) {
    Whole = Whole || Line.rfind("$scope", 0) == 0;
    Shape.push_back(Whole ? Line : Line.substr(0, Line.find(' ')));
    Dumping = Dumping || Line == "$dumpvars";
    if (Dumping && Line == "$end") break;
  }
  return Shape;
}

// The line of a CSV that names its columns.
std::string ColumnNames(const std::string& Csv) {
  std::istringstream In(Csv);
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind("time_s,", 0) == 0) return Line;
  return {};
}

TEST(FileChannels, ACaptureAndARecordListThemInOneOrderUnderOneHeaderShape) {
  TTempDir Dir;
  // Registers with both levels on every register and every inverted pin.
  constexpr std::uint8_t Data = 0xA5, Control = 0x05, Status = 0x58;
  const TSampleWord Word = static_cast<TSampleWord>(Status) << WordShift(TRegister::Status) |
                           static_cast<TSampleWord>(Data) << WordShift(TRegister::Data) |
                           static_cast<TSampleWord>(Control) << WordShift(TRegister::Control);
  TCaptureResult Capture;
  for (int I = static_cast<int>(AllChannels.size()) - 1; I >= 0; --I) Capture.Channels.push_back(I);  // asked backwards
  Capture.PeriodNs = 1'000'000;
  Capture.Scheduled = true;
  Capture.StartNs = 5'000'000;
  Capture.Changes.Push({0, Capture.StartNs, Word});
  Capture.Samples = Capture.Reads = 3;
  Capture.EndNs = Capture.StartNs + 2'000'000;
  Capture.RunNs = 2'000'000;
  Capture.MinIntervalNs = Capture.MaxIntervalNs = 1'000'000;
  TStringSink CaptureVcd, CaptureCsv;
  WriteVcd(Capture, {"2026-12-15T10:00:00"}, CaptureVcd);
  WriteCsv(Capture, {"2026-12-15T10:00:00"}, CaptureCsv);
  { TPinRecord Vcd(Dir / "r.vcd", Data, Control, Status, 0), Csv(Dir / "r.csv", Data, Control, Status, 0); }
  const std::string RecordVcd = Slurp(Dir / "r.vcd"), RecordCsv = Slurp(Dir / "r.csv");

  const std::vector<std::string> Order = {"D0",      "D1",      "D2",    "D3",        "D4",     "D5",
                                          "D6",      "D7",      "nStrobe", "nAutoFd", "nInit",  "nSelectIn",
                                          "nFault",  "Select",  "PError",  "nAck",    "Busy"};
  std::string Columns = "time_s";
  for (const std::string& Name : Order) Columns += "," + Name;
  const TVcdTrace FromCapture = ReadVcd(CaptureVcd.Text), FromRecord = ReadVcd(RecordVcd);
  ASSERT_TRUE(FromCapture.Ok) << FromCapture.Error;
  ASSERT_TRUE(FromRecord.Ok) << FromRecord.Error;
  EXPECT_EQ(FromCapture.Names, Order);
  EXPECT_EQ(FromRecord.Names, Order);
  EXPECT_EQ(ColumnNames(CaptureCsv.Text), Columns);
  EXPECT_EQ(ColumnNames(RecordCsv), Columns);

  // The same header, line for line, and from $scope on the same text: the
  // same identifiers with the same levels at #0.
  EXPECT_EQ(HeadShape(CaptureVcd.Text), HeadShape(RecordVcd)) << CaptureVcd.Text << "\n" << RecordVcd;
  EXPECT_EQ(HeadShape(RecordVcd).front(), "$date");
  // Levels as the pins have them: the inversions undone on both sides.
  for (const TVcdTrace* V : {&FromCapture, &FromRecord}) {
    EXPECT_EQ(V->Levels.at("D0").front().second, 1);
    EXPECT_EQ(V->Levels.at("D1").front().second, 0);
    EXPECT_EQ(V->Levels.at("nStrobe").front().second, 0) << "control bit 0 set: pin 1 low";
    EXPECT_EQ(V->Levels.at("nAutoFd").front().second, 1) << "control bit 1 clear: pin 14 high";
    EXPECT_EQ(V->Levels.at("nInit").front().second, 1);
    EXPECT_EQ(V->Levels.at("nAck").front().second, 1);
    EXPECT_EQ(V->Levels.at("Busy").front().second, 1) << "status bit 7 clear: pin 11 high";
    EXPECT_EQ(V->Levels.at("nFault").front().second, 1);
    EXPECT_EQ(V->Levels.at("PError").front().second, 0);
  }
}

}  // namespace
