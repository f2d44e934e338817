#!/bin/sh
# Makes sure the unprivileged login user of the test sshd exists and has the
# given password. Idempotent; needs root. Parallel callers serialize on a lock.
#   test-user.sh USER PASSWORD
set -eu
user=$1
password=$2
exec 9>/tmp/tarnvik-peer-user.lock
flock 9
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/sh "$user"
fi
printf '%s:%s\n' "$user" "$password" | chpasswd
