#!/usr/bin/env bash
# deb_test.sh CPACK BUILD_DIR SOURCE_DIR WM_CLOSE
# Builds the .deb from BUILD_DIR, checks what it holds, unpacks it with dpkg -x and starts the
# unpacked program from an empty folder: the logo must show, so the program found the data
# directory it was installed with. The same executable copied without its data directory must
# show no logo, which proves the check can tell the two apart. Both runs are closed the way a
# window manager closes a window and must exit with status 0.
set -euo pipefail
cpack="$1" build="$2" source="$3" wm_close="$4"

fail() { echo "FAIL: $*" >&2; exit 1; }

tmp="$(mktemp -d)"
run_pid="" run_window=""
source "$source/scripts/lib/xvfb.sh"
qendral_start_xvfb
# qendral_start_xvfb set an exit trap of its own; keep what it does and clean up after us too.
trap '[ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
      kill "$QENDRAL_XVFB_PID" 2>/dev/null || true; rm -rf "$tmp"' EXIT

# --- build -------------------------------------------------------------------------------
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$tmp"/out/qendral-terminal_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one qendral-terminal_*.deb, got: ${debs[*]}"
deb="${debs[0]}"
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- control fields ----------------------------------------------------------------------
[ "$(dpkg-deb --field "$deb" Package)" = qendral-terminal ] || fail "wrong package name"
[ -n "$(dpkg-deb --field "$deb" Maintainer)" ] || fail "no maintainer"
depends="$(dpkg-deb --field "$deb" Depends)"
echo "Depends: $depends"
# The font, Qt's Wayland plugin, libcurl, SDL and SDL_mixer (loaded at run time) by name, the
# other libraries found by dpkg-shlibdeps from the executable itself.
for dep in fonts-liberation qt6-wayland libcurl4 libqt6widgets6 libqt6charts6 libx11-6 libxtst6 libsdl2-2.0-0 libsdl2-mixer-2.0-0; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep"
done

# --- file list ---------------------------------------------------------------------------
dpkg-deb --contents "$deb" >"$tmp/contents"
expect_entry() { # MODE PATH
  awk -v m="$1" -v p="./$2" '$1 == m && $6 == p { found = 1 } END { exit !found }' "$tmp/contents" \
    || fail "package lacks $1 $2"
}
expect_entry -rwxr-xr-x usr/bin/qendral-terminal
expect_entry -rwxr-xr-x usr/libexec/qendral-terminal/qendral-key-counter
expect_entry -rw-r--r-- usr/share/qendral-terminal/logo.jpg
expect_entry -rw-r--r-- usr/share/applications/qendral-terminal.desktop
expect_entry -rw-r--r-- usr/share/icons/hicolor/256x256/apps/qendral-terminal.png
expect_entry -rw-r--r-- usr/share/icons/hicolor/48x48/apps/qendral-terminal.png
expect_entry -rw-r--r-- usr/share/doc/qendral-terminal/copyright
if awk '$6 ~ /^\.\/usr\/(include|lib)\// { bad = 1 } END { exit !bad }' "$tmp/contents"; then
  fail "package carries build artefacts: $(awk '$6 ~ /^\.\/usr\/(include|lib)\// { print $6 }' "$tmp/contents")"
fi

# --- unpacked files ----------------------------------------------------------------------
root="$tmp/root"
dpkg -x "$deb" "$root"

# The key counter helper links the C library and libsystemd alone (a sanitizer build adds the
# sanitizers' run-time and the maths library they need).
needed="$(readelf -d "$root/usr/libexec/qendral-terminal/qendral-key-counter" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort | tr '\n' ' ')"
case "$needed" in *san.so*) needed="$(printf '%s\n' $needed | grep -vE '^lib[a-z]*san\.so|^libm\.so|^ld-linux' | tr '\n' ' ')" ;; esac
needed="${needed#ld-linux-x86-64.so.2 }"
[ "$needed" = "libc.so.6 libsystemd.so.0 " ] || fail "the helper needs: $needed"

