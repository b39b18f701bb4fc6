// The virtual port's ppdev engine on a private simulated port: the kernel's
// errno for each ioctl before and after the claim, the control masks, the
// claim that waits for another opener, the emulated nAck interrupts, read
// and write in compatibility mode, and the pin record.
#include <gtest/gtest.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <malloc.h>
#include <sys/ioctl.h>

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

TEST_F(VirtualPort, UnknownRequestsAreNotTheDevicesWhetherClaimedOrNot) {
  TPpdevFile F(Port);
  int Arg = 0;
  EXPECT_EQ(Ioctl(F, TCGETS, &Arg), -ENOTTY);
  EXPECT_EQ(Ioctl(F, _IOR(PP_IOCTL, 0x82, unsigned char), &Arg), -ENOTTY);  // the obsolete PPWSTATUS
  ASSERT_EQ(Ioctl(F, PPCLAIM), 0);
  EXPECT_EQ(Ioctl(F, TCGETS, &Arg), -ENOTTY);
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

TEST_F(VirtualPort, ASecondOpenersClaimWaitsForTheRelease) {
  TPpdevFile First(Port), Second(Port);
  ASSERT_EQ(Ioctl(First, PPCLAIM), 0);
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
