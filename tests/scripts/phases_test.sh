#!/usr/bin/env bash
# phases_test.sh SOURCE_DIR
# scripts/lib/phases.sh, the phases of scripts/test: every phase runs whatever became of the ones
# before it, the table says what each came to, a phase that could not run fails unless it was
# skipped, and the run fails when any phase did.
set -euo pipefail
source_dir="$1"

fail() { echo "FAIL: $*" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# run_phases SKIPPED... : one run of five phases by a script of its own, under the same shell
# options as scripts/test; its table and exit status are kept, and each phase that runs leaves
# a mark.
cat >"$tmp/run" <<'RUN'
set -euo pipefail
source "$1/scripts/lib/phases.sh"
marks="$2"
shift 2
for name in "$@"; do qendral_skip[$name]=1; done
mark() { touch "$marks/ran-$1"; }
passing() { mark "$1"; }
failing() { mark "$1"; return 5; }
missing() { mark "$1"; echo "the archive is not there" >&2; return 3; }
qendral_phase first 0 passing first
qendral_phase second 0 failing second
qendral_phase third 3 missing third
qendral_phase fourth 0 passing fourth
qendral_phase fifth 0 missing fifth
qendral_phase_passed first || exit 9
! qendral_phase_passed second || exit 9
qendral_phase_summary
RUN
run_phases() {
  local status=0
  bash "$tmp/run" "$source_dir" "$tmp" "$@" >"$tmp/out" 2>&1 || status=$?
  echo "$status"
}
row() { grep -E "^$1 " "$tmp/out" | sed -E 's/ +[0-9]+m[0-9]{2}s$//; s/ +-$//; s/ +$//'; }

status="$(run_phases)"
[ "$status" -eq 1 ] || fail "a run with failed phases exited with $status; it printed: $(cat "$tmp/out")"
for name in first second third fourth fifth; do
  [ -f "$tmp/ran-$name" ] || fail "the phase $name did not run after the failures before it"
done
grep -q "^== Summary" "$tmp/out" || fail "no summary: $(cat "$tmp/out")"
expected=(
  "first     passed"
  "second    FAILED (exit status 5)"
  "third     FAILED: could not run (see above; --skip third skips it)"
  "fourth    passed"
  "fifth     FAILED (exit status 3)"
)
for line in "${expected[@]}"; do
  name="${line%% *}"
  [ "$(row "$name")" = "$line" ] || fail "the table says '$(row "$name")', not '$line'"
done
grep -Eq "^first +passed +[0-9]+m[0-9]{2}s$" "$tmp/out" || fail "no time for a phase that ran: $(row first)"

# Skipping the phases that fail or cannot run: they are listed, not run, and the run passes.
rm -f "$tmp"/ran-*
status="$(run_phases second third fifth)"
[ "$status" -eq 0 ] || fail "a run whose failing phases were skipped exited with $status: $(cat "$tmp/out")"
for name in second third fifth; do
  [ ! -f "$tmp/ran-$name" ] || fail "the skipped phase $name ran"
  [ "$(row "$name")" = "$(printf '%-9s %s' "$name" "skipped (--skip $name)")" ] \
    || fail "the table says '$(row "$name")' for the skipped phase $name"
done
echo "phases: every one run and reported, skips listed, failures counted"
