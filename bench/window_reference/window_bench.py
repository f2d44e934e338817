"""Shared set-up of the window benchmarks (bench/idle, bench/terminal_window; beside the reference host).

Each benchmark runs under its own Xvfb and its own WebKitWebDriver (both
started here and stopped by pid), drives the real app through the e2e
suite's WebDriver client, and measures the bare reference window
(window-reference, built beside this file) in the same run.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "e2e"))

from harness import wait_for  # noqa: E402  (the e2e suite's; re-exported for the benchmarks)
from webdriver import Session  # noqa: E402
from ui import Ui  # noqa: E402

def _children():
    """parent pid -> child pids, for every process now."""
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tree.setdefault(int(fields[1]), []).append(int(name))
    return tree


def descendants(pid):
    tree = _children()
    found, todo = [], list(tree.get(pid, []))
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def cpu_ns(pids):
    """Run time in nanoseconds of every thread of the processes, by (pid, tid)
    (the scheduler's own count: finer than the clock ticks of /proc/PID/stat,
    which an idle window barely moves)."""
    used = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    used[(pid, tid)] = int(f.read().split()[0])
            except OSError:
                pass
    return used


def cpu_percent(pids_now, seconds):
    """Percent of one core that the processes `pids_now()` use over `seconds`
    (a thread that starts meanwhile counts from zero; one that ends is missed)."""
    before = cpu_ns(pids_now())
    time.sleep(seconds)
    after = cpu_ns(pids_now())
    used = sum(ns - before.get(key, 0) for key, ns in after.items())
    return 100.0 * used / 1e9 / seconds


def median_spread(values):
    return statistics.median(values), min(values), max(values)


def fmt(values, unit=""):
    m, lo, hi = median_spread(values)
    return f"{m:.3g}{unit} [{lo:.3g}-{hi:.3g}]"


class Display:
    """Xvfb and WebKitWebDriver for one benchmark run, stopped by pid."""

    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.exe = os.path.join(self.build, "tarnvik")
        self.reference = os.path.join(self.build, "bench", "window_reference", "window-reference")
        self.work = tempfile.mkdtemp(prefix="tarnvik-bench-")
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1400x900x24", "-nolisten", "tcp",
                                      "-r", "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        self.display = ":" + os.read(r, 16).decode().strip()
        os.close(r)
        self.env = dict(os.environ, DISPLAY=self.display, XDG_DATA_HOME=os.path.join(self.work, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                        XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                        GOOGLE_CLIENT_ID_DESKTOP="bench", GOOGLE_CLIENT_SECRET_DESKTOP="bench")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if os.getuid() == 0:
            self.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        for d in ("data", "config", "cache"):
            os.makedirs(os.path.join(self.work, d), exist_ok=True)
        import socket
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(self._driver_up, what="WebKitWebDriver")

    def _driver_up(self):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{self.port}/status", timeout=1)
            return True
        except OSError:
            return False

    def app(self):
        """A WebDriver session of the real app on its interface."""
        os.environ.update(DISPLAY=self.display)
        session = Session(self.port, self.exe, ["--automation"])
        session.set_timeouts(script_ms=120000)
        ui = Ui(session)
        ui.open_app()
        return session, ui

    def app_pid(self):
        """The app itself: the driver's child."""
        return _children()[self.driver.pid][0]

    def app_pids(self):
        """The app and every process it started (web, network processes)."""
        return descendants(self.driver.pid)

    def start_reference(self, uri):
        return subprocess.Popen([self.reference, uri], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)

    def focus(self, window_pid):
        """Gives the window of `window_pid` the keyboard focus (no window manager here)."""
        ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(window_pid), ""],
                             capture_output=True, text=True, timeout=30, env=self.env).stdout.split()
        if ids:
            subprocess.run(["xdotool", "windowfocus", ids[-1]], capture_output=True, timeout=10, env=self.env)

    def close(self):
        stop(self.driver)
        stop(self.xvfb)
        shutil.rmtree(self.work, ignore_errors=True)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
