#!/usr/bin/env python3
"""The installer as a user goes through its pages, and the installed program on a display scaled
to 150 %.

On an X server of the test's own, large enough for the scaled window, with a Wine prefix of its
own: the installer runs without /S, its pages are read through their controls (dialog_controls.exe,
Wine answers WM_GETTEXT and BM_GETCHECK for them) and their buttons clicked with xdotool. The
finish page offers "Run Qendral Terminal", ticked, and Finish starts the program. Then, with
Wine's LogPixels at 144 (150 %), the program started from its Start menu entry keeps its window
at 800 x 950 logical pixels, 1200 x 1425 on the screen, and draws its contents at that scale.

usage: installer_pages_test.py --installer EXE --prefix FOLDER --dialog-controls EXE
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_desktop as wd  # noqa: E402

TITLE = "[ QENDRAL_OS : REDEDORAV_PRO ]"
INSTALLER_TITLE = "Qendral Terminal Setup"
SHORTCUT = ("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "Qendral Terminal",
            "Qendral Terminal.lnk")
# The pages before the installation, each by its heading, with the button that leaves it.
PAGES = [("Welcome to Qendral Terminal Setup", "Next >"), ("License Agreement", "I Agree"),
         ("Choose Install Location", "Next >"), ("Choose Start Menu Folder", "Install")]
FINISH_PAGE = "Completing Qendral Terminal Setup"
# Room for the scaled window (1425 px and its title bar) on the screen.
SCREEN = "1600x1600"

ARGS = None

Control = collections.namedtuple("Control", "kind visible enabled checked left top right bottom text")


class XServer:
    """An Xvfb of the test's own, on a display number it picks itself."""

    def __init__(self, screen):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen + "x24",
                                         "-nolisten", "tcp"], pass_fds=(write,), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        # Xvfb writes the number once it takes clients; it ends the pipe, with nothing, when it fails.
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.process.wait(10)
            raise RuntimeError(f"Xvfb did not start (status {self.process.returncode})")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def controls(prefix):
    """The controls of the installer's window (its title ends in the page's name); [] while there
    is none. Accelerator marks are left out of the texts ("&Next >" is "Next >")."""
    out = subprocess.run([wd.WINE, ARGS.dialog_controls, INSTALLER_TITLE], env=prefix.env, capture_output=True,
                         timeout=60).stdout.decode("utf-8", "replace")
    found = []
    for line in out.splitlines():
        fields = line.rstrip("\r").split("\t")
        if len(fields) == 9:
            kind, visible, enabled, checked, left, top, right, bottom, text = fields
            found.append(Control(kind, visible == "1", enabled == "1", {"1": True, "0": False}.get(checked),
                                 int(left), int(top), int(right), int(bottom), text.replace("&", "").strip()))
    return found


def shown(found, text, kind=None):
    """The visible, enabled control reading `text` (of `kind`), or None."""
    return next((c for c in found if c.visible and c.enabled and c.text == text and kind in (None, c.kind)), None)


