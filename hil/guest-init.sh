#!/bin/sh
# PID 1 of the emulated PC. Brings up the parallel-port drivers the way a
# Debian system does, then runs every check against the emulated ports named
# on the kernel command line (hil.ports=378,278 or none) and prints one
# "HIL|backend|scenario|pass/fail|figures" line per result on the console.
export PATH=/usr/bin:/usr/sbin
export HOME=/tmp
umask 022

mount -t proc proc /proc
echo "hil: init at $(cut -d' ' -f1 /proc/uptime) s"
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs -o mode=1777 tmpfs /tmp
# /run/lock as Debian has it: where Dalvo programs take turns at a port
# through direct I/O.
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -m 1777 /run/lock

PORTS=$(sed -n 's/.*hil\.ports=\([^ ]*\).*/\1/p' /proc/cmdline)
[ "$PORTS" = none ] && PORTS=
NPORTS=0 BASE=0
for P in $(echo "$PORTS" | tr , ' '); do NPORTS=$((NPORTS + 1)) BASE=$((0x$P)); done

result() { echo "HIL|$1|$2|$3|$4"; echo "hil: at $(now) s"; }
# pass when the condition (shell text) holds
verdict() { if eval "$1"; then echo pass; else echo fail; fi; }
now() { cut -d' ' -f1 /proc/uptime; }

K=/lib/modules/$(uname -r)/kernel
for M in drivers/parport/parport.ko drivers/parport/parport_pc.ko drivers/char/ppdev.ko; do
  insmod "$K/$M" || result system modules fail "insmod $M failed"
done
# What Debian's udev does for the ppdev nodes.
for D in /dev/parport[0-9]*; do
  [ -e "$D" ] && chgrp lp "$D" && chmod 0660 "$D"
done
KNOWN=
for F in /proc/sys/dev/parport/parport*/base-addr; do
  [ -e "$F" ] || continue
  N=${F#/proc/sys/dev/parport/}; N=${N%%/*}
  KNOWN="$KNOWN $N at $(printf '0x%x' "$(cut -f1 "$F")")"
done
echo "hil: emulated ports: ${PORTS:-none}; the kernel knows:${KNOWN:- nothing}; at $(now) s"

# The direct back end as an ordinary user: the file capability on the binary.
setcap cap_sys_rawio+ep /opt/hil/cap/hil-check
[ -x /opt/hil/cap/dalvo ] && setcap cap_sys_rawio+ep /opt/hil/cap/dalvo
[ -x /opt/hil/cap/dalvoctl ] && setcap cap_sys_rawio+ep /opt/hil/cap/dalvoctl

CHECK=/usr/bin/hil-check
# Runs a command as a user. The check program ends with 0 or 1 after its
# result lines; anything else (a crash, a bad option) is a result of its own.
as() {
  U=$1; shift
  "$CHECK" as "$U" "$@"; RC=$?
  [ "$RC" -le 1 ] || result guest "as $U: $*" fail "ended with status $RC"
  return "$RC"
}

# ---- the check program: probe, status, writes, handshake, exit reset
if [ -n "$PORTS" ]; then
  as tester "$CHECK" run --io=ppdev --ports="$PORTS" --text=ppdev
else
  as tester "$CHECK" run --io=ppdev --label=probe --expect-refusal="the kernel knows no parallel port"
fi
as tester /opt/hil/cap/hil-check run --io=direct --ports="$PORTS" --text=direct

# With both ports, the privilege and fault scenarios as well.
FULL=; [ "$NPORTS" = 2 ] && FULL=yes

# ---- privileges: without the file capability, direct is refused and says why
[ -n "$FULL" ] && as tester "$CHECK" run --io=direct --label="privileges, no capability" --expect-refusal=CAP_SYS_RAWIO

# ---- faults: a user outside group lp, and a device failing mid-run
if [ -n "$FULL" ]; then
  as outsider "$CHECK" run --io=auto --label="outside lp, no capability"
  as outsider /opt/hil/cap/hil-check run --io=auto --label="outside lp, with the capability"
  as tester "$CHECK" run --io=ppdev --ports="$PORTS" --break
fi

# ---- the program itself
hex4() { printf '0x%04x' "$1"; }
present() { case ",$PORTS," in *,"$1",*) return 0;; esac; return 1; }

# The accesses of start-up: the probe of the three candidates, then the
# settings window selecting each one that passed.
expected_startup() {
  for A in 378 278 3bc; do
    if present $A; then R=0x01; else R=0xff; fi
    echo "write $(hex4 0x$A) 0x01"; echo "read $(hex4 0x$A) $R"
    echo "write $(hex4 0x$A) 0x00"; echo "write $(hex4 $((0x$A + 2))) 0x0b"
  done
  for A in 378 278 3bc; do
    present $A && { echo "write $(hex4 0x$A) 0x00"; echo "write $(hex4 $((0x$A + 2))) 0x0b"; }
  done
  return 0
}
expected_exit() {
  for A in 378 278 3bc; do echo "write $(hex4 0x$A) 0x04"; echo "write $(hex4 $((0x$A + 2))) 0x0c"; done
}

# Waits up to $2 seconds for process $1 to end; sets RC to its exit status.
await() {
  END=$(( ${UPTIME%.*} + $2 ))
  while kill -0 "$1" 2>/dev/null; do
    # a zombie has ended: only the wait is missing
    grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null && break
    UPTIME=$(now); [ "${UPTIME%.*}" -ge "$END" ] && return 1
    usleep 100000
  done
  wait "$1"; RC=$?
  return 0
}

# Waits up to $1 seconds until a program holds a port's claim through ppdev,
# as the kernel shows it.
wait_claimed() {
  UPTIME=$(now); END=$(( ${UPTIME%.*} + $1 ))
  until grep -q '^ppdev' /proc/sys/dev/parport/parport*/devices/active 2>/dev/null; do
    UPTIME=$(now); [ "${UPTIME%.*}" -ge "$END" ] && return 1
    usleep 100000
  done
}

