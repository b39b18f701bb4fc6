// ppdev programs nobody here wrote, unmodified, on the virtual port through
// dalvoctl run (the LD_PRELOAD way in), each on a simulated port of its own:
// pyparallel checked pin by pin against dalvoctl get, with its writes in the
// record; OpenOCD's Wiggler finding the loopback plug's scan chain of all
// ones, its record decoded by sigrok's JTAG decoder; and the faults: a client
// killed while it holds the claim, bad argument pointers, a hundred opens
// and closes, an interrupt from another program waking poll and select;
// and dalvoctl monitor itself waking on that interrupt.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>

#include "shell.h"
#include "temp_dir.h"
#include "vcd_reader.h"

namespace {

class Clients : public ::testing::Test {
protected:
  void SetUp() override {
    if (::access("/usr/bin/python3", X_OK) != 0 || Shell("/usr/bin/python3 -c 'import parallel'").Status != 0)
      GTEST_SKIP() << "python3-parallel is not installed (make deps installs it)";
    // The simulated port of this test alone: its own runtime folder.
    ::setenv("XDG_RUNTIME_DIR", Dir.Path.c_str(), 1);
  }
  // dalvoctl on this test's port.
  std::string Ctl() const { return std::string(DALVOCTL) + " --io=sim@clients"; }
  // dalvoctl run on that port. Where the preload library is built with the
  // sanitizers, a client built without them (Python, OpenOCD) needs their
  // runtime loaded before the C library: preloaded right after the library,
  // and told not to insist on coming first. The clients' own leaks are not
  // this library's.
  std::string Run() const {
#ifdef DALVO_ASAN_RUNTIME
    return "env LD_PRELOAD=" DALVO_ASAN_RUNTIME " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " + Ctl() +
           " run";
#else
    return Ctl() + " run";
#endif
  }
  std::string Script(const std::string& Name, const std::string& Text) {
    Dir.Write(Name, Text);
    return "/usr/bin/python3 " + Dir / Name;
  }
  TTempDir Dir;
};

// The pin checks: every setter seen by dalvoctl get, every getter equal to
// the level dalvoctl get reads on the same port.
constexpr const char* PyparallelChecks = R"(
import os, subprocess, sys, parallel
ctl = sys.argv[1:]
env = dict(os.environ)
env.pop('LD_PRELOAD', None)
def get():
    out = subprocess.run(ctl + ['get', '--names'], check=True, capture_output=True, text=True, env=env).stdout
    return {k: int(v) for k, v in (w.split('=') for w in out.split())}
p = parallel.Parallel()
fails = []
def check(what, ok):
    print(('ok ' if ok else 'FAIL ') + what)
    if not ok: fails.append(what)
p.setData(0x08)
check('setData(0x08) makes getInAcknowledge() true', p.getInAcknowledge())
getters = (('nAck', p.getInAcknowledge), ('nFault', p.getInError), ('Select', p.getInSelected),
           ('PError', p.getInPaperOut), ('Busy', p.getInBusy))
for v in (0x08, 0x01, 0x02, 0x04, 0x10, 0x1f, 0x00, 0xa5):
    p.setData(v)
    g = get()
    check('setData(%#x) on D0..D7' % v, all(g['D%d' % b] == (v >> b & 1) for b in range(8)))
    for name, fn in getters:
        check('%s() after setData(%#x) is %s' % (fn.__name__, v, name), int(fn()) == g[name])
for setter, pin in ((p.setDataStrobe, 'nStrobe'), (p.setAutoFeed, 'nAutoFd'),
                    (p.setInitOut, 'nInit'), (p.setSelect, 'nSelectIn')):
    for level in (1, 0, 1):
        setter(level)
        check('%s(%d) on %s' % (setter.__name__, level, pin), get()[pin] == level)
sys.exit(1 if fails else 0)
)";

