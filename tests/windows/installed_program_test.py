#!/usr/bin/env python3
"""The Windows program as a Windows user meets it: installed by its installer under Wine, on the
test X server.

The installer runs silently into a Wine prefix of the test's own; the program starts from its
Start menu entry with its working directory elsewhere; keys are typed with xdotool into Wine's
Notepad, so they reach the program only through its low-level keyboard hook; the score goes
over HTTPS (Schannel) to scripts/score-server on 127.0.0.1; the tones are heard through SDL's
disk audio driver; what the window shows is read from its picture with Tesseract, and its
buttons are clicked where their labels are read. (Wine 8 gives no other way to the texts: UI
Automation answers for the window itself, but asking it for the window's children never returns,
and the accessibility of MSAA shows the window without children; Qt's widgets are no windows of
their own, so WM_GETTEXT reads only the title.)
The uninstaller runs last and must leave nothing behind.

usage: installed_program_test.py --installer EXE --zip ZIP --prefix FOLDER --source-dir DIR
                                 --version VERSION --window-text EXE [--screenshot PNG]
"""

import argparse
import array
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources as pe  # noqa: E402
import wine_desktop as wd  # noqa: E402

TITLE = "[ QENDRAL_OS : REDEDORAV_PRO ]"
INSTALL_FOLDER = ("Program Files", "Qendral Terminal")
SHORTCUT = ("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "Qendral Terminal",
            "Qendral Terminal.lnk")
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Qendral Terminal"
# The buttons by the first word of their labels, which is all Tesseract reads of some of them
# (it takes some underscores of the labels' face for spaces: "[ INITIALIZE MISSION ]").
START_BUTTON = r"INITIALIZE(_|$)"
STOP_BUTTON = r"TERMINATE(_|$)"
EXIT_BUTTON = r"EXIT(_|$)"
# The header of a mission recording; Tesseract reads some underscores as spaces.
RECORDING = r"RECORDING[_ ]ACTIVE"
# Where Wine looks a face up before its own fonts: a face named here is one the system has.
FONT_REPLACEMENTS = r"HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements"
# The sizes Windows shows an icon at, from a title bar's to Explorer's largest.
ICON_SIZES = {16, 24, 32, 48, 64, 128, 256}

# What the hook sees typed into Notepad, and what the engine makes of it: every key but
# Backspace is a character, every Backspace an error.
TYPED = [("type", "qendral"), ("key", "BackSpace"), ("type", "l ok"), ("key", "BackSpace"),
         ("key", "BackSpace"), ("type", "go")]
NOTEPAD_TEXT = "qendral go"
OPERATIVE = "OP_WINE 7"

NOTEPAD = "Untitled - Notepad"
# What the program does on its own once asked (the version request at start-up, an upload, the
# output stream) is waited for this long on a starved machine; texts read on the window get
# wine_desktop's budget, ten readings.
EXCHANGE_BUDGET = 60.0

ARGS = None


def pictures_folder():
    """Where failed readings and pictures of the screen are kept: beside the Wine prefix."""
    return ARGS.prefix.rstrip("/") + "-pictures"


def desktop_folder():
    """Where the Unix desktop's menus and icons of the prefix's programs would go."""
    return ARGS.prefix.rstrip("/") + "-desktop"


def typed_accuracy():
    characters = sum(len(text) for kind, text in TYPED if kind == "type")
    errors = sum(1 for kind, text in TYPED if kind == "key" and text == "BackSpace")
    return round((characters - errors) / characters * 100, 2)


