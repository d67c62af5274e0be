"""A Windows desktop under Wine on the test X server, as the installed-program tests use it.

A Wine prefix and a wineserver of the caller's own; Windows programs started by their full
Unix path; windows found by their title, pictured with ImageMagick's `import` and read with
Tesseract; the pointer and the keyboard driven with xdotool (XTEST), so every click and key
travels through the X server and Wine's input path as a user's would."""

import csv
import io
import os
import re
import shutil
import subprocess
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
SCALE = 300  # per cent: the window's picture enlarged for Tesseract


def windows_path(unix_path):
    """The path as Windows programs under Wine see it: the Unix root is drive Z:."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class WinePrefix:
    """A Wine prefix with a wineserver of its own, stopped (with every program in it) by close()."""

    def __init__(self, folder):
        self.folder = folder
        self.env = dict(os.environ)
        # Nothing of the caller's TLS or score server settings leaks into the programs.
        for name in ("SSL_CERT_FILE", "SSL_CERT_DIR", "QENDRAL_SERVER_ORIGIN", "QENDRAL_UPLINK_KEY",
                     "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "CURL_CA_BUNDLE"):
            self.env.pop(name, None)
        self.env.update({
            "WINEPREFIX": folder,
            "WINEDEBUG": "-all",
            # No Mono or Gecko downloads; no crash dialog waiting for a click.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d",
        })
        os.makedirs(folder, exist_ok=True)
        # A server already running for the prefix (a test run before) is used as it is.
        # Its output goes nowhere: the server outlives the caller's pipes otherwise.
        subprocess.run([WINESERVER, "--persistent=300"], env=self.env, check=False, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.path.exists(os.path.join(folder, "system.reg")):
            subprocess.run([WINE, "wineboot", "--init"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)

    def drive_c(self, *parts):
        return os.path.join(self.folder, "drive_c", *parts)

    def regedit(self, keys):
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, values in keys.items():
            lines.append(f"[{key}]")
            # A value is a string, or given in .reg notation such as dword:0000003c.
            lines.extend(f'"{name}"={value}' if value.startswith("dword:") else f'"{name}"="{value}"'
                         for name, value in values.items())
            lines.append("")
        with tempfile.NamedTemporaryFile("w", suffix=".reg", delete=False, encoding="utf-16") as f:
            f.write("\r\n".join(lines))
        try:
            self.run(["regedit", "/S", windows_path(f.name)], timeout=60)
        finally:
            os.unlink(f.name)

    def folder_of(self, variable):
        """The Unix path of a folder Windows names by an environment variable, such as APPDATA."""
        out = subprocess.run([WINE, "cmd", "/c", f"echo %{variable}%"], env=self.env, capture_output=True,
                             text=True, stdin=subprocess.DEVNULL, timeout=60).stdout.strip()
        if not re.match(r"(?i)c:\\", out):
            raise RuntimeError(f"%{variable}% is {out!r}, not a folder on drive C:")
        return self.drive_c(*out[3:].split("\\"))

    def reg_query(self, key):
        """The string values of a registry key, by name; {} when there is no such key."""
        out = subprocess.run([WINE, "reg", "query", key], env=self.env, capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=60).stdout
        return {m.group(1): m.group(3) for m in re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", out, re.M)}

    def run(self, argv, env=None, cwd=None, timeout=120):
        """Runs a Windows program to its end; its exit status."""
        return subprocess.run([WINE] + argv, env={**self.env, **(env or {})}, cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout).returncode

    def start(self, argv, env=None, cwd=None, log=None):
        """Starts a Windows program; the Popen of its Wine process."""
        return subprocess.Popen([WINE] + argv, env={**self.env, **(env or {})}, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=log or subprocess.DEVNULL, stderr=subprocess.STDOUT if log else subprocess.DEVNULL)

    def close(self):
        subprocess.run([WINESERVER, "--kill"], env=self.env, check=False)


class Window:
    """A top-level X window of a Windows program, found by its title."""

    def __init__(self, xid):
        self.xid = xid

    @staticmethod
    def all_named(title):
        """The ids of the visible windows titled `title`."""
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"],
                              capture_output=True, text=True).stdout.split()

    @staticmethod
    def find(title, timeout=30.0, besides=()):
        """A visible window titled `title` other than those in `besides`, waiting for it; None."""
        give_up = time.monotonic() + timeout
        while time.monotonic() < give_up:
            found = [xid for xid in Window.all_named(title) if xid not in besides]
            if found:
                return Window(found[0])
            time.sleep(0.1)
        return None

    def wait_gone(self, timeout=15.0):
        """Waits for the window to be destroyed or unmapped; whether it went."""
        give_up = time.monotonic() + timeout
        while self.exists():
            if time.monotonic() >= give_up:
                return False
            time.sleep(0.1)
        return True

    def exists(self):
        """Whether the window is still on the screen."""
        info = subprocess.run(["xwininfo", "-id", self.xid], capture_output=True, text=True)
        return info.returncode == 0 and "IsViewable" in info.stdout

    def geometry(self):
        """(x, y, width, height) of the window, in root coordinates."""
        info = subprocess.run(["xwininfo", "-id", self.xid], capture_output=True, text=True, check=True).stdout
        value = {key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"])

    def title(self):
        return subprocess.run(["xdotool", "getwindowname", self.xid], capture_output=True, text=True).stdout.strip()

    def picture(self, path):
        subprocess.run(["import", "-window", self.xid, path], check=True, capture_output=True)
        return path

    def words(self, light_on_dark=True):
        """What Tesseract reads in the window: (text, centre x, centre y) for each word, in
        root coordinates, and the text as lines. Tesseract reads dark text on light best: light
        text is inverted first."""
        x0, y0, _, _ = self.geometry()
        with tempfile.TemporaryDirectory() as folder:
            shot = self.picture(os.path.join(folder, "window.png"))
            # Three times the size, in grey, dark on light. Light text of any colour (cyan, the
            # red warnings) is made dark by its brightest channel, inverted.
            ready = os.path.join(folder, "ocr.png")
            grey = (["-channel", "RGB", "-separate", "-evaluate-sequence", "max", "-negate"] if light_on_dark
                    else ["-colorspace", "Gray"])
            subprocess.run(["convert", shot] + grey + ["-resize", f"{SCALE}%", ready], check=True, capture_output=True)
            # One thread: Tesseract's OpenMP threads spin while they wait for each other, and on a
            # machine whose cores are busy (the program, Wine, a build beside it) one reading then
            # takes ten times as long.
            tsv = subprocess.run(["tesseract", ready, "-", "--psm", "11", "tsv"], capture_output=True,
                                 text=True, check=True, env={**os.environ, "OMP_THREAD_LIMIT": "1"}).stdout
        words, lines = [], {}
        for row in csv.DictReader(io.StringIO(tsv), delimiter="\t", quoting=csv.QUOTE_NONE):
            if row.get("text", "").strip():
                text = row["text"].strip()
                cx = x0 + (int(row["left"]) + int(row["width"]) // 2) * 100 // SCALE
                cy = y0 + (int(row["top"]) + int(row["height"]) // 2) * 100 // SCALE
                words.append((text, cx, cy))
                lines.setdefault((int(row["block_num"]), int(row["par_num"]), int(row["line_num"])), []).append(text)
        return words, [" ".join(line) for _, line in sorted(lines.items())]

    def wait_text(self, pattern, timeout=15.0, light_on_dark=True):
        """The text read in the window, its lines joined by spaces, once it matches `pattern`;
        None when it does not within `timeout` seconds."""
        give_up = time.monotonic() + timeout
        while True:
            _, lines = self.words(light_on_dark)
            text = " ".join(lines)
            if re.search(pattern, text):
                return text
            if time.monotonic() >= give_up:
                return None
            time.sleep(0.3)

    def word_position(self, pattern, timeout=15.0):
        """The centre of the first word matching `pattern`, waiting for it to show."""
        give_up = time.monotonic() + timeout
        while True:
            words, _ = self.words()
            for text, x, y in words:
                if re.search(pattern, text):
                    return x, y
            if time.monotonic() >= give_up:
                raise AssertionError(f"no word matching {pattern!r} in the window; read: {[w[0] for w in words]}")
            time.sleep(0.3)

    def click_word(self, pattern, timeout=15.0):
        x, y = self.word_position(pattern, timeout)
        click(x, y)

    def click_at(self, rel_x, rel_y):
        x0, y0, _, _ = self.geometry()
        click(x0 + rel_x, y0 + rel_y)


def picture_of_screen(folder, name):
    """Keeps a picture of the whole screen as `name`.png in `folder`, for a failure's report; its path."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    subprocess.run(["import", "-window", "root", path], check=False, capture_output=True)
    return path


def click(x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    time.sleep(0.15)  # the window sees the pointer arrive before the button
    subprocess.run(["xdotool", "click", "1"], check=True)
    time.sleep(0.2)


def type_text(text):
    """Types `text` on the keyboard, a key at a time, into whatever has the focus."""
    subprocess.run(["xdotool", "type", "--delay", "60", text], check=True)


def press(*keys):
    for key in keys:
        subprocess.run(["xdotool", "key", "--delay", "60", key], check=True)
        time.sleep(0.06)


def have_tools():
    return all(shutil.which(tool) for tool in ("xdotool", "xwininfo", "import", "convert", "tesseract"))
