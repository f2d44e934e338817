#!/usr/bin/env bash
# Build every libFuzzer target (clang, ASan + UBSan) in build/fuzz and run each
# for a short bounded time, seeded from fuzz/<folder>/corpus when present.
# Fails when any target crashes, leaks or times out.
#   FUZZ_SECONDS   seconds per target (default 20)
#   FUZZ_BUILD_DIR build tree (default build/fuzz)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build-settings.sh"
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-20}

mkdir -p "$(dirname "$build")"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTARNVIK_FUZZ=ON -DTARNVIK_SANITIZE=ON \
  -DTARNVIK_BUILD_DESKTOP=OFF -DTARNVIK_BUILD_TESTS=OFF >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  exit 1
}
ninja -C "$build" tarnvik_fuzzers

# The targets run side by side; each is bounded by its own time limit.
pids=()
names=()
while IFS=$'\t' read -r name exe corpus; do
  [ -n "$name" ] || continue
  (
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    seeds=()
    if [ -d "$corpus" ]; then seeds+=("$corpus"); fi
    # The first folder collects new inputs; the seed folder is only read.
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/$name-" "$work" "${seeds[@]}" >"$build/$name.log" 2>&1
  ) &
  pids+=("$!")
  names+=("$name")
done <"$build/fuzz-targets.txt"

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ok: ${names[$i]} ($seconds s)"
  else
    echo "fuzz FAILED: ${names[$i]} (log: $build/${names[$i]}.log)" >&2
    tail -n 30 "$build/${names[$i]}.log" >&2
    failed=1
  fi
done
exit "$failed"