TEST_F(Clients, PyparallelDrivesAndReadsEveryPinAsDalvoctlSeesThemAndTheRecordHoldsItsWrites) {
  const std::string Record = Dir / "py.vcd";
  const TShell R = Shell(Run() + " --record " + Record + " -- " + Script("pins.py", PyparallelChecks) + " " + Ctl());
  EXPECT_EQ(R.Status, 0) << R.Output;
  EXPECT_EQ(R.Output.find("FAIL"), std::string::npos) << R.Output;
  EXPECT_NE(R.Output.find("ok setData(0x08) makes getInAcknowledge() true"), std::string::npos) << R.Output;

  // The data bytes in the record, one per change, in the order written.
  const TVcdTrace V = ReadVcd(Slurp(Record));
  ASSERT_TRUE(V.Ok) << V.Error;
  EXPECT_EQ(V.UnitNs, 1);
  std::map<std::int64_t, int> Bytes;  // time -> data byte
  std::array<int, 8> Bits{};
  std::map<std::int64_t, std::vector<std::pair<int, int>>> Changes;
  for (int B = 0; B < 8; ++B)
    for (const auto& [T, L] : V.Levels.at("D" + std::to_string(B))) Changes[T].push_back({B, L});
  std::vector<int> Written;
  for (const auto& [T, List] : Changes) {
    for (const auto& [B, L] : List) Bits[B] = L;
    int Byte = 0;
    for (int B = 0; B < 8; ++B) Byte |= Bits[B] << B;
    if (T > 0) Written.push_back(Byte);
  }
  // pyparallel's open writes 0 (already there); then the script's writes.
  EXPECT_EQ(Written, (std::vector<int>{0x08, 0x01, 0x02, 0x04, 0x10, 0x1f, 0x00, 0xa5}));
  EXPECT_FALSE(V.Levels.at("nStrobe").empty());
}

