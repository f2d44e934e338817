"""Backup to and restore from the user's own server, in the real window.

The server is the reference script the settings page offers (server.js), run
with node behind HTTPS: its certificate comes from a test CA that only this
test's app trusts, through a CA bundle bind-mounted over the system bundle in
the app's own mount namespace (WebKit's network process reads that bundle).
Root only, as the mount needs it.
"""
import os
import re
import subprocess
import tempfile
import time
import unittest

from backup_data import assert_restored, connection, forget_panel, seed
from harness import app_data_folder, start_session, wait_for
from ui import Ui, stored_list
from webdriver import ELEMENT

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_JS = os.path.join(HERE, "..", "ui", "src", "shell", "settings", "reference", "server.js.txt")
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
SECRET = "e2e-server-secret-0123456789"
CUSTOM_SECTION = '[aria-label="Custom Server Backup & Sync (No Google Account)"]'

# Serves server.js over TLS: its http server is made an https one.
TLS_SHIM = """
const fs = require('fs'); const http = require('http'); const https = require('https');
const opts = { key: fs.readFileSync(process.env.TLS_KEY), cert: fs.readFileSync(process.env.TLS_CERT) };
http.createServer = (handler) => https.createServer(opts, handler);
"""


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


@unittest.skipUnless(os.geteuid() == 0 and os.path.exists(SYSTEM_BUNDLE), "needs root and the system CA bundle")
class CustomServerBackup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarnvik-custom-e2e-")
        d = cls.dir
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                "-subj", "/CN=Tarnvik Test CA", "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=backup",
                "-keyout", f"{d}/server.key", "-out", f"{d}/server.csr")
        with open(f"{d}/server.ext", "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", f"{d}/server.ext", "-out", f"{d}/server.pem")
        with open(f"{d}/shim.js", "w") as f:
            f.write(TLS_SHIM)
        with open(f"{d}/server.js", "w") as f, open(SERVER_JS) as src:
            f.write(src.read())
        env = {"PATH": os.environ["PATH"], "CUSTOM_BACKUP_API_SECRET": SECRET, "PORT": "0", "HOST": "127.0.0.1",
               "BACKUP_DATA_DIR": f"{d}/data", "TLS_KEY": f"{d}/server.key", "TLS_CERT": f"{d}/server.pem"}
        cls.server = subprocess.Popen(["node", "-r", f"{d}/shim.js", f"{d}/server.js"], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = cls.server.stdout.readline()
        port = re.search(r":(\d+)", line).group(1)
        cls.url = f"https://127.0.0.1:{port}/"
        cls.s = start_session(cls.wrapper())
        cls.ui = Ui(cls.s)

    @classmethod
    def wrapper(cls, data_home=None):
        """The app in a mount namespace of its own where the test CA is the system bundle."""
        d = cls.dir
        path = f"{d}/tarnvik-with-test-ca" + ("-second" if data_home else "")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + (f"export XDG_DATA_HOME={data_home}\n" if data_home else "")
                    + "exec unshare --mount --propagation private sh -c "
                    f"'mount --bind {d}/ca.pem {SYSTEM_BUNDLE} && exec \"$0\" \"$@\"' "
                    f"{os.environ['TARNVIK_EXE']} \"$@\"\n")
        os.chmod(path, 0o755)
        return path

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()
        cls.server.kill()
        cls.server.wait()
        subprocess.run(["rm", "-rf", cls.dir])

    def notice(self, text):
        self.ui.wait_text(text, scope="[role=alert]", timeout=30)

    def wait_enabled(self, element, what):
        wait_for(lambda: self.s.execute("return !arguments[0].disabled && !arguments[0].readOnly", {ELEMENT: element}),
                 timeout=15, what=what)

    def press(self, label):
        """Clicks a button of the custom server's section once it is enabled (the page enables
        some after a read); the Google section has buttons of the same names."""
        button = self.ui.button(label, scope=CUSTOM_SECTION, exact=True)
        self.wait_enabled(button, f"{label!r} enabled")
        self.s.click(button)

    def configure(self, secret):
        ui = self.ui
        secret_field = ui.field("API Secret Key", scope=None)
        time.sleep(1)  # the page masks saved settings once it has read them
        if self.s.execute("return arguments[0].readOnly", {ELEMENT: secret_field}):
            ui.click("Clear Saved Settings")
            self.notice("Custom server settings cleared")
            # The fields unmask (and empty) once the page has read the cleared settings back.
            self.wait_enabled(secret_field, "the secret field editable")
        ui.fill("Endpoint API URL", self.url, scope=None)
        ui.fill("API Secret Key", secret, scope=None)
        ui.click("Save Settings")
        self.notice("Custom server settings saved")
        self.ui.s.execute("document.querySelector('[role=alert] button')?.click()")

    def test_backup_clear_and_restore_bring_everything_back(self):
        s, ui = self.s, self.ui
        ui.open_app("/")
        seed(self, s)
        ui.open_app("/settings")
        self.configure(SECRET)
        self.press("Backup Now")
        self.notice("Data backed up to server successfully")
        # The API secret is nowhere in the data folder in clear (no keyring here: it sits in secrets.enc).
        for folder, _dirs, files in os.walk(app_data_folder()):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(SECRET.encode(), f.read(), os.path.join(folder, name))
        self.assertTrue(os.path.exists(os.path.join(app_data_folder(), "release", "secrets.enc")))

        ui.click("Clear Data")
        ui.fill("Type DELETE to confirm", "DELETE")
        ui.click("Clear All Data", scope="[role=dialog]")
        self.notice("All local data cleared")
        forget_panel(s)
        self.assertEqual(stored_list(s, "storage_load_connections"), [])

        self.press("Restore")
        self.notice("Data restored from server")
        assert_restored(self, s)

    def test_a_wrong_secret_shows_http_401(self):
        ui = self.ui
        ui.open_app("/settings")
        self.configure("not-the-secret")
        self.press("Backup Now")
        self.notice("Backup to server failed")
        self.notice("HTTP 401")

    def test_c_another_data_folder_restores_and_keeps_its_own_records(self):
        # Runs after the backup above: a second installation restores it into its own data.
        second = os.path.join(self.dir, "second-data")
        os.makedirs(second)
        type(self).s.quit()
        type(self).s = s = start_session(self.wrapper(second))
        type(self).ui = ui = Ui(s)
        ui.open_app("/")
        own = connection("mine", "mine.example")
        self.assertEqual(s.invoke("storage_save_connections", {"connections": [own]}), ("ok", None))
        s.execute("localStorage.setItem('conn:notes:id:mine', 'local only')")
        ui.open_app("/settings")
        self.configure(SECRET)
        self.press("Restore")
        self.notice("Data restored from server")
        self.assertEqual(sorted(c["id"] for c in stored_list(s, "storage_load_connections")), ["c1", "c2", "mine"])
        self.assertEqual(s.execute("return localStorage.getItem('conn:notes:id:mine')"), "local only")
        self.assertEqual(s.execute("return localStorage.getItem('conn:notes:id:c1')"), "remember the backups")
        self.assertTrue(os.path.exists(os.path.join(second, "com.qorv.tarnvik", "release", "connections.enc")))


if __name__ == "__main__":
    unittest.main()
