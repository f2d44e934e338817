"""Faults a new user met, in the real window against a real sshd: a manual
Disconnect that stays, the command history of a quick `clear` and of a long
wrapped command, a changed host key forgotten and connected again, a failed
load shown where the list is, and the window closed during a large save."""
import json
import os
import shutil
import time
import unittest

from harness import start_session, wait_exited, wait_for
from peers import start_sshd_peers, stop_sshd_peers, token
from ui import ACCEPTED, TerminalUi, data_file, stored_list
from webdriver import WebDriverError

peers = {}


def setUpModule():
    start_sshd_peers(peers)


def tearDownModule():
    stop_sshd_peers(peers)


def history_of(session, connection_name):
    record = next(c for c in stored_list(session, "storage_load_connections") if c["name"] == connection_name)
    raw = session.execute("return localStorage.getItem(arguments[0])", "conn:history:id:" + record["id"])
    return [entry["cmd"] for entry in json.loads(raw or "[]")]


def temp_leftovers():
    folder = os.path.dirname(data_file("x"))
    return [n for n in os.listdir(folder) if n.startswith(".") and n.endswith(".tmp")] if os.path.isdir(folder) else []


class Terminal(unittest.TestCase):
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

    def logins_after(self, offset):
        return len(ACCEPTED.findall(self.sshd.log()[offset:]))

    def test_a_manual_disconnect_stays_until_the_user_connects_again(self):
        ui, name = self.ui, f"E2E Stay {token()}"
        ui.new_connection(name, self.sshd.port)
        before = len(self.sshd.log())
        # A click opens the tab; the toolbar's Connect connects it.
        self.s.click(ui.sidebar_entry(name)[0])
        ui.click("Connect", exact=True)
        ui.wait_connected()
        # Later a double click on the same entry, then Disconnect.
        ui.open_connection(name)
        ui.click("Disconnect", exact=True)
        ui.wait_text("Click Connect to establish SSH connection")
        time.sleep(3)
        self.assertIsNone(ui.find_button("Disconnect", exact=True), "the tab connected again by itself")
        self.assertEqual(self.logins_after(before), 1)
        ui.click("Connect", exact=True)
        ui.wait_connected()
        self.assertEqual(self.logins_after(before), 2)
        ui.close_tab(name)

    def test_history_records_a_quick_clear_and_a_long_wrapped_command_whole(self):
        ui, name = self.ui, f"E2E History {token()}"
        ui.new_connection(name, self.sshd.port)
        ui.open_connection(name)
        ui.wait_connected()
        ui.type_in_terminal("clear")
        long = "echo " + " ".join(f"w{i}" for i in range(300))  # about 1,500 characters: many wrapped rows
        ui.type_in_terminal(long)
        wait_for(lambda: any(r.strip().endswith("w299") for r in ui.terminal_rows()), timeout=30,
                 what=lambda: f"the long command's output; rows now: {ui.terminal_rows()!r}")
        wait_for(lambda: len(history_of(self.s, name)) >= 2, what=lambda: f"two entries: {history_of(self.s, name)!r}")
        # Whole lines only: not "cle", not the long command's last row.
        self.assertEqual(sorted(history_of(self.s, name), key=len), ["clear", long])
        ui.close_tab(name)

    def test_a_changed_host_key_shows_both_keys_and_can_be_forgotten(self):
        ui, name = self.ui, f"E2E Host Key {token()}"
        ui.new_connection(name, self.sshd.port, test=True)  # the first contact saves the server's key
        known = data_file("known_hosts.json")
        hosts = json.load(open(known))
        key = f"127.0.0.1:{self.sshd.port}"
        real = hosts[key]
        hosts[key] = "SHA256:" + "A" * 43  # as if the server's key had changed since
        with open(known, "w") as f:
            json.dump(hosts, f)
        ui.open_connection(name)
        ui.wait_text("REMOTE HOST IDENTIFICATION HAS CHANGED", timeout=20)
        ui.wait_text(real)
        ui.wait_text("SHA256:" + "A" * 43)
        ui.click("Forget saved key", exact=True)
        ui.wait_text("man-in-the-middle", "[role=dialog]")
        ui.click("Forget and Connect", "[role=dialog]", exact=True)
        ui.wait_connected()
        self.assertEqual(json.load(open(known))[key], real)
        ui.close_tab(name)


class Storage(unittest.TestCase):
    def test_a_failed_load_is_shown_where_the_list_is_and_the_file_is_kept(self):
        path = data_file("connections.enc")
        kept = path + ".e2e-kept"
        had = os.path.exists(path)
        if had:
            shutil.copy2(path, kept)
        self.addCleanup(lambda: (shutil.move(kept, path) if had else os.path.exists(path) and os.remove(path)))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        damaged = b'{"not": "an envelope of this app"}'
        with open(path, "wb") as f:
            f.write(damaged)
        s = start_session()
        try:
            ui = TerminalUi(s)
            ui.open_app()
            ui.wait_text("Your saved connections could not be loaded")
            ui.wait_text("Failed to parse encrypted data")
            ui.wait_text('"connections.enc"')
            kind, _ = s.invoke("storage_load_connections")
            self.assertEqual(kind, "err")
            self.assertEqual(open(path, "rb").read(), damaged)
        finally:
            s.quit()
            wait_exited(s)

    def test_closing_the_window_during_a_large_save_keeps_the_new_list_and_no_temporary_file(self):
        count = 10000
        s = start_session()
        try:
            ui = TerminalUi(s)
            ui.open_app()
            ui.wait_text("Connections")
            # The save is started and the window closed at once, without waiting for the answer.
            s.execute("""
              const now = new Date().toISOString();
              const list = Array.from({length: arguments[0]}, (_, i) => ({
                id: 'big-' + i, name: 'big ' + i + ' ' + 'n'.repeat(80), host: '10.0.' + (i % 250) + '.1', port: 22,
                username: 'user' + i, password: 'p'.repeat(40), created_at: now, updated_at: now}));
              window.__TARNVIK__.invoke('storage_save_connections', {connections: list});
            """, count)
            try:
                s.click(ui.button("Close", "header", exact=True))
            except WebDriverError:
                pass  # the window may close before the driver answers the click
            wait_exited(s)
        finally:
            try:
                s.quit()
            except (WebDriverError, OSError):
                pass  # the window is gone with its session
        self.assertEqual(temp_leftovers(), [])
        # A leftover of an earlier crash goes at the next start; other files stay.
        folder = os.path.dirname(data_file("x"))
        crashed = os.path.join(folder, ".connections.enc.0a9e5a40-8a75-4c44-9d4e-3f3a5c1b7d21.tmp")
        other = os.path.join(folder, ".someone-elses.tmp")
        for p in (crashed, other):
            with open(p, "w") as f:
                f.write("half")
            old = time.time() - 120  # untouched for two minutes: no save is writing it
            os.utime(p, (old, old))
        self.addCleanup(lambda: os.path.exists(other) and os.remove(other))
        s = start_session()
        try:
            listed = stored_list(s, "storage_load_connections")
            self.assertEqual(len([c for c in listed if c["id"].startswith("big-")]), count)
            self.assertFalse(os.path.exists(crashed))
            self.assertTrue(os.path.exists(other))
            # Leave the shared data folder as the other tests expect it.
            kind, value = s.invoke("storage_save_connections",
                                   {"connections": [c for c in listed if not c["id"].startswith("big-")]})
            self.assertEqual(kind, "ok", value)
        finally:
            s.quit()
            wait_exited(s)


if __name__ == "__main__":
    unittest.main()