# Starts the program; sets PID once its start-up accesses are in the log:
# twelve for the probe, two for each port the settings window selects.
start_program() {  # backend binary user log err ports-that-pass
  rm -f "$4" "$5"
  # not through the shell function: PID must be the program's own
  "$CHECK" as "$3" "$2" --io="$1" --io-log="$4" -platform offscreen </dev/null >/dev/null 2>"$5" &
  PID=$!
  WANT=$((12 + 2 * $6))
  UPTIME=$(now); END=$(( ${UPTIME%.*} + 60 ))
  while [ "$(cat "$4" 2>/dev/null | wc -l)" -lt "$WANT" ]; do
    kill -0 "$PID" 2>/dev/null || return 1
    UPTIME=$(now); [ "${UPTIME%.*}" -ge "$END" ] && return 1
    usleep 100000
  done
  # the window shows once the settings window exists; give the loop a moment
  sleep 2
  kill -0 "$PID" 2>/dev/null
}

capabilities_of() {
  grep -E '^(Uid|CapPrm|CapEff|NoNewPrivs):' "/proc/$1/status" | tr -s '\t' ' ' | tr '\n' ';' | sed 's/;$//'
}
# The capability bounding set: what anything the process runs could still gain.
bounding_of() {
  grep '^CapBnd:' "/proc/$1/status" | tr -s '\t' ' '
}

program_run() {  # backend binary
  B=$1 BIN=$2 LOG=/tmp/io-$1.log ERR=/tmp/err-$1.txt
  if [ "$B" = ppdev ] && [ -z "$PORTS" ]; then
    "$CHECK" as tester "$BIN" --io=ppdev -platform offscreen </dev/null >/dev/null 2>"$ERR"; RC=$?
    result ppdev "program start-up" "$(verdict '[ $RC = 2 ] && grep -q "no parallel port" "$ERR"')" \
      "refused, exit $RC: $(head -1 "$ERR")"
    return
  fi
  if ! start_program "$B" "$BIN" tester "$LOG" "$ERR" "$NPORTS"; then
    result "$B" "program start" fail "exit before start-up ended: $(tr '\n' ' ' < "$ERR")"
    kill -9 "$PID" 2>/dev/null
    return
  fi
  CAPS=$(capabilities_of "$PID")
  expected_startup > /tmp/want-startup
  head -n "$WANT" "$LOG" > /tmp/got-startup
  result "$B" "program start-up" "$(verdict 'cmp -s /tmp/want-startup /tmp/got-startup')" \
    "$(head -1 "$ERR"); $(wc -l < "$LOG") accesses logged, probe reads $(head -n 12 "$LOG" | grep '^read' | cut -d' ' -f3 | tr '\n' ' ')"
  if [ "$B" = direct ]; then
    # Every capability gone while the window runs, port I/O granted before.
    result direct "program privileges" \
      "$(verdict 'echo "$CAPS" | grep -q "Uid: 1000 1000 1000 1000;CapPrm: 0\{16\};CapEff: 0\{16\};NoNewPrivs: 1"')" \
      "$CAPS"
  fi
  UPTIME=$(now)
  kill -TERM "$PID"
  if await "$PID" 20; then
    # While it ran, each timer tick read the status register and wrote
    # nothing; the close wrote the exit values and nothing else.
    expected_exit > /tmp/want-exit
    tail -n +$((WANT + 1)) "$LOG" > /tmp/running
    grep -v '^read ' /tmp/running > /tmp/got-exit
    READS=$(grep -c '^read ' /tmp/running)
    OTHER=$(grep '^read ' /tmp/running | grep -vc "^read $(hex4 $((BASE + 1))) ")
    BACK=$( [ -n "$PORTS" ] && "$CHECK" peek $(echo "$PORTS" | tr , ' ') )
    OK=yes
    [ "$RC" = 0 ] || OK=no
    cmp -s /tmp/want-exit /tmp/got-exit || OK=no
    [ "$OTHER" = 0 ] || OK=no
    for V in $BACK; do [ "${V#*=}" = 0x04 ] || OK=no; done
    result "$B" "program exit" "$(verdict '[ $OK = yes ]')" \
      "SIGTERM -> exit $RC; $READS status reads while running, then $(wc -l < /tmp/got-exit) exit writes$( [ "$OTHER" = 0 ] || echo ", $OTHER other reads"); data read back: ${BACK:-no port}"
  else
    result "$B" "program exit" fail "still running 20 s after SIGTERM: $(tr '\n' ' ' < "$ERR")"
    kill -9 "$PID"; wait "$PID"
  fi
}

program_fault() {
  LOG=/tmp/io-fault.log ERR=/tmp/err-fault.txt
  if ! start_program ppdev /usr/bin/dalvo tester "$LOG" "$ERR" "$NPORTS"; then
    result ppdev "program fault mid-run" fail "did not start: $(tr '\n' ' ' < "$ERR")"
    kill -9 "$PID" 2>/dev/null
    return
  fi
  BROKE=$("$CHECK" break-ppdev "$PID" | tr '\n' ' ')
  UPTIME=$(now)
  kill -TERM "$PID"
  if await "$PID" 10; then
    STATE="closed, exit $RC"
  else
    # The error box waits for its OK; a second signal must still end it.
    kill -TERM "$PID"
    if await "$PID" 5; then STATE="error box open until a second SIGTERM, then exit $RC"
    else STATE="still running 15 s after SIGTERM (error box open?), killed"; kill -9 "$PID"; wait "$PID"; RC=killed; fi
  fi
  MSG=$(grep 'Cannot' "$ERR" | sed 's/^dalvo: //' | tr '\n' '|' | sed 's/|$//; s/|/ then /g')
  sed 's/^/hil: fault stderr: /' "$ERR"
  result ppdev "program fault mid-run" \
    "$(verdict '[ -n "$MSG" ] && [ "$RC" = 0 ]')" "$STATE; error box: ${MSG:-nothing}"
}

program_outsider() {  # binary label expected-words ports-that-pass
  LOG=/tmp/io-outsider.log ERR=/tmp/err-outsider.txt
  if ! start_program auto "$1" outsider "$LOG" "$ERR" "$4"; then
    result auto "program outside lp, $2" fail "did not start: $(tr '\n' ' ' < "$ERR")"
    kill -9 "$PID" 2>/dev/null
    return
  fi
  UPTIME=$(now)
  kill -TERM "$PID"; await "$PID" 20 || { kill -9 "$PID"; wait "$PID"; RC=killed; }
  result auto "program outside lp, $2" "$(verdict '[ "$RC" = 0 ] && grep -qF "$3" "$ERR"')" \
    "exit $RC: $(head -1 "$ERR")"
}

