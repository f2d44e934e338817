#!/usr/bin/env bash
# Interface tests: installs the npm packages from the lock file when needed,
# then type-checks, lints (eslint.config.js; any error fails) and runs the Vitest suites.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/ui"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "==> npm ci (ui)"
  npm ci --no-audit --no-fund --loglevel=error
fi
echo "==> Interface type check"
npm run --silent typecheck
echo "==> Interface lint"
npx eslint .
echo "==> Interface tests"
npx vitest run