class ScoreServer:
    """scripts/score-server on a free port of 127.0.0.1, its certificates in `folder`. What it
    prints is gathered as it comes, so that a test can wait for a request to have arrived."""

    def __init__(self, folder, latest=None):
        argv = [sys.executable, os.path.join(ARGS.source_dir, "scripts", "score-server"), "--port", "0",
                "--host", "localhost", "--folder", folder]
        if latest:
            argv += ["--latest", latest]
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.settings = {}
        for line in self.process.stdout:
            match = re.match(r"export (\w+)=(.*)", line)
            if match:
                self.settings[match.group(1)] = match.group(2)
            if line.startswith("# serving"):
                break
        self.ca_file = self.settings["SSL_CERT_FILE"]
        self._lines = []
        self._printed = threading.Condition()
        self._reader = threading.Thread(target=self._gather, daemon=True)
        self._reader.start()
        self._stopped = False

    def _gather(self):
        for line in self.process.stdout:
            with self._printed:
                self._lines.append(line.rstrip("\n"))
                self._printed.notify_all()

    def printed(self):
        """The lines it has printed so far, after the settings."""
        with self._printed:
            return list(self._lines)

    def wait_printed(self, pattern, timeout, since=0):
        """The first line matching `pattern` among those printed from line `since` on, waiting
        for it; None when none comes within `timeout` seconds."""
        give_up = time.monotonic() + timeout
        with self._printed:
            while True:
                for line in self._lines[since:]:
                    if re.search(pattern, line):
                        return line
                left = give_up - time.monotonic()
                if left <= 0:
                    return None
                self._printed.wait(left)

    def program_env(self, ca_file=None):
        """The three settings as the program under Wine takes them: the CA file by its Windows path."""
        return {"QENDRAL_SERVER_ORIGIN": self.settings["QENDRAL_SERVER_ORIGIN"],
                "QENDRAL_UPLINK_KEY": self.settings["QENDRAL_UPLINK_KEY"],
                "SSL_CERT_FILE": wd.windows_path(ca_file or self.ca_file)}

    def stop(self):
        """Stops the server (once); every line it printed."""
        if not self._stopped:
            self._stopped = True
            self.process.terminate()
            self.process.wait(10)
            self._reader.join(10)
            self.process.stdout.close()
        return self.printed()


