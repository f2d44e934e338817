"""Plugin operations as the interface calls them, against real files."""
import json
import os
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from harness import app_data_folder, open_page, start_session, wait_for


def visible_windows(title):
    """The ids of the shown windows with exactly this title."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                          capture_output=True, text=True).stdout.split()


def focused_dialog(title):
    """The file dialog with this title, once shown, with the keyboard's focus.
    A window found while the dialog is still coming up can be gone a moment
    later (focusing it then fails with BadWindow, and typing would go
    elsewhere), so the search and the focus repeat until focusing works."""
    last = []  # what the latest attempt saw, for the failure's message

    def focus():
        last.clear()
        for wid in visible_windows(title):
            done = subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True, timeout=10)
            if done.returncode == 0 and b"BadWindow" not in done.stderr:
                return wid
            last.append(f"{wid}: exit {done.returncode} {done.stderr.decode(errors='replace').strip()!r}")
        return None

    wait_for(lambda: visible_windows(title), what=f"the dialog {title!r}")
    time.sleep(0.5)
    return wait_for(focus, timeout=15, interval=0.2,
                    what=lambda: f"the focus on the dialog {title!r} (last try: {'; '.join(last) or 'no window'})")


def close_dialogs(title):
    """Cancels what a failed test left open, so the next dialog comes up."""
    for wid in visible_windows(title):
        subprocess.run(["xdotool", "windowfocus", wid], capture_output=True, timeout=10)
        subprocess.run(["xdotool", "key", "--window", wid, "Escape"], capture_output=True, timeout=10)


class Plugins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = start_session()
        open_page(cls.s, "index.html")

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()

    def test_store_set_and_save_writes_a_private_file(self):
        s = self.s
        self.assertEqual(s.invoke("plugin:store|load", {"path": "settings.json"}), ("ok", None))
        s.invoke("plugin:store|set", {"path": "settings.json", "key": "themeName", "value": "dark"})
        s.invoke("plugin:store|set", {"path": "settings.json", "key": "fontSize", "value": 14})
        self.assertEqual(s.invoke("plugin:store|save", {"path": "settings.json"}), ("ok", None))
        path = os.path.join(app_data_folder(), "settings.json")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path) as f:
            stored = json.load(f)
        self.assertEqual((stored["themeName"], stored["fontSize"]), ("dark", 14))
        self.assertEqual(s.invoke("plugin:store|get", {"path": "settings.json", "key": "themeName"}), ("ok", "dark"))
        self.assertEqual(s.invoke("plugin:store|get", {"path": "settings.json", "key": "absent"}), ("ok", None))
        self.assertEqual(s.invoke("plugin:store|has", {"path": "settings.json", "key": "fontSize"}), ("ok", True))
        kind, keys = s.invoke("plugin:store|keys", {"path": "settings.json"})
        self.assertIn("themeName", keys)
        self.assertEqual(s.invoke("plugin:store|delete", {"path": "settings.json", "key": "fontSize"}), ("ok", True))
        self.assertEqual(s.invoke("plugin:store|delete", {"path": "settings.json", "key": "fontSize"}), ("ok", False))

    def test_secrets_without_a_keyring_go_to_an_encrypted_private_file(self):
        # The app runs without a session bus here: no keyring answers.
        s = self.s
        secret = "e2e-api-secret-that-never-shows-in-clear"
        self.assertEqual(s.invoke("plugin:secret|set", {"key": "customSync:apiSecret", "value": secret}), ("ok", None))
        self.assertEqual(s.invoke("plugin:secret|get", {"key": "customSync:apiSecret"}), ("ok", secret))
        path = os.path.join(app_data_folder(), "release", "secrets.enc")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        for folder, _dirs, files in os.walk(app_data_folder()):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(secret.encode(), f.read(), os.path.join(folder, name))
        self.assertEqual(s.invoke("plugin:secret|delete", {"key": "customSync:apiSecret"}), ("ok", None))
        self.assertEqual(s.invoke("plugin:secret|get", {"key": "customSync:apiSecret"}), ("ok", None))

    def test_store_saves_shortly_after_a_set(self):
        self.s.invoke("plugin:store|set", {"path": "custom-sync.json", "key": "auto", "value": {"a": [1]}})
        path = os.path.join(app_data_folder(), "custom-sync.json")

        def saved():
            try:
                with open(path) as f:
                    return json.load(f).get("auto") == {"a": [1]}
            except (OSError, ValueError):
                return False
        wait_for(saved, timeout=3, what="the autosave")

    def test_store_paths_stay_in_the_app_folder(self):
        kind, err = self.s.invoke("plugin:store|load", {"path": "../escape.json"})
        self.assertEqual(kind, "err")
        self.assertIn("Invalid store path", err)

    def test_fs_refuses_files_the_user_did_not_pick(self):
        kind, err = self.s.invoke("plugin:fs|read_text_file", {"path": "/etc/hostname"})
        self.assertEqual(kind, "err")
        self.assertIn("/etc/hostname is not allowed", err)
        self.assertEqual(self.s.invoke("plugin:fs|exists", {"path": "/etc/hostname"})[0], "err")
        self.assertEqual(self.s.invoke("plugin:fs|remove", {"path": "/tmp/x"}), ("err", "fs.remove not allowed"))

    def test_fs_inside_the_app_folder(self):
        path = os.path.join(app_data_folder(), "export-test.txt")
        self.assertEqual(self.s.invoke("plugin:fs|write_text_file", {"path": path, "contents": "h\u00e9 \u2603\n"}),
                         ("ok", None))
        self.assertEqual(self.s.invoke("plugin:fs|read_text_file", {"path": path}), ("ok", "h\u00e9 \u2603\n"))
        self.assertEqual(self.s.invoke("plugin:fs|exists", {"path": path}), ("ok", True))

    def test_dialog_pick_makes_a_file_readable(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("picked content")
            picked = f.name
        self.addCleanup(os.unlink, picked)
        self.assertEqual(self.s.invoke("plugin:fs|read_text_file", {"path": picked})[0], "err")
        answer = {}
        t = threading.Thread(target=lambda: answer.setdefault(
            "v", self.s.invoke("plugin:dialog|open", {"title": "E2E Pick", "multiple": False})))
        t.start()
        self.addCleanup(close_dialogs, "E2E Pick")
        dialog = focused_dialog("E2E Pick")
        subprocess.run(["xdotool", "key", "--window", dialog, "ctrl+l"], timeout=10)
        time.sleep(0.3)
        subprocess.run(["xdotool", "type", "--delay", "5", picked], timeout=20)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Return"], timeout=10)
        t.join(timeout=20)
        self.assertEqual(answer.get("v"), ("ok", picked))
        self.assertEqual(self.s.invoke("plugin:fs|read_text_file", {"path": picked}), ("ok", "picked content"))

    def test_a_default_path_that_cannot_be_looked_up_still_opens_the_dialog(self):
        # A name longer than any file system allows: looking it up fails.
        answer = {}
        t = threading.Thread(target=lambda: answer.setdefault(
            "v", self.s.invoke("plugin:dialog|save", {"title": "E2E Long", "defaultPath": "/" + "a" * 300})))
        t.start()
        self.addCleanup(close_dialogs, "E2E Long")
        dialog = focused_dialog("E2E Long")
        subprocess.run(["xdotool", "key", "--window", dialog, "Escape"], timeout=10)
        t.join(timeout=20)
        self.assertEqual(answer.get("v"), ("ok", None))
        self.assertEqual(self.s.invoke("plugin:fs|exists", {"path": os.path.join(app_data_folder(), "none")}),
                         ("ok", False))

    def test_a_download_is_saved_where_the_user_chooses(self):
        target = os.path.join(tempfile.mkdtemp(), "saved.js")
        self.addCleanup(lambda: os.path.exists(target) and os.unlink(target))
        open_page(self.s, "download.html")
        self.s.click(self.s.find("#download"))
        self.addCleanup(close_dialogs, "Save File")
        dialog = focused_dialog("Save File")
        subprocess.run(["xdotool", "key", "ctrl+a"], timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "5", target], timeout=20)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Return"], timeout=10)

        def saved():
            try:
                with open(target) as f:
                    return f.read() == "downloaded text\n"
            except OSError:
                return False
        wait_for(saved, timeout=10, what="the downloaded file")
        self.assertEqual(self.s.url(), "app://localhost/__e2e/download.html")
        open_page(self.s, "index.html")

    def test_opener_only_opens_web_and_mail_addresses(self):
        kind, err = self.s.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"})
        self.assertEqual(kind, "err")
        self.assertIn("Refused to open file:///etc/passwd", err)
        self.assertEqual(self.s.invoke("plugin:opener|reveal_item_in_dir", {"path": "/"})[0], "err")

    def test_clipboard_round_trip(self):
        self.assertEqual(self.s.invoke("plugin:clipboard|write_text", {"text": "clip \u00fc"}), ("ok", None))
        self.assertEqual(self.s.invoke("plugin:clipboard|read_text"), ("ok", "clip \u00fc"))

    def test_small_plugins(self):
        s = self.s
        self.assertEqual(s.invoke("plugin:app|version"), ("ok", "0.1.7"))
        self.assertEqual(s.invoke("plugin:app|name"), ("ok", "Tarnvik"))
        self.assertEqual(s.invoke("plugin:app|identifier"), ("ok", "com.qorv.tarnvik"))
        self.assertEqual(s.invoke("plugin:notification|is_permission_granted"), ("ok", True))
        # No notification service in the test session: quietly nothing.
        self.assertEqual(s.invoke("plugin:notification|notify", {"title": "t", "body": "b"}), ("ok", None))
        # Test builds carry no update feed: the check says so instead of "up to date".
        self.assertEqual(s.invoke("plugin:updater|check"), ("err", "Updates are not configured for this build."))
        self.assertEqual(s.invoke("plugin:window|title"), ("ok", "Tarnvik"))
        self.assertEqual(s.invoke("plugin:shell|open", {}), ("err", "shell.open not allowed"))


if __name__ == "__main__":
    unittest.main()
