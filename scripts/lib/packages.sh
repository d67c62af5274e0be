# The Debian packages the project needs, in one place. Sourced by the set-up scripts.

# To build the program (libsystemd: sd-login, for the key counter helper).
QENDRAL_BUILD_PACKAGES=(
  cmake g++ pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libx11-dev libxtst-dev libxkbcommon-dev
  libcurl4-openssl-dev
  libsdl2-dev libsdl2-mixer-dev
  libsystemd-dev
)

# To run it: 'Courier New' resolves to Liberation Mono, a metric-compatible monospace face;
# Qt's Wayland platform plugin, so that on a Wayland desktop the window is a native client.
QENDRAL_RUNTIME_PACKAGES=(
  fonts-liberation qt6-wayland
)

# To build and run the test suite: a private X server, key injection and a client to type into;
# the zone database for the clock's tests in named time zones; a local HTTPS server with
# certificates made at test time; a Wayland compositor (weston, headless); a session bus and the
# accessibility bus, through which the end-to-end tests press the window's buttons (on weston and
# on the test X server).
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

# To build the Windows libraries from Debian's source packages (scripts/lib/windows-deps): apt-get
# source and dpkg-source, Ninja, and Debian's own Qt 6.4.2 as the host tools (moc, rcc, uic).
QENDRAL_WINDOWS_DEPS_PACKAGES=(
  dpkg-dev ninja-build xz-utils cmake qt6-base-dev qt6-base-dev-tools
)

# To package the whole Windows program (NSIS installer, zip; ImageMagick makes its icon from the
# logo) and test it as installed under Wine: pictures of its window read with Tesseract, keys and
# clicks with xdotool, the installer's pages and the scaled display on an Xvfb of the test's own.
# (The Liberation Mono the installation brings is downloaded, not installed: scripts/lib/windows-font.)
QENDRAL_WINDOWS_PROGRAM_PACKAGES=(
  nsis zip tesseract-ocr tesseract-ocr-eng xdotool x11-utils xvfb imagemagick python3 openssl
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

# To stand up a local WordPress site with the score plugin (./scripts/wordpress-site): MariaDB,
# Apache with mod_ssl and mod_php, Debian's WordPress and its default theme; curl to wait for it.
# PHP's intl extension gives the plugin Unicode's normalization to compare desktops' names.
QENDRAL_SITE_PACKAGES=(
  mariadb-server mariadb-client apache2 libapache2-mod-php php-cli php-mysql php-mbstring php-intl
  wordpress wordpress-theme-twentytwentythree
  openssl python3 curl
)

# To stand that site's database up as a three-node Galera cluster (scripts/wordpress-site
# --galera, scripts/bench-plugin-galera): the replication provider, and rsync, which copies a
# node's data to a joining one.
QENDRAL_GALERA_PACKAGES=(
  galera-4 rsync
)

# To build the plugin's zip (scripts/lib/package-plugin).
QENDRAL_PLUGIN_ZIP_PACKAGES=(
  python3
)

# To write and check the plugin's translation template (scripts/lib/plugin-pot).
QENDRAL_PLUGIN_POT_PACKAGES=(
  gettext
)

# To hold the plugin to WordPress's coding standard (scripts/lib/lint-plugin; the standard's
# rules come from their source archive).
QENDRAL_PLUGIN_LINT_PACKAGES=(
  php-codesniffer
)

# To test the plugin on that site: PHPUnit with PHP's curl, a headless browser for the
# leaderboard page, and the checks' packages above.
QENDRAL_PLUGIN_TEST_PACKAGES=(
  phpunit php-curl chromium
  "${QENDRAL_PLUGIN_ZIP_PACKAGES[@]}" "${QENDRAL_PLUGIN_POT_PACKAGES[@]}" "${QENDRAL_PLUGIN_LINT_PACKAGES[@]}"
)

# The source archives no Debian mirror serves (the Qt Charts source for the Windows libraries, the
# WordPress coding standard's rules) are looked for in shared/ of the folder above the checkout,
# each in a folder of its own there.
QENDRAL_SHARED_SOURCES="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/shared"

# How long an installation waits, in seconds, for another one (a second set-up, apt, unattended
# upgrades) to release the package manager's locks before it gives up.
QENDRAL_APT_LOCK_WAIT="${QENDRAL_APT_LOCK_WAIT:-300}"

# Runs an apt-get command line (with sudo before it when needed), waiting for the locks: apt-get
# waits for the dpkg lock itself (DPkg::Lock::Timeout, given by the caller), but not for the
# package lists' lock that `apt-get update` takes, so a run refused for a lock is repeated
# every few seconds until the wait is up.
qendral_apt_waiting() {
  local deadline=$((SECONDS + QENDRAL_APT_LOCK_WAIT))
  local errors status said=""
  errors="$(mktemp)"
  while true; do
    status=0
    "$@" 2>"$errors" || status=$?
    if [ "$status" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] &&
      grep -qE "Could not get lock|Unable to lock|Unable to acquire the dpkg" "$errors"; then
      [ -n "$said" ] || echo "Waiting for another package installation to finish..." >&2
      said=1
      sleep 3
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$status"
  done
}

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
  local wait=(-o "DPkg::Lock::Timeout=$QENDRAL_APT_LOCK_WAIT")
  echo "Installing: ${missing[*]}"
  # One index update per run, also when a script calls another that installs more.
  if [ -z "${QENDRAL_APT_UPDATED:-}" ]; then
    qendral_apt_waiting "${sudo[@]}" apt-get "${wait[@]}" update -qq
    export QENDRAL_APT_UPDATED=1
  fi
  qendral_apt_waiting "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get "${wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}