class Installation(unittest.TestCase):
    """One installation shared by the tests, made by setUpModule and removed by the last test."""

    prefix = None

    @classmethod
    def installed(cls, *parts):
        return cls.prefix.drive_c(*INSTALL_FOLDER, *parts)

    def start_from_start_menu(self, env=None, log=None):
        """Starts the program through its Start menu entry, from a working directory that holds
        nothing of it, as Explorer would; the Popen of `start /wait`, whose exit status is the
        program's."""
        self.cwd = tempfile.mkdtemp(prefix="qendral-cwd-")
        self.addCleanup(shutil.rmtree, self.cwd, True)
        before = wd.Window.all_named(TITLE)
        process = self.prefix.start(["start", "/wait", "/unix", self.prefix.drive_c(*SHORTCUT)], env=env,
                                    cwd=self.cwd, log=log)
        # A test that failed half-way leaves no program running to hold the installed files.
        self.addCleanup(self.end_programs)
        window = wd.Window.find(TITLE, timeout=60, besides=before)
        if window is None:
            self.fail_with_picture("the program's window did not open")
        # The window has drawn once it shows its start button.
        if not window.wait_text(r"INITIALIZE"):
            self.fail_with_picture("the window shows no start button", window)
        return process, window

    def programs_running(self, program=b"qendral-terminal.exe"):
        """Whether a `program` of this test's Wine prefix still runs."""
        mark = ("WINEPREFIX=" + ARGS.prefix).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if program not in f.read():
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        return True
            except OSError:
                continue
        return False

    def end_programs(self):
        """Ends every program of the installation that still runs, and waits for their processes
        to end: until then a killed program's window stays on the screen, where the next test
        would take it for a window that was there before its own program started."""
        if not self.programs_running():
            return
        self.prefix.run(["taskkill", "/F", "/IM", "qendral-terminal.exe"], timeout=30)
        give_up = time.monotonic() + 30
        while self.programs_running() and time.monotonic() < give_up:
            time.sleep(0.2)

    def header_of_newer_version(self, window, server, since=0):
        """The window's text once its header tells of a newer version, which the program can
        only have learnt from `server` (from its line `since` on); fails, with a picture, when
        the server answers no version request or the header does not follow."""
        if not server.wait_printed(r"^VERSION ", EXCHANGE_BUDGET, since):
            self.fail_with_picture(f"no version request was answered; the server printed {server.printed()}")
        reading = window.wait_text(r"OUTDATED.VERSION")
        if reading is None:
            self.fail_with_picture(f"the header tells of no newer version, though the server answered; "
                                   f"it printed {server.printed()}", window)
        return reading.text

    def upload(self, window, server):
        """Enters the operative id in the terminated mission's field and uploads the score; fails,
        with a picture, unless the server stores it and the window tells of a successful upload."""
        window.click_word(r"ENTER")
        wd.type_text(OPERATIVE)
        since = len(server.printed())
        window.click_word(r"UPLINK_TO")
        if not server.wait_printed(r"^(SCORE|RETRY|REFUSED|TLS|CLOSED)", EXCHANGE_BUDGET, since):
            self.fail_with_picture(f"no upload reached the server; it printed {server.printed()}")
        if not window.wait_text(r"UPLINK[_ ]SUCCESSFUL"):
            self.fail_with_picture(f"no successful upload; the server printed {server.printed()}", window)

    def start_traced(self, calls):
        """Starts the program with Wine's relay trace of `calls` (module.Function); the Popen of
        its start, its window and the trace's file, complete once the program has ended."""
        self.prefix.regedit({r"HKEY_CURRENT_USER\Software\Wine\Debug": {"RelayInclude": ";".join(calls)}})
        log_path = os.path.join(tempfile.mkdtemp(prefix="qendral-relay-"), "relay.log")
        self.addCleanup(shutil.rmtree, os.path.dirname(log_path), True)
        with open(log_path, "w") as log:
            process, window = self.start_from_start_menu(env={"WINEDEBUG": "+relay"}, log=log)
        return process, window, log_path

    def fail_with_picture(self, message, window=None):
        """Fails, keeping a picture of the whole screen beside the Wine prefix, and the last
        reading of `window`, what Tesseract made of it included."""
        path = wd.picture_of_screen(pictures_folder(), self.id().rsplit(".", 1)[-1])
        read = ""
        if window is not None and window.last_reading is not None:
            read = "; " + window.last_reading.kept(self.id().rsplit(".", 1)[-1])
        self.fail(f"{message} (the screen: {path}){read}")

    def score_server(self, latest=None):
        folder = tempfile.mkdtemp(prefix="qendral-server-")
        server = ScoreServer(folder, latest)
        self.addCleanup(shutil.rmtree, folder, True)
        self.addCleanup(server.stop)
        return server

    def start_notepad(self):
        notepad = self.prefix.start([self.prefix.drive_c("windows", "system32", "notepad.exe")])
        self.addCleanup(lambda: notepad.poll() is not None or (notepad.kill(), notepad.wait(30)))
        window = wd.Window.find(NOTEPAD, timeout=30)
        self.assertIsNotNone(window, "Notepad did not open")
        return window

    def notepad_text(self):
        """The text on Notepad's page."""
        return subprocess.run([wd.WINE, ARGS.window_text, NOTEPAD], env=self.prefix.env, capture_output=True,
                              timeout=60).stdout.decode("utf-8", "replace")

    def type_into(self, notepad):
        """Gives Notepad the focus with a click and types TYPED into it; returns once its page
        shows them all, by when the program's keyboard hook has seen every key."""
        x, y, width, height = notepad.geometry()
        wd.click(x + width // 2, y + height // 2)
        # Wine hands the focus over some time after the click: no key before Notepad has it.
        give_up = time.monotonic() + EXCHANGE_BUDGET
        while self.prefix.run([ARGS.window_text, "--focused", NOTEPAD], timeout=60) != 0:
            self.assertLess(time.monotonic(), give_up, "Notepad did not get the keyboard focus")
            time.sleep(0.2)
        for kind, text in TYPED:
            if kind == "type":
                wd.type_text(text)
            else:
                wd.press(text)
        give_up = time.monotonic() + EXCHANGE_BUDGET
        while (page := self.notepad_text()) != NOTEPAD_TEXT:
            self.assertLess(time.monotonic(), give_up, f"Notepad shows {page!r}, not {NOTEPAD_TEXT!r}")
            time.sleep(0.2)

    def exit_program(self, process, window, terminated=False):
        """Terminates the session unless it is `terminated` already, and closes the program with
        the exit button that then takes the terminate button's place; the program's exit status."""
        if not terminated:
            window.click_word(STOP_BUTTON)
        window.click_word(EXIT_BUTTON)
        status = process.wait(30)
        self.assertTrue(window.wait_gone(), "the window stayed after the program ended")
        return status


class InstallerTest(Installation):
    def test_installs_every_file_of_the_zip_into_program_files(self):
        with zipfile.ZipFile(ARGS.zip) as z:
            top = z.namelist()[0].split("/")[0]
            expected = sorted(name[len(top) + 1:] for name in z.namelist() if not name.endswith("/"))
        root = self.installed()
        found = sorted(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                       for folder, _, names in os.walk(root) for name in names)
        self.assertEqual(sorted(expected + ["Uninstall.exe"]), found)
        for needed in ("bin/qendral-terminal.exe", "bin/platforms/qwindows.dll", "bin/styles/qwindowsvistastyle.dll",
                       "bin/imageformats/qjpeg.dll", "bin/SDL2.dll", "bin/SDL2_mixer.dll", "bin/libcurl.dll",
                       "share/qendral-terminal/logo.jpg", "share/qendral-terminal/fonts/LiberationMono-Regular.ttf",
                       "share/qendral-terminal/fonts/LiberationMono-Bold.ttf",
                       "share/qendral-terminal/fonts/LiberationMono-LICENSE.txt", "LICENSE.txt", "README.txt"):
            self.assertIn(needed, found)

    def test_silent_installation_starts_nothing(self):
        # The finish page's "Run Qendral Terminal" is not shown, so not taken, when installing
        # with /S; the installer has ended, and with it any program it started would have begun.
        self.assertFalse(self.programs_running(), "the silent installation started the program")

    def test_every_module_is_stripped(self):
        modules = [os.path.join(folder, name) for folder, _, names in os.walk(self.installed()) for name in names
                   if name.lower().endswith((".exe", ".dll"))]
        with_debug_information = []
        for module in modules:
            sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", module], capture_output=True, text=True,
                                      check=True).stdout
            if re.search(r"\s\.debug_\w+\s", sections):
                with_debug_information.append(os.path.relpath(module, self.installed()))
        self.assertEqual([], with_debug_information)

    def test_program_installer_and_uninstaller_carry_the_program_icon_and_file_details(self):
        program = pe.resources(self.installed("bin", "qendral-terminal.exe"))
        version = tuple(int(n) for n in (ARGS.version.split(".") + ["0", "0", "0"])[:4])
        fixed, strings = pe.version_info(program) or ((), {})
        self.assertEqual(version, fixed)
        self.assertEqual({"ProductName": "Qendral Terminal", "FileDescription": "Qendral Terminal",
                          "CompanyName": "Qendral Terminal", "ProductVersion": ARGS.version,
                          "FileVersion": ARGS.version, "OriginalFilename": "qendral-terminal.exe"},
                         {key: strings.get(key) for key in ("ProductName", "FileDescription", "CompanyName",
                                                            "ProductVersion", "FileVersion", "OriginalFilename")})
        self.assertRegex(strings.get("LegalCopyright", ""), r"^Copyright \(C\) Qendral Terminal maintainers\b")
        # The icon Explorer and the taskbar show: the program's first icon group.
        groups = pe.icon_groups(program)
        self.assertTrue(groups, "the program has no icon")
        icon = groups[min(groups, key=str)]
        self.assertEqual(ICON_SIZES, {width for width, height, _ in icon if width == height})
        self.assertTrue(all(bits == 32 for _, _, bits in icon), sorted(icon))
        # The installer and the uninstaller show the same images, not NSIS's own.
        for name, path in (("the installer", ARGS.installer), ("the uninstaller", self.installed("Uninstall.exe"))):
            with self.subTest(name):
                found = pe.resources(path)
                self.assertIn(icon, pe.icon_groups(found).values(), f"{name} does not show the program's icon")
                fixed, strings = pe.version_info(found) or ((), {})
                self.assertEqual((version, "Qendral Terminal", ARGS.version),
                                 (fixed, strings.get("ProductName"), strings.get("ProductVersion")))

    def test_program_declares_per_monitor_dpi_awareness(self):
        manifest = pe.manifest(pe.resources(self.installed("bin", "qendral-terminal.exe")))
        self.assertIsNotNone(manifest, "the program has no manifest")
        settings = {"dpiAware": None, "dpiAwareness": None}
        for element in ElementTree.fromstring(manifest).iter():
            name = element.tag.rsplit("}", 1)[-1]
            if name in settings:
                settings[name] = element.text.strip()
        self.assertEqual({"dpiAware": "true/pm", "dpiAwareness": "PerMonitorV2"}, settings)
        self.assertRegex(manifest, r'requestedExecutionLevel\s+level="asInvoker"')

    def test_every_dll_imported_is_installed_or_part_of_windows(self):
        # What Windows' loader would refuse to start: a DLL imported by the program, a plugin or
        # another DLL that is neither installed beside it nor one of the system's.
        bin_folder = self.installed("bin")
        system = {name.lower() for name in os.listdir(self.prefix.drive_c("windows", "system32"))}
        installed = {name.lower() for name in os.listdir(bin_folder)}
        modules = [os.path.join(folder, name) for folder, _, names in os.walk(bin_folder) for name in names
                   if name.lower().endswith((".exe", ".dll"))]
        self.assertGreater(len(modules), 10)
        for module in modules:
            dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", module], capture_output=True, text=True,
                                  check=True).stdout
            for dll in re.findall(r"DLL Name: (\S+)", dump):
                if dll.lower().startswith(("api-ms-win-", "ext-ms-win-")):
                    continue  # API sets: names the loader maps onto system DLLs
                self.assertTrue(dll.lower() in installed or dll.lower() in system,
                                f"{os.path.basename(module)} imports {dll}, which is nowhere")

    def test_adds_nothing_to_the_unix_desktop(self):
        # Wine's menu builder would make the Start menu entries into menu entries and icons of the
        # Unix desktop, in the user's home were its folders not the test's own; it is turned off.
        give_up = time.monotonic() + 60
        while self.programs_running(b"winemenubuilder") and time.monotonic() < give_up:
            time.sleep(0.2)
        made = [os.path.join(folder, name) for folder, _, names in os.walk(desktop_folder()) for name in names]
        self.assertEqual([], made)

    def test_start_menu_entry_and_uninstaller_are_registered(self):
        self.assertTrue(os.path.isfile(self.prefix.drive_c(*SHORTCUT)))
        values = self.prefix.reg_query(UNINSTALL_KEY)
        self.assertEqual("Qendral Terminal " + ARGS.version, values.get("DisplayName"))
        self.assertEqual(r'"C:\Program Files\Qendral Terminal\Uninstall.exe"', values.get("UninstallString"))
        # What "Installed apps" lists beside the name.
        self.assertEqual(("Qendral Terminal", ARGS.version, r"C:\Program Files\Qendral Terminal\bin\qendral-terminal.exe"),
                         (values.get("Publisher"), values.get("DisplayVersion"), values.get("DisplayIcon")))
        self.assertEqual(r"C:\Program Files\Qendral Terminal\README.txt", values.get("HelpLink"))
        self.assertTrue(os.path.isfile(self.installed("README.txt")))
        # The size in KiB of every installed file, the uninstaller included.
        size = sum(os.path.getsize(os.path.join(folder, name))
                   for folder, _, names in os.walk(self.installed()) for name in names)
        self.assertRegex(values.get("EstimatedSize", ""), r"^0x[0-9a-fA-F]+$")
        self.assertAlmostEqual(size // 1024, int(values["EstimatedSize"], 16), delta=1)


def fonts_added(relay):
    """The font files the program added for itself, by the names Wine's trace gives them."""
    return sorted(re.findall(r'Call gdi32\.AddFontResourceExW\([0-9a-f]+ L"([^"]*)"', relay))


class WindowTest(Installation):
    def test_opens_from_the_start_menu_with_its_logo_and_closes_with_status_0_unhooked(self):
        # Wine's relay trace of the two hook calls shows the hook set and removed again; that of
        # the font calls, the faces the program brings loaded, since plain Wine has no Courier New.
        process, window, log_path = self.start_traced(
            ["user32.SetWindowsHookExW", "user32.UnhookWindowsHookEx", "gdi32.AddFontResourceExW"])
        self.assertEqual(TITLE, window.title())
        _, _, width, height = window.geometry()
        self.assertEqual((800, 950), (width, height))
        self.assertGreater(logo_pixels(window), 500, "no logo at the top of the window")
        # The small labels read as they are written: the face standing in for Courier New draws
        # every letter (a face Wine picks for the name itself, or Liberation Mono 1, draws
        # "SYS__OAD" and "SECURITY_.OCK"). What is at stake is the L's stem: Tesseract reads this
        # face's D at this size as G now and then.
        window.expect_text(r"SYS.?LOA[DG].*SECURITY.?LOCK: \d+s", "the load and lock labels do not read right")
        self.assertEqual(0, self.exit_program(process, window))
        with open(log_path, errors="replace") as log:
            relay = log.read()
        fonts = "C:\\Program Files\\Qendral Terminal\\share\\qendral-terminal\\fonts\\"
        self.assertEqual([fonts + "LiberationMono-Bold.ttf", fonts + "LiberationMono-Regular.ttf"],
                         [path.replace("/", "\\") for path in fonts_added(relay)])
        self.assertNotRegex(relay, r"Ret\s+gdi32\.AddFontResourceExW\(\) retval=0+ ", "a font was refused")
        hooked = re.search(r"Ret\s+user32\.SetWindowsHookExW\(\) retval=([0-9a-fA-F]+)", relay)
        self.assertIsNotNone(hooked, "the program set no keyboard hook")
        self.assertNotEqual(0, int(hooked.group(1), 16))
        self.assertRegex(relay, r"Call user32\.UnhookWindowsHookEx\(0*%s\)" % hooked.group(1).lstrip("0"))
        self.assertRegex(relay, r"Ret\s+user32\.UnhookWindowsHookEx\(\) retval=0*1 ")


def logo_pixels(window):
    """Cyan pixels in the top band of the window, where the logo is drawn."""
    with tempfile.TemporaryDirectory() as folder:
        shot = window.picture(os.path.join(folder, "top.png"))
        raw = os.path.join(folder, "top.rgb")
        subprocess.run(["convert", shot, "-crop", "800x110+0+0", "-depth", "8", "rgb:" + raw], check=True)
        with open(raw, "rb") as f:
            data = f.read()
    return sum(1 for i in range(0, len(data) - 2, 3) if data[i] < 80 and data[i + 1] > 150 and data[i + 2] > 150)


class FontTest(Installation):
    def test_with_courier_new_on_the_system_it_loads_no_face_of_its_own(self):
        # Courier New, as Wine takes it from the replacement table (the face is Liberation Mono
        # through fontconfig): the program has no need of the face it brings, and loads none.
        self.prefix.regedit({FONT_REPLACEMENTS: {"Courier New": "Liberation Mono"}})
        self.addCleanup(self.prefix.run, ["reg", "delete", FONT_REPLACEMENTS.replace("HKEY_CURRENT_USER", "HKCU"),
                                          "/v", "Courier New", "/f"])
        process, window, log_path = self.start_traced(["gdi32.AddFontResourceExW"])
        self.assertEqual(0, self.exit_program(process, window))
        with open(log_path, errors="replace") as log:
            relay = log.read()
        self.assertIn("RelayInclude", relay, "Wine traced nothing")
        self.assertEqual([], fonts_added(relay))


class UploadTest(Installation):
    def test_keys_typed_into_notepad_are_counted_and_the_score_uploaded(self):
        server = self.score_server()
        process, window = self.start_from_start_menu(env=server.program_env())
        notepad = self.start_notepad()
        window.click_word(START_BUTTON)
        window.expect_text(RECORDING, "the mission did not start")
        # Notepad gets the keys: the program counts keys typed into another program.
        self.type_into(notepad)
        window.click_word(STOP_BUTTON)
        accuracy = f"{typed_accuracy():.2f}%"
        window.expect_text(re.escape(accuracy), f"the window does not show {accuracy}")
        self.upload(window, server)
        if ARGS.screenshot:
            window.picture(ARGS.screenshot)
        self.assertEqual(0, self.exit_program(process, window, terminated=True))
        scores = [line for line in server.stop() if line.startswith("SCORE")]
        self.assertEqual(1, len(scores), scores)
        match = re.match(r"SCORE #1 '(.*)': [0-9.]+ wpm, ([0-9.]+)% accuracy", scores[0])
        self.assertIsNotNone(match, scores[0])
        self.assertEqual(OPERATIVE, match.group(1))
        self.assertEqual(typed_accuracy(), float(match.group(2)))


class BeaconTest(Installation):
    def test_header_tells_of_the_newer_version_only_over_a_verified_connection(self):
        server = self.score_server(latest="1.2")
        other = self.score_server()
        other.stop()
        # The right certificate authority, then another one: Schannel must refuse the second.
        for ca_file, outdated in ((server.ca_file, True), (other.ca_file, False)):
            with self.subTest(trusted=outdated):
                since = len(server.printed())
                process, window = self.start_from_start_menu(env=server.program_env(ca_file))
                if outdated:
                    line = self.header_of_newer_version(window, server, since)
                    self.assertRegex(line, r"OUTDATED.VERSION\W{0,4}1\.2 AVAILABLE")
                else:
                    # The program's exchange ends at the certificate (Schannel checks it once the
                    # handshake is over): the server answers nothing, and the window, read after
                    # that, tells of no version.
                    refused = server.wait_printed(r"^(TLS HANDSHAKE FAILED|CLOSED|VERSION)", EXCHANGE_BUDGET, since)
                    self.assertIsNotNone(refused, f"the program never reached the server: {server.printed()}")
                    self.assertNotRegex(refused, r"^VERSION", "a server with an untrusted certificate was asked")
                    reading = window.expect_text(r"SYSTEM.STATUS", "the window shows no status")
                    if re.search(r"OUTDATED.VERSION", reading.text):
                        self.fail_with_picture("a version was taken from a server with an untrusted certificate",
                                               window)
                self.assertEqual(0, self.exit_program(process, window))
        server.stop()


class SettingsFileTest(Installation):
    """The uplink settings taken from uplink.conf files, with no variable set: the machine's file
    in %PROGRAMDATA%, and the user's in %APPDATA%, which comes first."""

    def write_uplink_conf(self, variable, server, ca_file):
        folder = os.path.join(self.prefix.folder_of(variable), "Qendral Terminal")
        os.makedirs(folder, exist_ok=True)
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "uplink.conf"), "w", encoding="utf-8", newline="\r\n") as f:
            f.write(f"; written by the test\n[uplink]\norigin = {server.settings['QENDRAL_SERVER_ORIGIN']}\n"
                    f"key = {server.settings['QENDRAL_UPLINK_KEY']}\nca_file = {ca_file}\n")
        return folder

    def test_uplink_conf_of_the_user_then_of_the_machine(self):
        mine = self.score_server(latest="1.2")
        machine = self.score_server(latest="1.3")
        # The machine's file names its authority by an absolute path, the user's by one relative
        # to the file's folder, as the file the score site offers suggests.
        self.write_uplink_conf("PROGRAMDATA", machine, wd.windows_path(machine.ca_file).replace("\\", "/"))
        process, window = self.start_from_start_menu()
        self.assertRegex(self.header_of_newer_version(window, machine), r"1\.3 AVAILABLE")
        self.assertEqual(0, self.exit_program(process, window))

        folder = self.write_uplink_conf("APPDATA", mine, "server-ca.pem")
        shutil.copyfile(mine.ca_file, os.path.join(folder, "server-ca.pem"))
        process, window = self.start_from_start_menu()
        self.assertRegex(self.header_of_newer_version(window, mine), r"1\.2 AVAILABLE")
        # The key comes from the user's file too: the score goes to that server alone.
        window.click_word(START_BUTTON)
        window.expect_text(RECORDING, "the mission did not start")
        window.click_word(STOP_BUTTON)
        self.upload(window, mine)
        self.assertEqual(0, self.exit_program(process, window, terminated=True))
        scores = [line for line in mine.stop() if line.startswith("SCORE")]
        self.assertEqual(1, len(scores), scores)
        self.assertRegex(scores[0], rf"SCORE #1 '{re.escape(OPERATIVE)}'")
        self.assertEqual([], [line for line in machine.stop() if line.startswith("SCORE")])


