#!/bin/sh
# Runs a command in a network and mount namespace of its own where Google's
# sign-in, API and Drive host names and the web service's name reach
# fake_google.py on 127.0.0.1:443, trusted through a test CA bind-mounted over
# the system's CA bundle. Root only. Nothing leaves the namespace's loopback.
#
# usage: netns_run.sh DIR WEB_HOST COMMAND [ARGS...]
#   DIR holds config.json for the fake; the CA (DIR/ca.pem), the request log
#   and the fake's state land there too. The command's exit code is returned.
set -eu
dir=$1; web_host=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
hosts="accounts.google.com oauth2.googleapis.com www.googleapis.com $web_host www.$web_host"

if [ -z "${TARNVIK_IN_NETNS:-}" ]; then
  # A test CA and a server certificate for every name the fake answers.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Tarnvik Test CA" -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=fake-google" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  san=$(for h in $hosts; do printf 'DNS:%s,' "$h"; done)
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "${san%,}" > "$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
  { echo "127.0.0.1 localhost"; for h in $hosts; do echo "127.0.0.1 $h"; done; } > "$dir/hosts"
  TARNVIK_IN_NETNS=1 exec unshare --net --mount --propagation private "$0" "$dir" "$web_host" "$@"
fi

ip link set lo up
# GLib's resolver (WebKit's network process) asks with AI_ADDRCONFIG, which
# finds no IPv4 name while only loopback addresses exist: one address from
# TEST-NET-1 on lo satisfies it, and lo stays the only interface.
ip addr add 192.0.2.1/32 dev lo
mount --bind "$dir/hosts" /etc/hosts
mount --bind "$dir/ca.pem" /etc/ssl/certs/ca-certificates.crt
rm -f "$dir/ready"
/usr/bin/python3 "$here/fake_google.py" "$dir/server.pem" "$dir/server.key" "$dir" "$web_host" \
  2>>"$dir/fake.err" &
fake=$!
i=0
while [ ! -f "$dir/ready" ]; do
  i=$((i + 1)); [ $i -lt 200 ] || { echo "fake_google did not start" >&2; kill $fake; exit 99; }
  sleep 0.05
done
status=0
"$@" || status=$?
kill $fake 2>/dev/null || true
wait $fake 2>/dev/null || true
exit $status
