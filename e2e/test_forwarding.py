"""Port forwarding in the real window against a real sshd on loopback: a local
and a dynamic rule made on the page, started, used by curl, stopped, and a
running rule deleted (stopped first, gone after a restart)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import start_session, wait_exited, wait_for
from peers import free_port, port_accepts, start_sshd_peers, stop_process, stop_sshd_peers, token, wait_for_port
from ui import TerminalUi, stored_list

peers = {}


def setUpModule():
    start_sshd_peers(peers)
    page = tempfile.mkdtemp(prefix="tarnvik-e2e-web-")
    peers["page_dir"] = page
    peers["page_text"] = "forwarded page " + token()
    with open(os.path.join(page, "index.html"), "w") as f:
        f.write(peers["page_text"])
    port = free_port()
    peers["web_port"] = port
    peers["web"] = subprocess.Popen(
        [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", page, str(port)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(port)


def tearDownModule():
    if "web" in peers:
        stop_process(peers["web"])
    if "page_dir" in peers:
        shutil.rmtree(peers["page_dir"], ignore_errors=True)
    stop_sshd_peers(peers)


def listening(port):
    """Whether `ss -ltn` lists a listener on the port."""
    out = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
    return any(line.split()[3].endswith(f":{port}") for line in out.splitlines() if len(line.split()) > 3)


def curl(*args):
    done = subprocess.run(["curl", "-sS", "--max-time", "10", *args], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else f"curl failed: {done.stderr}"


class PortForwardingPage(unittest.TestCase):
    def new_rule(self, ui, name, kind, connection, local_port, destination=None):
        ui.go("Port Forwarding")
        ui.click("New Port Forwarding", exact=True)
        ui.wait_text("New Port Forwarding", "[role=dialog]")
        ui.fill("Rule Name", name)
        ui.choose("Type", kind)
        ui.choose("SSH Connection", connection)
        ui.fill("Local Port", str(local_port))
        if destination:
            ui.fill("Destination Address", destination[0])
            ui.fill("Destination Port", str(destination[1]))
        ui.click("Save", "[role=dialog]", exact=True)
        wait_for(lambda: not ui.dialog_open(), what="the rule dialog to close after Save")
        ui.wait_text(name)

    def test_local_and_dynamic_rules_carry_traffic_and_a_deleted_running_rule_stays_gone(self):
        sshd, web = peers["sshd"], peers["web_port"]
        conn, local, dynamic = f"E2E Fwd {token()}", f"Local {token()}", f"Socks {token()}"
        local_port, socks_port = free_port(), free_port()
        first = start_session()
        try:
            ui = TerminalUi(first)
            ui.open_app()
            ui.new_connection(conn, sshd.port)
            self.new_rule(ui, local, "Local (-L)", conn, local_port, ("127.0.0.1", web))
            self.new_rule(ui, dynamic, "Dynamic / SOCKS5 (-D)", conn, socks_port)
            ui.wait_text(f"127.0.0.1:{local_port} here  ->  127.0.0.1:{web} via host")
            ui.wait_text(f"SOCKS5 proxy on 127.0.0.1:{socks_port}")

            ui.click(f"Start {local}", exact=True)
            ui.button(f"Stop {local}", exact=True, timeout=20)
            ui.click(f"Start {dynamic}", exact=True)
            ui.button(f"Stop {dynamic}", exact=True, timeout=20)
            wait_for(lambda: listening(local_port) and listening(socks_port), what="both ports in ss -ltn")

            self.assertEqual(curl(f"http://127.0.0.1:{local_port}/"), peers["page_text"])
            self.assertEqual(curl("--socks5-hostname", f"127.0.0.1:{socks_port}", f"http://127.0.0.1:{web}/"),
                             peers["page_text"])

            ui.click(f"Stop {local}", exact=True)
            ui.button(f"Start {local}", exact=True, timeout=20)
            wait_for(lambda: not port_accepts(local_port) and not listening(local_port),
                     what="the local rule's port to close")

            ui.click(f"Delete {dynamic}", exact=True)
            ui.wait_text("If the tunnel is running it will be stopped first.", "[role=dialog]")
            ui.click("Delete", "[role=dialog]", exact=True)
            wait_for(lambda: not port_accepts(socks_port) and not listening(socks_port),
                     what="the deleted rule's port to close")
            ui.wait_no_text(dynamic)
            running = first.invoke("port_forward_list_running")
            self.assertEqual(running, ("ok", []))
        finally:
            first.quit()
            wait_exited(first)

        second = start_session()
        try:
            ui = TerminalUi(second)
            ui.open_app()
            ui.go("Port Forwarding")
            ui.wait_text(local)
            self.assertNotIn(dynamic, ui.text())
            names = [r["name"] for r in stored_list(second, "storage_load_port_forwards")]
            self.assertIn(local, names)
            self.assertNotIn(dynamic, names)
        finally:
            second.quit()
            wait_exited(second)


if __name__ == "__main__":
    unittest.main()
