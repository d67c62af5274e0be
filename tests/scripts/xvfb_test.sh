#!/usr/bin/env bash
# xvfb_test.sh SOURCE_DIR
# Five runs start their private X server (scripts/lib/xvfb.sh) at the same moment, as test runs side
# by side on one machine do: each must get a display of its own, served by its own live server,
# and each server must end with its run.
set -euo pipefail
source_dir="$1"
runs=5

fail() { echo "FAIL: $*" >&2; exit 1; }

# Whether process PID listens on display :N's socket (/tmp/.X11-unix/XN, or its abstract twin).
listens_on() {
  local pid="$1" n="${2#:}" inode fd
  for inode in $(awk -v a="/tmp/.X11-unix/X$n" -v b="@/tmp/.X11-unix/X$n" \
    '($8 == a || $8 == b) && $6 == "01" { print $7 }' /proc/net/unix); do
    for fd in /proc/"$pid"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && return 0
    done
  done
  return 1
}

tmp="$(mktemp -d)"
children=()
cleanup() {
  local f
  for f in "$tmp"/run-[0-9]; do
    [ ! -f "$f" ] || kill "$(cut -d' ' -f2 "$f")" 2>/dev/null || true
  done
  [ ${#children[@]} -eq 0 ] || kill "${children[@]}" 2>/dev/null || true
  wait || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkfifo "$tmp/gate"
for i in $(seq 1 "$runs"); do
  mkfifo "$tmp/end-$i"
  (
    source "$source_dir/scripts/lib/xvfb.sh"
    read -r _ <"$tmp/gate"
    qendral_start_xvfb
    echo "$DISPLAY $QENDRAL_XVFB_PID" >"$tmp/run-$i.part"
    mv "$tmp/run-$i.part" "$tmp/run-$i"
    read -r _ <"$tmp/end-$i"
  ) &
  children+=($!)
done
# One write lets every run through at once; the gate stays open until each has passed it.
exec 4>"$tmp/gate"
for i in $(seq 1 "$runs"); do echo go >&4; done

for _ in $(seq 1 600); do
  started=("$tmp"/run-[0-9])
  [ -f "${started[0]}" ] && [ ${#started[@]} -eq "$runs" ] && break
  for child in "${children[@]}"; do
    kill -0 "$child" 2>/dev/null || fail "a run ended before it had an X server"
  done
  sleep 0.1
done
exec 4>&-
[ ${#started[@]} -eq "$runs" ] || fail "only ${#started[@]} of $runs runs got an X server within a minute"

displays=()
for i in $(seq 1 "$runs"); do
  read -r display pid <"$tmp/run-$i"
  echo "run $i: DISPLAY=$display, Xvfb $pid"
  displays+=("$display")
  kill -0 "$pid" 2>/dev/null || fail "run $i's Xvfb ($pid) is not running"
  # The server listening on that display is this run's own: the display's socket is one of its
  # open files.
  listens_on "$pid" "$display" || fail "display $display is not served by run $i's Xvfb ($pid)"
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 || fail "nothing answers on run $i's display $display"
done
distinct="$(printf '%s\n' "${displays[@]}" | sort -u | wc -l)"
[ "$distinct" -eq "$runs" ] || fail "$runs runs share $distinct displays: ${displays[*]}"

# Each run's server ends with it.
for i in $(seq 1 "$runs"); do
  echo done >"$tmp/end-$i"
done
wait "${children[@]}"
for i in $(seq 1 "$runs"); do
  read -r display pid <"$tmp/run-$i"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "run $i's Xvfb ($pid) outlived it"
  rm "$tmp/run-$i"
done
echo "$runs runs, $runs displays of their own: ${displays[*]}"
