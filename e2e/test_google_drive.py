"""Backup to and restore from Google Drive in the real window, against the
fake Drive inside the fake-Google namespace (google_env.py). The user signs in
on the settings page through the scripted system browser; the page then calls
Drive itself. Root only."""
import json
import os
import ssl
import urllib.parse
import urllib.request

from backup_data import assert_restored, forget_panel, seed
from google_env import GoogleEnvTest, header_of
from ui import Ui, stored_list
from webdriver import ELEMENT

GOOGLE_SECTION = '[aria-label="Cloud Backup & Sync (Google)"]'
DRIVE = "www.googleapis.com"
# The page asks for name%20%3D%20'johndoe.json'...; WebKit's URL parser encodes the quotes on the wire.
LIST_PATH = "/drive/v3/files?q=name%20%3D%20%27johndoe.json%27%20and%20trashed%20%3D%20false&fields=files(id,name)"
PLACEHOLDER = "zyzq_rjumfo_dzbar"

class GoogleDriveBackup(GoogleEnvTest):
    fake_config = dict(GoogleEnvTest.fake_config, drive_token="ya29.fake-access")

    @classmethod
    def set_up_class_inside(cls):
        cls.one = cls.installation("drive")
        cls.ui = Ui(cls.one.s)
        cls.ui.open_app("/settings")
        cls.ui.click("Sign in with Google")
        cls.ui.wait_text("Connected", timeout=60)

    @property
    def s(self):
        return self.one.s

    def drive_files(self):
        try:
            with open(os.path.join(self.fake.dir, "drive.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return []

    def google_requests(self, since):
        """The page's Drive and token requests from the mark on, as (method, host, path)."""
        return [r for r in self.fake.requests(since=since) if r["host"] in (DRIVE, "oauth2.googleapis.com")]

    def notice(self, text):
        self.ui.wait_text(text, scope="[role=alert]", timeout=30)
        self.s.execute("document.querySelector('[role=alert] button')?.click()")

    def press(self, label):
        self.ui.click(label, scope=GOOGLE_SECTION, exact=True, timeout=25)

    def test_a_backup_now_uploads_johndoe_json_holding_the_backup(self):
        seed(self, self.s)
        self.ui.open_app("/settings")
        self.ui.wait_text("Connected", timeout=30)
        mark = self.fake.mark()
        self.press("Backup Now")
        self.notice("Data backed up successfully")

        files = self.drive_files()
        self.assertEqual([(f["name"], f["mimeType"]) for f in files], [("johndoe.json", "application/json")])
        kind, document = self.s.invoke("storage_decrypt_backup", {"backupData": files[0]["content"]})
        self.assertEqual(kind, "ok", document)
        self.assertEqual(sorted(c["id"] for c in document["connections"]), ["c1", "c2"])
        self.assertEqual([k["id"] for k in document["keychain"]], ["k1"])
        self.assertEqual([r["id"] for r in document["port_forwards"]], ["r1"])
        self.assertEqual([n["notes"] for n in document["notes"]], ["remember the backups"])

        drive = [r for r in self.google_requests(mark) if r["host"] == DRIVE]
        self.assertEqual([(r["method"], r["path"]) for r in drive], [
            ("GET", LIST_PATH),
            ("POST", "/drive/v3/files"),
            ("PATCH", f"/upload/drive/v3/files/{files[0]['id']}?uploadType=media"),
        ])
        self.assertEqual(json.loads(drive[1]["body"]), {"name": "johndoe.json", "mimeType": "application/json"})
        self.assertEqual(drive[2]["body"], files[0]["content"])
        self.assertEqual({header_of(r, "Authorization") for r in drive}, {"Bearer ya29.fake-access"})
        # The diagnostic token-information request went to the identity provider.
        info = self.fake.requests(host="oauth2.googleapis.com", path="/tokeninfo", since=mark)
        self.assertEqual(len(info), 1)
        # No token in local storage.
        stored = self.s.execute("return JSON.stringify(Object.entries(localStorage))")
        self.assertNotIn("ya29.", stored)

    def test_b_clear_all_data_then_restore_brings_every_list_back(self):
        self.ui.open_app("/settings")
        self.ui.wait_text("Connected", timeout=30)
        self.ui.click("Clear Data")
        self.ui.fill("Type DELETE to confirm", "DELETE")
        self.ui.click("Clear All Data", scope="[role=dialog]")
        self.notice("All local data cleared")
        forget_panel(self.s)
        self.assertEqual(stored_list(self.s, "storage_load_connections"), [])

        mark = self.fake.mark()
        self.press("Restore")
        self.notice("Data restored successfully")
        assert_restored(self, self.s)
        file_id = self.drive_files()[0]["id"]
        self.assertEqual([(r["method"], r["path"]) for r in self.google_requests(mark)],
                         [("GET", LIST_PATH), ("GET", f"/drive/v3/files/{file_id}?alt=media")])

    def test_c_an_expired_access_token_is_refreshed_once_and_the_request_repeated(self):
        self.ui.open_app("/settings")
        self.ui.wait_text("Connected", timeout=30)
        # The token Drive accepts answers the list, then expires; the refresh gives the next one.
        self.fake.configure(drive_token="ya29.fake-access", drive_token_uses=1, drive_token_next="ya29.refreshed")
        mark = self.fake.mark()
        self.press("Backup Now")
        self.notice("Data backed up successfully")
        file_id = self.drive_files()[0]["id"]
        seen = [(r["method"], r["host"], urllib.parse.urlsplit(r["path"]).path, header_of(r, "Authorization"))
                for r in self.google_requests(mark) if not r["path"].startswith("/tokeninfo")]
        upload = f"/upload/drive/v3/files/{file_id}"
        self.assertEqual(seen, [
            ("GET", DRIVE, "/drive/v3/files", "Bearer ya29.fake-access"),
            ("PATCH", DRIVE, upload, "Bearer ya29.fake-access"),
            ("POST", "oauth2.googleapis.com", "/token", None),
            ("PATCH", DRIVE, upload, "Bearer ya29.refreshed"),
        ])
        refresh = [r for r in self.fake.requests(host="oauth2.googleapis.com", since=mark) if r["path"] == "/token"]
        self.assertEqual(len(refresh), 1)
        self.assertIn("grant_type=refresh_token", refresh[0]["body"])
        self.assertEqual(len(self.drive_files()), 1)

        # The refreshed token is kept: the next backup sends it from the start.
        mark = self.fake.mark()
        self.press("Sync Now")
        self.notice("Data synced successfully")
        drive = [r for r in self.google_requests(mark) if r["host"] == DRIVE]
        self.assertEqual({header_of(r, "Authorization") for r in drive}, {"Bearer ya29.refreshed"})
        self.assertEqual([r for r in self.fake.requests(host="oauth2.googleapis.com", since=mark)
                          if r["path"] == "/token"], [])

    def test_d_the_sidebar_syncs_while_signed_in(self):
        self.ui.open_app("/")
        mark = self.fake.mark()
        self.ui.click("Sync to Cloud")
        self.ui.wait_text("Data synced successfully", timeout=30)
        self.assertEqual([r["method"] for r in self.google_requests(mark) if r["host"] == DRIVE], ["GET", "PATCH"])

    def test_e_a_drive_that_cannot_be_reached_and_one_that_refuses(self):
        self.ui.open_app("/settings")
        self.ui.wait_text("Connected", timeout=30)
        cases = [({"drive_drop": ["list"]}, "Google Drive is unreachable", "check your internet connection"),
                 ({"drive_reply": {"download": {"status": 403, "raw": '{"error":{"message":"no"}}'}}},
                  "Google Drive access denied", "make sure drive access is granted")]
        for config, message, cause in cases:
            with self.subTest(message=message):
                self.fake.configure(**config)
                try:
                    self.press("Restore")
                    self.ui.wait_text(message, scope="[role=alert]", timeout=30)
                    self.assertIn(cause, self.ui.text("[role=alert]").lower())
                    self.s.execute("document.querySelector('[role=alert] button')?.click()")
                finally:
                    self.fake.configure(**{name: None for name in config})

    def test_f_the_placeholder_token_answers_without_any_request(self):
        kind, record = self.s.invoke("storage_load_tokens")
        self.assertEqual(kind, "ok", record)
        try:
            placeholder = dict(record, accessToken=PLACEHOLDER, refreshToken=None, expiresAt=None)
            self.assertEqual(self.s.invoke("storage_save_tokens", {"tokens": placeholder}), ("ok", None))
            self.ui.open_app("/settings")  # a new page reads the token file again
            self.ui.wait_text("Connected", timeout=30)
            mark = self.fake.mark()
            for label in ("Backup Now", "Restore"):
                with self.subTest(label=label):
                    self.press(label)
                    self.notice("Not authenticated with Google Drive. Please sign in via the desktop app.")
            self.assertEqual(self.google_requests(mark), [])
        finally:
            self.assertEqual(self.s.invoke("storage_save_tokens", {"tokens": record}), ("ok", None))

    def test_g_signed_out_the_controls_are_off_and_the_sidebar_offers_no_sync(self):
        self.ui.open_app("/settings")
        self.ui.click("Sign Out")
        self.ui.wait_text("Sign in with Google", timeout=30)
        for label in ("Backup Now", "Sync Now", "Restore"):
            button = self.ui.button(label, scope=GOOGLE_SECTION, exact=True)
            self.assertTrue(self.s.execute("return arguments[0].disabled", {ELEMENT: button}), label)
        self.ui.open_app("/")
        self.ui.wait_text("CONN")
        self.assertIsNone(self.ui.find_button("Sync to Cloud"))

    def test_h_the_fake_drive_also_takes_a_multipart_create_and_a_delete(self):
        # Not a request the app sends: other clients of Drive (and tests) may make the file in one go.
        token = self.fake.config()["drive_token"]
        context = ssl.create_default_context(cafile=self.fake.ca)

        def call(method, path, body=None, ctype=None):
            headers = {"Authorization": "Bearer " + token, **({"Content-Type": ctype} if ctype else {})}
            request = urllib.request.Request(f"https://{DRIVE}{path}", data=body, method=method, headers=headers)
            with urllib.request.urlopen(request, context=context, timeout=10) as answer:
                return answer.status, answer.read().decode()

        body = ("--b0\r\nContent-Type: application/json\r\n\r\n"
                '{"name": "other.json", "mimeType": "application/json"}\r\n'
                "--b0\r\nContent-Type: application/json\r\n\r\nCONTENT\r\n--b0--\r\n")
        status, made = call("POST", "/upload/drive/v3/files?uploadType=multipart", body.encode(),
                            'multipart/related; boundary="b0"')
        file_id = json.loads(made)["id"]
        self.assertEqual(status, 200)
        self.assertEqual(call("GET", f"/drive/v3/files/{file_id}?alt=media"), (200, "CONTENT"))
        q = urllib.parse.quote("name = 'other.json' and trashed = false")
        self.assertEqual(json.loads(call("GET", f"/drive/v3/files?q={q}")[1])["files"],
                         [{"id": file_id, "name": "other.json"}])
        self.assertEqual(call("DELETE", f"/drive/v3/files/{file_id}")[0], 204)
        self.assertNotIn(file_id, [f["id"] for f in self.drive_files()])
        self.assertEqual([f["name"] for f in self.drive_files()], ["johndoe.json"])


if __name__ == "__main__":
    import unittest
    unittest.main()
