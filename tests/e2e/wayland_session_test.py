#!/usr/bin/env python3
"""The whole program on a real Wayland compositor (weston), as a native Wayland client.

The program runs in a private mount namespace where fixture folders are bind-mounted over
/dev/input and /sys/class/input, so it finds the fixture devices at the real paths: FIFOs in
place of the nodes, into which the test writes the kernel's input_event records, and a sysfs
description with the device number the kernel gives each. Its buttons
are pressed through the accessibility bus (AT-SPI), as assistive technology presses them, and
the figures are read from the window's labels the same way.

- With a readable keyboard, on weston's headless backend (no seat, no input at all): keys
  written into the keyboard node are counted in the window; the mouse and power button nodes
  are never opened.
- With no readable keyboard, on weston's X11 backend (a seat fed by the test X server): the
  window counts the keys typed into it (its in-window capture).
- As a user outside the `input` group (nobody, uid 65534), from a staging install whose key
  counter helper is set-group-id `input`, with nodes root:input 0660 and logind's seat0 naming
  that user active: keys written into the keyboard node count through the helper. With the
  helper removed, the window says "[ NO_INPUT_ACCESS ]" and counts the keys typed into it.
  Where the machine has no `input` group, the namespace gets one of its own.

Exits 77 (skipped) when not root or when the mount namespace is refused.
"""

import argparse
import functools
import grp
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from processes import Failure, check, end_groups  # noqa: E402

SKIPPED = 77
APP = "qendral-terminal"
TITLE = "[ QENDRAL_OS : REDEDORAV_PRO ]"
START = "[ INITIALIZE_MISSION ]"
TERMINATE = "[ TERMINATE_SESSION ]"
EXIT = "[ EXIT_TERMINAL ]"
RECORDING = ">>> SYSTEM_STATUS: RECORDING_ACTIVE"
CAPTURE_ROW = ">>> KEY_CAPTURE: THIS_WINDOW_ONLY"
NO_INPUT_ACCESS = ">>> KEY_CAPTURE: THIS_WINDOW_ONLY [ NO_INPUT_ACCESS ]"
NOBODY = 65534
HELPER = os.path.join("libexec", "qendral-terminal", "qendral-key-counter")

# linux/input-event-codes.h
EV_SYN, EV_KEY = 0, 1
SYN_REPORT = 0
KEY = {"a": 30, "b": 48, "c": 46, "e": 18, "h": 35, "l": 38, "o": 24, "x": 45,
       "BackSpace": 14, "Return": 28, "Shift": 42}

# What this machine's kernel prints in capabilities/ev and capabilities/key for a PC keyboard,
# a USB mouse and the ACPI power button.
CAPABILITIES = {
    "keyboard": ("120013", "1000000000007 ff9f207ac14057ff febeffdfffefffff fffffffffffffffe"),
    "mouse": ("17", "1f0000 0 0 0 0"),
    "power_button": ("3", "10000000000000 0"),
}

# Makes the fixture folders the program's /dev/input and /sys/class/input. Where the machine has
# no /dev/input (a container), /dev is replaced in the namespace by a folder of links to the
# real entries, so that /dev/input can be made without touching the real /dev.
NAMESPACE_SCRIPT = r"""
set -e
fixture="$1"; shift
if [ ! -d /dev/input ]; then
  mkdir -p "$fixture/real-dev" "$fixture/new-dev"
  mount --rbind /dev "$fixture/real-dev"
  mount -t tmpfs -o mode=755 qendral-dev /dev
  for entry in "$fixture"/real-dev/* "$fixture"/real-dev/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    ln -s "$entry" "/dev/${entry##*/}"
  done
  mkdir /dev/input
fi
mount --bind "$fixture/dev" /dev/input
mount --bind "$fixture/sys" /sys/class/input
# As a user: logind's state naming that user's session the active one on seat0, an `input`
# group where the machine has none, and the program started as that user.
if [ -n "${QENDRAL_TEST_USER:-}" ]; then
  if [ -d /run/systemd ]; then
    mount -t tmpfs -o mode=755 qendral-systemd /run/systemd
  else
    mount -t tmpfs -o mode=755 qendral-run /run
    mkdir /run/systemd
  fi
  mkdir /run/systemd/seats
  printf 'ACTIVE=c1\nACTIVE_UID=%s\nSESSIONS=c1\nUIDS=%s\n' "$QENDRAL_TEST_USER" "$QENDRAL_TEST_USER" \
    >/run/systemd/seats/seat0
  # No udev database: the fixture devices, whose numbers may be real ones, are seat0's.
  [ ! -d /run/udev ] || mount -t tmpfs -o mode=755 qendral-udev /run/udev
  [ ! -f "$fixture/group" ] || mount --bind "$fixture/group" /etc/group
  user="$QENDRAL_TEST_USER"
  unset QENDRAL_TEST_USER
  exec setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@"
fi
exec "$@"
"""

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=60)


