#!/usr/bin/env python3
"""The built program on the test X server, uplinking to the local score server
(scripts/score-server) on 127.0.0.1, as a user meets it: a mission typed with xdotool into
another application (an xterm), "[ TERMINATE_SESSION ]", the operative id typed into the
window's field, "[ UPLINK_TO_COMMAND ]". The statistics line the window shows at the end must
be the score the server received: the same words per minute and accuracy, and start and end
times over which the typed characters give those words per minute.

The window's texts are read, and its buttons pressed, through the accessibility bus (AT-SPI);
the id field is clicked with the pointer where the bus says it is. Exits 77 (skipped) without
an X server.
"""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from processes import Failure, check, end_groups  # noqa: E402

SKIPPED = 77
APP = "qendral-terminal"
START = "[ INITIALIZE_MISSION ]"
TERMINATE = "[ TERMINATE_SESSION ]"
EXIT = "[ EXIT_TERMINAL ]"
UPLINK = "[ UPLINK_TO_COMMAND ]"
UPLINK_SUCCESSFUL = "[ UPLINK_SUCCESSFUL ]"
RECORDING = ">>> SYSTEM_STATUS: RECORDING_ACTIVE"
KEY = "TEST_KEY_E2E_00042"
TYPED = "the quick brown fox jumps"  # 25 characters, spaces included
OPERATIVE = "OPERATIVE_0042"
STATISTICS = re.compile(r"WPM: (\S+) \| ACCURACY: (\S+)%")
SCORE = re.compile(r"SCORE #\d+ '(.*)': (\S+) wpm, (\S+)% accuracy, cpu \S+, ram \S+, "
                   r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \.\. (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d), rank \d+")


class Processes:
    """Everything the test starts, each in a process group of its own, ended with it."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []
        self.logs = {}

    def start(self, what, argv, env, stdout=None):
        log = open(os.path.join(self.folder, what + ".log"), "w")
        self.logs[what] = log.name
        p = subprocess.Popen(argv, env=env, stdout=stdout or log, stderr=log, stdin=subprocess.DEVNULL,
                             start_new_session=True, cwd=self.folder, text=True)
        self.started.append(p)
        return p

    def log(self, what):
        with open(self.logs[what]) as f:
            return f.read()[-3000:]

    def close(self):
        end_groups(self.started)


class ScoreServer:
    """scripts/score-server on 127.0.0.1, any free port; its settings, and the lines it prints."""

    def __init__(self, processes, script, folder):
        env = dict(os.environ, QENDRAL_SCORE_SERVER_KEY=KEY)
        self.process = processes.start("score-server", [sys.executable, script, "--port", "0", "--host", "127.0.0.1",
                                                        "--folder", folder], env, stdout=subprocess.PIPE)
        self.settings = {}
        self.lines = []
        self.lock = threading.Lock()
        for line in self.process.stdout:
            if line.startswith("export "):
                name, _, value = line[len("export "):].strip().partition("=")
                self.settings[name] = value
            if line.startswith("# serving"):
                break
        check(len(self.settings) == 3, "the score server did not start: " + processes.log("score-server"))
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def printed(self):
        with self.lock:
            return list(self.lines)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)


def typing_target(processes, title):
    """An xterm to type into, mapped; its window id."""
    processes.start("xterm", ["xterm", "-T", title, "-geometry", "60x10+0+0", "-e", "sleep", "600"], dict(os.environ))
    found = xdotool("search", "--sync", "--onlyvisible", "--name", "^" + title + "$")
    check(found.returncode == 0 and found.stdout.split(), "the xterm did not appear")
    return found.stdout.split()[0]


def focus(window):
    """Gives `window` the keyboard focus and waits until the X server says it has it."""
    def focused():
        xdotool("windowfocus", window)
        return xdotool("getwindowfocus").stdout.strip() == window
    check(atspi.wait_for(focused, 10), f"window {window} never got the focus")


def statistics(a11y, app):
    return next((n for n in a11y.names(app) if STATISTICS.fullmatch(n)), None)


def run(program, score_server_script, folder):
    processes = Processes(folder)
    try:
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        bus_address = "unix:path=" + os.path.join(runtime, "bus")
        # A session bus of its own, whose accessibility bus no X display is told of: other
        # programs on the test X server never find it.
        bus_env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        bus_env.update(XDG_RUNTIME_DIR=runtime, HOME=runtime)
        processes.start("dbus", ["dbus-daemon", "--session", "--nofork", "--address=" + bus_address], bus_env)
        check(atspi.wait_for(lambda: os.path.exists(os.path.join(runtime, "bus")), 10), "the session bus did not start")

        def accessibility():
            try:
                return atspi.Accessibility(bus_address)
            except Exception:
                return None
        a11y = atspi.wait_for(accessibility, 10)
        check(a11y, "the accessibility bus did not start")

        server = ScoreServer(processes, score_server_script, os.path.join(folder, "server"))
        xterm = typing_target(processes, f"qendral-uplink-target-{os.getpid()}")

        no_settings = os.path.join(folder, "no-settings")
        program_env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE")}
        program_env.update(server.settings)
        program_env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "DBUS_SESSION_BUS_ADDRESS": bus_address,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": no_settings,
            "XDG_CONFIG_DIRS": no_settings,
            "SDL_AUDIODRIVER": "dummy",
            "no_proxy": "127.0.0.1",
            "NO_PROXY": "127.0.0.1",
        })
        program_process = processes.start("program", [program], program_env)
        app = atspi.wait_for(lambda: (lambda a: a if a and START in a11y.names(a) else None)(a11y.application(APP)),
                             30)
        check(app, "the window did not appear on the accessibility bus: " + processes.log("program"))

        check(a11y.press(app, START), "no start button to press")
        check(atspi.wait_for(lambda: RECORDING in a11y.names(app), 10), "the mission did not start")

        focus(xterm)
        check(xdotool("type", "--delay", "40", "--", TYPED).returncode == 0, "xdotool could not type")
        check(xdotool("key", "BackSpace").returncode == 0, "xdotool could not type")
        # Every key counted (one error in 25), and a tick has shown it.
        live = atspi.wait_for(lambda: (lambda s: s if s and s.endswith("| ACCURACY: 96.0%") else None)(
            statistics(a11y, app)), 10)
        check(live, f"the keys were not counted: {statistics(a11y, app)!r}")

        check(a11y.press(app, TERMINATE), "no terminate button")
        check(atspi.wait_for(lambda: EXIT in a11y.names(app), 10), "the mission was not archived")
        shown = statistics(a11y, app)

        # The operative id, typed into the field as a user would, after the termination: it
        # takes a few seconds, over which the mission's figures must stay as archived.
        field = a11y.find_role(app, "text")
        check(field, "no operative id field")
        x, y = a11y.centre(field)
        check(xdotool("mousemove", str(x), str(y), "click", "1").returncode == 0, "xdotool could not click")
        check(xdotool("type", "--delay", "200", "--", OPERATIVE).returncode == 0, "xdotool could not type")
        check(atspi.wait_for(lambda: a11y.text(field) == OPERATIVE, 10),
              f"the id field holds {a11y.text(field)!r}")

        check(a11y.press(app, UPLINK), "no uplink button")
        check(atspi.wait_for(lambda: UPLINK_SUCCESSFUL in a11y.names(app), 30),
              "the upload failed: " + repr(server.printed()) + "\n" + processes.log("program"))
        check(statistics(a11y, app) == shown, f"the line changed from {shown!r} to {statistics(a11y, app)!r}")

        scores = [m for m in map(SCORE.fullmatch, server.printed()) if m]
        check(len(scores) == 1, f"the server printed {server.printed()!r}")
        username, wpm, accuracy, start_time, end_time = scores[0].groups()
        check(username == OPERATIVE, f"uploaded as {username!r}")
        line = STATISTICS.fullmatch(shown)
        check((wpm, accuracy) == line.groups(),
              f"the window shows {shown!r}, the server received {wpm} wpm and {accuracy}% accuracy")

        # The end time is the termination's: the characters typed over the mission's span, as
        # the two timestamps give it to the second, make the words per minute sent.
        span = (datetime.datetime.fromisoformat(end_time) - datetime.datetime.fromisoformat(start_time)).total_seconds()
        words = len(TYPED) / 5
        slowest = words / ((span + 1) / 60)
        fastest = words / ((span - 1) / 60) if span > 1 else float("inf")
        check(slowest < float(wpm) < fastest,
              f"{wpm} wpm does not fit {len(TYPED)} characters from {start_time} to {end_time}")

        check(a11y.press(app, EXIT), "no exit button")
        try:
            status = program_process.wait(10)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, f"the program did not exit with 0 ({status}): " + processes.log("program"))
    finally:
        processes.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--score-server", required=True, help="scripts/score-server of this checkout")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("SKIPPED: needs an X server")
        return SKIPPED
    for tool in ("xdotool", "xterm", "dbus-daemon"):
        if not shutil.which(tool):
            print(f"FAILED: {tool} is missing (scripts/lib/packages.sh installs it)")
            return 1
    folder = tempfile.mkdtemp(prefix="qendral-uplink-")
    started = time.monotonic()
    try:
        run(os.path.abspath(args.program), os.path.abspath(args.score_server), folder)
        print(f"PASSED: the final statistics line is the uploaded score ({time.monotonic() - started:.1f} s)")
        return 0
    except (Failure, RuntimeError) as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
