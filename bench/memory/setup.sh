#!/bin/sh
# Installs what bench/memory needs beyond scripts/deps.txt: Chromium, the
# headless reference (Debian's package; needs root). Does nothing when it is there.
set -eu
if command -v chromium >/dev/null 2>&1; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/memory: Chromium is missing and installing it needs root (apt-get install chromium)" >&2
  exit 1
fi
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends chromium