class ToneTest(Installation):
    def wait_for_recording(self, path, size, message):
        """Waits for the disk driver's stream at `path` to hold `size` bytes."""
        give_up = time.monotonic() + EXCHANGE_BUDGET
        while not os.path.exists(path) or os.path.getsize(path) < size:
            self.assertLess(time.monotonic(), give_up, message)
            time.sleep(0.1)

    def test_key_presses_sound_880_hz_and_nothing_when_muted(self):
        for muted in (False, True):
            with self.subTest(muted=muted):
                folder = tempfile.mkdtemp(prefix="qendral-audio-")
                self.addCleanup(shutil.rmtree, folder, True)
                recording = os.path.join(folder, "out.raw")
                process, window = self.start_from_start_menu(env={
                    "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": wd.windows_path(recording),
                    "QENDRAL_SERVER_ORIGIN": ""})
                notepad = self.start_notepad()
                if muted:
                    _, y = window.click_word(r"SOUND")
                    # The button's own row, read after the click that gave it the focus.
                    window.expect_text(r"SOUND\W+MUTED", "the sound button does not read MUTED",
                                       region=window.row_at(y))
                window.click_word(START_BUTTON)
                window.expect_text(RECORDING, "the mission did not start")
                # The sound output opens when a mission starts, muted or not: its stream has begun.
                self.wait_for_recording(recording, 1, "the disk audio driver wrote nothing")
                started = os.path.getsize(recording)
                self.type_into(notepad)
                # Every key has been counted, and each starts its chirp then: the stream goes on a
                # second past that, in its own time, before it is read.
                self.wait_for_recording(recording, os.path.getsize(recording) + SECOND_OF_AUDIO,
                                        "the disk audio driver stopped writing")
                self.assertEqual(0, self.exit_program(process, window))
                samples = read_samples(recording, started)
                self.assertGreater(len(samples), 44100, "the disk driver wrote less than a second")
                if muted:
                    self.assertEqual(0, max(abs(s) for s in samples), "a muted program sounded")
                else:
                    # Windows of 20 ms in which 880 Hz stands out: at least one per key typed.
                    chirps = tone_windows(samples, 880)
                    self.assertGreaterEqual(chirps, 5, "no 880 Hz chirps after the key presses")