if [ -x /usr/bin/dalvo ]; then
  program_run ppdev /usr/bin/dalvo
  program_run direct /opt/hil/cap/dalvo
  if [ -n "$FULL" ]; then
    # No way to the ports: the simulated one at 0x378 answers instead.
    program_outsider /usr/bin/dalvo "no capability" "permission denied (join group lp" 1
    program_outsider /opt/hil/cap/dalvo "with the capability" "I/O through direct" "$NPORTS"
    program_fault
  fi
else
  result program "program" fail "dalvo is not in the image (not built)"
fi

# ---- the shell command
# Runs dalvoctl as tester with the back end's binary: the capability one for
# direct. Output in /tmp/ctl.out, errors in /tmp/ctl.err, status in RC.
ctl() {  # backend args...
  B=$1; shift
  BIN=/usr/bin/dalvoctl; [ "$B" = direct ] && BIN=/opt/hil/cap/dalvoctl
  "$CHECK" as tester "$BIN" --io="$B" "$@" >/tmp/ctl.out 2>/tmp/ctl.err </dev/null; RC=$?
}
oneline() { tr '\n\t' '  ' < "$1" | sed 's/ $//'; }

# Strobes one character into the port's character device: the byte on the
# data pins, nInit (16) high and nSelectIn (17) low so that the emulated
# printer listens, then nStrobe (pin 1) low and high again.
strobe() {  # backend port char
  V=$(printf '%d' "'$3") SET=
  for BIT in 0 1 2 3 4 5 6 7; do SET="$SET $((BIT + 2))=$(( (V >> BIT) & 1 ))"; done
  printf 'set%s 16=1 17=0 1=1\nset 1=0\nset 1=1\nexit\n' "$SET" > /tmp/strobe.txt
  BIN=/usr/bin/dalvoctl; [ "$1" = direct ] && BIN=/opt/hil/cap/dalvoctl
  "$CHECK" as tester "$BIN" --io="$1" -P "0x$2" set -i </tmp/strobe.txt >/tmp/ctl.out 2>/tmp/ctl.err; RC=$?
}

dalvoctl_checks() {
  if [ -z "$PORTS" ]; then
    "$CHECK" as tester /usr/bin/dalvoctl ports >/tmp/ctl.out 2>/tmp/ctl.err; RC=$?
    result auto "dalvoctl ports" "$(verdict '[ $RC = 0 ] && grep -q "no parallel port known" /tmp/ctl.out')" "$(oneline /tmp/ctl.out)"
    ctl ppdev get
    result ppdev "dalvoctl get" "$(verdict '[ $RC = 1 ] && grep -q "the kernel knows no parallel port" /tmp/ctl.err')" \
      "exit $RC: $(oneline /tmp/ctl.err)"
    return
  fi
  "$CHECK" as tester /usr/bin/dalvoctl ports >/tmp/ctl.out 2>/tmp/ctl.err; RC=$?
  OK=yes
  for P in $(echo "$PORTS" | tr , ' '); do grep -q "base 0x$P" /tmp/ctl.out || OK=no; done
  result auto "dalvoctl ports" "$(verdict '[ $RC = 0 ] && [ $OK = yes ]')" "$(oneline /tmp/ctl.out)"

  for B in ppdev direct; do
    # set, then get reads the data latch back
    FIG= OK=yes
    for P in $(echo "$PORTS" | tr , ' '); do
      ctl "$B" -P "0x$P" set -p 0 2=1 3=0 4=1 9=1; S=$RC
      ctl "$B" -P "0x$P" get --numeric 2 3 4 9
      [ "$S" = 0 ] && [ "$RC" = 0 ] && [ "$(cat /tmp/ctl.out)" = "1 0 1 1" ] || OK=no
      FIG="$FIG 0x$P: set exit $S, get exit $RC: $(oneline /tmp/ctl.out)$(oneline /tmp/ctl.err);"
    done
    result "$B" "dalvoctl set then get" "$(verdict '[ $OK = yes ]')" "${FIG# }"

    # get and monitor: reads only in the access log
    FIG= OK=yes
    for P in $(echo "$PORTS" | tr , ' '); do
      rm -f /tmp/get.log /tmp/mon.log
      ctl "$B" -P "0x$P" --io-log=/tmp/get.log get; G=$RC
      ctl "$B" -P "0x$P" --io-log=/tmp/mon.log monitor --idle-timeout=300ms; M=$RC
      W=$(cat /tmp/get.log /tmp/mon.log | grep -vc '^read ')
      [ "$G" = 0 ] && [ "$M" = 0 ] && [ "$W" = 0 ] && [ -s /tmp/get.log ] && [ -s /tmp/mon.log ] || OK=no
      FIG="$FIG 0x$P: get $(wc -l < /tmp/get.log) reads, monitor $(wc -l < /tmp/mon.log) reads, $W writes;"
    done
    result "$B" "dalvoctl get, monitor read only" "$(verdict '[ $OK = yes ]')" "${FIG# }"

    # set on pins 1, 16 and 17 strobes a byte to the emulated printer
    FIG= OK=yes C=P; [ "$B" = direct ] && C=D
    for P in $(echo "$PORTS" | tr , ' '); do
      strobe "$B" "$P" "$C"
      [ "$RC" = 0 ] || OK=no
      FIG="$FIG 0x$P: '$C' exit $RC$(oneline /tmp/ctl.err);"
    done
    result "$B" "dalvoctl strobe" "$(verdict '[ $OK = yes ]')" "${FIG# }"
  done

  # A port held by another process: the busy message, exit 1.
  P=${PORTS%%,*}
  "$CHECK" as tester /usr/bin/dalvoctl --io=ppdev -P "0x$P" set 2=1 </dev/null >/dev/null 2>/tmp/holder.err &
  HOLDER=$!
  wait_claimed 20
  ctl ppdev -P "0x$P" get; GOT=$RC
  kill -TERM "$HOLDER"; await "$HOLDER" 10 || { kill -9 "$HOLDER"; wait "$HOLDER"; RC=killed; }
  result ppdev "dalvoctl busy port" \
    "$(verdict '[ $GOT = 1 ] && [ "$RC" = 0 ] && grep -q "is busy: another program holds it through ppdev" /tmp/ctl.err')" \
    "exit $GOT: $(oneline /tmp/ctl.err); the holder ended with $RC at SIGTERM"
}