TEST_F(Clients, OpenOcdsWigglerFindsAllOnesAndItsTapWalkDecodesFromTheRecord) {
  if (!Have("openocd")) GTEST_SKIP() << "openocd is not installed (make deps installs it)";
  if (!Have("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed (make deps installs it)";
  const std::string Record = Dir / "jtag.vcd";
  const TShell R = Shell("cd " + Dir.Path.string() + " && " + Run() + " --record " + Record +
                         " -- openocd -c 'adapter driver parport' -c 'parport cable wiggler' -c 'parport port 0'"
                         " -c 'adapter speed 1000' -c 'transport select jtag' -c init -c scan_chain -c shutdown");
  EXPECT_NE(R.Output.find("JTAG scan chain interrogation failed: all ones"), std::string::npos) << R.Output;
  EXPECT_EQ(R.Output.find("cannot set compatible 1284 mode"), std::string::npos) << R.Output;

  const TShell D = Shell("sigrok-cli -I vcd:compress=1000 -i " + Record +
                         " -P jtag:tdi=D3:tck=D2:tms=D1:tdo=Busy -A jtag=states");
  ASSERT_EQ(D.Status, 0) << D.Output;
  const auto Reset = D.Output.find("TEST-LOGIC-RESET");
  ASSERT_NE(Reset, std::string::npos) << D.Output;
  EXPECT_NE(D.Output.find("SHIFT-DR", Reset), std::string::npos) << D.Output;
  EXPECT_NE(D.Output.find("SHIFT-IR", Reset), std::string::npos) << D.Output;
}

// Waits for the claim at most a second; says whether it got it.
constexpr const char* ClaimerScript = R"(
import fcntl, os, signal, sys
from parallel.parallelppdev import PPCLAIM
def late(*_): raise TimeoutError
signal.signal(signal.SIGALRM, late)
fd = os.open('/dev/parport0', os.O_RDWR)
signal.alarm(1)
try:
    fcntl.ioctl(fd, PPCLAIM)
    print('claimed')
except (TimeoutError, InterruptedError):
    print('waited')
)";

TEST_F(Clients, AForkedChildClosingItsCopyLeavesTheParentsClaim) {
  const std::string Claimer = Script("claim.py", ClaimerScript);
  const TShell R = Shell(Run() + " -- " + Script("fork.py", R"(
import os, subprocess, sys, parallel
p = parallel.Parallel()
child = os.fork()
if child == 0:
    os.close(p._fd)
    os._exit(0)
os.waitpid(child, 0)
env = dict(os.environ)
env.pop('LD_PRELOAD', None)
subprocess.run(sys.argv[1:], env=env)
)") + " " + Run() + " -- " + Claimer);
  EXPECT_NE(R.Output.find("waited\n"), std::string::npos) << R.Output;
}

TEST_F(Clients, AClientKilledWhileItHoldsTheClaimFreesItForTheNext) {
  const std::string Holder = Script("hold.py", R"(
import parallel, sys, time
p = parallel.Parallel()
open(sys.argv[1], 'w').write('claimed')
time.sleep(60)
)");
  const std::string Claimer = Script("claim.py", ClaimerScript);
  const std::string Flag = Dir / "flag";
  const TShell R = Shell(Run() + " -- " + Holder + " " + Flag + " & holder=$!; " +
                         "for i in $(seq 100); do [ -e " + Flag + " ] && break; sleep 0.1; done; " + Run() +
                         " -- " + Claimer + "; kill -9 $holder; wait $holder; " + Run() + " -- " + Claimer);
  const auto Waited = R.Output.find("waited\n");
  ASSERT_NE(Waited, std::string::npos) << R.Output;
  EXPECT_NE(R.Output.find("claimed\n", Waited), std::string::npos) << R.Output;
  EXPECT_EQ(R.Output.find("claimed\n"), R.Output.rfind("claimed\n")) << R.Output;
}

TEST_F(Clients, BadArgumentPointersGiveEfaultAndAHundredOpensLeakNoDescriptor) {
  const TShell R = Shell(Run() + " -- " + Script("faults.py", R"(
import ctypes, errno, fcntl, os
from parallel.parallelppdev import PPCLAIM, PPRSTATUS, PPWDATA
libc = ctypes.CDLL(None, use_errno=True)
libc.ioctl.argtypes = (ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p)
fds = lambda: sorted(os.listdir('/proc/self/fd'))
before = fds()
for i in range(100):
    fd = os.open('/dev/parport0', os.O_RDWR)
    fcntl.ioctl(fd, PPCLAIM)
    fcntl.ioctl(fd, PPWDATA, bytes([i]))
    copy = os.dup(fd)
    os.close(fd)
    os.close(copy)
print('descriptors', 'same' if fds() == before else 'leaked %s -> %s' % (before, fds()))
fd = os.open('/dev/parport0', os.O_RDWR)
fcntl.ioctl(fd, PPCLAIM)
code = ctypes.cast(libc.ioctl, ctypes.c_void_p).value  # read-only
for name, request, address in (('unmapped read', PPRSTATUS, 16), ('read-only', PPRSTATUS, code),
                               ('unmapped write', PPWDATA, 16), ('null', PPRSTATUS, None)):
    r = libc.ioctl(fd, request, address)
    print(name, r, errno.errorcode.get(ctypes.get_errno()))
print('status', fcntl.ioctl(fd, PPRSTATUS, b'\0') is not None)
)"));
  EXPECT_EQ(R.Status, 0) << R.Output;
  EXPECT_NE(R.Output.find("descriptors same"), std::string::npos) << R.Output;
  for (const char* Line : {"unmapped read -1 EFAULT", "read-only -1 EFAULT", "unmapped write -1 EFAULT", "null -1 EFAULT",
                           "status True"})
    EXPECT_NE(R.Output.find(Line), std::string::npos) << Line << "\n" << R.Output;
}

TEST_F(Clients, AnInterruptFromAnotherProgramWakesPollAndSelect) {
  const TShell R = Shell(Run() + " -- " + Script("irq.py", R"(
import os, select, subprocess, sys, parallel
ctl = sys.argv[1:]
env = dict(os.environ)
env.pop('LD_PRELOAD', None)
p = parallel.Parallel()
fd = p._fd
def edge():
    # Pin 5 drives nAck through the plug: low, then a rising edge, later.
    return subprocess.Popen(['sh', '-c', 'sleep 0.2; "$@" set -p 1ms 5=0 && "$@" set -p 1ms 5=1', 'edge'] + ctl, env=env)
print('idle', select.select([fd], [], [], 0)[0])
e = edge()
poller = select.poll()
poller.register(fd, select.POLLIN)
print('poll', [(f == fd, ev & select.POLLIN != 0) for f, ev in poller.poll(5000)])
e.wait()
print('count', p.PPCLRIRQ())
print('cleared', poller.poll(0))
e = edge()
print('select', select.select([fd], [], [], 5)[0] == [fd])
e.wait()
print('count', p.PPCLRIRQ())
)") + " " + Ctl());
  EXPECT_EQ(R.Status, 0) << R.Output;
  const auto At = R.Output.find("idle");
  ASSERT_NE(At, std::string::npos) << R.Output;
  EXPECT_EQ(R.Output.substr(At), "idle []\npoll [(True, True)]\ncount 1\ncleared []\nselect True\ncount 1\n");
}

// dalvoctl's own ppdev back end under dalvoctl run: monitor of nAck waits on
// the virtual port's emulated interrupt, so a pulse far shorter than its
// polling period (10 s, beyond its idle timeout) is reported at once.
TEST_F(Clients, MonitorOfNackWakesOnTheInterruptOfAPulseShorterThanItsPeriod) {
  const std::string Pulses = "for i in $(seq 20); do sleep 0.3; " + Ctl() + " set -p 20ms 5=1; " + Ctl() + " set -p 0 5=0; done";
  const TShell R = Shell(Ctl() + " set -p 0 5=0; (" + Pulses + ") & pulses=$!; " + Run() + " -- " + DALVOCTL +
                         " --io=ppdev -P /dev/parport0 monitor -n 1 -e rising --period=10s --idle-timeout=5s -F '%E %l' 10;"
                         " kill $pulses 2>/dev/null; wait $pulses");
  EXPECT_NE(("\n" + R.Output).find("\nrising nAck\n"), std::string::npos) << R.Output;
}

}  // namespace
