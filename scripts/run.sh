#!/usr/bin/env bash
# Builds Tarnvik and starts it.
#
# Google sign-in needs a desktop OAuth client: set GOOGLE_CLIENT_ID_DESKTOP and
# GOOGLE_CLIENT_SECRET_DESKTOP in the environment or in a ".env" file, or
# build with -DTARNVIK_GOOGLE_CLIENT_ID=... -DTARNVIK_GOOGLE_CLIENT_SECRET=...
# (extra arguments to this script go to cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build-settings.sh"
"$root/scripts/install-deps.sh"
echo "==> Building (release)"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVIK_BUILD_TESTS=OFF "$@"

if [ -z "${GOOGLE_CLIENT_ID_DESKTOP:-}" ] && ! grep -qs '^GOOGLE_CLIENT_ID_DESKTOP=.' "$root/.env" &&
   ! grep -qs '^TARNVIK_GOOGLE_CLIENT_ID:STRING=.' "$root/build/release/CMakeCache.txt"; then
  echo "==> No OAuth desktop client configured: starting with placeholder values (Google sign-in will not work)"
  export GOOGLE_CLIENT_ID_DESKTOP=unconfigured.apps.googleusercontent.com
  export GOOGLE_CLIENT_SECRET_DESKTOP=unconfigured
fi
if [ "$(id -u)" -eq 0 ]; then
  # WebKit's sandbox cannot start as root; users run the app as themselves.
  echo "==> Running as root: starting WebKit without its sandbox"
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
echo "==> Starting Tarnvik"
exec "$root/build/release/tarnvik"
