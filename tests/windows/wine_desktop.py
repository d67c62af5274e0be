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
# A reading takes 0.9-2.1 s with other runs beside it and up to about 4.5 s on a starved
# machine: a wait for a text leaves room for ten of them.
BUDGET = 45.0


def windows_path(unix_path):
    """The path as Windows programs under Wine see it: the Unix root is drive Z:."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


class WinePrefix:
    """A Wine prefix with a wineserver of its own, stopped (with every program in it) by close()."""

    def __init__(self, folder, desktop_folder=None):
        """`desktop_folder`: where the Unix desktop's menus and icons would go (XDG_DATA_HOME and
        XDG_CONFIG_HOME), so that any the programs made would stay out of the user's home."""
        self.folder = folder
        self.env = dict(os.environ)
        # Nothing of the caller's TLS or score server settings leaks into the programs.
        for name in ("SSL_CERT_FILE", "SSL_CERT_DIR", "QENDRAL_SERVER_ORIGIN", "QENDRAL_UPLINK_KEY",
                     "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "CURL_CA_BUNDLE"):
            self.env.pop(name, None)
        self.env.update({
            "WINEPREFIX": folder,
            "WINEDEBUG": "-all",
            # No Mono or Gecko downloads; no crash dialog waiting for a click; and no menu
            # builder, which would turn the prefix's Start menu entries and file types into
            # menu entries, icons and MIME types of the user's desktop.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d",
            # Wine draws through Mesa, which would keep its compiled shaders in the user's cache.
            "MESA_SHADER_CACHE_DISABLE": "true",
        })
        if desktop_folder:
            self.env.update({"XDG_DATA_HOME": os.path.join(desktop_folder, "data"),
                             "XDG_CONFIG_HOME": os.path.join(desktop_folder, "config")})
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
        # --kill returns once the server is signalled; it ends with the prefix's programs.
        subprocess.run([WINESERVER, "--wait"], env=self.env, check=False, timeout=60)


class Window:
    """A top-level X window of a Windows program, found by its title."""

    def __init__(self, xid):
        self.xid = xid
        self.last_reading = None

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

    def read(self, region=None):
        """One reading of the window, or of `region` of it ((x, y, width, height) from its
        top-left corner)."""
        x0, y0, _, _ = self.geometry()
        with tempfile.TemporaryDirectory() as folder:
            shot = self.picture(os.path.join(folder, "window.png"))
            if region:
                crop = os.path.join(folder, "region.png")
                x, y, width, height = region
                subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", crop], check=True,
                               capture_output=True)
                shot = crop
                x0, y0 = x0 + x, y0 + y
            # The window draws every text in a saturated colour (cyan, orange, the red warnings)
            # on near black, while Wine's dotted focus frame, the field's border and the slider
            # are white or grey: the picture Tesseract reads is each pixel's colourfulness (its
            # brightest channel less its darkest), so only the texts are left, made dark on
            # light and three times the size. A focused button reads as an unfocused one.
            ready = os.path.join(folder, "ocr.png")
            subprocess.run(["convert", shot, "(", "-clone", "0", "-channel", "RGB", "-separate",
                            "-evaluate-sequence", "max", ")", "(", "-clone", "0", "-channel", "RGB", "-separate",
                            "-evaluate-sequence", "min", ")", "-delete", "0", "-compose", "difference", "-composite",
                            "-negate", "-resize", f"{SCALE}%", ready], check=True, capture_output=True)
            # One thread: Tesseract's OpenMP threads spin while they wait for each other, and on a
            # machine whose cores are busy (the program, Wine, a build beside it) one reading then
            # takes ten times as long.
            tsv = subprocess.run(["tesseract", ready, "-", "--psm", "11", "tsv"], capture_output=True,
                                 text=True, check=True, env={**os.environ, "OMP_THREAD_LIMIT": "1"}).stdout
            with open(shot, "rb") as f, open(ready, "rb") as g:
                picture, prepared = f.read(), g.read()
        return Reading(picture, prepared, tsv, x0, y0)

    def wait_text(self, pattern, timeout=BUDGET, region=None):
        """The reading of the window (or of `region`) once its text matches `pattern`; None when
        none does within `timeout` seconds, with the last reading kept as `self.last_reading`."""
        give_up = time.monotonic() + timeout
        while True:
            reading = self.last_reading = self.read(region)
            if re.search(pattern, reading.text):
                return reading
            if time.monotonic() >= give_up:
                return None
            time.sleep(0.3)

    def expect_text(self, pattern, what, timeout=BUDGET, region=None):
        """The reading once the text matches `pattern`; else fails, keeping what was read last."""
        reading = self.wait_text(pattern, timeout, region)
        if reading is None:
            raise AssertionError(f"{what}: no text matching {pattern!r} within {timeout:.0f} s; "
                                 f"{self.last_reading.kept(what)}")
        return reading

    def word_position(self, pattern, timeout=BUDGET):
        """The centre of the first word matching `pattern`, waiting for it to show."""
        give_up = time.monotonic() + timeout
        while True:
            reading = self.last_reading = self.read()
            for word in reading.words:
                if re.search(pattern, word.text):
                    return word.x, word.y
            if time.monotonic() >= give_up:
                raise AssertionError(f"no word matching {pattern!r} in the window within {timeout:.0f} s; "
                                     f"{reading.kept('word ' + pattern)}")
            time.sleep(0.3)

    def click_word(self, pattern, timeout=BUDGET):
        """Clicks the first word matching `pattern`; its centre."""
        x, y = self.word_position(pattern, timeout)
        click(x, y)
        return x, y

    def row_at(self, y, height=40):
        """The region of the window a row of `height` pixels high centred on root ordinate `y`,
        for reading one line of widgets."""
        _, y0, width, _ = self.geometry()
        return (0, max(0, y - y0 - height // 2), width, height)

    def click_at(self, rel_x, rel_y):
        x0, y0, _, _ = self.geometry()
        click(x0 + rel_x, y0 + rel_y)


class Word:
    def __init__(self, text, x, y):
        self.text, self.x, self.y = text, x, y


class Reading:
    """What Tesseract read in one picture: its words with their centres in root coordinates,
    and the text, its lines joined by spaces. Keeps the picture, the one Tesseract was given
    and its output, so that a reading that failed can be looked at."""

    folder = None  # where failed readings are kept (set by the test)
    _kept = 0

    def __init__(self, picture, prepared, tsv, x0, y0):
        self.picture, self.prepared, self.tsv = picture, prepared, tsv
        self.words, lines = [], {}
        for row in csv.DictReader(io.StringIO(tsv), delimiter="\t", quoting=csv.QUOTE_NONE):
            if row.get("text", "").strip():
                text = row["text"].strip()
                self.words.append(Word(text, x0 + (int(row["left"]) + int(row["width"]) // 2) * 100 // SCALE,
                                       y0 + (int(row["top"]) + int(row["height"]) // 2) * 100 // SCALE))
                lines.setdefault((int(row["block_num"]), int(row["par_num"]), int(row["line_num"])), []).append(text)
        self.lines = [" ".join(line) for _, line in sorted(lines.items())]
        self.text = " ".join(self.lines)

    def kept(self, what):
        """Keeps the pictures and Tesseract's output in `Reading.folder`; says where, and what
        was read."""
        if not Reading.folder:
            return f"read {self.lines}"
        os.makedirs(Reading.folder, exist_ok=True)
        Reading._kept += 1
        stem = os.path.join(Reading.folder, f"{Reading._kept:02d}-" + re.sub(r"[^A-Za-z0-9]+", "-", what).strip("-"))
        with open(stem + ".png", "wb") as f:
            f.write(self.picture)
        with open(stem + "-tesseract.png", "wb") as f:
            f.write(self.prepared)
        with open(stem + ".tsv", "w", encoding="utf-8") as f:
            f.write(self.tsv)
        return f"read {self.lines} (kept: {stem}.png, {stem}-tesseract.png, {stem}.tsv)"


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
