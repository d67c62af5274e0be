#!/usr/bin/env python3
"""The Windows figures, under Wine on an X server, side by side in one run:

- start-up: from starting the installed program to its window appearing on the X server (the
  X MapNotify of the window with its title), against the bare Qt Widgets + Charts window
  (bench/baseline_window.cpp) built the same way and placed beside the program, so both load the
  same DLLs; medians of --runs starts each, taken in turn, and their ratio;
- resident memory of each one's Wine process 3 s after its start, in the same starts;
- key latency: SendInput to on_press through the real keyboard hook (windows_key_latency.exe);
- the installer's size.

Writes the figures as JSON to --out and prints them.

usage: windows_bench.py --installer EXE --baseline EXE --key-latency EXE --prefix FOLDER
                        --out FILE.json [--runs N]
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
import wine_desktop as wd  # noqa: E402

TITLE = "[ QENDRAL_OS : REDEDORAV_PRO ]"
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]


# Windows that are gone before they are looked at (Wine's short-lived helper windows) are no
# error of ours: Xlib's default handler would end the process.
X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_x_errors = X_ERROR_HANDLER(lambda display, error: 0)
x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
x11.XSetErrorHandler(ignore_x_errors)


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int), ("pad", ctypes.c_char * 160)]


class Screen:
    """Sees every top-level window mapped on the X server, as it is mapped."""

    def __init__(self):
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X server")
        x11.XSelectInput(self.display, x11.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY_MASK)
        self.drain()

    def drain(self):
        event = XMapEvent()
        while x11.XPending(self.display):
            x11.XNextEvent(self.display, ctypes.byref(event))

    def wait_mapped(self, title, timeout):
        """Seconds until a window titled `title` is mapped; None on time-out."""
        import select
        event = XMapEvent()
        fd = x11.XConnectionNumber(self.display)
        give_up = time.monotonic() + timeout
        while time.monotonic() < give_up:
            while x11.XPending(self.display):
                x11.XNextEvent(self.display, ctypes.byref(event))
                if event.type == MAP_NOTIFY:
                    name = ctypes.c_char_p()
                    if x11.XFetchName(self.display, event.window, ctypes.byref(name)) and name.value:
                        if name.value.decode("utf-8", "replace") == title:
                            return True
            select.select([fd], [], [], 0.005)
        return False


def resident_mib(pid):
    """The resident memory of process `pid` (the Wine process that runs the program), in MiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def start_once(prefix, screen, exe, title):
    """Milliseconds from starting `exe` to its window being mapped, and its resident memory 3 s
    after the start; the program is then closed."""
    screen.drain()
    started = time.monotonic()
    process = prefix.start([exe])
    if not screen.wait_mapped(title, 60):
        process.kill()
        raise RuntimeError(f"{exe}: no window titled {title!r}")
    elapsed = (time.monotonic() - started) * 1000
    # Settled before it is measured and closed, as a user would see it.
    time.sleep(max(1.0, started + 3.0 - time.monotonic()))
    resident = resident_mib(process.pid)
    window = wd.Window.find(title, timeout=5)
    subprocess.run(["xdotool", "windowclose", window.xid], check=False)
    try:
        process.wait(20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return elapsed, resident


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--key-latency", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()

    shutil.rmtree(args.prefix, ignore_errors=True)
    prefix = wd.WinePrefix(args.prefix)
    try:
        if prefix.run([args.installer, "/S"], timeout=300) != 0:
            raise RuntimeError("the installer failed")
        bin_folder = prefix.drive_c("Program Files", "Qendral Terminal", "bin")
        program = os.path.join(bin_folder, "qendral-terminal.exe")
        baseline = os.path.join(bin_folder, "baseline_window.exe")
        shutil.copy(args.baseline, baseline)
        screen = Screen()
        # The first start of each warms Wine's caches and is not counted.
        env = {"SDL_AUDIODRIVER": "dummy"}
        prefix.env.update(env)
        start_once(prefix, screen, program, TITLE)
        start_once(prefix, screen, baseline, "baseline")
        mine, base, mine_rss, base_rss = [], [], [], []
        for _ in range(args.runs):
            ms, rss = start_once(prefix, screen, program, TITLE)
            mine.append(ms)
            mine_rss.append(rss)
            ms, rss = start_once(prefix, screen, baseline, "baseline")
            base.append(ms)
            base_rss.append(rss)

        latency = subprocess.run([wd.WINE, args.key_latency, "--presses", "500"], env=prefix.env,
                                 capture_output=True, text=True, timeout=120)
        if latency.returncode != 0:
            raise RuntimeError("windows_key_latency failed: " + latency.stderr)
        keys = json.loads(latency.stdout.strip().splitlines()[-1])
    finally:
        prefix.close()

    figures = {
        "startup_ms": {"program_median": statistics.median(mine), "baseline_median": statistics.median(base),
                       "ratio": statistics.median(mine) / statistics.median(base), "runs": args.runs,
                       "program": mine, "baseline": base},
        "rss_after_3s_mib": {"program_median": statistics.median(mine_rss),
                             "baseline_median": statistics.median(base_rss),
                             "ratio": statistics.median(mine_rss) / statistics.median(base_rss),
                             "program": mine_rss, "baseline": base_rss},
        "key_latency_us": keys,
        "installer_bytes": os.path.getsize(args.installer),
    }
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        json.dump(figures, f, indent=2)
    s = figures["startup_ms"]
    print(f"start-up to window (median of {args.runs}): program {s['program_median']:.0f} ms "
          f"({min(mine):.0f}-{max(mine):.0f}), baseline {s['baseline_median']:.0f} ms "
          f"({min(base):.0f}-{max(base):.0f}), ratio {s['ratio']:.2f}")
    r = figures["rss_after_3s_mib"]
    print(f"resident memory 3 s after the start (median of {args.runs}): program {r['program_median']:.1f} MiB "
          f"({min(mine_rss):.1f}-{max(mine_rss):.1f}), baseline {r['baseline_median']:.1f} MiB "
          f"({min(base_rss):.1f}-{max(base_rss):.1f}), ratio {r['ratio']:.2f}")
    print(f"key latency SendInput -> on_press: median {keys['median_us']:.0f} us, p99 {keys['p99_us']:.0f} us "
          f"({keys['presses']} presses, {keys['lost']} lost)")
    print(f"installer: {figures['installer_bytes'] / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
