#!/usr/bin/env bash
# Builds the interface into ui/dist (installs its npm packages from the lock file).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The interface compiles build settings in (the web service's address): a
# build made by calling this script alone must carry the same ones.
. "$root/scripts/build-settings.sh"
cd "$root/ui"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "==> npm ci (ui)"
  npm ci --no-audit --no-fund --loglevel=error
fi
echo "==> Building the interface"
npm run --silent build
