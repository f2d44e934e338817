"""CPU of the idle window, page by page, against a bare WebKitGTK window.

    python3 bench/idle/idle.py BUILD_DIR [SECONDS] [REPEAT]   (defaults 20 and 3)

Under its own Xvfb, the real app (started by WebKitWebDriver) shows each page
of its title bar in turn and then an idle, focused local shell tab. What
opening a page costs is the CPU of its first OPENING seconds (reported in
core-seconds): the page's own work and what the engine does after it, such
as the garbage collection a page change sets off, which runs on for tens of
seconds; the page is then measured idle for SECONDS. The CPU counted is every process of ours: the app and
each process it started (the web and network processes), all their threads.
The reference is window-reference showing a static page, measured the same
way in each round. Rounds alternate the two REPEAT times; printed are the
medians with their spread, in percent of one core, and each page's idle
ratio to the reference (goal: at most 1.2x).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "window_reference"))
import window_bench as harness  # noqa: E402

GOAL = 1.2
OPENING = 30.0
STATIC_PAGE = "data:text/html,<!doctype html><title>reference</title><p>A static page.</p>"


def pages(ui):
    return ui.s.execute("return [...document.querySelectorAll('nav button')].map(b => b.textContent.trim())"
                        ".filter(t => t)")


def measure_app(display, seconds):
    session, ui = display.app()
    app_pid = display.app_pid()
    try:
        display.focus(app_pid)
        found, opening = {}, {}
        for page in pages(ui):
            ui.go(page)
            opening[page] = harness.cpu_percent(display.app_pids, OPENING) * OPENING / 100
            found[page] = harness.cpu_percent(display.app_pids, seconds)
        ui.go(pages(ui)[0])
        ui.click("Local Terminal", exact=True, kinds="button")
        harness.wait_for(lambda: any(r.strip() for r in ui.terminal_rows()), timeout=30, what="the shell's prompt")
        area = ui.s.execute("return [...document.querySelectorAll('.xterm-helper-textarea')].pop()")
        ui.s.execute("arguments[0].focus()", area)
        display.focus(app_pid)
        opening["terminal (focused)"] = harness.cpu_percent(display.app_pids, OPENING) * OPENING / 100
        found["terminal (focused)"] = harness.cpu_percent(display.app_pids, seconds)
        return found, opening
    finally:
        session.quit()


def measure_reference(display, seconds):
    proc = display.start_reference(STATIC_PAGE)
    try:
        display.focus(proc.pid)
        harness.time.sleep(3)  # start-up is not idling
        return harness.cpu_percent(lambda: [proc.pid, *harness.descendants(proc.pid)], seconds)
    finally:
        harness.stop(proc)


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    repeat = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    display = harness.Display(build)
    ours, ref, opened = {}, [], {}
    try:
        for round_no in range(repeat):
            ref.append(measure_reference(display, seconds))
            found, opening = measure_app(display, seconds)
            for page, value in found.items():
                ours.setdefault(page, []).append(value)
                opened.setdefault(page, []).append(opening[page])
            print(f"round {round_no + 1}/{repeat}: reference {ref[-1]:.2f} %, "
                  + ", ".join(f"{p} {v[-1]:.2f} %" for p, v in ours.items()), flush=True)
    finally:
        display.close()
    floor = harness.statistics.median(ref)
    print(f"\nidle CPU over {seconds:g} s, percent of one core, median [min-max] of {repeat};"
          f" opening: core-seconds in the first {OPENING:g} s")
    print(f"  {'bare WebKitGTK window':24} {harness.fmt(ref, ' %')}")
    worst = 0.0
    for page, values in ours.items():
        ratio = harness.statistics.median(values) / floor if floor > 0 else float("inf")
        worst = max(worst, ratio)
        print(f"  {page:24} {harness.fmt(values, ' %'):28} {ratio:7.2f}x the bare window;"
              f" opening {harness.fmt(opened[page], ' s')}")
    print(f"worst page {worst:.2f}x (goal <= {GOAL}x)")


if __name__ == "__main__":
    main()