# It holds a group no user has, for every local user: it is built hardened as Debian builds such
# programs (dpkg-buildflags), position-independent, with its relocations read-only and bound at
# start, the stack protector, and the C library's checked calls (the sanitizers replace those).
check_hardening() { # EXECUTABLE SANITIZED
  local headers dynamic segments symbols
  headers="$(readelf -h "$1")" dynamic="$(readelf -d "$1")" segments="$(readelf -lW "$1")"
  symbols="$(readelf --dyn-syms -W "$1")"
  grep -q 'Type: *DYN' <<<"$headers" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" \
    || fail "$1 is not a position-independent executable"
  grep -q GNU_RELRO <<<"$segments" || fail "$1 has no read-only relocations (-z relro)"
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$1 is not bound at start (-z now)"
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$1 has no stack protector"
  [ -n "$2" ] || grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "$1 makes no checked call (_FORTIFY_SOURCE)"
}
case "$(readelf -d "$root/usr/libexec/qendral-terminal/qendral-key-counter")" in
  *san.so*) sanitized=yes ;;
  *) sanitized="" ;;
esac
check_hardening "$root/usr/libexec/qendral-terminal/qendral-key-counter" "$sanitized"
echo "the helper is hardened: PIE, relro, now, stack protector${sanitized:+ (a sanitizer build: no checked calls)}${sanitized:-, checked calls}"

# --- postinst: the helper's group --------------------------------------------------------
# Run as dpkg runs it, in a mount namespace whose /usr/libexec holds the unpacked helper, whose
# dpkg statoverride list is the case's own, and whose /etc/group has an `input` group: the
# machine's own files stay as they are.
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$tmp" ./postinst
[ -x "$tmp/postinst" ] || fail "the package has no executable postinst"
postinst_case() { # OVERRIDE-LINE EXPECTED-STAT
  local out
  out="$(unshare --mount --propagation private sh -c '
    set -e
    tmp="$1" root="$2" override="$3"
    mount -t tmpfs qendral-libexec /usr/libexec
    mkdir -p /usr/libexec/qendral-terminal
    cp -p "$root/usr/libexec/qendral-terminal/qendral-key-counter" /usr/libexec/qendral-terminal/
    printf "%s" "$override" >"$tmp/statoverride"
    mount --bind "$tmp/statoverride" /var/lib/dpkg/statoverride
    cp /etc/group "$tmp/group"
    getent group input >/dev/null || echo "input:x:$(( $(cut -d: -f3 /etc/group | sort -n | awk "\$1 < 60000" | tail -1) + 1 )):" >>"$tmp/group"
    mount --bind "$tmp/group" /etc/group
    "$tmp/postinst" configure
    stat -c "%U:%G %a" /usr/libexec/qendral-terminal/qendral-key-counter
  ' sh "$tmp" "$root" "$1" 2>&1)" || fail "postinst failed: $out"
  [ "$out" = "$2" ] || fail "postinst with override '$1' left the helper $out, not $2"
}
if unshare --mount true 2>/dev/null; then
  postinst_case "" "root:input 2755"
  postinst_case "root root 0755 /usr/libexec/qendral-terminal/qendral-key-counter
" "root:root 755"
  echo "postinst: the helper gets root:input 2755, unless a statoverride says otherwise"
else
  echo "SKIPPED: postinst cases (unshare --mount is refused here)"
fi
cmp -s "$root/usr/share/qendral-terminal/logo.jpg" "$source/resources/logo.jpg" \
  || fail "the packaged logo is not resources/logo.jpg"
grep -qx "License: GPL-3.0-or-later" "$root/usr/share/doc/qendral-terminal/copyright" \
  || fail "the copyright file does not name the program's licence"
for size in 48 256; do
  got="$(identify -format '%m %wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/qendral-terminal.png")"
  [ "$got" = "PNG ${size}x${size}" ] || fail "icon ${size}x${size} is '$got'"
