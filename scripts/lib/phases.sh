# A run made of phases, each run whatever became of those before it, and a table of what each
# came to. Sourced by scripts/test.
#
#   qendral_skip[NAME]=1                        the phase NAME is left out (listed as skipped)
#   qendral_phase NAME CANNOT_RUN COMMAND...    runs one phase; a command that exits with the
#                                               status CANNOT_RUN (0: none) could not run, which
#                                               fails the phase all the same
#   qendral_phase_passed NAME                   whether the phase ran and passed
#   qendral_phase_summary                       prints the table; fails when any phase failed
declare -A qendral_skip=()
qendral_phase_lines=()
qendral_phases_failed=0
declare -A qendral_phase_result=()

qendral_phase() {
  local name="$1" cannot_run="$2" status=0 started="$SECONDS" result took
  shift 2
  if [ -n "${qendral_skip[$name]:-}" ]; then
    qendral_phase_result[$name]=skipped
    qendral_phase_lines+=("$name|skipped (--skip $name)|-")
    return 0
  fi
  echo "== $name"
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    result=passed
  elif [ "$cannot_run" -ne 0 ] && [ "$status" -eq "$cannot_run" ]; then
    result="FAILED: could not run (see above; --skip $name skips it)"
  else
    result="FAILED (exit status $status)"
  fi
  [ "$status" -eq 0 ] || qendral_phases_failed=1
  qendral_phase_result[$name]="$result"
  took=$((SECONDS - started))
  qendral_phase_lines+=("$name|$result|$((took / 60))m$(printf %02d $((took % 60)))s")
  return 0
}

qendral_phase_passed() { [ "${qendral_phase_result[$1]:-}" = passed ]; }

qendral_phase_summary() {
  local line name result took
  echo
  echo "== Summary"
  printf '%-9s %-62s %s\n' phase result time
  for line in "${qendral_phase_lines[@]}"; do
    IFS='|' read -r name result took <<<"$line"
    printf '%-9s %-62s %s\n' "$name" "$result" "$took"
  done
  return "$qendral_phases_failed"
}
