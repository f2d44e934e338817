#!/bin/sh
# Builds and runs the port forwarding benchmark (needs root: it starts a
# loopback sshd with its own test user). Arguments go to the benchmark, e.g.
#   bench/port_forward/run.sh --mib 64 --cipher chacha20-poly1305@openssh.com
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/build-settings.sh"
build=${BUILD_DIR:-$root/build-bench}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVIK_BUILD_DESKTOP=OFF
fi
ninja -C "$build" port_forward_bench
# Bounded: every case has its own limits; this is the backstop.
exec timeout 600 "$build/bench/port_forward/port_forward_bench" "$@"
