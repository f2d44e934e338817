"""The keychain page in the real window: key files imported through the
native file dialog, a key used for a public-key login to a real sshd, a key
exported to a PuTTY file that Debian's puttygen reads, a key added by hand,
deletion, and the keychain across a restart."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import start_session, wait_exited, wait_for
from peers import TEST_USER, PeerDir, make_key, read_text, start_sshd_peers, stop_sshd_peers, token
from ui import VISIBLE_JS, TerminalUi, data_file, key_text_fingerprint, pick_file, save_file_as, stored_list

peers = {}


def setUpModule():
    start_sshd_peers(peers)


def tearDownModule():
    stop_sshd_peers(peers)


def alone(path):
    """A copy of the file in a folder of its own: the file dialog's location bar
    completes a typed name to a longer one beside it (id -> id.pub)."""
    folder = tempfile.mkdtemp(prefix="tarnvik-e2e-key-", dir=peers["dir"].path)
    copy = os.path.join(folder, os.path.basename(path))
    shutil.copyfile(path, copy)
    return copy


def putty_key(folder, name):
    """A PuTTY key file of the current format (version 3) made by puttygen, no passphrase."""
    path = os.path.join(folder, name)
    subprocess.run(["puttygen", "-q", "-t", "ed25519", "-C", name, "--new-passphrase", "/dev/null", "-o", path],
                   check=True, capture_output=True, timeout=60)
    return path


def public_blob(text):
    """The key type and base64 blob of an OpenSSH public key line."""
    return text.split()[:2]


# The card of an entry: the ancestor of its actions button that also shows its "Added:" line.
CARD_JS = VISIBLE_JS + """
const name = arguments[0];
const button = [...document.querySelectorAll('button')].filter(visible)
  .find(b => b.getAttribute('aria-label') === 'Open actions for ' + name);
