#!/usr/bin/env bash
# Builds everything and runs every test: the style checks, the C++ suites
# (plain build, then an AddressSanitizer + UndefinedBehaviorSanitizer build,
# both with warnings as errors), the interface's lint, type check and tests,
# the short fuzz runs and the end-to-end tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build-settings.sh"
jobs=$(nproc)
"$root/scripts/install-deps.sh"

echo "==> Style (layers, C++ format)"
"$root/scripts/check-style.sh"

echo "==> Building (debug)"
"$root/scripts/build.sh" "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DTARNVIK_WERROR=ON
echo "==> C++ tests"
ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs"

echo "==> Building (AddressSanitizer + UBSan)"
"$root/scripts/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DTARNVIK_SANITIZE=ON -DTARNVIK_WERROR=ON \
  -DTARNVIK_BUILD_DESKTOP=OFF
echo "==> C++ tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" -LE no_sanitize

export FUZZ_SECONDS=${FUZZ_SECONDS:-15}
for suite in test-ui fuzz e2e; do
  if [ -x "$root/scripts/$suite.sh" ]; then
    echo "==> $suite"
    "$root/scripts/$suite.sh"
  fi
done
echo "==> All tests passed"