SECOND_OF_AUDIO = 44100 * 4  # bytes of the disk driver's 16-bit stereo stream


def read_samples(path, start_byte):
    """The left channel of the disk driver's signed 16-bit stereo stream from `start_byte` on."""
    data = array.array("h")
    with open(path, "rb") as f:
        f.seek(start_byte - start_byte % 4)
        data.frombytes(f.read())
    return data[0::2]


def tone_windows(samples, frequency, rate=44100, size=882):
    """How many 20 ms windows hold `frequency` far above the half and the double of it."""
    def power(window, f):
        k = 2 * math.cos(2 * math.pi * f / rate)
        s1 = s2 = 0.0
        for x in window:
            s1, s2 = x + k * s1 - s2, s1
        return s1 * s1 + s2 * s2 - k * s1 * s2
    found = 0
    for i in range(0, len(samples) - size, size):
        window = samples[i:i + size]
        if max(abs(x) for x in window) < 200:
            continue
        p = power(window, frequency)
        if p > 20 * power(window, frequency / 2) and p > 20 * power(window, frequency * 2):
            found += 1
    return found


class UninstallTest(Installation):
    def test_uninstaller_removes_every_installed_file(self):
        root = self.installed()
        # No program of the installation runs any more to hold its files.
        give_up = time.monotonic() + 30
        while self.programs_running() and time.monotonic() < give_up:
            time.sleep(0.5)
        self.assertFalse(self.programs_running(), "a program of the installation still runs")
        self.assertEqual(0, self.prefix.run([self.installed("Uninstall.exe"), "/S"]))
        # The uninstaller works from a copy of itself in the temporary folder: wait for it to
        # have removed the files, then the Start menu entry, then its registry entry.
        menu = os.path.dirname(self.prefix.drive_c(*SHORTCUT))
        give_up = time.monotonic() + 60
        while (os.path.exists(root) or os.path.exists(menu) or self.prefix.reg_query(UNINSTALL_KEY)) \
                and time.monotonic() < give_up:
            time.sleep(0.5)
        left = [os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names]
        self.assertFalse(os.path.exists(root), f"left behind: {left}")
        self.assertFalse(os.path.exists(menu))
        self.assertEqual({}, self.prefix.reg_query(UNINSTALL_KEY))


