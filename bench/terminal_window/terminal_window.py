"""Terminal output through the real window against xterm.js alone.

    python3 bench/terminal_window/terminal_window.py BUILD_DIR [REPEAT] [COUNT]
                                                  (defaults 5 and 3000000)

Under its own Xvfb, the real app (started by WebKitWebDriver) opens a local
shell tab and an SSH tab to a test sshd on loopback (e2e/peers.py; it needs
root for its login user, so without root that row is skipped with a note);
each round types `seq 1 COUNT` in each tab and times, in the page, from the
Enter key to the row COUNT on screen. The reference, measured in the same
rounds, is flood.html in window-reference: the same xterm.js (the
interface's own copy), the same options and size, writing the same bytes
64 KiB at a time, timed from its first write to the same row; both windows
paint without GL compositing and xterm.js's DOM renderer. Both watch the
page's main thread with a 10 ms timer: its worst lateness is how long input
would have waited. Prints the medians [min-max] of the rates, each tab's ratio
(goal >= 0.8x) and checks that the app showed the last lines exactly.
"""
import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "window_reference"))
import window_bench as harness  # noqa: E402
from ui import ENTER, VISIBLE_JS, TerminalUi  # noqa: E402
import peers  # noqa: E402  (the e2e suite's loopback sshd)

GOAL = 0.8
HERE = os.path.dirname(os.path.abspath(__file__))
XTERM = os.path.join(harness.ROOT, "ui", "node_modules", "@xterm", "xterm")

# Times the next Enter in the visible terminal to the row `last` on screen,
# and the page's worst timer lateness in between.
WATCH_JS = VISIBLE_JS + """
const last = arguments[0];
const term = [...document.querySelectorAll('.xterm')].filter(visible).pop();
const area = term.querySelector('.xterm-helper-textarea');
const rows = () => [...term.querySelectorAll('.xterm-rows > div')].map(r => r.textContent.replace(/\\u00a0/g, ' ').trimEnd());
const bench = window.__bench = { enter: 0, done: 0, maxLag: 0, tail: null };
area.addEventListener('keydown', e => {
  if (e.key !== 'Enter' || bench.enter) return;
  bench.enter = performance.now();
  let previous = bench.enter;
  const watch = setInterval(() => {
    const now = performance.now();
    bench.maxLag = Math.max(bench.maxLag, now - previous - 10);
    previous = now;
    const shown = rows();
    if (!shown.includes(last)) return;
    clearInterval(watch);
    bench.done = now;
    bench.tail = shown;
  }, 10);
}, { capture: true });
area.focus();
"""


def seq_bytes(count):
    return sum(len(str(i)) + 2 for i in range(1, count + 1))


def terminal_area(ui):
    return harness.wait_for(lambda: ui.s.execute(
        VISIBLE_JS + "const t = [...document.querySelectorAll('.xterm')].filter(visible).pop();"
        "return t ? t.querySelector('.xterm-helper-textarea') : null"), what="the terminal")


def shell_size(ui):
    """The local shell's rows and columns, as `stty size` reports them."""
    ui.type_in_terminal("clear; stty size | sed 's/^/size: /'")
    line = harness.wait_for(lambda: next((r for r in ui.terminal_rows() if r.startswith("size: ")), None),
                            timeout=30, what="stty's answer")
    rows, cols = line.split()[1:3]
    return int(rows), int(cols)


def app_round(ui, count):
    ui.type_in_terminal("clear")
    harness.wait_for(lambda: str(count) not in ui.terminal_rows(), timeout=30, what="a cleared terminal")
    ui.s.execute(WATCH_JS, str(count))
    ui.s.send_keys(terminal_area(ui)["element-6066-11e4-a52e-4f735466cecf"], f"seq 1 {count}" + ENTER)
    bench = harness.wait_for(lambda: (lambda b: b if b and b["done"] else None)(ui.s.execute("return window.__bench")),
                             timeout=300, interval=0.2, what="the last line")
    shown = [r for r in bench["tail"] if r]
    at = shown.index(str(count))
    if shown[at - 1] != str(count - 1):
        raise RuntimeError(f"the rows before the last line are not the sequence: {shown!r}")
    return (bench["done"] - bench["enter"]) / 1000.0, bench["maxLag"]


def reference_round(display, page, count, rows, cols):
    proc = display.start_reference(f"file://{page}?count={count}&rows={rows}&cols={cols}")
    try:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError("the reference page reported nothing")
        result = json.loads(line)
        if result["tail"][-2] != str(count):
            raise RuntimeError(f"the reference did not end on the last line: {result['tail']!r}")
        return result["ms"] / 1000.0, result["maxLag"]
    finally:
        harness.stop(proc)


