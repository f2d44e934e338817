"""The main window as the X server sees it, with the app started directly."""
import os
import re
import select
import signal
import subprocess
import tempfile
import time
import unittest

from harness import AppProcess, drag, env, wait_for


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
        from harness import open_page, start_session
        s = start_session()
        self.addCleanup(s.quit)
        open_page(s, "drag.html")
        wid = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Tarnvik$").split(),
                       what="the window")[0]
        _, _, left, top = geometry(wid)
        drag(left + 200, top + 150, 8, 5, lambda: geometry(wid)[2:] == (left + 80, top + 50),
             what="the moved window")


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