def setUpModule():
    wd.Reading.folder = pictures_folder()
    prefix = wd.WinePrefix(ARGS.prefix, desktop_folder())
    Installation.prefix = prefix
    # Notepad opens beside the terminal's window, so neither covers the other.
    prefix.regedit({r"HKEY_CURRENT_USER\Software\Microsoft\Notepad": {
        "iWindowPosX": "dword:00000334", "iWindowPosY": "dword:0000003c",
        "iWindowPosDX": "dword:000001b8", "iWindowPosDY": "dword:00000190"}})
    status = prefix.run([ARGS.installer, "/S"], timeout=300)
    if status != 0:
        raise RuntimeError(f"the installer exited with {status}")


def tearDownModule():
    if Installation.prefix:
        Installation.prefix.close()
    # The prefix was the test's alone; what a failure keeps is in the pictures' folder.
    shutil.rmtree(ARGS.prefix, ignore_errors=True)
    shutil.rmtree(desktop_folder(), ignore_errors=True)


def load_tests(loader, tests, pattern):
    # The installation's life in order: checked, used, removed.
    suite = unittest.TestSuite()
    for case in (InstallerTest, WindowTest, FontTest, UploadTest, BeaconTest, SettingsFileTest, ToneTest,
                 UninstallTest):
        suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--prefix", required=True, help="the Wine prefix to install into (made afresh, removed "
                        "at the end)")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--window-text", required=True, help="window_text.exe, which reads Notepad's page")
    parser.add_argument("--screenshot", help="where to keep a picture of the window after the upload "
                        "(default: windows.png in $QENDRAL_SCREENSHOT_DIR when that is set)")
    ARGS, rest = parser.parse_known_args()
    if not ARGS.screenshot and os.environ.get("QENDRAL_SCREENSHOT_DIR"):
        ARGS.screenshot = os.path.join(os.environ["QENDRAL_SCREENSHOT_DIR"], "windows.png")
    if not wd.have_tools():
        sys.exit("xdotool, xwininfo, ImageMagick and tesseract are needed")
    for folder in (ARGS.prefix, pictures_folder(), desktop_folder()):
        shutil.rmtree(folder, ignore_errors=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
