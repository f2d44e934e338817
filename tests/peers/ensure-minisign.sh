#!/bin/sh
# Makes sure `minisign` is installed: the updater suites sign their test
# packages with it. Installs the Debian package when it is missing (needs
# root). Idempotent; parallel callers serialize on a lock.
set -eu
[ -x /usr/bin/minisign ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "minisign is not installed, and installing it needs root" >&2
  exit 1
fi
exec 9>/tmp/tarnvik-peer-apt.lock
flock 9
[ -x /usr/bin/minisign ] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt_install() {
  apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=120 minisign
}
apt_install || { apt-get update -q -o DPkg::Lock::Timeout=120 && apt_install; }
[ -x /usr/bin/minisign ]
