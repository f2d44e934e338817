"""Terminal tabs in the real window against a real sshd on loopback: the
connection dialog, a session that runs a command, the sidebar's online state
and OS icon, closing, a local shell, losing and regaining the connection
through a relay, and saved connections across a restart."""
import glob
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import env, start_session, wait_exited, wait_for
from peers import TEST_PASSWORD, TEST_USER, Relay, read_text, start_sshd_peers, stop_sshd_peers, token
from ui import ACCEPTED, TerminalUi, data_file, stored_list

peers = {}


def setUpModule():
    start_sshd_peers(peers)


def tearDownModule():
    stop_sshd_peers(peers)


STORED_OS = "return Object.keys(localStorage).filter(k => k.startsWith('conn:os:')).map(k => [k, localStorage.getItem(k)])"


class SshTerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sshd = peers["sshd"]
        cls.s = start_session()
        cls.ui = TerminalUi(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()
        wait_exited(cls.s)

    def setUp(self):
        self.ui.open_app()

    def accepted_after(self, offset):
        """(method, client port) of each login sshd logged after `offset`."""
        return [(m.group(1), int(m.group(2))) for m in ACCEPTED.finditer(self.sshd.log()[offset:])]

    def test_a_connection_from_the_dialog_runs_a_command_and_closes_cleanly(self):
        ui, name = self.ui, f"E2E Peer {token()}"
        before_test = len(self.sshd.log())
        ui.new_connection(name, self.sshd.port, test=True)
        # The test logged in once with the password as typed.
        self.assertEqual([m for m, _ in self.accepted_after(before_test)], ["password"])
        self.assertIn("OFL", ui.entry_text(name))

        before_open = len(self.sshd.log())
        ui.record_output()
        ui.open_connection(name)
        ui.wait_connected()
        logins = wait_for(lambda: self.accepted_after(before_open), what="the session's login in the sshd log")
        self.assertEqual(len(logins), 1, logins)
        client_port = logins[0][1]

        ui.type_in_terminal("echo $((6*7))")
        ui.wait_row("42")
        wait_for(lambda: "ONL" in ui.entry_text(name), what="the entry to show ONL")
        wait_for(lambda: (ui.entry_icon(name) or "").endswith("/os-icons/debian.svg"),
                 what=lambda: f"the Debian icon (icon now {ui.entry_icon(name)!r}; stored OS types: "
                              f"{self.s.execute(STORED_OS)!r}; OS events the page received: "
                              f"{[e for e in ui.recorded_output() or [] if e[0] == 'ssh-os-detected']!r})")

        record = next(c for c in stored_list(self.s, "storage_load_connections") if c["name"] == name)
        self.assertEqual((record["host"], record["port"], record["username"]), ("127.0.0.1", self.sshd.port, TEST_USER))
        self.assertEqual(self.s.execute("return localStorage.getItem(arguments[0])", "conn:os:" + record["id"]), "debian")

        ui.close_tab(name)
        wait_for(lambda: name not in ui.tab_labels(), what="the tab to close")
        wait_for(lambda: "OFL" in ui.entry_text(name), what="the entry to show OFL again")
        # Closing the tab ends the session with an SSH disconnect (reason 11, by application).
        wait_for(lambda: f"Received disconnect from 127.0.0.1 port {client_port}:11:" in self.sshd.log(),
                 what=lambda: f"sshd to log the disconnect of port {client_port}; its log ends: {self.sshd.log()[-800:]}")
        self.assertIn(f"Disconnected from user {TEST_USER} 127.0.0.1 port {client_port}", self.sshd.log())

    def test_unreadable_saved_host_keys_are_kept_aside_and_the_user_is_told(self):
        ui, name = self.ui, f"E2E Keys {token()}"
        known = data_file("known_hosts.json")
        os.makedirs(os.path.dirname(known), exist_ok=True)
        earlier = set(glob.glob(known + ".unreadable-*"))
        with open(known, "wb") as f:
            f.write(b'{"127.0.0.1:1": "SHA256:x"\xff')
        ui.new_connection(name, self.sshd.port, test=True)
        copies = sorted(set(glob.glob(known + ".unreadable-*")) - earlier)
        self.assertEqual(len(copies), 1, copies)
        self.assertEqual(os.stat(copies[0]).st_mode & 0o777, 0o600)
        ui.wait_text("Saved host keys could not be read and were reset. "
                     f"The damaged file was kept as {copies[0]}.", "[role=alert]")
        # It stays until the user closes it.
        time.sleep(1)
        ui.wait_text(copies[0], "[role=alert]")
        self.s.execute("document.querySelector('[role=alert] button[aria-label=\"Close notification\"]').click()")
        ui.wait_no_text(copies[0], "[role=alert]")

    def test_a_local_shell_tab_runs_a_command_on_this_machine(self):
        ui = self.ui
        folder = tempfile.mkdtemp(prefix="tarnvik-e2e-local-")
        self.addCleanup(shutil.rmtree, folder, True)
        marker = os.path.join(folder, "marker")
        ui.record_output()
        ui.click("Local Terminal", exact=True, kinds="button")  # the sidebar's button, not a tab
        ui.wait_connected()
        ui.type_in_terminal(f"echo local-$((40+2)) | tee {marker}")
        ui.wait_row("local-42")
        wait_for(lambda: read_text(marker) == "local-42\n",
                 what=lambda: f"the file the local command wrote; the terminal shows {ui.terminal_rows()!r}")
        ui.close_tab("Local Terminal")
        wait_for(lambda: "Local Terminal" not in ui.tab_labels(), what="the local tab to close")

    def test_a_lost_connection_reconnects_when_the_relay_returns(self):
        ui, name = self.ui, f"E2E Relay {token()}"
        relay = Relay(self.sshd.port)
        self.addCleanup(relay.stop)
        ui.new_connection(name, relay.port)
        before = len(self.sshd.log())
        ui.open_connection(name)
        ui.wait_connected()
        ui.type_in_terminal("echo before-$((1+1))")
        ui.wait_row("before-2")
        first = wait_for(lambda: self.accepted_after(before), what="the first login")

        relay.kill()
        killed = time.monotonic()
        ui.wait_text("Reconnecting...", timeout=5)
        # Let at least one attempt fail against the closed port, then bring the relay back.
        time.sleep(1.0)
        relay.start()
        self.assertLess(time.monotonic() - killed, 5.0, "the relay was down for too long")

        logins = wait_for(lambda: len(self.accepted_after(before)) >= 2 and self.accepted_after(before),
                          timeout=10, what="a second login through the restarted relay")
        self.assertNotEqual(logins[1][1], first[0][1])
        ui.button("Disconnect", exact=True, timeout=10)
        ui.wait_no_text("Reconnecting...")
        self.assertIn("before-2", [r.strip() for r in ui.terminal_rows()], "the old output was not kept")
        ui.type_in_terminal("echo after-$((2+2))")
        ui.wait_row("after-4")
        rows = [r.strip() for r in ui.terminal_rows()]
        self.assertLess(rows.index("before-2"), rows.index("after-4"))
        ui.close_tab(name)


class SavedConnections(unittest.TestCase):
    def test_connections_survive_a_restart_and_are_stored_encrypted(self):
        sshd, name = peers["sshd"], f"E2E Saved {token()}"
        first = start_session()
        try:
            ui = TerminalUi(first)
            ui.open_app()
            ui.new_connection(name, sshd.port)
        finally:
            first.quit()
            wait_exited(first)

        stored = open(data_file("connections.enc"), "rb").read()
        for plain in (TEST_PASSWORD, name, TEST_USER):
            self.assertNotIn(plain.encode(), stored, f"{plain!r} is readable in connections.enc")

        second = start_session()
        try:
            ui = TerminalUi(second)
            ui.open_app()
            before = len(sshd.log())
            ui.open_connection(name)
            ui.wait_connected()
            # The saved password came back from the encrypted file: the login works.
            self.assertIn(f"Accepted password for {TEST_USER}", sshd.log()[before:])
            ui.type_in_terminal("echo saved-$((3*3))")
            ui.wait_row("saved-9")
            ui.close_tab(name)
        finally:
            second.quit()
            wait_exited(second)


class InputOrder(unittest.TestCase):
    """The terminal view sends each batch of keystrokes as soon as it is due and
    does not wait for the previous send to be answered; the back end must apply
    them in the order they were made."""

    def test_sends_made_without_waiting_reach_the_shell_in_order(self):
        folder = tempfile.mkdtemp(prefix="tarnvik-e2e-order-")
        self.addCleanup(shutil.rmtree, folder, True)
        marker = os.path.join(folder, "typed")
        typed = "".join(str(i % 10) for i in range(300))
        calls = [{"cmd": "local_connect", "args": {"cols": 120, "rows": 30}, "id": "open"}]
        proc = subprocess.Popen([env("TARNVIK_INVOKE"), "--concurrent"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        proc.stdin.write(json.dumps(calls[0]) + "\n")
        proc.stdin.flush()
        session = None
        while session is None:
            answer = json.loads(proc.stdout.readline())
            if answer.get("id") == "open":
                session = answer["ok"]

        def send(data, n):
            return json.dumps({"cmd": "local_send_data", "args": {"sessionId": session, "data": data}, "id": n})

        def write(lines):
            proc.stdin.write("\n".join(lines) + "\n")
            proc.stdin.flush()
        write([send(f"stty -echo; cat > {marker}\r", "cat")])
        # The keystrokes go out once cat is about to read them (the shell has
        # opened its file), however long the login shell takes to start: while
        # the shell still reads its command line it could take them itself.
        wait_for(lambda: os.path.exists(marker), timeout=30, what="cat to start")
        lines = [send(c, i) for i, c in enumerate(typed)]  # one call per keystroke, none awaited
        lines += [json.dumps({"sleep_ms": 500}), send("\n\x04", "end")]
        write(lines)
        # The session ends once cat has written the line it was sent.
        wait_for(lambda: read_text(marker).endswith("\n"), timeout=30, what="cat to write the typed line")
        write([json.dumps({"cmd": "local_disconnect", "args": {"sessionId": session}, "id": "close"})])
        proc.stdin.close()
        answers = [json.loads(line) for line in proc.stdout]
        proc.wait(timeout=30)
        self.assertFalse([a for a in answers if "err" in a], "a call failed")
        self.assertEqual(read_text(marker), typed + "\n")


if __name__ == "__main__":
    unittest.main()
