#!/usr/bin/env bash
# End-to-end tests: the real executable under Xvfb, driven through
# WebKitWebDriver. Builds a test tree that carries the /__e2e/ pages, starts
# Xvfb and the driver (each stopped by its pid), runs e2e/, exits non-zero on
# any failure.
#   scripts/e2e.sh [BUILD_DIR]      (default build/e2e)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build-settings.sh"
# Absolute: the namespace suites start the app from another folder.
build=$(realpath -m "${1:-$root/build/e2e}")

echo "==> Building the e2e tree ($build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNVIK_E2E_PAGES=ON \
  -DTARNVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target tarnvik tarnvik-invoke

work=$(mktemp -d /tmp/tarnvik-e2e.XXXXXX)
xvfb_pid=""
driver_pid=""
cleanup() {
  [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  # A web process that outlived its app may still be writing its shader
  # cache there: a failed first removal must not fail a run that passed.
  rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work" 2>/dev/null || true; }
}
trap cleanup EXIT

# Xvfb picks a free display itself and reports it on the given descriptor.
# -r: no key auto-repeat. A test's key press whose release comes late (a
# loaded machine) would otherwise repeat into whatever window shows next.
# -noreset: the server stays up when its last client leaves. By default it
# then resets, and an app started during the reset (a restart test) cannot
# open the display.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -r -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

port=$(cd "$root/e2e" && python3 -c 'import peers; print(peers.free_port())')
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
export GOOGLE_CLIENT_ID_DESKTOP=e2e.apps.googleusercontent.com GOOGLE_CLIENT_SECRET_DESKTOP=e2e
# No session bus for the app: notifications then fail quietly, as designed.
unset DBUS_SESSION_BUS_ADDRESS
# WebKit's sandbox cannot start as root; only then (tests only) it is turned off.
if [ "$(id -u)" = 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
export TARNVIK_EXE="$build/tarnvik" TARNVIK_INVOKE="$build/tools/tarnvik-invoke/tarnvik-invoke"
export TARNVIK_E2E_DRIVER_PORT=$port

WebKitWebDriver --port="$port" >"$work/driver.log" 2>&1 &
driver_pid=$!
# The tests know each session's app as the driver's descendant started for it.
export TARNVIK_E2E_DRIVER_PID=$driver_pid
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/status', timeout=1)" \
    2>/dev/null && break
  sleep 0.1
done

echo "==> End-to-end tests (display $DISPLAY, driver port $port)"
status=0
(cd "$root" && python3 e2e/run.py) || status=$?
if [ "$status" != 0 ]; then
  # Without a session bus every settings write logs a dconf warning; those
  # would fill the tail.
  echo "--- driver log"; grep -v -e "dconf-WARNING" -e "^$" "$work/driver.log" | tail -n 50 || true
  echo "--- Xvfb log"; tail -n 50 "$work/xvfb.log" || true
fi
exit "$status"
