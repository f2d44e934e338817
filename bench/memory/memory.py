"""Memory of the window with terminal tabs, against headless Chromium.

    python3 bench/memory/memory.py BUILD_DIR [REPEAT] [TABS] [LINES]
                                          (defaults 3, 10 and 10000)

The app: under its own Xvfb, the real app (started by WebKitWebDriver) shows
its interface; then it opens TABS local shell tabs and runs `seq 1 LINES` in
each. Counted is the proportional set size (PSS) of every process of ours:
the app and the WebKit web and network processes it started (the shells in
the tabs are the user's programs, not ours, and are left out).

The reference: headless Chromium, the engine of Electron-based clients,
showing the same built interface (ui/dist, served on 127.0.0.1) at the same
size, with a stand-in host (standin_host.js) that gives its local shell tabs
the same output; counted is every process of that Chromium. Both are measured
idle on the interface, then 5 s and 30 s after the last tab was filled (the
goal is on the steady figure: V8 gives memory back within that time),
alternating REPEAT times; printed are the medians [min-max] in MiB, the ratios
(goal <= 0.8x) and what each program of the two holds.

Chromium comes from Debian's package: bench/memory/setup.sh installs it.
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "window_reference"))
import window_bench as harness  # noqa: E402

GOAL = 0.8
SETTLE = 5.0  # seconds after the interface or the last tab came up
STEADY = 30.0  # seconds after the last tab, when V8's memory reducer has run (JavaScriptCore's drops little)
HERE = os.path.dirname(os.path.abspath(__file__))
DIST = os.path.join(harness.ROOT, "ui", "dist")


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def total_mib(pids):
    return sum(pss_kib(p) for p in pids) / 1024


def by_name(pids):
    """MiB of PSS per program name (Chromium's helpers tell their kind with --type=)."""
    found = {}
    for pid in pids:
        name = os.path.basename(exe_of(pid))
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                # Chromium's helpers rewrite their command line into one space-separated text.
                words = f.read().replace(b" ", b"\0").split(b"\0")
            kind = next((w[7:].decode() for w in words if w.startswith(b"--type=")), None)
        except OSError:
            kind = None
        key = f"{name} ({kind})" if kind else name
        found[key] = found.get(key, 0) + pss_kib(pid) / 1024
    return found


def exe_of(pid):
    try:
        return os.path.realpath(f"/proc/{pid}/exe")
    except OSError:
        return ""


def app_processes(display):
    """The app and the WebKit processes it started; not the shells of its tabs."""
    app = display.app_pid()
    ours = [app]
    for pid in harness.descendants(app):
        if "webkit" in exe_of(pid).lower():
            ours.append(pid)
    return ours


# --- the app ----------------------------------------------------------------

def measure_app(display, tabs, lines):
    session, ui = display.app()
    try:
        display.focus(display.app_pid())
        time.sleep(SETTLE)
        idle = total_mib(app_processes(display))
        for tab in range(1, tabs + 1):
            ui.click("Local Terminal", exact=True, kinds="button")
            harness.wait_for(lambda: ui.s.execute(
                "return document.querySelectorAll('[role=tab]').length") == tab, what=f"tab {tab}")
            harness.wait_for(lambda: any(r.strip() for r in ui.terminal_rows()), timeout=30, what="the shell's prompt")
            ui.type_in_terminal(f"seq 1 {lines}")
            harness.wait_for(lambda: str(lines) in [r.strip() for r in ui.terminal_rows()], timeout=60,
                             what=f"the last line in tab {tab}")
        size = ui.s.execute("return [window.innerWidth, window.innerHeight]")
        time.sleep(SETTLE)
        early = total_mib(app_processes(display))
        time.sleep(STEADY - SETTLE)
        processes = app_processes(display)
        return idle, (early, total_mib(processes)), size, by_name(processes)
    finally:
        session.quit()


# --- the reference -----------------------------------------------------------

class Page(http.server.SimpleHTTPRequestHandler):
    """ui/dist with the stand-in host put before the interface's own script; /__bench/NAME marks NAME."""

    def __init__(self, *args, marks, **kwargs):
        self.marks = marks
        super().__init__(*args, **kwargs)

    def do_GET(self):
        if self.path.startswith("/__bench/"):
            name = self.path.rsplit("/", 1)[1]
            if name == "start":  # asked, not told: 200 once the benchmark has set it
                self.send_response(200 if self.marks["start"].is_set() else 204)
            else:
                self.marks[name].set()
                self.send_response(204)
            self.end_headers()
            return
        path = self.path.split("?", 1)[0]
        if path not in ("/", "/index.html") and not os.path.exists(os.path.join(self.directory, path.lstrip("/"))):
            self.path = "/index.html"  # the interface's own routes
        super().do_GET()

    def log_message(self, *args):
        pass


def page_folder(work):
    folder = os.path.join(work, "dist")
    shutil.copytree(DIST, folder)
    shutil.copy(os.path.join(HERE, "standin_host.js"), folder)
    index = os.path.join(folder, "index.html")
    with open(index) as f:
        text = f.read()
    with open(index, "w") as f:
        f.write(text.replace("<head>", '<head>\n    <script src="/standin_host.js"></script>', 1))
    return folder


def chromium_processes(proc, profile):
    """The browser, its children and any helper that names its profile (crash handler)."""
    found = {proc.pid, *harness.descendants(proc.pid)}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/cmdline", "rb") as f:
                    if profile.encode() in f.read():
                        found.add(int(name))
            except OSError:
                pass
    for pid in list(found):
        found.update(harness.descendants(pid))
    return sorted(found)


def measure_chromium(chromium, folder, size, tabs, lines):
    marks = {"ready": threading.Event(), "start": threading.Event(), "filled": threading.Event()}
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Page, directory=folder, marks=marks))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="tarnvik-bench-chromium-")
    args = [chromium, "--headless", f"--user-data-dir={profile}", f"--window-size={size[0]},{size[1]}",
            "--no-first-run", "--no-default-browser-check", "--disable-extensions",
            "--remote-debugging-port=0",  # keeps the headless browser running
            f"http://127.0.0.1:{server.server_address[1]}/?tabs={tabs}&lines={lines}"]
    if os.getuid() == 0:
        args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses root
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        if not marks["ready"].wait(60):
            raise RuntimeError("the interface did not come up in Chromium")
        time.sleep(SETTLE)
        idle = total_mib(chromium_processes(proc, profile))
        marks["start"].set()
        if not marks["filled"].wait(180):
            raise RuntimeError("Chromium's tabs were not filled")
        time.sleep(SETTLE)
        early = total_mib(chromium_processes(proc, profile))
        time.sleep(STEADY - SETTLE)
        processes = chromium_processes(proc, profile)
        return idle, (early, total_mib(processes)), by_name(processes)
    finally:
        for pid in chromium_processes(proc, profile):
            if pid != proc.pid:
                try:
                    os.kill(pid, 15)
                except OSError:
                    pass
        harness.stop(proc)
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    build = sys.argv[1]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    tabs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    lines = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    if not os.path.exists(os.path.join(DIST, "index.html")):
        sys.exit("bench/memory: build the interface first (scripts/build-ui.sh)")
    chromium = shutil.which("chromium")
    display = harness.Display(build)
    folder = page_folder(display.work)
    ours = {"idle": [], "early": [], "tabs": []}
    ref = {"idle": [], "early": [], "tabs": []}
    parts = ({}, {})  # per program name, the window's and Chromium's
    try:
        for round_no in range(repeat):
            idle, filled, size, names = measure_app(display, tabs, lines)
            for name, mib in names.items():
                parts[0].setdefault(name, []).append(mib)
            ours["idle"].append(idle)
            ours["early"].append(filled[0])
            ours["tabs"].append(filled[1])
            report = f"round {round_no + 1}/{repeat}: window {idle:.0f} / {filled[0]:.0f} / {filled[1]:.0f} MiB"
            if chromium:
                idle, filled, names = measure_chromium(chromium, folder, size, tabs, lines)
                for name, mib in names.items():
                    parts[1].setdefault(name, []).append(mib)
                ref["idle"].append(idle)
                ref["early"].append(filled[0])
                ref["tabs"].append(filled[1])
                report += f", Chromium {idle:.0f} / {filled[0]:.0f} / {filled[1]:.0f} MiB"
            print(report + f" (idle / {SETTLE:g} s / {STEADY:g} s after the tabs)", flush=True)
    finally:
        display.close()
    print(f"\nPSS in MiB, median [min-max] of {repeat}; {tabs} local shell tabs of {lines} lines")
    for state, label in (("idle", "idle on the interface"), ("early", f"{tabs} tabs, {SETTLE:g} s after"),
                         ("tabs", f"{tabs} tabs, {STEADY:g} s after")):
        line = f"  {label:22} window {harness.fmt(ours[state], ' MiB'):24}"
        if chromium:
            ratio = harness.statistics.median(ours[state]) / harness.statistics.median(ref[state])
            line += f" Chromium {harness.fmt(ref[state], ' MiB'):24} ratio {ratio:.2f}x"
        print(line)
    for who, found in zip(("window", "Chromium"), parts):
        if found:
            print(f"  {who}, with the tabs: " + ", ".join(
                f"{name} {harness.statistics.median(mib):.0f}" for name, mib in sorted(found.items())))
    if chromium:
        print(f"goal: with the tabs, {STEADY:g} s after, <= {GOAL}x Chromium")
    else:
        print("Chromium reference skipped: no `chromium` on this machine (bench/memory/setup.sh installs it)")


if __name__ == "__main__":
    main()