for (let up = button; up; up = up.parentElement) {
  if ((up.innerText || '').includes('Added:')) return up.innerText;
}
return null;
"""


class KeychainUi(TerminalUi):
    def open_keychain(self):
        self.open_app("/keychain")
        self.wait_text("SSH Keychain", timeout=20)

    def card(self, name):
        return self.s.execute(CARD_JS, name)

    def wait_card(self, name, timeout=10):
        return wait_for(lambda: self.card(name), timeout=timeout, what=f"the card of {name!r}")

    def import_file(self, path):
        self.click("Import Key", exact=True)
        pick_file("Import Key", alone(path))

    def menu(self, name, item):
        self.click(f"Open actions for {name}")
        self.click(item, "[role=menu]", exact=True)


class Keychain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sshd = peers["sshd"]
        cls.keys = peers["dir"].path
        cls.s = start_session()
        cls.ui = KeychainUi(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()
        wait_exited(cls.s)

    def setUp(self):
        self.ui.open_keychain()

    def test_imported_openssh_and_putty_files_are_listed_with_their_fingerprints(self):
        ui, t = self.ui, token()
        openssh = make_key(self.keys, f"id_ed25519_{t}")
        putty = putty_key(self.keys, f"putty_{t}.ppk")
        self.assertTrue(read_text(putty).startswith("PuTTY-User-Key-File-3: ssh-ed25519"))

        ui.import_file(openssh)
        ui.wait_text("Imported 1 key(s).")
        ui.import_file(putty)
        wait_for(lambda: ui.card(f"putty_{t}"), what="the PuTTY key's card")

        card = ui.wait_card(f"id_ed25519_{t}")
        self.assertIn(key_text_fingerprint(read_text(openssh)), card)
        self.assertIn(f"Imported from id_ed25519_{t}", card)
        self.assertIn("private", card)
        card = ui.card(f"putty_{t}")
        self.assertIn(key_text_fingerprint(read_text(putty)), card)
        self.assertIn(f"Imported from putty_{t}.ppk", card)
        self.assertIn("Ed25519", card)  # its first line names ssh-ed25519

        # Stored as read: the keychain the page saved holds both texts unchanged.
        stored = {k["name"]: k for k in stored_list(self.s, "storage_load_keychain")}
        self.assertEqual(stored[f"id_ed25519_{t}"]["content"], read_text(openssh))
        self.assertEqual(stored[f"putty_{t}"]["content"], read_text(putty))
        self.assertEqual(stored[f"putty_{t}"]["key_type"], "private")

    def test_an_imported_key_logs_in_to_sshd_by_public_key(self):
        ui, t = self.ui, token()
        key = make_key(self.keys, f"login_{t}")
        self.sshd.authorize(key + ".pub")
        ui.import_file(key)
        ui.wait_card(f"login_{t}")

        name = f"E2E Key Login {t}"
        before = len(self.sshd.log())
        ui.new_connection(name, self.sshd.port, key=f"login_{t}", test=True)
        fingerprint = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", key + ".pub"], capture_output=True,
                                     text=True, check=True).stdout.split()[1]
        accepted = re.findall(r"Accepted (\w+) for " + TEST_USER + r" from 127\.0\.0\.1 port \d+ ssh2: ED25519 (\S+)",
                              self.sshd.log()[before:])
        self.assertEqual(accepted, [("publickey", fingerprint)])

        # The saved connection carries only the key's id; the terminal takes the key from the keychain.
        ui.open_connection(name)
        ui.wait_connected()
        ui.type_in_terminal("echo key-$((6*7))")
        ui.wait_row("key-42")
        self.assertEqual(len(re.findall(r"Accepted publickey for " + TEST_USER, self.sshd.log()[before:])), 2)
        ui.close_tab(name)

    def test_a_key_exported_to_a_PPK_file_loads_in_puttygen(self):
        ui, t = self.ui, token()
        key = make_key(self.keys, f"export_{t}")
        ui.import_file(key)
        ui.wait_card(f"export_{t}")
        folder = PeerDir()
        self.addCleanup(folder.remove)
        target = folder.file("id.PPK")

        ui.menu(f"export_{t}", "Export")
        save_file_as("Export Key", target)
        ui.wait_text(f'Exported key to "{target}".')
        text = wait_for(lambda: read_text(target), what="the exported file")
        self.assertTrue(text.startswith("PuTTY-User-Key-File-"), text[:80])
        self.assertIn("ssh-ed25519", text.splitlines()[0])
        self.assertIn(f"Comment: export_{t}", text)

        public = subprocess.run(["puttygen", target, "-O", "public-openssh", "-o", folder.file("id.pub")],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(public.returncode, 0, public.stderr)
        self.assertEqual(public_blob(read_text(folder.file("id.pub"))), public_blob(read_text(key + ".pub")))
        private = subprocess.run(["puttygen", target, "-O", "private-openssh", "-o", folder.file("back")],
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual(private.returncode, 0, private.stderr)
        derived = subprocess.run(["ssh-keygen", "-y", "-f", folder.file("back")], capture_output=True, text=True)
        self.assertEqual(public_blob(derived.stdout), public_blob(read_text(key + ".pub")))


class KeychainAcrossRestart(unittest.TestCase):
    def test_added_imported_and_deleted_keys_across_a_restart(self):
        keys, t = peers["dir"].path, token()
        added, kept, gone = f"Hand Added {t}", f"kept_{t}", f"deleted_{t}"
        hand = make_key(keys, f"hand_{t}")
        private_text, public_text = read_text(hand), read_text(hand + ".pub").strip()
        make_key(keys, kept)
        make_key(keys, gone)

        first = start_session()
        try:
            ui = KeychainUi(first)
            ui.open_keychain()
            ui.click("Add New Key", exact=True)
            ui.wait_text("Add SSH Keys", "[role=dialog]")
            ui.fill("Key Name", added)
            ui.choose("Algorithm", "Ed25519")
            ui.fill("Private Key", private_text)
            ui.fill("Public Key", public_text)
            ui.wait_text(key_text_fingerprint(public_text), "[role=dialog]")
            ui.click("Add Keys", "[role=dialog]", exact=True)
            wait_for(lambda: not ui.dialog_open(), what="the key dialog to close")
            card = ui.wait_card(added)
            self.assertIn("Private FP: " + key_text_fingerprint(private_text), card)
            self.assertIn("Public FP: " + key_text_fingerprint(public_text), card)

            ui.import_file(os.path.join(keys, kept))
            ui.wait_card(kept)
            ui.import_file(os.path.join(keys, gone))
            ui.wait_card(gone)
            ui.menu(gone, "Delete")
            ui.wait_text(f'Are you sure you want to delete the key "{gone}"? This action cannot be undone.',
                         "[role=dialog]")
            confirm = ui.find_button("Delete", "[role=dialog]", exact=True) or ui.button("Confirm", "[role=dialog]")
            first.click(confirm)
            wait_for(lambda: ui.card(gone) is None, what="the deleted card to go")
            self.assertIsNotNone(ui.card(kept))
        finally:
            first.quit()
            wait_exited(first)

        stored = open(data_file("keychain.enc"), "rb").read()
        body = private_text.splitlines()[1]
        for plain in (added, kept, body, public_text.split()[1]):
            self.assertNotIn(plain.encode(), stored, f"{plain[:20]!r} is readable in keychain.enc")

        second = start_session()
        try:
            ui = KeychainUi(second)
            ui.open_keychain()
            card = ui.wait_card(added, timeout=20)
            self.assertIn("Public FP: " + key_text_fingerprint(public_text), card)
            ui.wait_card(kept)
            self.assertIsNone(ui.card(gone))
            stored = {k["name"]: k for k in stored_list(second, "storage_load_keychain")}
            self.assertEqual(stored[added]["key_type"], "bundle")
            self.assertEqual(stored[added]["public_content"], public_text)
            self.assertNotIn(gone, stored)
        finally:
            second.quit()
            wait_exited(second)


if __name__ == "__main__":
    unittest.main()
