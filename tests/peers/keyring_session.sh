#!/bin/sh
# Runs a command inside a private session bus with an unlocked GNOME keyring of
# its own (login keyring in a throw-away home). The bus and the keyring daemon
# end with the session.
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/run"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
exec dbus-run-session -- sh -c '
  printf "test-keyring-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring_session "$@"