def x_focus():
    return xdotool("getwindowfocus").stdout.strip()


def record(ev_type, code, value):
    # struct input_event: struct timeval (two longs), __u16 type, __u16 code, __s32 value
    return struct.pack("llHHi", 0, 0, ev_type, code, value)


def taps(*names, held=None):
    data = b""
    if held:
        data += record(EV_KEY, KEY[held], 1) + record(EV_SYN, SYN_REPORT, 0)
    for name in names:
        for value in (1, 0):
            data += record(EV_KEY, KEY[name], value) + record(EV_SYN, SYN_REPORT, 0)
    if held:
        data += record(EV_KEY, KEY[held], 0) + record(EV_SYN, SYN_REPORT, 0)
    return data


class Fixture:
    def __init__(self, root, devices, group=None):
        """`group`: the (gid) the nodes belong to, root:group 0660; else root's, 0660."""
        self.root = root
        for name, kind in devices.items():
            caps = os.path.join(root, "sys", name, "device", "capabilities")
            os.makedirs(caps)
            ev, key = CAPABILITIES[kind]
            with open(os.path.join(caps, "ev"), "w") as f:
                f.write(ev + "\n")
            with open(os.path.join(caps, "key"), "w") as f:
                f.write(key + "\n")
            # Input event device N is 13:(64 + N).
            with open(os.path.join(root, "sys", name, "dev"), "w") as f:
                f.write("13:%d\n" % (64 + int(name[len("event"):])))
            os.makedirs(os.path.join(root, "dev"), exist_ok=True)
            node = os.path.join(root, "dev", name)
            os.mkfifo(node, 0o660)
            os.chmod(node, 0o660)
            if group is not None:
                os.chown(node, 0, group)

    def open_writer(self, name):
        """The node's writing end, or None while nobody reads it (a FIFO refuses with ENXIO)."""
        try:
            return os.open(os.path.join(self.root, "dev", name), os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return None


class Session:
    """A private runtime folder, a session bus with the accessibility bus, weston, and the
    program in its mount namespace. Everything started is stopped by its process group."""

    def __init__(self, program, fixture, backend, tag, user=None):
        """`user`: the uid everything but the test itself runs as (the bus, weston, the program)."""
        self.groups = []
        self.user = user
        try:
            self._start(program, fixture, backend, tag)
        except BaseException:
            self.close()
            raise

    def _start(self, program, fixture, backend, tag):
        self.dir = fixture.root
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        if self.user is not None:
            os.chmod(self.dir, 0o755)
            os.chown(self.runtime, self.user, self.user)
        prefix = os.environ.get("QENDRAL_TEST_WAYLAND_SOCKET_PREFIX", "qendral-wl-")
        self.socket = f"{prefix}{os.getpid()}-{tag}"
        bus = os.path.join(self.runtime, "bus")
        self.bus_address = "unix:path=" + bus
        self.logs = {}
        # The accessibility bus's socket goes into the runtime folder, and no X display is told
        # of it: the bus stays private to this session.
        self._spawn("dbus", self._as_user(["dbus-daemon", "--session", "--nofork", "--address=" + self.bus_address]),
                    {"XDG_RUNTIME_DIR": self.runtime, "HOME": self.runtime}, inherit_display=False)
        if not atspi.wait_for(lambda: os.path.exists(bus), 10):
            raise RuntimeError("the session bus did not start")
        # Asking for the accessibility bus starts it (at-spi-bus-launcher, the registry).
        self.a11y = atspi.wait_for(self._accessibility, 10)
        if not self.a11y:
            raise RuntimeError("the accessibility bus did not start")

        weston = ["weston", "--backend=" + backend, "--socket=" + self.socket, "--idle-time=0"]
        weston_env = {"XDG_RUNTIME_DIR": self.runtime, "HOME": self.runtime}
        if backend == "x11-backend.so":
            weston += ["--use-pixman", "--width=900", "--height=1000"]
            weston_env["DISPLAY"] = os.environ["DISPLAY"]
        self._spawn("weston", self._as_user(weston), weston_env)
        if not atspi.wait_for(lambda: os.path.exists(os.path.join(self.runtime, self.socket)), 15):
            raise RuntimeError("weston did not start: " + self.log("weston"))
        self.output_window = None
        if backend == "x11-backend.so":
            self._focus_the_output_window()

        program_env = {
            "XDG_RUNTIME_DIR": self.runtime,
            "WAYLAND_DISPLAY": self.socket,
            "QT_QPA_PLATFORM": "wayland",
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "SDL_AUDIODRIVER": "dummy",
            "QENDRAL_SERVER_ORIGIN": "",
            # No settings file of the user running the test either.
            "XDG_CONFIG_HOME": os.path.join(self.dir, "no-settings"),
            "XDG_CONFIG_DIRS": os.path.join(self.dir, "no-settings"),
            "XKB_DEFAULT_LAYOUT": "us",
            "HOME": self.runtime,
        }
        if self.user is not None:
            program_env["QENDRAL_TEST_USER"] = str(self.user)
        self.program = self._spawn(
            "program", ["unshare", "--mount", "--propagation", "private", "sh", "-c", NAMESPACE_SCRIPT, "sh",
                        fixture.root, program], program_env, inherit_display=False)
        self.app = atspi.wait_for(lambda: self._window_ready(), 30)
        if not self.app:
            raise RuntimeError("the window did not appear on the accessibility bus: " + self.log("program"))

    def _focus_the_output_window(self):
        """Gives weston's output window the X focus, before the program's window exists.

        weston's X11 backend takes its keyboard back on a FocusIn only when the KeymapNotify
        behind it comes in the same read from the X connection; a FocusIn read alone is
        dropped, and the window that lost the keyboard on the FocusOut before it never gets
        it back. Moving the X focus away from PointerRoot sends that pair, so it is done while
        no window can lose anything: the program's window then has the keyboard from the
        moment weston maps it, and nothing moves the X focus after."""
        def output_window():
            found = xdotool("search", "--onlyvisible", "--class", "^Weston Compositor$")
            return found.stdout.split()[0] if found.returncode == 0 and found.stdout.split() else None

        self.output_window = atspi.wait_for(output_window, 15)
        if not self.output_window:
            raise RuntimeError("weston's window did not appear on the X server: " + self.log("weston"))

        def focused():
            xdotool("windowfocus", self.output_window)
            return x_focus() == self.output_window

        if not atspi.wait_for(focused, 15):
            raise RuntimeError(f"weston's window {self.output_window} did not take the X focus ({x_focus()})")

    def _accessibility(self):
        # A session bus lets only its own user connect: the test connects as that user, taking
        # its own identity back once both connections (the bus, the accessibility bus) stand.
        if self.user is not None:
            os.setresgid(self.user, self.user, 0)
            os.setresuid(self.user, self.user, 0)
        try:
            return atspi.Accessibility(self.bus_address)
        except Exception:
            return None
        finally:
            if self.user is not None:
                os.setresuid(0, 0, 0)
                os.setresgid(0, 0, 0)

    def _as_user(self, argv):
        if self.user is None:
            return argv
        return ["setpriv", f"--reuid={self.user}", f"--regid={self.user}", "--clear-groups", "--"] + argv

    def _window_ready(self):
        app = self.a11y.application(APP)
        return app if app and START in self.a11y.names(app) else None

    def _spawn(self, what, argv, extra_env, inherit_display=True):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE")}
        if not inherit_display:
            env.pop("DISPLAY", None)
        env.update(extra_env)
        log = open(os.path.join(self.dir, what + ".log"), "w")
        self.logs[what] = log.name
        p = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             start_new_session=True, cwd=self.dir)
        self.groups.append(p)
        return p

    def log(self, what):
        with open(self.logs[what]) as f:
            return f.read()[-3000:]

    def names(self):
        return self.a11y.names(self.app)

    def press(self, name):
        return self.a11y.press(self.app, name)

    def wait_for_name(self, predicate, seconds=10):
        return atspi.wait_for(lambda: next((n for n in self.names() if predicate(n)), None), seconds)

    def close(self):
        end_groups(self.groups)


