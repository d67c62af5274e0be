# A private X server for tests and benchmarks. Sourced; qendral_start_xvfb exports DISPLAY and
# stops the server when the calling script exits.
#
# The server picks its display itself (-displayfd) and writes its number once it accepts
# connections: a free display checked here and taken by the server later could be taken by a
# run started at the same moment, and both runs would then share the winner's server.
qendral_start_xvfb() {
  local folder number=""
  folder="$(mktemp -d)"
  mkfifo "$folder/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" >/dev/null 2>&1 &
  QENDRAL_XVFB_PID=$!
  # The number comes once the server is up; end of file instead when it failed to start.
  read -r -t 60 number <"$folder/display" || true
  rm -rf "$folder"
  if [[ ! "$number" =~ ^[0-9]+$ ]] || ! kill -0 "$QENDRAL_XVFB_PID" 2>/dev/null; then
    kill "$QENDRAL_XVFB_PID" 2>/dev/null || true
    echo "could not start Xvfb" >&2
    return 1
  fi
  export DISPLAY=":$number"
  trap 'kill "$QENDRAL_XVFB_PID" 2>/dev/null || true' EXIT
}