if [ -x /usr/bin/dalvoctl ]; then
  dalvoctl_checks
else
  result program "dalvoctl" fail "dalvoctl is not in the image (not built)"
fi

# ---- direct port I/O reaches parallel ports only
# The binary with the file capability, run by tester, aimed at the keyboard
# controller (0xfe on its command port resets the machine at once) and at
# the clock's CMOS, through -P and --map alike: each is refused with status 2
# before any port permission, and the machine keeps running. As real root,
# --any-address reaches an empty address with its warning.
confine_checks() {
  FIG= OK=yes
  # data pins 2 to 9 = 0xfe: the keyboard controller's reset command
  RESET="2=0 3=1 4=1 5=1 6=1 7=1 8=1 9=1"
  for A in "-P 0x64 set -p 0 $RESET" "--map=0x378=0x64 -P 0x378 set -p 0 $RESET" "-P 0x70 get" \
           "--map=0x378=0x70 -P LPT1 get"; do
    # shellcheck disable=SC2086
    ctl direct $A
    [ "$RC" = 2 ] && grep -q "direct port I/O at 0x[67][04] refused" /tmp/ctl.err && grep -q "lspci -v" /tmp/ctl.err || OK=no
    FIG="$FIG ${A%% set*}: exit $RC;"
  done
  UP=$(now)
  result direct "dalvoctl confined to parallel ports" "$(verdict '[ $OK = yes ]')" \
    "${FIG# } still running at $UP s; $(head -c 160 /tmp/ctl.err)"

  ctl direct --any-address -P 0x64 get
  result direct "dalvoctl --any-address under the capability" \
    "$(verdict '[ $RC = 2 ] && grep -q "any-address refused: this program has its privilege from file capabilities" /tmp/ctl.err')" \
    "exit $RC: $(oneline /tmp/ctl.err)"

  # Real root: refused without the option, let through with it and warned.
  /usr/bin/dalvoctl --io=direct -P 0x100 get >/tmp/ctl.out 2>/tmp/ctl.err </dev/null; PLAIN=$?
  /usr/bin/dalvoctl --io=direct --any-address -P 0x100 get >/tmp/ctl.out 2>/tmp/ctl.err </dev/null; RC=$?
  result direct "dalvoctl --any-address as root" \
    "$(verdict '[ $PLAIN = 2 ] && [ $RC = 0 ] && grep -q "warning: --any-address: direct port I/O at 0x100" /tmp/ctl.err && grep -q "^1=" /tmp/ctl.out')" \
    "without it exit $PLAIN; with it exit $RC: $(oneline /tmp/ctl.out); $(oneline /tmp/ctl.err)"

  if [ -x /opt/hil/cap/dalvo ]; then
    "$CHECK" as tester /opt/hil/cap/dalvo --io=direct --map=0x378=0x64 -platform offscreen </dev/null >/dev/null 2>/tmp/err-confine.txt; RC=$?
    result direct "program confined to parallel ports" \
      "$(verdict '[ $RC = 2 ] && grep -q "direct port I/O at 0x64 refused" /tmp/err-confine.txt')" \
      "exit $RC: $(head -c 160 /tmp/err-confine.txt)"
  fi
}
[ -n "$FULL" ] && [ -x /usr/bin/dalvoctl ] && confine_checks

# ---- captures
# dalvoctl capture on each port through each back end: reads only in the
# access log, and the file, with the status levels that get reads just
# before, sent to the host between HILVCD lines for its readers to check.
capture_checks() {
  for B in ppdev direct; do
    FIG= OK=yes
    for P in $(echo "$PORTS" | tr , ' '); do
      ctl "$B" -P "0x$P" get --numeric 15 13 12 10 11; LEVELS=$(cat /tmp/ctl.out)
      rm -f /tmp/cap.log /tmp/cap.vcd
      ctl "$B" -P "0x$P" --io-log=/tmp/cap.log capture --samples 2000 -o /tmp/cap.vcd; C=$RC
      W=$(grep -vc '^read ' /tmp/cap.log)
      [ "$C" = 0 ] && [ "$W" = 0 ] && [ -s /tmp/cap.vcd ] || OK=no
      FIG="$FIG 0x$P: exit $C, $(wc -l < /tmp/cap.log) reads, $W writes, levels $LEVELS$(oneline /tmp/ctl.err | sed -n 's/.*\(rate achieved [^;]*\);.*/, \1/p');"
      echo "HILVCD|$B|$P|$LEVELS"; cat /tmp/cap.vcd; echo "HILVCD|end"
    done
    result "$B" "dalvoctl capture" "$(verdict '[ $OK = yes ]')" "${FIG# }"
  done
}
[ -x /usr/bin/dalvoctl ] && [ -n "$PORTS" ] && capture_checks