def write_a_mission_into_the_node(session, keyboard):
    """hello, one backspace, Shift+a and Return written into the keyboard node during a mission:
    6 characters, 1 error, accuracy 5/6, and some words per minute."""
    os.write(keyboard, taps("h", "e", "l", "l", "o", "BackSpace") + taps("a", held="Shift") + taps("Return"))
    line = session.wait_for_name(lambda n: n.startswith("WPM:") and n.endswith("| ACCURACY: 83.33%"))
    check(line, "the keys were not counted: " + repr([n for n in session.names() if n.startswith("WPM")]))
    wpm = float(line.split()[1])
    check(wpm > 0, "no words per minute in " + line)


def terminate_and_exit(session):
    """Terminates the mission, exits by the exit button and checks the exit status."""
    check(session.press(TERMINATE), "no terminate button")
    check(session.wait_for_name(lambda n: n == EXIT), "the mission was not archived")
    check(session.press(EXIT), "no exit button")
    try:
        status = session.program.wait(10)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, f"the program did not exit with 0 ({status}): " + session.log("program"))


def keys_from_the_keyboard_node_are_counted(program, root):
    fixture = Fixture(root, {"event0": "power_button", "event3": "keyboard", "event5": "mouse"})
    session = Session(program, fixture, "headless-backend.so", "headless")
    try:
        keyboard = atspi.wait_for(lambda: fixture.open_writer("event3"), 5)
        check(keyboard is not None, "the program does not read the keyboard node")
        check(fixture.open_writer("event5") is None, "the program opened the mouse node")
        check(fixture.open_writer("event0") is None, "the program opened the power button node")

        check(session.press(START), "no start button to press")
        check(session.wait_for_name(lambda n: n == RECORDING), "the mission did not start")
        # The headless compositor has no seat: the window never has the keyboard, and what
        # counts is typed elsewhere, as far as the window can tell.
        check(not session.a11y.is_active(session.app, TITLE), "the window is active without a seat")
        write_a_mission_into_the_node(session, keyboard)
        terminate_and_exit(session)
        os.close(keyboard)
    finally:
        session.close()


