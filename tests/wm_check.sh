#!/bin/sh
# The three windows under a real X11 window manager, seen from outside.
# Usage: wm_check.sh openbox|mutter DALVO
#
# Starts Xvfb and the window manager, runs the program on the simulated
# port with an access log, and checks with xdotool, xprop and wmctrl:
#   - after the about and the settings window are shown, a click on the main
#     window brings it above both (_NET_CLIENT_LIST_STACKING);
#   - a click on either secondary window brings that one to the front;
#   - neither secondary window has a task-bar entry (_NET_WM_STATE_SKIP_TASKBAR),
#     also when shown again after a close, which only hides it;
#   - closing the main window through the manager (wmctrl -c) makes the six
#     exit writes exactly once and ends the program with status 0.
# Exits 77 (skipped) only when Xvfb itself is missing.
set -u
wm=$1
dalvo=$2

command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed (apt-get install xvfb)"; exit 77; }
for tool in xdotool xprop wmctrl dbus-run-session "$wm"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (make deps installs it)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""; wm_pid=""; dalvo_pid=""
cleanup() {
  for p in $dalvo_pid $wm_pid $xvfb_pid; do kill "$p" 2>/dev/null; done
  for p in $dalvo_pid $wm_pid $xvfb_pid; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($wm): $*"; exit 1; }

# Polls a condition (a shell command) ten times a second, for up to $1 seconds.
wait_for() {
  limit=$(( $1 * 10 )); shift
  i=0
  while ! eval "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -ge "$limit" ] && return 1
    sleep 0.1
  done
}

# The display: Xvfb picks a free one and writes its number to a pipe.
# -noreset: by default the server resets when its last client leaves, and a
# poll below that disconnects before the manager connects would make the
# manager's own connection fail during that reset.
mkfifo "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display_number <"$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$display_number"

case $wm in
  mutter) XDG_RUNTIME_DIR=$work dbus-run-session -- mutter --replace --x11 >"$work/wm.log" 2>&1 & ;;
  *) "$wm" >"$work/wm.log" 2>&1 & ;;
esac
wm_pid=$!
wait_for 20 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' \
  || fail "the window manager did not start: $(tail -n 5 "$work/wm.log")"

# A port of its own: no other run's register file in the way.
chmod 700 "$work"
XDG_RUNTIME_DIR=$work LANGUAGE= LC_ALL=en_US.UTF-8 "$dalvo" --io=sim:0x378,0x278,0x3bc --io-log="$work/access.log" -platform xcb 2>"$work/dalvo.log" &
dalvo_pid=$!

# The window ids, by the titles the windows have in English.
find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
wait_for 20 '[ -n "$(find_window "Dalvo 1.0 \[simulated\]")" ]' || fail "the main window did not appear: $(cat "$work/dalvo.log")"
main=$(find_window "Dalvo 1.0 \[simulated\]")

# Stacking order from the manager, bottom first; true when $1 is above $2 (and $3).
index_of() {
  xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep '^0x' | grep -n -x "$(printf '0x%x' "$1")" |
    cut -d: -f1
}
above() {
  top=$(index_of "$1"); [ -n "$top" ] || return 1
  shift
  for other in "$@"; do
    o=$(index_of "$other"); [ -n "$o" ] && [ "$top" -gt "$o" ] || return 1
  done
}
click() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; }

# The emblem shows the about window, the settings button the settings window.
click "$main" 450 40
wait_for 10 '[ -n "$(find_window "About Dalvo 1.0")" ]' || fail "the emblem did not show the about window"
about=$(find_window "About Dalvo 1.0")
click "$main" 450 100
wait_for 10 '[ -n "$(find_window "Dalvo 1.0 Setup")" ]' || fail "the settings button did not show the settings window"
setup=$(find_window "Dalvo 1.0 Setup")

# The main window covers most of both where they open: move them aside, so
# that each can be clicked wherever the stacking puts it.
x_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9-]*\),.*/\1/p'; }
wmctrl -i -r "$about" -e 0,620,450,-1,-1
wmctrl -i -r "$setup" -e 0,760,60,-1,-1
wait_for 10 '[ "$(x_of "$about")" -ge 600 ] && [ "$(x_of "$setup")" -ge 740 ]' \
  || fail "the window manager did not move the secondary windows aside"

# Places where a click hits no control: below the input boxes in the main
# window, the emblem in the about window, between the frames in settings.
click "$main" 20 300
wait_for 10 above "$main" "$about" "$setup" || fail "a click on the main window left it below a secondary window
$(xprop -root _NET_CLIENT_LIST_STACKING) main=$main about=$about settings=$setup"
click "$about" 20 20
wait_for 10 above "$about" "$main" "$setup" || fail "a click on the about window did not bring it to the front"
click "$setup" 5 88
wait_for 10 above "$setup" "$main" "$about" || fail "a click on the settings window did not bring it to the front"
click "$main" 20 300
wait_for 10 above "$main" "$about" "$setup" || fail "a second click on the main window left it below a secondary window"

for w in "$about" "$setup"; do
  xprop -id "$w" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR \
    || fail "window $w has a task-bar entry: $(xprop -id "$w" _NET_WM_STATE)"
done
# Closed through the manager, the settings window only hides; shown again,
# it is the same window, still without a task-bar entry. (The main window
# is on top now and covers where the settings button's window opened.)
wmctrl -i -c "$setup" || fail "wmctrl could not close the settings window"
wait_for 10 '[ -z "$(find_window "Dalvo 1.0 Setup")" ]' || fail "closing the settings window did not hide it"
kill -0 "$dalvo_pid" || fail "closing the settings window ended the program"
click "$main" 450 100
wait_for 10 '[ "$(find_window "Dalvo 1.0 Setup")" = "$setup" ]' || fail "the settings button did not show the same window again"
xprop -id "$setup" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR \
  || fail "shown again, the settings window has a task-bar entry: $(xprop -id "$setup" _NET_WM_STATE)"

if xprop -id "$main" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; then
  fail "the main window has no task-bar entry"
fi

# Closing through the window manager, as a task-bar close does.
writes_before=$(grep -c '^write' "$work/access.log")
wmctrl -i -c "$main" || fail "wmctrl could not close the main window"
wait_for 20 '! kill -0 $dalvo_pid' || fail "the program did not end after its main window was closed"
wait "$dalvo_pid"; status=$?; dalvo_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/dalvo.log")"
exit_writes=$(grep '^write' "$work/access.log" | tail -n +$((writes_before + 1)))
expected="write 0x0378 0x04
write 0x037a 0x0c
write 0x0278 0x04
write 0x027a 0x0c
write 0x03bc 0x04
write 0x03be 0x0c"
[ "$exit_writes" = "$expected" ] || fail "the writes after the close were:
$exit_writes"
echo "OK ($wm): stacking follows the clicks, no task-bar entries for the secondary windows, one exit reset, status 0"
