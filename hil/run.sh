#!/bin/bash
# Boots Debian's kernel under QEMU with a small busybox initramfs holding the
# program, the check program and their libraries, once per arrangement of
# emulated parallel ports, and prints what the guest found as a table. The
# host checks what reached QEMU's character devices itself.
#
#   hil/run.sh HIL_BUILD_DIR DALVO_BINARY [DALVOCTL_BINARY]
#
# HIL_BUILD_DIR holds the built hil project (the check program) and gets the
# image and the logs; DALVO_BINARY is the program from the normal build, and
# DALVOCTL_BINARY its shell command.
set -euo pipefail

HIL=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: run.sh HIL_BUILD_DIR DALVO_BINARY}" && pwd)
DALVO=${2:?usage: run.sh HIL_BUILD_DIR DALVO_BINARY [DALVOCTL_BINARY]}
DALVOCTL=${3:-}
OUT=$BUILD/hil-out
ROOTFS=$BUILD/hil-rootfs
IMAGE=$BUILD/hil-initramfs.cpio
ARCH_LIBS=/usr/lib/x86_64-linux-gnu
START=$(date +%s)

# The newest installed kernel that ships the parallel-port modules.
KVER=
for M in $(ls -d /lib/modules/*/kernel/drivers/char/ppdev.ko 2>/dev/null | sort -V); do
  V=${M#/lib/modules/}; V=${V%%/*}
  [ -r "/boot/vmlinuz-$V" ] && KVER=$V
done
[ -n "$KVER" ] || { echo "hil: no readable /boot/vmlinuz-* with ppdev.ko: install linux-image-amd64, and run as root (Debian keeps the image readable by root only)" >&2; exit 1; }
KERNEL=/boot/vmlinuz-$KVER

CHECK=$BUILD/dalvo_hil_check

# ---- the initramfs
rm -rf "$ROOTFS" "$OUT"
mkdir -p "$ROOTFS"/usr/{bin,sbin,lib,lib64} "$ROOTFS"/{proc,sys,dev,tmp,run,etc,opt/hil/cap} "$OUT"
for D in bin sbin lib lib64; do ln -s usr/$D "$ROOTFS/$D"; done

# Copies host files to the same path in the image, symlinks resolved.
add() { for F in "$@"; do cp --parents -L "$F" "$ROOTFS/"; done; }
# A program with every library it loads.
add_program() {
  add "$1"
  ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' | while read -r L; do
    [ -e "$ROOTFS$L" ] || add "$L"
  done
}

cp /bin/busybox "$ROOTFS/usr/bin/busybox"
for A in $(/bin/busybox --list); do
  [ -e "$ROOTFS/usr/bin/$A" ] || ln -s busybox "$ROOTFS/usr/bin/$A"
done
add "/lib/modules/$KVER/kernel/drivers/parport/parport.ko" \
    "/lib/modules/$KVER/kernel/drivers/parport/parport_pc.ko" \
    "/lib/modules/$KVER/kernel/drivers/char/ppdev.ko" \
    "/lib/modules/$KVER/kernel/fs/fuse/fuse.ko" \
    "/lib/modules/$KVER/kernel/fs/fuse/cuse.ko"
rm -f "$ROOTFS/usr/sbin/setcap"
add_program /usr/sbin/setcap

install -m 0755 "$CHECK" "$ROOTFS/usr/bin/hil-check"
add_program "$CHECK"
# A program doing its own port I/O, for dalvoctl run; a CUSE device that
# does nothing, the floor under the virtual port's node.
for P in strobe:dalvo_hil_strobe cuse-floor:dalvo_hil_cuse_floor; do
  install -m 0755 "$BUILD/${P#*:}" "$ROOTFS/usr/bin/hil-${P%%:*}"
  add_program "$BUILD/${P#*:}"
done
if [ -x "$DALVO" ]; then
  install -m 0755 "$DALVO" "$ROOTFS/usr/bin/dalvo"
  strip --strip-unneeded "$ROOTFS/usr/bin/dalvo"
  add_program "$DALVO"
  OFFSCREEN=$ARCH_LIBS/qt6/plugins/platforms/libqoffscreen.so
  add_program "$OFFSCREEN"
  cp -a /etc/fonts "$ROOTFS/etc/"
  # One face is enough to lay the windows out; the Chinese glyphs are not
  # looked at here, and their 21 MB face would slow every boot.
  add "$(fc-match -f '%{file}' sans)"
  cp "$ROOTFS/usr/bin/dalvo" "$ROOTFS/opt/hil/cap/dalvo"
fi
if [ -n "$DALVOCTL" ] && [ -x "$DALVOCTL" ]; then
  install -m 0755 "$DALVOCTL" "$ROOTFS/usr/bin/dalvoctl"
  strip --strip-unneeded "$ROOTFS/usr/bin/dalvoctl"
  add_program "$DALVOCTL"
  cp "$ROOTFS/usr/bin/dalvoctl" "$ROOTFS/opt/hil/cap/dalvoctl"
  # dalvoctl run's preload library, where an installed dalvoctl looks for it.
  PRELOAD=$(dirname "$DALVOCTL")/../vport/libdalvo_preload.so
  if [ -e "$PRELOAD" ]; then
    install -D -m 0755 "$PRELOAD" "$ROOTFS/usr/lib/dalvo/libdalvo_preload.so"
    strip --strip-unneeded "$ROOTFS/usr/lib/dalvo/libdalvo_preload.so"
    add_program "$PRELOAD"
  fi
fi
# A ppdev program nobody here wrote, for the virtual port's device node,
# and a plug with a scan chain for it to find there.
[ -x /usr/bin/openocd ] && add_program /usr/bin/openocd
install -m 0644 "$HIL/../data/plugs/openocd-wiggler.toml" "$ROOTFS/opt/hil/wiggler.toml"
install -m 0755 "$BUILD/libdalvo_hil_heap.so" "$ROOTFS/usr/lib/libdalvo_hil_heap.so"
strip --strip-unneeded "$ROOTFS/usr/bin/hil-check"
cp "$ROOTFS/usr/bin/hil-check" "$ROOTFS/opt/hil/cap/hil-check"
install -m 0755 "$HIL/guest-init.sh" "$ROOTFS/init"

cat > "$ROOTFS/etc/passwd" <<'EOF'
root:x:0:0:root:/tmp:/bin/sh
tester:x:1000:1000:in group lp:/tmp:/bin/sh
outsider:x:1001:1001:not in group lp:/tmp:/bin/sh
EOF
cat > "$ROOTFS/etc/group" <<'EOF'
root:x:0:
lp:x:7:tester
tester:x:1000:
outsider:x:1001:
EOF
ldconfig -r "$ROOTFS" 2>/dev/null || true
(cd "$ROOTFS" && find . | cpio -o -H newc -R 0:0 --quiet > "$IMAGE")
echo "hil: kernel $KVER, initramfs $(( $(stat -c %s "$IMAGE") / 1048576 )) MB$([ -x "$DALVO" ] || echo ', without the program (not built)')"

# ---- the boots: one per arrangement of ports, two at a time
# QEMU's port at 0x3BC is not usable (its registers appear 4 addresses off),
# so only 0x378 (irq 7) and 0x278 (irq 5) are emulated.
boot() {  # name ports
  local Name=$1 Ports=$2 Args=()
  for P in ${Ports//,/ }; do
    local Irq=7; [ "$P" = 278 ] && Irq=5
    : > "$OUT/$Name-$P.bin"
    Args+=(-chardev "file,id=lpt$P,path=$OUT/$Name-$P.bin" -device "isa-parallel,chardev=lpt$P,iobase=0x$P,irq=$Irq")
  done
  local Rc=0
  timeout 300 qemu-system-x86_64 -machine pc -accel tcg -m 1024 -smp 1 \
    -nodefaults -no-user-config -display none -no-reboot \
    -kernel "$KERNEL" -initrd "$IMAGE" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 hil.ports=${Ports:-none}" \
    -serial "file:$OUT/$Name.console" "${Args[@]}" > "$OUT/$Name.qemu" 2>&1 || Rc=$?
  echo "$Rc" > "$OUT/$Name.rc"
}

# The levels at time 0 of nFault, Select, PError, nAck and Busy in a VCD
# that a reader wrote, and how many value changes follow: "1 1 0 1 0, 4
# changes". Fails on a file without the levels.
capture_levels() {
  awk '
    $1 == "$var" { Id[$4] = $5; next }
    /^#/ { T = substr($1, 2); for (i = 2; i <= NF; i++) Change($i); next }
    T != "" { for (i = 1; i <= NF; i++) Change($i) }
    function Change(W) { if (W !~ /^[01]/) return; if (T == "0") V[substr(W, 2)] = substr(W, 1, 1); else ++C }
    END { split("nFault Select PError nAck Busy", N, " ")
          for (i = 1; i <= 5; i++) { for (k in Id) if (Id[k] == N[i]) v = V[k]; if (v == "") exit 1; o = o (i > 1 ? " " : "") v; v = "" }
          print o ", " C + 0 " changes" }'
}

CONFIGS=("none:" "lpt1:378" "lpt2:278" "both:378,278")
echo "hil: emulating 0x378 (irq 7) and 0x278 (irq 5) only: QEMU's port at 0x3BC is broken (it masks the address with 7, so its registers sit 4 addresses off)"
# HIL_ONLY=both runs one arrangement alone, while working on the checks.
[ -n "${HIL_ONLY:-}" ] && for C in "${CONFIGS[@]}"; do [ "${C%%:*}" = "$HIL_ONLY" ] && CONFIGS=("$C"); done
for C in "${CONFIGS[@]}"; do
  boot "${C%%:*}" "${C#*:}" &
  # keep at most two emulators busy
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n; done
done
wait

# ---- the report
ROWS=$OUT/rows
: > "$ROWS"
row() {  # backend ports scenario result figures
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" >> "$ROWS"
}
# A file's bytes on one line: control bytes as ^X, each newline as \n.
printable() { cat -v "$1" | awk '{ printf "%s\\n", $0 }'; }

for C in "${CONFIGS[@]}"; do
  Name=${C%%:*} Ports=${C#*:}
  Label=${Ports:-none}
  Console=$OUT/$Name.console
  if ! grep -q '^hil: done' "$Console" 2>/dev/null; then
    row guest "$Label" boot fail "the guest did not finish (qemu exit $(cat "$OUT/$Name.rc"); see $Console)"
  fi
  tr -d '\r' < "$Console" 2>/dev/null | grep '^HIL|' | while IFS='|' read -r _ B S R F; do
    printf '%s\t%s\t%s\t%s\t%s\n' "$B" "$Label" "$S" "$R" "$F"
  done >> "$ROWS"
  # The guest's capture files, checked by the readers users have: sigrok-cli
  # must import each one, and GTKWave's vcd2fst and fst2vcd round-trip it,
  # both with the file's own levels and changes. QEMU's status register
  # plays an acknowledge handshake as it is read, so the levels get read
  # just before are shown beside them, not required of them.
  tr -d '\r' < "$Console" 2>/dev/null | awk -v dir="$OUT" -v name="$Name" -F'|' '
    /^HILVCD\|end$/ { if (f) close(f); f = ""; next }
    /^HILVCD\|/ { f = dir "/" name "-capture-" $2 "-" $3 ".vcd"; print $4 > (f ".levels"); next }
    f { print > f }'
  for B in ppdev direct; do
    FIG= OK=yes Seen=no
    for F in "$OUT/$Name-capture-$B-"*.vcd; do
      [ -e "$F" ] || continue
      Seen=yes
      Get=$(cat "$F.levels")
      Want=$(capture_levels < "$F") || Want="no levels at #0"
      S=$(sigrok-cli -I vcd -i "$F" -O vcd 2>&1 | capture_levels) || S="sigrok-cli failed"
      G=$( { vcd2fst "$F" "$F.fst" >/dev/null && fst2vcd "$F.fst"; } 2>&1 | capture_levels) || G="vcd2fst/fst2vcd failed"
      [ "$S" = "$Want" ] && [ "$G" = "$Want" ] && [ "$Want" != "no levels at #0" ] || OK=no
      P=${F%.vcd}; P=${P##*-}
      FIG="$FIG 0x$P: file $Want, sigrok-cli $S, GTKWave $G (get read $Get);"
    done
    [ $Seen = yes ] && row "$B" "$Label" "capture file" $([ $OK = yes ] && echo pass || echo fail) "${FIG# }"
  done
  # The virtual port's records: OpenOCD's walk decoded by sigrok's JTAG
  # decoder; the tap's strobes read back as bytes (the data at each fall of
  # nStrobe).
  tr -d '\r' < "$Console" 2>/dev/null | awk -v dir="$OUT" -v name="$Name" -F'|' '
    /^HILREC\|end$/ { if (f) close(f); f = ""; next }
    /^HILREC\|/ { f = dir "/" name "-record-" $2 ".vcd"; printf "" > f; next }
    f { print > f }'
  if [ -s "$OUT/$Name-record-dev.vcd" ]; then
    States=$(sigrok-cli -I vcd:compress=1000 -i "$OUT/$Name-record-dev.vcd" -P jtag:tdi=D3:tck=D2:tms=D1:tdo=Busy \
             -A jtag=states 2>&1 | awk '{ print $2 }' | uniq | tr '\n' ' ')
    R=fail
    case "$States" in *TEST-LOGIC-RESET*SHIFT-DR*) case "$States" in *SHIFT-IR*) R=pass;; esac;; esac
    row vport "$Label" "record decoded" $R "$(echo "$States" | cut -c1-160)..."
  fi
  if [ -s "$OUT/$Name-record-tap.vcd" ]; then
    Strobed=$(awk '
      $1 == "$var" { Id[$4] = $5; next }
      /^#/ { next }
      /^[01]/ { n = Id[substr($1, 2)]; v = substr($1, 1, 1)
                if (n ~ /^D[0-7]$/) L[substr(n, 2)] = v
                if (n == "nStrobe") { if (v == 0 && S == 1) { b = 0; for (i = 0; i < 8; i++) b += L[i] * 2 ^ i; printf "%c", b } S = v } }' \
      "$OUT/$Name-record-tap.vcd")
    row vport "$Label" "tap record" $([ "$Strobed" = T ] && echo pass || echo fail) "bytes strobed in the record: \"$Strobed\""
  fi
  # Every scenario the guest must report for this arrangement; one that is
  # missing (a check that crashed or never ran) is a failure too.
  {
    echo "ppdev|probe"; echo "ppdev|program start-up"; echo "auto|dalvoctl ports"
    [ -n "$Ports" ] || echo "ppdev|dalvoctl get"
    for S in probe privileges "exit reset" "program start-up" "program privileges" "program exit"; do echo "direct|$S"; done
    if [ -n "$Ports" ]; then
      for S in status writes handshake "exit reset" "program exit"; do echo "ppdev|$S"; done
      for S in status writes handshake; do echo "direct|$S"; done
      for B in ppdev direct; do
        for S in "dalvoctl set then get" "dalvoctl get, monitor read only" "dalvoctl strobe"; do echo "$B|$S"; done
      done
      echo "ppdev|dalvoctl busy port"
      for B in ppdev direct; do echo "$B|dalvoctl capture"; echo "$B|capture file"; done
    fi
    if [ -z "$Ports" ]; then
      for S in "device node" "OpenOCD through the node" "dalvoctl through the node" "interrupt through the node" \
               "device stopped under a client" "record decoded" "a hundred clients leak nothing" "claims in line" \
               "holder killed while clients wait" "writes waiting for the peripheral" "lseek on the node" "device after the waiting clients" \
               "record fills its disk" "port file cut short under the device"; do echo "vport|$S"; done
    fi
    [ "$Ports" = 378 ] && { echo "vport|ioctl cost"; echo "vport|ioctl cost over its floor"; echo "vport|tap to QEMU's port"; echo "vport|tap record"; echo "ppdev|dalvoctl monitor by interrupt"; }
    [ "$Ports" = 378 ] && { echo "vport|own port I/O through run to QEMU's port"; echo "vport|own port I/O in the record"; }
    if [ "$Ports" = 378,278 ]; then
      echo "direct|privileges, no capability"; echo "ppdev|fault mid-run"; echo "ppdev|program fault mid-run"
      for S in "dalvoctl confined to parallel ports" "dalvoctl --any-address under the capability" \
               "dalvoctl --any-address as root" "program confined to parallel ports"; do echo "direct|$S"; done
      for S in "outside lp, no capability" "outside lp, with the capability"; do echo "auto|$S"; echo "auto|program $S"; done
    fi
  } | while IFS='|' read -r B S; do
    awk -F'\t' -v b="$B" -v p="$Label" -v s="$S" '$1 == b && $2 == p && $3 == s { found = 1 } END { exit !found }' "$ROWS" ||
      row "$B" "$Label" "$S" fail "no result: the guest did not report it"
  done
  # What each port's character device received: the text strobed through
  # the handshake by each back end, in the order they ran, then one
  # character strobed by dalvoctl set through each back end.
  for P in ${Ports//,/ }; do
    Want=$(printf 'ppdev 0x%s\ndirect 0x%s\nPD' "$P" "$P")
    # ... and on the port alone at 0x378, the T strobed through the tap, the
    # text of a program's own port I/O under dalvoctl run, and the three Is
    # of the interrupts.
    [ "$Ports" = 378 ] && Want=${Want}TRunIII
    Got=$(cat "$OUT/$Name-$P.bin")
    Bytes=$(stat -c %s "$OUT/$Name-$P.bin")
    if [ "$Got" = "$Want" ] && [ "$Bytes" = ${#Want} ]; then R=pass; else R=fail; fi
    row chardev "$Label" "bytes at 0x$P" $R "$Bytes bytes: \"$(printable "$OUT/$Name-$P.bin")\""
  done
done

echo
echo "Dalvo on emulated PCs (QEMU $(qemu-system-x86_64 --version | head -1 | sed 's/.*version \([^ ]*\).*/\1/'), TCG, kernel $KVER)"
# Grouped by back end, then scenario in the order the guest ran them, then
# arrangement of ports; a back end or scenario is named once per group, and
# a scenario with the same outcome everywhere is one line.
awk -F'\t' -v OFS='\t' '
  BEGIN { split("ppdev direct auto chardev guest", B, " "); for (i in B) Bi[B[i]] = i
          split("none 378 278 378,278", P, " "); for (i in P) Pi[P[i]] = i }
  !($3 in Si) { Si[$3] = ++N }
  { print (($1 in Bi) ? Bi[$1] : 9), Si[$3], Pi[$2], $0 }' "$ROWS" |
  sort -t $'\t' -k1,1n -k2,2n -k3,3n -s | cut -f4- |
  awk -F'\t' '
    function flush(   i, same, b, s, p) {
      if (!n) return
      same = n > 1
      for (i = 2; i <= n; i++) if (R[i] != R[1] || F[i] != F[1]) same = 0
      b = (Gb == pb) ? "" : Gb; pb = Gb; s = Gs
      if (same) {
        p = P[1]
        for (i = 2; i <= n; i++) p = p " " P[i]
        if (n == 4) p = "all"
        printf "%-8s %-40s %-12s %-5s %s\n", b, s, p, R[1], F[1]
      } else for (i = 1; i <= n; i++) { printf "%-8s %-40s %-12s %-5s %s\n", b, s, P[i], R[i], F[i]; b = ""; s = "" }
      n = 0
    }
    BEGIN { printf "%-8s %-40s %-12s %-5s %s\n", "backend", "scenario", "ports", "", "figures" }
    $1 != Gb || $3 != Gs { flush(); Gb = $1; Gs = $3 }
    { n++; P[n] = $2; R[n] = $4; F[n] = $5 }
    END { flush() }'
Total=$(wc -l < "$ROWS")
Bad=$(grep -c $'\tfail\t' "$ROWS" || true)
cat <<EOF

What QEMU could not emulate, and how each gap is covered instead:
  - 0x3BC (LPT3): QEMU's port there answers 4 addresses off, so it is not
    emulated; every probe above reads it as an empty bus (0xff), and the
    register addresses at 0x3BC are covered by the unit tests.
  - Input pins: the emulated status register ignores the outside world, so
    only its reset value (0xd8 after Init low) is read here; the decoding of
    every status bit is covered by the unit tests and the simulated loopback.
  - Timing of real ISA accesses (about 1 us each): make bench. Kernel
    lockdown under Secure Boot (no UEFI here): only the reading of the
    lockdown mode is unit-tested.
  - A device that fails mid-run cannot be unplugged from an ISA bus: the
    handle to /dev/parportN is replaced by /dev/null inside the running
    program instead, so every later ioctl fails; the unit tests fail the
    ioctls of a fake system the same way.
$Bad of $Total checks failed; took $(( $(date +%s) - START )) s. Logs in $OUT.
EOF
[ "$Bad" = 0 ]
