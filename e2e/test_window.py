"""The main window as the X server sees it, with the app started directly."""
import os
import re
import select
import signal
import subprocess
import tempfile
import time
import unittest

from harness import AppProcess, app_processes, drag, env, start_session, wait_exited, wait_for
from peers import descendants, read_text


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=10).stdout


def wait_line(proc, text, timeout=15):
    """Waits until `text` appears on the process's standard error."""
    deadline = time.monotonic() + timeout
    seen = ""
    fd = proc.proc.stderr
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            line = fd.readline()
            if not line:
                break
            seen += line
            if text in line:
                return seen
    raise AssertionError(f"no '{text}' on stderr; got: {seen!r}")


def visible_window(pid):
    return wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split(),
                    what="the visible window")[0]


def geometry(wid):
    info = x("xwininfo", "-id", wid)
    return (int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1)),
            int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)),
            int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)))


class MainWindow(unittest.TestCase):
    def setUp(self):
        env("DISPLAY")
        self.app = AppProcess(extra_env={"TARNVIK_TRACE_STARTUP": "1"})
        self.addCleanup(self.app.stop)
        wait_line(self.app, "page ready")
        self.wid = visible_window(self.app.pid)

    def test_title_size_minimum_and_no_decorations(self):
        width, height, _, _ = geometry(self.wid)
        self.assertEqual((width, height), (1200, 800))
        props = x("xprop", "-id", self.wid, "WM_NAME", "_NET_WM_NAME", "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS")
        self.assertIn('WM_NAME(STRING) = "Tarnvik"', props)
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "Tarnvik"', props)
        self.assertIn("program specified minimum size: 800 by 600", props)
        self.assertNotIn("maximum size", props)
        # Motif hints: flags has the decorations bit (0x2) and decorations are 0.
        motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props).group(1).split(", ")
        self.assertEqual((int(motif[0], 16) & 0x2, int(motif[2], 16)), (0x2, 0))

    def test_edge_drag_resizes_the_undecorated_window(self):
        width, height, left, top = geometry(self.wid)
        # Press two pixels inside the right edge and drag 100 px to the right.
        x("xdotool", "mousemove", str(left + width - 2), str(top + height // 2))
        time.sleep(0.2)
        x("xdotool", "mousedown", "1")
        for step in range(1, 11):
            x("xdotool", "mousemove", str(left + width - 2 + step * 10), str(top + height // 2))
            time.sleep(0.03)
        x("xdotool", "mouseup", "1")
        wait_for(lambda: geometry(self.wid)[0] == width + 100, what="the wider window")
        self.assertEqual(geometry(self.wid)[1], height)

    def test_terminate_ends_with_exit_code_0(self):
        os.kill(self.app.pid, signal.SIGTERM)
        code, _, _ = self.app.wait()
        self.assertEqual(code, 0)


class Dragging(unittest.TestCase):
    def test_a_press_in_a_drag_region_moves_the_window(self):
        from harness import app_window, open_page, start_session
        s = start_session()
        self.addCleanup(s.quit)
        open_page(s, "drag.html")
        wid = app_window(s)
        _, _, left, top = geometry(wid)
        drag(left + 200, top + 150, 8, 5, lambda: geometry(wid)[2:] == (left + 80, top + 50),
             what="the moved window")


def page_processes(app_pid):
    return {pid for pid in descendants(app_pid) if read_text(f"/proc/{pid}/cmdline").split("\0")[0]
            .endswith("/WebKitWebProcess")}


class PageProcessEnd(unittest.TestCase):
    """The web page's process can die under the app (a crash in the graphics
    stack under load has been seen): the window loads the page again, and a
    driver session that lost its page never leaves its app to later tests."""

    def test_a_killed_page_process_is_replaced_by_a_reload(self):
        env("DISPLAY")
        app = AppProcess(extra_env={"TARNVIK_TRACE_STARTUP": "1"})
        self.addCleanup(app.stop)
        wait_line(app, "page ready")
        first = wait_for(lambda: page_processes(app.pid), what="the page process")
        for pid in first:
            os.kill(pid, signal.SIGKILL)
        wait_line(app, "The web page process ended (crash); reloading")
        wait_for(lambda: page_processes(app.pid) - first, what="a new page process")
        self.assertIsNone(app.proc.poll())
        visible_window(app.pid)

    def test_a_session_that_lost_its_page_leaves_no_app_behind(self):
        s = start_session()
        self.addCleanup(s.quit)
        s.navigate("app://localhost/")
        for pid in wait_for(lambda: set().union(*(page_processes(a) for a in s.app_pids)), what="the page process"):
            os.kill(pid, signal.SIGKILL)
        time.sleep(1)
        s.quit()  # the driver has dropped the session: the app is no longer told to end
        try:
            wait_exited(s, timeout=3)
        except AssertionError:
            pass  # expected while the driver leaves it running; the harness has ended it
        self.assertEqual([pid for pid in s.app_pids if pid in app_processes()], [])
        fresh = start_session()
        self.addCleanup(wait_exited, fresh)
        self.addCleanup(fresh.quit)
        fresh.navigate("app://localhost/")
        wait_for(lambda: fresh.execute("return document.title") == "Tarnvik", what="the next session's page")


class StartupFailure(unittest.TestCase):
    def test_failed_setup_prints_its_error_and_exits_101(self):
        env("DISPLAY")
        extra = {"GOOGLE_CLIENT_ID_DESKTOP": "", "GOOGLE_CLIENT_SECRET_DESKTOP": ""}
        with tempfile.TemporaryDirectory() as cwd:
            app = AppProcess(extra_env=extra, cwd=cwd)
            self.addCleanup(app.stop)
            code, _, err = app.wait()
        self.assertEqual(code, 101)
        self.assertIn("Failed to initialize app config: ", err)
        self.assertIn("GOOGLE_CLIENT_ID_DESKTOP", err)


if __name__ == "__main__":
    unittest.main()
