"""The real interface in the real window: title bar, navigation, settings."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import (AppProcess, app_data_folder, app_window, drag, env, start_session, wait_exited,
                     wait_for)
from peers import read_text
from ui import TerminalUi
from webdriver import ELEMENT, WebDriverError

APP = "app://localhost/"
ROUTES = [("Port Forwarding", "/port-forwarding"), ("Keychain", "/keychain"),
          ("Settings", "/settings"), ("Connections", "/")]

ACTIVE_TAB = "return [...document.querySelectorAll('nav button[data-active=true]')].map(b => b.textContent)"
BUTTON = ("return [...document.querySelectorAll(arguments[0])]"
          ".find(b => b.textContent.trim() === arguments[1] || b.getAttribute('aria-label') === arguments[1]) || null")


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=10).stdout


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


# The driver starts the app as its own child, so a test cannot wait for it.
# Started in its place, this passes arguments, environment and stop signals on
# to the real executable and writes its exit code to a file when it ends.
RECORD_EXIT = """#!/usr/bin/env python3
import ctypes, os, signal, subprocess, sys
PR_SET_PDEATHSIG = 1
def end_with_us():  # the driver may kill us outright; the app must not outlive us
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
app = subprocess.Popen([{exe!r}, *sys.argv[1:]], preexec_fn=end_with_us)
for sig in (signal.SIGTERM, signal.SIGINT):
    signal.signal(sig, lambda n, _: app.send_signal(n))
code = app.wait()
with open({status!r} + ".tmp", "w") as f:
    f.write(str(code))