class Installation(unittest.TestCase):
    prefix = None

    def wait_for_page(self, heading, timeout=60.0):
        """The controls of the installer once it shows the page headed `heading`."""
        give_up = time.monotonic() + timeout
        while True:
            found = controls(self.prefix)
            if shown(found, heading, "Static"):
                return found
            if time.monotonic() >= give_up:
                self.fail_with_picture(f"the installer shows no page {heading!r}; it shows "
                                       f"{[c.text for c in found if c.visible and c.text]}")
            time.sleep(0.2)

    def click_button(self, found, text):
        button = shown(found, text, "Button")
        self.assertIsNotNone(button, f"no button {text!r}")
        wd.click((button.left + button.right) // 2, (button.top + button.bottom) // 2)

    def fail_with_picture(self, message):
        """Fails, keeping a picture of the whole screen beside the Wine prefix."""
        path = wd.picture_of_screen(ARGS.prefix.rstrip("/") + "-pictures", self.id().rsplit(".", 1)[-1])
        self.fail(f"{message} (the screen: {path})")

    def close_program(self, window):
        """Closes the program as its title bar's button would, and waits for its window to go."""
        self.prefix.run(["taskkill", "/IM", "qendral-terminal.exe"], timeout=60)
        self.assertTrue(window.wait_gone(30), "the program's window stayed")


class InstallerPagesTest(Installation):
    def test_finish_page_offers_to_run_the_program_and_finish_starts_it(self):
        installer = self.prefix.start([ARGS.installer])
        self.addCleanup(lambda: installer.poll() is not None or installer.kill())
        for heading, button in PAGES:
            self.click_button(self.wait_for_page(heading), button)
        # The installation runs, then its last page.
        finish = self.wait_for_page(FINISH_PAGE, timeout=180)
        run = shown(finish, "Run Qendral Terminal", "Button")
        self.assertIsNotNone(run, "the finish page offers no \"Run Qendral Terminal\"")
        self.assertTrue(run.checked, "\"Run Qendral Terminal\" is not ticked")
        self.click_button(finish, "Finish")
        window = wd.Window.find(TITLE, timeout=60)
        if window is None:
            self.fail_with_picture("Finish did not start the program")
        self.assertEqual(0, installer.wait(60))
        self.close_program(window)


class ScaledDisplayTest(Installation):
    def test_window_keeps_its_size_in_logical_pixels_at_150_percent(self):
        desktop = r"HKEY_CURRENT_USER\Control Panel\Desktop"
        self.prefix.regedit({desktop: {"LogPixels": "dword:00000090"}})
        self.addCleanup(self.prefix.regedit, {desktop: {"LogPixels": "dword:00000060"}})
        cwd = tempfile.mkdtemp(prefix="qendral-cwd-")
        self.addCleanup(shutil.rmtree, cwd, True)
        process = self.prefix.start(["start", "/wait", "/unix", self.prefix.drive_c(*SHORTCUT)], cwd=cwd)
        self.addCleanup(lambda: process.poll() is not None or process.kill())
        window = wd.Window.find(TITLE, timeout=60)
        if window is None:
            self.fail_with_picture("the program's window did not open")
        if not window.wait_text(r"INITIALIZE"):
            self.fail_with_picture("the window shows no start button")
        x, _, width, height = window.geometry()
        self.assertEqual((1200, 1425), (width, height))
        # The logo, 100 px, is drawn at 150 px too: its ring, 86 px across unscaled, about 129.
        left, right = logo_extent(window, 165)
        self.assertAlmostEqual(129, right - left + 1, delta=4)
        self.assertAlmostEqual(width / 2, (left + right + 1) / 2, delta=3)
        self.close_program(window)
        self.assertEqual(0, process.wait(30))


def logo_extent(window, band):
    """The first and last column of cyan pixels in the top `band` rows of the window."""
    _, _, width, _ = window.geometry()
    with tempfile.TemporaryDirectory() as folder:
        shot = window.picture(os.path.join(folder, "top.png"))
        raw = subprocess.run(["convert", shot, "-crop", f"{width}x{band}+0+0", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
    columns = [(i // 3) % width for i in range(0, len(raw) - 2, 3)
               if raw[i] < 80 and raw[i + 1] > 150 and raw[i + 2] > 150]
    if not columns:
        raise AssertionError("no logo at the top of the window")
    return min(columns), max(columns)


X_SERVER = None


def setUpModule():
    global X_SERVER
    X_SERVER = XServer(SCREEN)
    os.environ["DISPLAY"] = X_SERVER.display
    prefix = wd.WinePrefix(ARGS.prefix)
    # The Start menu entries stay in the prefix: no menu entries of the user's desktop made.
    prefix.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
    Installation.prefix = prefix


def tearDownModule():
    if Installation.prefix:
        Installation.prefix.close()
    if X_SERVER:
        X_SERVER.close()
    shutil.rmtree(ARGS.prefix, ignore_errors=True)


def load_tests(loader, tests, pattern):
    # Installed through the pages first, then used.
    suite = unittest.TestSuite()
    for case in (InstallerPagesTest, ScaledDisplayTest):
        suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--prefix", required=True, help="the Wine prefix to install into (made afresh)")
    parser.add_argument("--dialog-controls", required=True, help="dialog_controls.exe, which reads the pages")
    ARGS, rest = parser.parse_known_args()
    if not wd.have_tools() or not shutil.which("Xvfb"):
        sys.exit("Xvfb, xdotool, xwininfo, ImageMagick and tesseract are needed")
    shutil.rmtree(ARGS.prefix, ignore_errors=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
