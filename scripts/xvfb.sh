# A private X server for tests and benchmarks. Sourced; qendral_start_xvfb exports DISPLAY and
# stops the server when the calling script exits.
qendral_start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    QENDRAL_XVFB_PID=$!
    local i
    for i in $(seq 1 50); do
      if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$n"
        trap 'kill "$QENDRAL_XVFB_PID" 2>/dev/null || true' EXIT
        return 0
      fi
      kill -0 "$QENDRAL_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$QENDRAL_XVFB_PID" 2>/dev/null || true
  done
  echo "could not start Xvfb" >&2
  return 1
}