os.replace({status!r} + ".tmp", {status!r})
sys.exit(code if code >= 0 else 128 - code)
"""


def start_recorded_session(folder):
    """A driver session whose app writes its exit code to the returned file once it ends."""
    status = os.path.join(folder, "exit-code")
    launcher = os.path.join(folder, "tarnvik-recorded")
    with open(launcher, "w") as f:
        f.write(RECORD_EXIT.format(exe=env("TARNVIK_EXE"), status=status))
    os.chmod(launcher, 0o755)
    return start_session(launcher), status


class InterfaceTest(unittest.TestCase):
    def open_app(self):
        self.s.navigate(APP)
        wait_for(lambda: self.s.execute("return document.querySelectorAll('nav button').length") >= 4,
                 what="the title bar")

    def button(self, label, scope="button"):
        found = wait_for(lambda: self.s.execute(BUTTON, scope, label), what=f"the button {label!r}")
        return found[ELEMENT]

    def click(self, label, scope="button"):
        self.s.click(self.button(label, scope))


class Interface(InterfaceTest):
    @classmethod
    def setUpClass(cls):
        cls.s = start_session()

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()
        wait_exited(cls.s)

    def setUp(self):
        self.open_app()

    def test_title_bar_navigates_between_the_routes(self):
        self.assertEqual(self.s.execute(ACTIVE_TAB), ["Connections"])
        for label, path in ROUTES:
            self.click(label, "nav button")
            wait_for(lambda: self.s.execute("return location.pathname") == path, what=path)
            wait_for(lambda: self.s.execute(ACTIVE_TAB) == [label], what=f"{label} marked")
        # The developer page has no tab of its own: Connections stays marked and leads home.
        self.s.execute("history.pushState(null, '', '/oauth-test'); dispatchEvent(new PopStateEvent('popstate'))")
        wait_for(lambda: self.s.execute("return location.pathname") == "/oauth-test", what="/oauth-test")
        wait_for(lambda: self.s.execute(ACTIVE_TAB) == ["Connections"], what="Connections marked")
        self.click("Connections", "nav button")
        wait_for(lambda: self.s.execute("return location.pathname") == "/", what="/")
        self.assertEqual(self.s.execute("return document.title"), "Tarnvik")

    def test_theme_choice_lands_in_settings_json(self):
        self.click("Settings", "nav button")
        self.s.click(wait_for(lambda: self.s.execute(
            "return [...document.querySelectorAll('button')].find(b => b.textContent.includes('Choose Theme')) || null"),
            what="the theme button")[ELEMENT])
        self.click("Nord", "[role=dialog] button")
        wait_for(lambda: self.s.execute("return document.documentElement.dataset.theme") == "nord", what="nord")
        path = os.path.join(app_data_folder(), "settings.json")
        # Name and mode are two writes, each saved before it completes.
        wait_for(lambda: {k: (read_json(path) or {}).get(k) for k in ("themeName", "themeMode")}
                 == {"themeName": "nord", "themeMode": "light"}, what="the theme in settings.json")

    def test_a_press_on_the_title_bar_moves_the_window(self):
        wid = app_window(self.s)
        info = x("xwininfo", "-id", wid)
        left = int(info.split("Absolute upper-left X:")[1].split()[0])
        top = int(info.split("Absolute upper-left Y:")[1].split()[0])

        def moved():
            info = x("xwininfo", "-id", wid)
            return (int(info.split("Absolute upper-left X:")[1].split()[0]),
                    int(info.split("Absolute upper-left Y:")[1].split()[0])) == (left + 60, top + 40)
        # Right of the navigation tabs, left of the window buttons: the drag region.
        drag(left + 700, top + 12, 6, 4, moved, what="the moved window")


class WindowButtons(InterfaceTest):
    """Its own session: the last step closes the window, which ends the app."""

    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        self.s, self.exit_code_file = start_recorded_session(folder)
        self.addCleanup(self.s.quit)
        self.open_app()

    def test_window_buttons(self):
        # The title bar is the page's first header (the sidebar has one of its own).
        labels = self.s.execute("return [...document.querySelector('header').querySelectorAll('button[aria-label]')]"
                                ".filter(b => b.getClientRects().length > 0).map(b => b.getAttribute('aria-label'))")
        self.assertEqual(labels, ["Minimize", "Maximize", "Close"])
        self.click("Maximize")
        time.sleep(0.5)
        # Xvfb has no window manager, so the window may stay as it is; the label follows the host's answer.
        maximized = self.s.invoke("plugin:window|is_maximized")
        self.assertEqual(maximized[0], "ok")
        expected = "Restore" if maximized[1] else "Maximize"
        wait_for(lambda: self.s.execute(BUTTON, "header button", expected), what=expected)
        self.click(expected)
        close = self.button("Close")
        try:
            self.s.click(close)
        except WebDriverError:
            pass  # the window may close before the driver answers the click

        def gone():
            try:
                self.s.title()
                return False
            except (WebDriverError, OSError):
                return True
        wait_for(gone, timeout=15, what="the app to end")
        wait_exited(self.s)
        # Closing from the title bar is a normal end, not a crash or a kill.
        code = wait_for(lambda: read_text(self.exit_code_file), timeout=15, what="the app's exit code")
        self.assertEqual(code, "0")


# Animations still playing (a finished one with a fill is not).
RUNNING_ANIMATIONS = ("return document.getAnimations().filter(a => a.playState === 'running')"
                      ".map(a => a.animationName || a.transitionProperty || a.constructor.name)")


class IdleWindow(unittest.TestCase):
    """Nothing keeps repainting a window left alone: without a GPU every frame costs the CPU."""

    @classmethod
    def setUpClass(cls):
        cls.s = start_session()
        cls.ui = TerminalUi(cls.s)
        cls.ui.open_app()

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()
        wait_exited(cls.s)

    def running(self):
        return self.s.execute(RUNNING_ANIMATIONS)

    def comes_to_rest(self, where):
        wait_for(lambda: not self.running(), timeout=8, what=lambda: f"{where} to rest; running: {self.running()}")

    def test_every_page_and_a_focused_terminal_come_to_rest(self):
        ui = self.ui
        # The sign-in highlight plays on the first showing of the page in a run, and ends.
        ui.go("Settings")
        wait_for(lambda: "app-sheen" in self.running(), timeout=10, what="the sign-in highlight")
        self.comes_to_rest("Settings")
        for page in ("Port Forwarding", "Keychain", "Settings", "Connections"):
            ui.go(page)
            time.sleep(0.5)  # past the highlight's delay, had it started again
            self.assertNotIn("app-sheen", self.running(), page)
            self.comes_to_rest(page)
        ui.click("Local Terminal", exact=True, kinds="button")  # the sidebar's button, not a tab
        ui.wait_connected()
        ui.type_in_terminal("echo rest-$((6*7))")
        ui.wait_row("rest-42")
        self.assertEqual(self.s.execute("return document.activeElement.className"), "xterm-helper-textarea")
        self.comes_to_rest("the focused terminal")
        ui.close_tab("Local Terminal")


class FirstStart(unittest.TestCase):
    def test_a_fresh_data_folder_gets_the_default_settings(self):
        env("DISPLAY")
        with tempfile.TemporaryDirectory() as data:
            app = AppProcess(extra_env={"XDG_DATA_HOME": data})
            self.addCleanup(app.stop)
            path = os.path.join(data, "com.qorv.tarnvik", "settings.json")
            # The font settings are written once the empty store has been read; no theme keys.
            stored = wait_for(lambda: read_json(path) == {"fontSize": 14, "fontFamily": "default"} and read_json(path),
                              timeout=20, what="the default settings.json")
            self.assertEqual(stored, {"fontSize": 14, "fontFamily": "default"})
            app.stop()


if __name__ == "__main__":
    unittest.main()