def type_into_the_window(session):
    """Types abc and a backspace into the program's window, on weston's X11 backend, and checks
    that they count: 3 characters, 1 error."""
    # Typed on the test X server into weston's output window, which has the X focus since
    # before the program started: weston's seat hands the keys to its focused client, the
    # program's window. The program itself is no X client.
    check(x_focus() == session.output_window,
          f"weston's window {session.output_window} lost the X focus to {x_focus()}")
    # weston gives the program's window its keyboard when it maps it (slow on a machine under
    # load: the wait costs nothing when it comes at once).
    check(atspi.wait_for(lambda: session.a11y.is_active(session.app, TITLE), 30),
          f"the program's window never became active (the X focus: {x_focus()}): " + session.log("weston"))
    subprocess.run(["xdotool", "type", "--delay", "20", "abc"], check=True)
    subprocess.run(["xdotool", "key", "--delay", "20", "BackSpace"], check=True)
    line = session.wait_for_name(lambda n: n.startswith("WPM:") and n.endswith("| ACCURACY: 66.67%"))
    check(line, "the keys typed into the window were not counted: "
          + repr([n for n in session.names() if n.startswith("WPM")]) + "\n" + session.log("weston"))


def without_a_readable_keyboard_the_window_counts_its_own_keys(program, root):
    fixture = Fixture(root, {"event0": "power_button", "event5": "mouse"})
    session = Session(program, fixture, "x11-backend.so", "x11")
    try:
        check(session.press(START), "no start button to press")
        check(session.wait_for_name(lambda n: n == RECORDING), "the mission did not start")
        type_into_the_window(session)
        check(fixture.open_writer("event5") is None, "the program opened the mouse node")
    finally:
        session.close()


def input_group(folder):
    """The gid of the machine's `input` group, and None; or, where it has none, an unused gid and
    a copy of /etc/group that names it, for the namespace alone."""
    try:
        return grp.getgrnam("input").gr_gid, None
    except KeyError:
        pass
    used = {g.gr_gid for g in grp.getgrall()}
    gid = next(g for g in range(999, 100, -1) if g not in used)
    with open("/etc/group") as f:
        text = f.read()
    path = os.path.join(folder, "group")
    with open(path, "w") as f:
        f.write(text + ("" if text.endswith("\n") else "\n") + f"input:x:{gid}:\n")
    return gid, path