# ---- the virtual port's device node (CUSE)
# Waits up to $2 seconds for file $1 to hold a line matching $3.
wait_line() {
  UPTIME=$(now); END=$(( ${UPTIME%.*} + $2 ))
  until grep -q "$3" "$1" 2>/dev/null; do
    UPTIME=$(now); [ "${UPTIME%.*}" -ge "$END" ] && return 1
    usleep 50000
  done
}
# Starts a virtual port's device (the command after the name, with its
# output in /tmp/NAME.out and .err) and waits for the node it prints:
# DEVICE_PID and DEVICE_NODE.
device_start() {  # name command...
  D=$1; shift
  rm -f "/tmp/$D.out" "/tmp/$D.err"
  "$@" >"/tmp/$D.out" 2>"/tmp/$D.err" </dev/null &
  DEVICE_PID=$!
  wait_line "/tmp/$D.out" 30 '^/dev/'
  DEVICE_NODE=$(head -1 "/tmp/$D.out")
}
# Stops a device with SIGTERM: STOP is its exit status, or says it did not end.
device_stop() {  # pid
  UPTIME=$(now); kill -TERM "$1"
  if await "$1" 10; then STOP=$RC; else STOP="still running 10 s after SIGTERM"; kill -9 "$1"; wait "$1"; fi
}
# Strobes one character through the virtual port's node with dalvoctl's
# own ppdev back end, as strobe() does on a port.
strobe_node() {  # node char
  V=$(printf '%d' "'$2") SET=
  for BIT in 0 1 2 3 4 5 6 7; do SET="$SET $((BIT + 2))=$(( (V >> BIT) & 1 ))"; done
  printf 'set%s 16=1 17=0 1=1\nset 1=0\nset 1=1\nexit\n' "$SET" > /tmp/strobe.txt
  "$CHECK" as tester /usr/bin/dalvoctl --io=ppdev --map=0x378="$1" -P 0x378 set -i </tmp/strobe.txt >/tmp/ctl.out 2>/tmp/ctl.err; RC=$?
}
vport_checks() {
  insmod "$K/fs/fuse/fuse.ko"
  if ! insmod "$K/fs/fuse/cuse.ko"; then result vport "device node" fail "insmod cuse.ko failed"; return; fi
  # Debian's /dev/shm, and tester's runtime folder as "as" gives it: the
  # device serves tester's simulated port, the one tester's dalvoctl sees.
  mkdir -p /dev/shm && mount -t tmpfs -o mode=1777 tmpfs /dev/shm
  mkdir -p /tmp/runtime-tester && chown tester:tester /tmp/runtime-tester && chmod 0700 /tmp/runtime-tester
  if [ -z "$PORTS" ]; then
    # The simulated port behind a node that OpenOCD opens: /dev/parport0.
    rm -f /tmp/dev.vcd
    device_start dev env XDG_RUNTIME_DIR=/tmp/runtime-tester \
      /usr/bin/dalvoctl --io=sim device --parport --user tester --record /tmp/dev.vcd
    DEV=$DEVICE_PID NODE=$DEVICE_NODE
    MODE=$(ls -l "$NODE" 2>/dev/null | awk '{ print $1, $4 }')
    CAPS=$(capabilities_of "$DEV")
    BND=$(bounding_of "$DEV")
    result vport "device node" "$(verdict '[ "$NODE" = /dev/parport0 ] && [ "$MODE" = "crw-rw---- lp" ] && echo "$CAPS" | grep -q "Uid: 1000 1000 1000 1000;CapPrm: 0\{16\};CapEff: 0\{16\};NoNewPrivs: 1" && [ "$BND" = "CapBnd: 0000000000000000" ]')" \
      "${NODE:-no node} $MODE; server $CAPS; $BND; $(oneline /tmp/dev.err)"

    # A ppdev program nobody here wrote, as a user of group lp.
    "$CHECK" as tester /usr/bin/openocd -c 'adapter driver parport' -c 'parport cable wiggler' -c "parport port ${NODE#/dev/parport}" \
      -c 'adapter speed 1000' -c 'transport select jtag' -c init -c shutdown >/tmp/ocd.out 2>&1; RC=$?
    result vport "OpenOCD through the node" "$(verdict 'grep -q "scan chain interrogation failed: all ones" /tmp/ocd.out')" \
      "exit $RC: $(grep -m1 -E 'all ones|Error' /tmp/ocd.out)"

    # The same through the node with a Wiggler and two TAPs on the plug:
    # the device steps the chain that OpenOCD scans. Then the loopback again.
    "$CHECK" as tester /usr/bin/dalvoctl --io=sim plug load /opt/hil/wiggler.toml >/tmp/plug.out 2>&1; P=$?
    "$CHECK" as tester /usr/bin/openocd -c 'adapter driver parport' -c 'parport cable wiggler' -c "parport port ${NODE#/dev/parport}" \
      -c 'adapter speed 1000' -c 'transport select jtag' -c init -c shutdown >/tmp/ocd.out 2>&1; RC=$?
    "$CHECK" as tester /usr/bin/dalvoctl --io=sim plug clear >>/tmp/plug.out 2>&1
    result vport "OpenOCD finds the plug's chain through the node" \
      "$(verdict '[ $P = 0 ] && grep -q "tap/device found: 0x05045093" /tmp/ocd.out && grep -q "tap/device found: 0x01414093" /tmp/ocd.out')" \
      "plug load exit $P, openocd exit $RC: $(grep -E 'found|Error' /tmp/ocd.out | tr '\n' ' ')$(oneline /tmp/plug.out)"

    # The project's own ppdev back end through the node; the simulated port agrees.
    "$CHECK" as tester /usr/bin/dalvoctl --io=ppdev --map=0x378="$NODE" -P 0x378 set -p 0 2=1 5=0 >/tmp/ctl.out 2>/tmp/ctl.err
    S=$?
    "$CHECK" as tester /usr/bin/dalvoctl --io=ppdev --map=0x378="$NODE" -P 0x378 get --numeric 2 5 15 10 >/tmp/ctl.out 2>/tmp/ctl.err
    G=$(oneline /tmp/ctl.out)$(oneline /tmp/ctl.err)
    SIM=$("$CHECK" as tester /usr/bin/dalvoctl --io=sim get --numeric 2 15 2>&1)
    result vport "dalvoctl through the node" "$(verdict '[ $S = 0 ] && [ "$G" = "1 0 1 0" ] && [ "$SIM" = "1 1" ]')" \
      "set exit $S; get through the node: $G; the simulated port: $SIM"

    # The interrupt path: another program raises nAck, the client's poll wakes.
    "$CHECK" as tester "$CHECK" vport-client "$NODE" >/tmp/client.out 2>&1 &
    CLIENT=$!
    wait_line /tmp/client.out 10 '^claimed'
    "$CHECK" as tester /usr/bin/dalvoctl --io=sim set -p 0 5=0
    "$CHECK" as tester /usr/bin/dalvoctl --io=sim set -p 0 5=1
    wait_line /tmp/client.out 15 '^poll'
    result vport "interrupt through the node" "$(verdict 'grep -q "^poll 1 revents 0x1 count 1" /tmp/client.out')" \
      "$(grep -m1 -E '^poll|vport-client' /tmp/client.out)"

    # The device stopped while the client holds it: errors, not a hang.
    device_stop "$DEV"
    UPTIME=$(now)
    await "$CLIENT" 25 || { kill -9 "$CLIENT"; wait "$CLIENT"; }
    result vport "device stopped under a client" \
      "$(verdict '[ "$STOP" = 0 ] && grep -q "^after stop: " /tmp/client.out && ! grep -q "still answering" /tmp/client.out')" \
      "server: exit $STOP; client: $(grep -m1 '^after stop' /tmp/client.out)"
    echo "HILREC|dev"; cat /tmp/dev.vcd; echo "HILREC|end"

    # Clients come and go on a device of their own, with a record and the
    # heap probe preloaded. Each client opens, claims, reads the status and
    # closes, or is killed while it holds the claim and waits in poll. After
    # fifty to warm up, eight rounds of twenty: the descriptors stay as
    # they were, and in every round in which the server started no worker
    # thread (libfuse starts one, with its 1 MB buffer, whenever requests
    # overlap) the heap bytes in use stay exactly as they were, over at
    # least a hundred clients. Without the per-thread caches of freed
    # blocks, those bytes are exact.
    rm -f /tmp/runtime-tester/heap
    device_start leak env GLIBC_TUNABLES=glibc.malloc.tcache_count=0 HIL_HEAP_FILE=/tmp/runtime-tester/heap \
      LD_PRELOAD=/usr/lib/libdalvo_hil_heap.so XDG_RUNTIME_DIR=/tmp/runtime-tester \
      /usr/bin/dalvoctl --io=sim device --user tester --record /tmp/leak.vcd
    DEV=$DEVICE_PID NODE=$DEVICE_NODE
    use_now() {
      rm -f /tmp/runtime-tester/heap; kill -USR2 "$DEV"; wait_line /tmp/runtime-tester/heap 10 '^[0-9]'
      echo "$(ls /proc/"$DEV"/fd | wc -l) $(awk '/^Threads:/ { print $2 }' /proc/"$DEV"/status) $(cat /tmp/runtime-tester/heap)"
    }
    # The kernel hands the server a closed file's release after the close
    # has returned: what is in use once two looks 200 ms apart agree.
    server_use() {
      USE=$(use_now); n=0
      while [ "$n" -lt 25 ]; do
        usleep 200000; AGAIN=$(use_now)
        [ "$AGAIN" = "$USE" ] && break
        USE=$AGAIN; n=$((n + 1))
      done
      echo "$USE"
    }
    clients() {
      i=0
      while [ "$i" -lt "$1" ]; do
        "$CHECK" as tester /usr/bin/dalvoctl --io=ppdev --map=0x378="$NODE" -P 0x378 get 10 >/dev/null 2>&1 \
          || CLIENT_FAILS=$((CLIENT_FAILS + 1))
        "$CHECK" as tester "$CHECK" vport-client "$NODE" >/tmp/killed.out 2>&1 &
        CLIENT_PID=$!
        wait_line /tmp/killed.out 10 '^claimed' || CLIENT_FAILS=$((CLIENT_FAILS + 1))
        kill -9 "$CLIENT_PID"; wait "$CLIENT_PID" 2>/dev/null
        i=$((i + 2))
      done
    }
    CLIENT_FAILS=0 COUNTED=0 GREW=0 FDS_MOVED=0
    clients 50; server_use >/tmp/use; read -r FDS THREADS HEAP </tmp/use
    ROUNDS="after 50: $FDS descriptors, $THREADS threads, ${HEAP:-?} bytes"
    for ROUND in 1 2 3 4 5 6 7 8; do
      clients 20; server_use >/tmp/use; read -r F T H </tmp/use
      ROUNDS="$ROUNDS; $F, $T, ${H:-?}"
      [ "$F" = "$FDS" ] || FDS_MOVED=1
      if [ "$T" = "$THREADS" ]; then
        COUNTED=$((COUNTED + 20))
        [ -n "$H" ] && [ "$H" = "$HEAP" ] || GREW=1
      fi
      THREADS=$T HEAP=$H
    done
    device_stop "$DEV"
    result vport "a hundred clients leak nothing" \
      "$(verdict '[ $CLIENT_FAILS = 0 ] && [ $FDS_MOVED = 0 ] && [ $GREW = 0 ] && [ $COUNTED -ge 100 ]')" \
      "${NODE:-no node}, rounds of 20 clients: $ROUNDS; $COUNTED clients in rounds without a new thread; $CLIENT_FAILS clients failed; $(oneline /tmp/leak.err)"

    # Clients that would lock the device up: a hundred waiting in PPCLAIM
    # (more than the server's sixteen threads), then a holder killed while
    # twenty wait, some of them killed or signalled too, then twenty writes
    # waiting for a peripheral that is never ready. The server goes on
    # serving, and stops as it should.
    device_start line env XDG_RUNTIME_DIR=/tmp/runtime-tester /usr/bin/dalvoctl --io=sim device --user tester dalvo-line
    DEV=$DEVICE_PID NODE=$DEVICE_NODE
    as tester "$CHECK" claim-line "$NODE" 100
    as tester "$CHECK" claim-kill "$NODE" 20
    as tester "$CHECK" write-wait "$NODE" 20
    as tester "$CHECK" lseek "$NODE"
    device_stop "$DEV"
    result vport "device after the waiting clients" "$(verdict '[ "$STOP" = 0 ] && ! grep -q "^dalvoctl: device: " /tmp/line.err')" \
      "server: exit $STOP; $(oneline /tmp/line.err)"

    # A client whose writes fill the disk of the record: the record stops
    # and says so, the client's write goes through whole, and the server
    # goes on serving.
    mkdir -p /tmp/small && mount -t tmpfs -o size=256k,mode=1777 tmpfs /tmp/small
    device_start fill env XDG_RUNTIME_DIR=/tmp/runtime-tester \
      /usr/bin/dalvoctl --io=sim device --user tester --record /tmp/small/fill.vcd dalvo-fill
    DEV=$DEVICE_PID NODE=$DEVICE_NODE
    "$CHECK" as tester "$CHECK" record-fill "$NODE" 1048576 >/tmp/fill.out 2>&1; FILL=$?
    "$CHECK" as tester /usr/bin/dalvoctl --io=ppdev --map=0x378="$NODE" -P 0x378 get --numeric 2 >/tmp/ctl.out 2>/tmp/ctl.err; AFTER=$?
    FULL_AT=$(df -k /tmp/small | awk 'NR == 2 { print $3 " of " $2 " KiB used" }')
    device_stop "$DEV"
    result vport "record fills its disk" \
      "$(verdict '[ $FILL = 0 ] && [ $AFTER = 0 ] && [ "$STOP" = 0 ] && grep -q "the record /tmp/small/fill.vcd stopped" /tmp/fill.err')" \
      "client: $(oneline /tmp/fill.out); a client after: exit $AFTER; record disk $FULL_AT; server: exit $STOP; $(oneline /tmp/fill.err)"
    umount /tmp/small

    # The simulated port's file cut short under the server: the claim fails
    # with EIO and is not kept, so the calls after it are refused as before
    # a claim (EINVAL) and poll finds nothing pending; the server says so
    # once, and goes on serving (and stopping) as before.
    device_start gone env XDG_RUNTIME_DIR=/tmp/runtime-tester /usr/bin/dalvoctl --io=sim@cut device --user tester dalvo-gone
    DEV=$DEVICE_PID NODE=$DEVICE_NODE
    : > /tmp/runtime-tester/dalvo-sim-1000-cut
    "$CHECK" as tester "$CHECK" port-gone "$NODE" >/tmp/gone.out 2>&1
    "$CHECK" as tester "$CHECK" port-gone "$NODE" >>/tmp/gone.out 2>&1
    ALIVE=no; kill -0 "$DEV" 2>/dev/null && ALIVE=yes
    device_stop "$DEV"
    TOLD=$(grep -c "vanished" /tmp/gone.err)
    WANT="open ok, PPGETMODES ok, PPCLAIM EIO, PPRSTATUS EINVAL, PPWDATA EINVAL, poll 0 revents 0x0, close ok"
    result vport "port file cut short under the device" \
      "$(verdict '[ $ALIVE = yes ] && [ "$STOP" = 0 ] && [ "$TOLD" = 1 ] && [ "$(sort -u /tmp/gone.out)" = "$WANT" ] && [ "$(wc -l < /tmp/gone.out)" = 2 ]')" \
      "two clients: $(sort -u /tmp/gone.out > /tmp/gone.u; oneline /tmp/gone.u); server alive after them: $ALIVE, exit $STOP, $TOLD line(s) about it: $(grep -m1 vanished /tmp/gone.err | cut -c1-160)"
  elif [ "$PORTS" = 378 ]; then
    # The tap: the node forwards to QEMU's real emulated port through ppdev.
    rm -f /tmp/tap.vcd
    REAL=$("$CHECK" ioctl-cost /dev/parport0)
    device_start tap /usr/bin/dalvoctl --io=ppdev -P 0x378 device --user tester --record /tmp/tap.vcd
    TAP=$DEVICE_PID NODE=$DEVICE_NODE
    VIRTUAL=$("$CHECK" as tester "$CHECK" ioctl-cost "$NODE")
    # The round trip alone: a second device, on the simulated port; beside
    # it its floor, a CUSE device on the same libfuse3 that does nothing,
    # both timed by the same client loop in rounds on each in turn.
    device_start simdev env XDG_RUNTIME_DIR=/tmp/runtime-tester /usr/bin/dalvoctl --io=sim device --user tester dalvo-sim
    SIMDEV=$DEVICE_PID SIMNODE=$DEVICE_NODE
    ROUND_TRIP=$("$CHECK" as tester "$CHECK" ioctl-cost "$SIMNODE")
    device_start floor /usr/bin/hil-cuse-floor dalvo-floor
    FLOORDEV=$DEVICE_PID FLOORNODE=$DEVICE_NODE
    [ -c "$FLOORNODE" ] && chgrp lp "$FLOORNODE" && chmod 0660 "$FLOORNODE"
    "$CHECK" as tester "$CHECK" ioctl-ratio "$SIMNODE" "$FLOORNODE" >/tmp/ratio.out 2>&1
    read -r RATIO TRIP FLOOR </tmp/ratio.out
    FIG="${RATIO}x (goal 1.3x): PPRSTATUS $TRIP ns through the node on the simulated port, $FLOOR ns through a CUSE device on the same libfuse3 that does nothing (medians of 40 rounds of 500 on each in turn)"
    grep -qE "^[0-9]+\.[0-9]+ [0-9]+ [0-9]+$" /tmp/ratio.out || FIG="no figures: $(oneline /tmp/ratio.out)"
    device_stop "$FLOORDEV"; FLOORSTOP=$STOP
    device_stop "$SIMDEV"
    result vport "ioctl cost" "$(verdict 'echo "$REAL $VIRTUAL $ROUND_TRIP" | grep -qE "^[0-9]+ [0-9]+ [0-9]+$"')" \
      "PPRSTATUS: $REAL ns on QEMU's port through the kernel's ppdev, $VIRTUAL ns through the node to the same port ($(awk -v r="$REAL" -v v="$VIRTUAL" 'BEGIN { if (r > 0) printf "%.1f", v / r }')x; goal 10x), $ROUND_TRIP ns through a node on the simulated port"
    result vport "ioctl cost over its floor" \
      "$(verdict '[ "${FIG#no figures}" = "$FIG" ] && [ "$FLOORSTOP" = 0 ]')" \
      "$FIG; floor server exit $FLOORSTOP$([ -s /tmp/floor.err ] && echo "; $(oneline /tmp/floor.err)")"
    strobe_node "$NODE" T; SR=$RC
    device_stop "$TAP"
    result vport "tap to QEMU's port" "$(verdict '[ "$NODE" = /dev/dalvo-parport ] && [ $SR = 0 ] && [ "$STOP" = 0 ]')" \
      "${NODE:-no node}: strobe exit $SR$(oneline /tmp/ctl.err); server exit $STOP; $(oneline /tmp/tap.err)"
    echo "HILREC|tap"; cat /tmp/tap.vcd; echo "HILREC|end"
  fi
}
[ -x /usr/bin/dalvoctl ] && [ "$NPORTS" -le 1 ] && vport_checks

# ---- a program's own port I/O under dalvoctl run, on QEMU's port
# hil-strobe, as tester (group lp, no capability), strobes its text with in
# and out instructions that dalvoctl run's server carries out on the port,
# which it alone holds through ppdev: the bytes reach the character device
# (the host checks them), and every access is in the run's record, one CSV
# row per write or status read, with the text at the falls of nStrobe.
directio_checks() {
  TEXT=Run
  rm -f /tmp/dio.csv
  "$CHECK" as tester /usr/bin/dalvoctl --io=ppdev -P /dev/parport0 run --record /tmp/dio.csv \
    -- /usr/bin/hil-strobe 0x378 "$TEXT" </dev/null >/tmp/dio.out 2>/tmp/dio.err; RC=$?
  ACCESSES=$((1 + 4 * ${#TEXT}))
  result vport "own port I/O through run to QEMU's port" \
    "$(verdict '[ $RC = 0 ] && grep -qx "strobed ${#TEXT} bytes in $ACCESSES accesses" /tmp/dio.out')" \
    "exit $RC: $(oneline /tmp/dio.out); $(oneline /tmp/dio.err)"
  ROWS=$(grep -c '^[0-9]' /tmp/dio.csv 2>/dev/null)
  STROBED=$(awk -F, '
    $1 == "time_s" { for (i = 2; i <= NF; i++) C[$i] = i; next }
    /^[0-9]/ { if ($C["nStrobe"] == 0 && S == 1) { b = 0; w = 1; for (k = 0; k < 8; k++) { b += $C["D" k] * w; w *= 2 }; printf "%c", b }
               S = $C["nStrobe"] }' /tmp/dio.csv 2>/dev/null)
  result vport "own port I/O in the record" "$(verdict '[ "$ROWS" = $ACCESSES ] && [ "$STROBED" = "$TEXT" ]')" \
    "${ROWS:-no} rows for $ACCESSES accesses; the data at each fall of nStrobe: \"$STROBED\""
}
[ -x /usr/bin/dalvoctl ] && [ "$PORTS" = 378 ] && directio_checks

# ---- monitor of nAck by the port's interrupt
# dalvoctl monitor 10 through ppdev on QEMU's port, which raises its IRQ at
# the end of a strobe while the IRQ enable bit is set; the strobes come
# through direct I/O as root, behind the claim that monitor holds. Every
# interrupt is counted; each strobe also sends an I to the character device.
irq_checks() {
  P=${PORTS%%,*}
  IRQ=$(cat /proc/sys/dev/parport/parport*/irq 2>/dev/null | tr '\n' ' ')
  "$CHECK" as tester /usr/bin/dalvoctl --io=ppdev -P "0x$P" monitor --period=50ms -F '%E %l' 10 \
    </dev/null >/tmp/irq.out 2>/tmp/irq.err &
  MON=$!
  wait_claimed 20
  usleep 300000
  "$CHECK" strobe-irq "$P" I 3
  usleep 300000
  UPTIME=$(now); kill -TERM "$MON"; await "$MON" 10 || { kill -9 "$MON"; wait "$MON"; RC=killed; }
  RISES=$(grep -c '^rising nAck$' /tmp/irq.out)
  result ppdev "dalvoctl monitor by interrupt" \
    "$(verdict '[ "$RC" = 0 ] && grep -q "; 3 interrupts of nAck" /tmp/irq.err && [ "$RISES" -ge 3 ]')" \
    "irq in /proc: $IRQ; exit $RC; $RISES rising edges printed; $(oneline /tmp/irq.err)"
}
[ -x /usr/bin/dalvoctl ] && [ "$PORTS" = 378 ] && irq_checks

# ---- direct I/O on a system without /run/lock
# As on a busybox system without /run: dalvoctl's set and get through direct
# I/O work as before, their port locks go to /tmp (where every Dalvo program
# looks after /run/lock and /var/lock), and nothing is said about them. Two
# sets at once on pins of one register, ten times over, each keep the
# other's pin. /run/lock comes back afterwards.
lock_checks() {
  P=${PORTS%%,*}
  rm -rf /run/lock
  rm -f /tmp/dalvo-port-*.lock
  ctl direct -P "0x$P" set -p 0 2=1 3=0 4=1 9=1; S=$RC; cp /tmp/ctl.err /tmp/lock-set.err
  ctl direct -P "0x$P" get --numeric 2 3 4 9
  LOCK=$(ls /tmp/dalvo-port-*.lock 2>/dev/null | tr '\n' ' ')
  result direct "dalvoctl without /run/lock" \
    "$(verdict '[ $S = 0 ] && [ $RC = 0 ] && [ "$(cat /tmp/ctl.out)" = "1 0 1 1" ] && [ -f /tmp/dalvo-port-0x$P.lock ] && ! [ -s /tmp/lock-set.err ] && ! [ -e /run/lock ]')" \
    "set exit $S, get exit $RC: $(oneline /tmp/ctl.out); locks: ${LOCK:-none}; $(oneline /tmp/lock-set.err)$(oneline /tmp/ctl.err)"

  # ctl keeps its back end and binary in B and BIN: these are others.
  CAPCTL=/opt/hil/cap/dalvoctl FIG= OK=yes
  for I in 1 2 3 4 5 6 7 8 9 10; do
    V=$((I % 2))
    "$CHECK" as tester "$CAPCTL" --io=direct -P "0x$P" set -p 0 "2=$V" </dev/null >/dev/null 2>/tmp/lock-a.err &
    SA=$!
    "$CHECK" as tester "$CAPCTL" --io=direct -P "0x$P" set -p 0 "3=$V" </dev/null >/dev/null 2>/tmp/lock-b.err; SB=$?
    wait "$SA"; SA=$?
    ctl direct -P "0x$P" get --numeric 2 3
    [ "$SA" = 0 ] && [ "$SB" = 0 ] && [ "$(cat /tmp/ctl.out)" = "$V $V" ] || { OK=no; FIG="$FIG round $I: exits $SA $SB, pins 2 3: $(oneline /tmp/ctl.out)$(oneline /tmp/lock-a.err)$(oneline /tmp/lock-b.err);"; }
  done
  [ -n "$FIG" ] || FIG=" ten rounds, each set kept the other's pin"
  result direct "two sets at once without /run/lock" "$(verdict '[ $OK = yes ]')" "${FIG# }"
  mkdir -m 1777 /run/lock
  rm -f /tmp/dalvo-port-*.lock
}
[ -x /usr/bin/dalvoctl ] && [ -n "$PORTS" ] && lock_checks


echo "hil: done"
sync
poweroff -f
