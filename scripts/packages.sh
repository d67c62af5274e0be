# The Debian packages the project needs, in one place. Sourced by the set-up scripts.

# To build the program.
QENDRAL_BUILD_PACKAGES=(
  cmake g++ pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libx11-dev libxtst-dev libxkbcommon-dev
  libcurl4-openssl-dev
  libsdl2-dev libsdl2-mixer-dev
)

# To run it: 'Courier New' resolves to Liberation Mono, a metric-compatible monospace face;
# Qt's Wayland platform plugin, so that on a Wayland desktop the window is a native client.
QENDRAL_RUNTIME_PACKAGES=(
  fonts-liberation qt6-wayland
)

# To build and run the test suite: a private X server, key injection and a client to type into;
# the zone database for the clock's tests in named time zones; a local HTTPS server with
# certificates made at test time; a Wayland compositor (weston, headless) with a session bus and
# the accessibility bus, through which the Wayland test presses the window's buttons.
QENDRAL_TEST_PACKAGES=(
  libgtest-dev
  xvfb xdotool xterm x11-utils
  tzdata
  openssl python3
  weston dbus-daemon at-spi2-core python3-dbus
)

# To cross-build the engine and platform libraries for Windows and run their tests under Wine
# (googletest: its source, built with the cross compiler).
QENDRAL_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix wine64 googletest
)

# To build and run the benchmarks.
QENDRAL_BENCH_PACKAGES=(
  libbenchmark-dev
)

# To build and run the fuzz targets (libFuzzer comes with clang).
QENDRAL_FUZZ_PACKAGES=(
  clang
)

# To build the Debian package and to picture the window (./scripts/package, the package test,
# ./scripts/screenshot): ImageMagick scales the logo into the desktop icon at build time and
# captures windows; CPack's DEB generator runs dpkg-shlibdeps, file and readelf; the desktop
# entry is checked with desktop-file-validate.
QENDRAL_PACKAGE_PACKAGES=(
  imagemagick dpkg-dev file binutils desktop-file-utils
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
  # One index update per run, also when a script calls another that installs more.
  if [ -z "${QENDRAL_APT_UPDATED:-}" ]; then
    "${sudo[@]}" apt-get update -qq
    export QENDRAL_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