class Staging:
    """The program installed by `cmake --install` into a folder of its own, its helper given
    root:input 2755 as the Debian package gives it."""

    def __init__(self, build, folder):
        self.prefix = os.path.join(folder, "stage")
        done = subprocess.run(["cmake", "--install", build, "--prefix", self.prefix], capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("cmake --install failed: " + done.stderr[-2000:])
        self.program = os.path.join(self.prefix, "bin", APP)
        self.helper = os.path.join(self.prefix, HELPER)
        self.gid, self.group_file = input_group(folder)
        os.chmod(folder, 0o755)
        os.chown(self.helper, 0, self.gid)
        os.chmod(self.helper, 0o2755)

    def honours_set_group_id(self):
        return not (os.statvfs(self.prefix).f_flag & os.ST_NOSUID)

    def fixture(self, root, devices):
        fixture = Fixture(root, devices, group=self.gid)
        os.chmod(root, 0o755)
        if self.group_file:
            shutil.copy(self.group_file, os.path.join(root, "group"))
        return fixture

    def helper_processes(self):
        """(pid, real uid, effective gid) of each running helper of this staging install."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/exe") != self.helper:
                    continue
                with open(f"/proc/{entry}/status") as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
                found.append((int(entry), int(fields["Uid"].split()[0]), int(fields["Gid"].split()[1])))
            except OSError:
                continue
        return found


def as_a_user_keys_count_through_the_helper(staging, root):
    fixture = staging.fixture(root, {"event0": "power_button", "event3": "keyboard", "event5": "mouse"})
    session = Session(staging.program, fixture, "headless-backend.so", "helper", user=NOBODY)
    try:
        keyboard = atspi.wait_for(lambda: fixture.open_writer("event3"), 5)
        check(keyboard is not None, "nothing reads the keyboard node: " + session.log("program"))
        helpers = staging.helper_processes()
        check(len(helpers) == 1, f"helpers running: {helpers}")
        check(helpers[0][1:] == (NOBODY, staging.gid), f"the helper runs as {helpers[0][1:]}, "
              f"not uid {NOBODY} with the input group {staging.gid}")
        check(fixture.open_writer("event5") is None, "the mouse node is read")
        check(not any(n.startswith(CAPTURE_ROW) for n in session.names()), "the window says it counts only itself")

        check(session.press(START), "no start button to press")
        check(session.wait_for_name(lambda n: n == RECORDING), "the mission did not start")
        write_a_mission_into_the_node(session, keyboard)
        terminate_and_exit(session)
        check(atspi.wait_for(lambda: not staging.helper_processes(), 2), "the helper outlived the program")
        os.close(keyboard)
    finally:
        session.close()


def as_a_user_without_the_helper_the_window_says_so_and_counts_its_own(staging, root):
    os.remove(staging.helper)
    fixture = staging.fixture(root, {"event0": "power_button", "event3": "keyboard", "event5": "mouse"})
    session = Session(staging.program, fixture, "x11-backend.so", "nohelper", user=NOBODY)
    try:
        check(session.wait_for_name(lambda n: n == NO_INPUT_ACCESS),
              "no NO_INPUT_ACCESS row: " + repr([n for n in session.names() if n.startswith(">>>")]))
        check(fixture.open_writer("event3") is None, "the keyboard node is read")
        check(session.press(START), "no start button to press")
        check(session.wait_for_name(lambda n: n == RECORDING), "the mission did not start")
        type_into_the_window(session)
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", required=True, help="the build folder, installed into a staging folder")
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    if os.geteuid() != 0:
        print("SKIPPED: the mount namespace needs root")
        return SKIPPED
    if subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        print("SKIPPED: unshare --mount is refused on this machine")
        return SKIPPED
    for tool in ("weston", "dbus-daemon", "xdotool", "setpriv", "cmake"):
        if not shutil.which(tool):
            print(f"FAILED: {tool} is missing (scripts/lib/packages.sh installs it)")
            return 1

    cases = [keys_from_the_keyboard_node_are_counted]
    if os.environ.get("DISPLAY"):
        cases.append(without_a_readable_keyboard_the_window_counts_its_own_keys)
    else:
        print("SKIPPED: without_a_readable_keyboard_the_window_counts_its_own_keys needs an X server for weston")

    staging_folder = tempfile.mkdtemp(prefix="qendral-staging-")
    staging = Staging(os.path.abspath(args.build), staging_folder)
    as_a_user = [as_a_user_keys_count_through_the_helper]
    if os.environ.get("DISPLAY"):
        as_a_user.append(as_a_user_without_the_helper_the_window_says_so_and_counts_its_own)
    else:
        print("SKIPPED: as_a_user_without_the_helper_the_window_says_so_and_counts_its_own needs an X server")
    if staging.honours_set_group_id():
        cases += [functools.partial(case, staging) for case in as_a_user]
    else:
        print(f"SKIPPED: the cases as a user: {staging_folder} is on a file system that ignores set-group-id")

    passed = failed = 0
    for case in cases:
        root = tempfile.mkdtemp(prefix="qendral-wayland-")
        started = time.monotonic()
        name = getattr(case, "func", case).__name__
        try:
            if isinstance(case, functools.partial):
                case(root)
            else:
                case(program, root)
            passed += 1
            print(f"PASSED: {name} ({time.monotonic() - started:.1f} s)")
        except (Failure, RuntimeError) as e:
            failed += 1
            print(f"FAILED: {name}: {e}")
        finally:
            shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(staging_folder, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