def show_tab(ui, label):
    ui.s.execute("""const tab = [...document.querySelectorAll('[role=tab]')].find(t => t.innerText.trim() === arguments[0]);
                    tab.click();""", label)
    harness.wait_for(lambda: ui.s.execute(
        "return [...document.querySelectorAll('[role=tab]')].find(t => t.innerText.trim() === arguments[0])"
        ".getAttribute('aria-selected') === 'true'", label), what=f"the tab {label!r}")


def open_local_tab(ui):
    ui.click("Local Terminal", exact=True, kinds="button")
    harness.wait_for(lambda: any(r.strip() for r in ui.terminal_rows()), timeout=30, what="the shell's prompt")
    return "Local Terminal"


def open_ssh_tab(ui, sshd):
    name = "Bench Peer"
    ui.new_connection(name, sshd.port, test=True)
    ui.open_connection(name)
    ui.wait_connected(timeout=30)
    harness.wait_for(lambda: any(r.strip() for r in ui.terminal_rows()), timeout=30, what="the SSH prompt")
    return name


def start_sshd(found):
    """The loopback sshd of the e2e suite, or the reason there is none."""
    try:
        peers.start_sshd_peers(found)
        return None
    except unittest.SkipTest as why:
        return str(why)


def main():
    build = sys.argv[1]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000000
    nbytes = seq_bytes(count)
    display = harness.Display(build)
    page_dir = os.path.join(display.work, "page")
    os.makedirs(page_dir)
    shutil.copy(os.path.join(HERE, "flood.html"), page_dir)
    shutil.copy(os.path.join(XTERM, "lib", "xterm.js"), page_dir)
    shutil.copy(os.path.join(XTERM, "css", "xterm.css"), page_dir)
    page = os.path.join(page_dir, "flood.html")
    ref_s, ref_lag = [], []
    tabs = {}  # row name -> (tab label, seconds, worst waits)
    session, sshd_peers = None, {}
    try:
        ssh_skipped = start_sshd(sshd_peers)
        session, ui = display.app()
        ui = TerminalUi(session)
        display.focus(display.app_pid())
        labels = {"local shell tab": open_local_tab(ui)}
        if not ssh_skipped:
            labels["SSH tab"] = open_ssh_tab(ui, sshd_peers["sshd"])
        sizes = set()
        for row, label in labels.items():
            show_tab(ui, label)
            sizes.add(shell_size(ui))
            tabs[row] = (label, [], [])
        if len(sizes) != 1:
            raise RuntimeError(f"the tabs differ in size: {sizes}")
        rows, cols = sizes.pop()
        for round_no in range(repeat):
            seconds, lag = reference_round(display, page, count, rows, cols)
            ref_s.append(seconds)
            ref_lag.append(lag)
            report = [f"reference {seconds:.2f} s (worst wait {lag:.0f} ms)"]
            for row, (label, times, lags) in tabs.items():
                show_tab(ui, label)
                seconds, lag = app_round(ui, count)
                times.append(seconds)
                lags.append(lag)
                report.append(f"{row} {seconds:.2f} s ({lag:.0f} ms)")
            print(f"round {round_no + 1}/{repeat}: " + ", ".join(report), flush=True)
    finally:
        if session:
            session.quit()
        display.close()
        peers.stop_sshd_peers(sshd_peers)
    mib = nbytes / (1 << 20)
    ref_rate = [mib / s for s in ref_s]
    print(f"\nseq 1 {count} ({mib:.1f} MiB) in a {cols}x{rows} terminal, median [min-max] of {repeat}")
    print(f"  {'xterm.js alone':18} {harness.fmt(ref_rate, ' MiB/s'):30} worst wait {harness.fmt(ref_lag, ' ms')}")
    for row, (_, times, lags) in tabs.items():
        rate = [mib / s for s in times]
        ratio = harness.statistics.median(rate) / harness.statistics.median(ref_rate)
        print(f"  {row:18} {harness.fmt(rate, ' MiB/s'):30} worst wait {harness.fmt(lags, ' ms'):22}"
              f" ratio {ratio:.2f}x (goal >= {GOAL}x)")
    if ssh_skipped:
        print(f"  {'SSH tab':18} skipped: {ssh_skipped}")
    print("the last lines were exact in every round")


if __name__ == "__main__":
    main()