done
desktop="$root/usr/share/applications/qendral-terminal.desktop"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'Exec=qendral-terminal' "$desktop" || fail "desktop entry does not start qendral-terminal"
grep -qx 'Icon=qendral-terminal' "$desktop" || fail "desktop entry does not name the icon"

# --- the program -------------------------------------------------------------------------
elsewhere="$tmp/elsewhere"
mkdir -p "$elsewhere" "$tmp/runtime"
chmod 700 "$tmp/runtime"
# What Qt draws for the logo: the image scaled to 100x100 with its fast transformation.
convert "$source/resources/logo.jpg" -sample 100x100 "$tmp/logo100.png"

start_program() { # EXECUTABLE
  # No score server configured, in the environment or a settings file (so no network), no
  # sound card needed.
  (cd "$elsewhere" && exec env -u QENDRAL_SERVER_ORIGIN -u QENDRAL_UPLINK_KEY \
     XDG_CONFIG_HOME="$tmp/no-settings" XDG_CONFIG_DIRS="$tmp/no-settings" \
     SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$tmp/runtime" "$1") &
  run_pid=$!
  run_window="$(timeout 20 xdotool search --sync --onlyvisible --pid "$run_pid" | head -n 1)" || true
  [ -n "$run_window" ] || fail "$1 showed no window"
}

# Captures the window once it has been painted (anything brighter than the background).
capture() { # FILE
  local i
  for i in $(seq 1 100); do
    if import -window "$run_window" "$1" 2>/dev/null \
       && [ "$(convert "$1" -format '%[fx:maxima.b > 0.5]' info:)" = 1 ]; then
      return 0
    fi
    sleep 0.1
  done
  fail "window $run_window was never painted"
}

# How far the top centre of the capture is from the logo at its best-matching place: the
# normalised RMSE (0 is identical) and the offset. The logo is centred in the first row.
logo_match() { # FILE
  local w x
  w="$(identify -format %w "$1")"
  x=$(( (w - 100) / 2 - 5 ))
  convert "$1" -crop "110x150+$x+0" +repage "$tmp/top.png"
  compare -metric RMSE -subimage-search "$tmp/top.png" "$tmp/logo100.png" null: 2>&1 \
    | sed -n 's/.*(\([0-9.e+-]*\)) @ \(.*\)/\1 \2/p'
}

# Closes the window as a window manager would and checks the exit status.
close_program() {
  "$wm_close" "$run_window" || fail "could not ask window $run_window to close"
  local i
  for i in $(seq 1 50); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$run_pid" 2>/dev/null; then
    kill "$run_pid"
    fail "the program did not exit within 5 s of the close request"
  fi
  local rc=0
  wait "$run_pid" || rc=$?
  run_pid=""
  [ "$rc" -eq 0 ] || fail "the program exited with status $rc"
}

# The installed program, started from an empty folder, finds its logo.
start_program "$root/usr/bin/qendral-terminal"
found=""
for attempt in $(seq 1 20); do
  capture "$tmp/installed.png"
  read -r score offset < <(logo_match "$tmp/installed.png") || true
  if awk -v s="${score:-1}" 'BEGIN { exit !(s < 0.05) }'; then found=1; break; fi
  sleep 0.2
done
[ -n "$found" ] || fail "installed program: no logo at the top of the window (RMSE ${score:-none})"
echo "installed program: logo shown (RMSE $score at $offset of the top strip)"
close_program
echo "installed program: closed, exit status 0"

# The same executable without its data directory: no logo row.
mkdir -p "$tmp/bare/bin"
cp "$root/usr/bin/qendral-terminal" "$tmp/bare/bin/"
start_program "$tmp/bare/bin/qendral-terminal"
sleep 0.5
capture "$tmp/bare.png"
read -r score offset < <(logo_match "$tmp/bare.png") || true
awk -v s="${score:-0}" 'BEGIN { exit !(s > 0.15) }' \
  || fail "executable without data directory: the check still sees a logo (RMSE ${score:-none})"
echo "executable without data directory: no logo (RMSE $score)"
close_program
echo "executable without data directory: closed, exit status 0"
