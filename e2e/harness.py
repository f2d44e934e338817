"""Shared set-up for the end-to-end tests.

scripts/e2e.sh starts Xvfb and WebKitWebDriver and passes, in the
environment: DISPLAY, TARNVIK_E2E_DRIVER_PORT, TARNVIK_EXE, TARNVIK_INVOKE
and XDG_DATA_HOME (a fresh folder of the run, shared by the app and
tarnvik-invoke).
"""
import json
import os
import signal
import subprocess
import time
import unittest

from peers import descendants
from webdriver import Session

E2E = "app://localhost/__e2e/"


def env(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set (run through scripts/e2e.sh)")
    return value


def app_data_folder():
    return os.path.join(env("XDG_DATA_HOME"), "com.qorv.tarnvik")


def app_processes():
    """Pids of the live processes running this run's executable (a wrapper's
    exec of it included); an ended one the driver has not reaped yet is not."""
    exe = os.path.realpath(env("TARNVIK_EXE"))
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != exe:
                continue
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue  # gone meanwhile, or not ours to read
        if state != "Z":
            found.add(int(entry))
    return found


def start_session(binary=None):
    """A driver session of the app, or of `binary` started in its place.

    `app_pids` are the app processes the session started: those that were
    not there before it and that the driver (when its pid is known) started,
    so that a test waits for its own app, never for another one."""
    before = app_processes()
    s = Session(int(env("TARNVIK_E2E_DRIVER_PORT")), binary or env("TARNVIK_EXE"), ["--automation"])
    driver = int(os.environ.get("TARNVIK_E2E_DRIVER_PID") or 0)
    under_driver = set(descendants(driver)) if driver else None
    s.app_pids = [pid for pid in app_processes()
                  if pid not in before and (under_driver is None or pid in under_driver)]
    if not s.app_pids:
        s.quit()
        raise AssertionError("the session's app process was not found")
    s.set_timeouts()
    return s


def wait_exited(session, timeout=15):
    """Waits until the session's own app has ended (after its quit or close).

    One that is still there at the time-out is killed, by its pid, before the
    failure is raised: a hung app must not be left to confuse the next test."""
    def alive():
        return [pid for pid in session.app_pids if pid in app_processes()]
    try:
        wait_for(lambda: not alive(), timeout=timeout, what="the app process to exit")
    except AssertionError:
        for pid in alive():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        raise


def app_window(session):
    """The X id of the session's own visible window."""
    def windows():
        for pid in session.app_pids:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                 capture_output=True, text=True, timeout=10).stdout.split()
            if out:
                return out
        return None
    return wait_for(windows, what="the app's window")[0]


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            # `what` may be a function: it then describes the state at the time-out.
            raise AssertionError(f"timed out waiting for {what() if callable(what) else what}")
        time.sleep(interval)


def drag(from_x, from_y, step_x, step_y, done, what):
    """Presses the left button at (from_x, from_y), moves the pointer ten
    steps of (step_x, step_y) and holds it at the end until `done()`; the
    button is released in any case.

    A press in a drag region goes to the page first, which then asks the host
    to start the move; motion before that start moves nothing, so the pointer
    is nudged back onto the end until the move follows, however long the
    round trip takes."""
    def pointer(*args):
        subprocess.run(["xdotool", *map(str, args)], capture_output=True, timeout=10)
    to_x, to_y = from_x + 10 * step_x, from_y + 10 * step_y

    def nudged():
        pointer("mousemove", to_x - 1, to_y)
        pointer("mousemove", to_x, to_y)
        return done()
    pointer("mousemove", from_x, from_y)
    time.sleep(0.2)
    pointer("mousedown", 1)
    try:
        for step in range(1, 11):
            pointer("mousemove", from_x + step * step_x, from_y + step * step_y)
            time.sleep(0.03)
        wait_for(nudged, what=what)
    finally:
        pointer("mouseup", 1)


def open_page(session, page):
    session.navigate(E2E + page)
    wait_for(lambda: session.execute("return document.readyState") == "complete", what=page)


def invoke_cli(*args):
    """tarnvik-invoke CMD [ARGS_JSON] -> the parsed answer line."""
    out = subprocess.run([env("TARNVIK_INVOKE"), *args], capture_output=True, text=True, timeout=60)
    lines = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
    return lines[-1] if lines else None


class AppProcess:
    """The executable started directly (not through the driver), stopped by pid."""

    def __init__(self, *args, extra_env=None, cwd=None):
        e = dict(os.environ)
        if extra_env:
            e.update(extra_env)
        self.proc = subprocess.Popen([env("TARNVIK_EXE"), *args], env=e, cwd=cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    @property
    def pid(self):
        return self.proc.pid

    def wait(self, timeout=30):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            if f:
                f.close()
