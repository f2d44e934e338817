"""Start-to-page-ready time of the desktop executable.

    python3 bench/startup/startup.py BUILD_DIR [RUNS]

Runs under its own Xvfb (started and stopped by pid) with a fresh data
folder, starts the executable RUNS times (default 10) and measures the time
from spawning it to the host's "page ready" line (the page's bridge has
announced itself after DOMContentLoaded). The reference, measured in the
same run, is a bare WebKitGTK window (startup-reference) reaching its own
DOMContentLoaded. Prints medians, the ratio to the reference and to the
one-second budget.
"""
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

BUDGET = 1.0


def start_xvfb(work):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = os.read(r, 16).decode().strip()
    os.close(r)
    return proc, ":" + display


def one_run(exe, env):
    t0 = time.perf_counter()
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = t0 + 60  # generous: a loaded machine starts slowly
        while time.perf_counter() < deadline:
            ready, _, _ = select.select([proc.stderr], [], [], 0.5)
            if ready:
                line = proc.stderr.readline()
                if not line:
                    break
                if "page ready" in line:
                    return time.perf_counter() - t0
        raise RuntimeError("the page never became ready")
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.stderr.close()


def main():
    build = os.path.abspath(sys.argv[1])
    exe = os.path.join(build, "tarnvik")
    reference = os.path.join(build, "bench", "startup", "startup-reference")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as work:
        xvfb, display = start_xvfb(work)
        try:
            env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(work, "data"),
                       XDG_CACHE_HOME=os.path.join(work, "cache"), TARNVIK_TRACE_STARTUP="1",
                       GOOGLE_CLIENT_ID_DESKTOP="bench", GOOGLE_CLIENT_SECRET_DESKTOP="bench")
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            if os.getuid() == 0:
                env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
            one_run(exe, env)  # the first start creates the data folder; not counted
            ours, ref = [], []
            for _ in range(runs):  # interleaved, so both see the same machine load
                ours.append(one_run(exe, env))
                ref.append(one_run(reference, env))
        finally:
            xvfb.terminate()
            xvfb.wait()
    m_ours, m_ref = statistics.median(ours), statistics.median(ref)
    print(f"start to page ready over {runs} runs: tarnvik median {m_ours * 1000:.0f} ms "
          f"(worst {max(ours) * 1000:.0f} ms), bare web view median {m_ref * 1000:.0f} ms")
    print(f"ratio to the bare web view: {m_ours / m_ref:.2f}; ratio to the {BUDGET:.0f} s budget: "
          f"{m_ours / BUDGET:.2f}")


if __name__ == "__main__":
    main()
