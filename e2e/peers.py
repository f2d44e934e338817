"""Real peers for the end-to-end tests, on 127.0.0.1 only.

- `Sshd`: OpenSSH sshd in the foreground with its own configuration, host
  keys and authorized_keys in a temporary folder, LogLevel VERBOSE to its own
  log; PAM password login for the user `tarnvik-peer` (made by
  tests/peers/test-user.sh, which needs root).
- `Relay`: a TCP relay in a child process between the app and sshd. `kill()`
  ends it at once (SIGKILL, so every relayed connection drops); `start()`
  listens again on the same port.

Every daemon is a child of the test process and is stopped by its pid (and
the pids of the processes it started, found through /proc), never by name.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TEST_USER = "tarnvik-peer"
TEST_PASSWORD = "peer-password"


_next_port = [(os.getpid() * 7919) % 20000]


def _try_bind(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return 0
        return s.getsockname()[1]


def free_port():
    """A port that was free a moment ago, below the kernel's ephemeral range when
    there is room, so no outgoing connection takes it before the peer binds it."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 0
    floor = 10000
    if low > floor + 2000:
        for _ in range(2000):
            _next_port[0] += 37
            port = _try_bind(floor + _next_port[0] % (low - floor))
            if port:
                return port
    port = _try_bind(0)
    if not port:
        raise OSError("no free port")
    return port


def port_accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def wait_for_port(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if port_accepts(port):
            return True
        time.sleep(0.02)
    return False


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


_user_ready = None


def ensure_test_user():
    """The login user of the test sshd; skips the test when it cannot be made (not root)."""
    global _user_ready
    if _user_ready is None:
        _user_ready = os.geteuid() == 0 and subprocess.run(
            ["/bin/sh", os.path.join(ROOT, "tests", "peers", "test-user.sh"), TEST_USER, TEST_PASSWORD],
            capture_output=True, timeout=60).returncode == 0
    if not _user_ready:
        raise unittest.SkipTest("the test sshd needs root (to create its login user)")


class PeerDir:
    """A fresh folder the login user may read (sshd reads authorized_keys as that user)."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="tarnvik-e2e-peer-")
        os.chmod(self.path, 0o755)

    def file(self, name):
        return os.path.join(self.path, name)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def make_key(folder, name, kind="ed25519", comment=None):
    """ssh-keygen -t KIND into folder/name and folder/name.pub; returns the private key's path."""
    path = os.path.join(folder, name)
    args = ["ssh-keygen", "-q", "-t", kind, "-N", "", "-C", comment or name, "-f", path]
    if kind == "rsa":
        args += ["-b", "2048"]
    subprocess.run(args, check=True, capture_output=True, timeout=60)
    return path


def descendants(root):
    """Every live descendant of `root`, through /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read_text(f"/proc/{entry}/stat")
        close = stat.rfind(")")
        if close < 0:
            continue
        fields = stat[close + 2:].split()
        if len(fields) > 1:
            parents[int(entry)] = int(fields[1])
    out, frontier = [], {root}
    while frontier:
        nxt = {pid for pid, ppid in parents.items() if ppid in frontier}
        out.extend(nxt)
        frontier = nxt
    return out


def stop_process(proc, sig=signal.SIGTERM):
    """Stops a child started here, and whatever it started, by pid."""
    if proc is None or proc.poll() is not None:
        return
    for pid in descendants(proc.pid):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
    proc.send_signal(sig)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Sshd:
    def __init__(self, folder, port=None):
        self.dir = folder
        self.port = port or free_port()
        os.makedirs("/run/sshd", exist_ok=True)
        lines = [f"Port {self.port}", "ListenAddress 127.0.0.1"]
        for kind in ("ed25519", "ecdsa", "rsa"):
            key = os.path.join(folder, f"host_{kind}")
            if not os.path.exists(key):
                make_key(folder, f"host_{kind}", kind)
            lines.append(f"HostKey {key}")
        self.authorized_keys = os.path.join(folder, "authorized_keys")
        if not os.path.exists(self.authorized_keys):
            open(self.authorized_keys, "w").close()
        os.chmod(self.authorized_keys, 0o644)
        lines += ["PidFile none", "UsePAM yes", "PasswordAuthentication yes",
                  "KbdInteractiveAuthentication yes", "PubkeyAuthentication yes",
                  f"AuthorizedKeysFile {self.authorized_keys}", "StrictModes no", "PermitRootLogin no",
                  f"AllowUsers {TEST_USER}", "AllowTcpForwarding yes", "LogLevel VERBOSE",
                  "MaxStartups 100:30:200"]
        self.config = os.path.join(folder, f"sshd_{self.port}.conf")
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.log_path = os.path.join(folder, f"sshd_{self.port}.log")
        out = open(os.path.join(folder, "sshd.out"), "ab")
        self.proc = subprocess.Popen(["/usr/sbin/sshd", "-D", "-f", self.config, "-E", self.log_path],
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
        out.close()
        if not wait_for_port(self.port):
            self.stop()
            raise RuntimeError("sshd did not start: " + read_text(os.path.join(folder, "sshd.out")))
        # sshd logs the readiness probe a moment later; wait for it so that later
        # log comparisons see only what the test did.
        deadline = time.monotonic() + 5
        while "Connection closed by 127.0.0.1" not in self.log() and time.monotonic() < deadline:
            time.sleep(0.01)

    def authorize(self, public_key_path):
        with open(self.authorized_keys, "a") as out:
            out.write(read_text(public_key_path))

    def log(self):
        return read_text(self.log_path)

    def stop(self):
        stop_process(self.proc)


RELAY_SCRIPT = r"""
import socket, sys, threading
listen_port, target_port = int(sys.argv[1]), int(sys.argv[2])
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", listen_port))
server.listen(16)
print("ready", flush=True)

def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

while True:
    client, _ = server.accept()
    try:
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        continue
    threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
    threading.Thread(target=pump, args=(upstream, client), daemon=True).start()
"""


def start_sshd_peers(peers):
    """A test module's set-up: a peer folder and an sshd in it, as peers["dir"]
    and peers["sshd"]."""
    ensure_test_user()
    folder = PeerDir()
    peers["dir"] = folder
    try:
        peers["sshd"] = Sshd(folder.path)
    except Exception:
        folder.remove()
        raise


def stop_sshd_peers(peers):
    if "sshd" in peers:
        peers["sshd"].stop()
    if "dir" in peers:
        peers["dir"].remove()


def token():
    """A short random text that makes a test's names and outputs its own."""
    return os.urandom(3).hex()


class Relay:
    """127.0.0.1:port -> 127.0.0.1:target, in a child process."""

    def __init__(self, target_port, port=None):
        self.target = target_port
        self.port = port or free_port()
        self.proc = None
        self.start()

    def start(self):
        assert self.proc is None or self.proc.poll() is not None
        self.proc = subprocess.Popen([sys.executable, "-c", RELAY_SCRIPT, str(self.port), str(self.target)],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, start_new_session=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            err = self.proc.stderr.read()
            self.proc.wait()
            raise RuntimeError(f"the relay did not start on port {self.port}: {err}")

    def kill(self):
        """SIGKILL: the listener and every relayed connection close at once."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._close_pipes()

    def _close_pipes(self):
        if self.proc is not None:
            for f in (self.proc.stdout, self.proc.stderr):
                if f:
                    f.close()

    def stop(self):
        self.kill()
