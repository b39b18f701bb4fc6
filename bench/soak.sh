#!/bin/bash
# A soak of the virtual port: a client hammers the port through dalvoctl run
# for SECONDS (default 600) with a record of at most LIMIT (default 64M).
# Every 30 s it notes the resident memory of the client and of the run's
# server and the record's size; at the end it checks that the client ended
# well, that the record stopped at its limit as a valid file, and that
# neither process grew after its first minute.
#   bench/soak.sh BUILD_DIR [SECONDS] [LIMIT]
set -u
BUILD=$1
SECONDS_WANTED=${2:-600}
LIMIT=${3:-64M}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
export XDG_RUNTIME_DIR=$DIR
"$BUILD/ctl/dalvoctl" --io=sim@soak run --record "$DIR/soak.vcd" --record-limit "$LIMIT" \
  -- "$BUILD/bench/dalvo_soak_client" "$SECONDS_WANTED" > "$DIR/out" 2> "$DIR/err" &
RUN=$!
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
sleep 2
CLIENT=$(pgrep -P "$RUN" -f dalvo_soak_client | head -1)
printf 'time_s\tserver_rss_kib\tclient_rss_kib\trecord_bytes\n' | tee "$DIR/rows"
T=0
while kill -0 "$RUN" 2>/dev/null; do
  printf '%s\t%s\t%s\t%s\n' "$T" "$(rss "$RUN")" "$(rss "${CLIENT:-0}")" "$(stat -c %s "$DIR/soak.vcd" 2>/dev/null || echo 0)" |
    tee -a "$DIR/rows"
  sleep 30
  T=$((T + 30))
done
wait "$RUN"
STATUS=$?
cat "$DIR/out" "$DIR/err"
SIZE=$(stat -c %s "$DIR/soak.vcd")
BYTES=$(numfmt --from=iec "$LIMIT")
FAIL=0
[ "$STATUS" = 0 ] || { echo "soak: FAIL the client ended with status $STATUS"; FAIL=1; }
[ "$SIZE" -le $((BYTES + 1024)) ] || { echo "soak: FAIL the record has $SIZE bytes, over its limit of $BYTES"; FAIL=1; }
tail -c 300 "$DIR/soak.vcd" | grep -q 'limit' || { echo "soak: FAIL no note of the limit at the record's end"; FAIL=1; }
grep -q -- '--record-limit' "$DIR/err" || { echo "soak: FAIL run said nothing of the limit"; FAIL=1; }
# Flat memory: the last sample of each process within 1 MiB of its sample at 60 s.
awk -F'\t' 'NR > 1 && $1 >= 60 && $2 > 0 { if (!s) { s = $2; c = $3 } ls = $2; lc = $3 }
  END { if (s && (ls - s > 1024 || lc - c > 1024)) { print "soak: FAIL memory grew: server " s " -> " ls " KiB, client " c " -> " lc " KiB"; exit 1 } }' \
  "$DIR/rows" || FAIL=1
[ "$FAIL" = 0 ] && echo "soak: ok, $SECONDS_WANTED s, record $SIZE bytes of $BYTES"
exit "$FAIL"
