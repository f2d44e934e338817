#!/bin/sh
# Starts the test peers by hand (for e2e runs and debugging), all on
# 127.0.0.1, and stops them again by the pids it recorded.
#   run-peers.sh start DIR   sshd :2222 (password + keyboard-interactive),
#                            sshd :2223 (keyboard-interactive only),
#                            tinyproxy :8888 (Basic auth proxyuser/proxypass),
#                            microsocks :1080 (proxyuser/proxypass), :1081 (open)
#   run-peers.sh stop DIR
# Needs root (sshd with PAM, the test user). The C++ suites do not use this
# script: they start their own peers through tests/peers/peers.hpp.
set -eu
cmd=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
user=tarnvik-peer
password=peer-password
case "$cmd" in
start)
  mkdir -p "$dir" /run/sshd
  chmod 0755 "$dir"
  "$here/test-user.sh" "$user" "$password"
  for t in ed25519 ecdsa rsa; do
    [ -f "$dir/host_$t" ] || ssh-keygen -q -t "$t" -N '' -f "$dir/host_$t"
  done
  touch "$dir/authorized_keys"
  chmod 0644 "$dir/authorized_keys"
  for port in 2222 2223; do
    pwauth=yes
    [ "$port" = 2223 ] && pwauth=no
    cat >"$dir/sshd_$port.conf" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_ed25519
HostKey $dir/host_ecdsa
HostKey $dir/host_rsa
PidFile none
UsePAM yes
PasswordAuthentication $pwauth
KbdInteractiveAuthentication yes
PubkeyAuthentication yes
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
PermitRootLogin no
AllowUsers $user
AllowTcpForwarding yes
LogLevel VERBOSE
CONF
    /usr/sbin/sshd -D -f "$dir/sshd_$port.conf" -E "$dir/sshd_$port.log" &
    echo $! >"$dir/sshd_$port.pid"
  done
  cat >"$dir/tinyproxy.conf" <<CONF
User tinyproxy
Group tinyproxy
Port 8888
Listen 127.0.0.1
Timeout 600
MaxClients 100
Allow 127.0.0.1
BasicAuth proxyuser proxypass
CONF
  tinyproxy -d -c "$dir/tinyproxy.conf" >"$dir/tinyproxy.log" 2>&1 &
  echo $! >"$dir/tinyproxy.pid"
  microsocks -i 127.0.0.1 -p 1080 -u proxyuser -P proxypass >"$dir/microsocks_1080.log" 2>&1 &
  echo $! >"$dir/microsocks_1080.pid"
  microsocks -i 127.0.0.1 -p 1081 >"$dir/microsocks_1081.log" 2>&1 &
  echo $! >"$dir/microsocks_1081.pid"
  ;;
stop)
  for f in "$dir"/*.pid; do
    [ -f "$f" ] || continue
    kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
