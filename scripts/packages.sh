# The Debian packages the project needs, in one place. Sourced by the set-up scripts.

# To build the program.
QENDRAL_BUILD_PACKAGES=(
  cmake g++ pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libx11-dev libxtst-dev libxkbcommon-dev
  libsdl2-dev libsdl2-mixer-dev
)

# To run it: 'Courier New' resolves to Liberation Mono, a metric-compatible monospace face.
QENDRAL_RUNTIME_PACKAGES=(
  fonts-liberation
)

# To build and run the test suite: a private X server, key injection and a client to type into.
QENDRAL_TEST_PACKAGES=(
  libgtest-dev
  xvfb xdotool xterm x11-utils
)

# To build and run the benchmarks.
QENDRAL_BENCH_PACKAGES=(
  libbenchmark-dev
)

# Installs the named packages that are missing, with sudo when not root.
qendral_install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
