"""Signing in with Google in the real window, against the fake Google of
google_env.py (root only): Settings -> Sign in with Google goes through the
system browser (the scripted one) and shows the account; the session
survives a restart of the app (the tokens come back from "tokens.enc"); sign-out
clears the session tokens and keeps the device's bridge token. Also the two
account pages: /oauth-test and /oauth-callback.html, whose inline script the
window's content policy must admit."""
import json
import os

from google_env import CLIENT_ID, FAKE_USER, GoogleEnvTest, _alive as alive
from harness import wait_for
from peers import descendants
from ui import Ui

# The user-info answer carries a picture that loads inside the namespace (a 1x1 PNG).
PICTURE = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
           "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
USER = {**FAKE_USER, "picture": PICTURE}
BRIDGE = "0123456789abcdef" * 4
SIGNED_OUT = {"accessToken": None, "refreshToken": None, "expiresAt": None, "bridgeToken": BRIDGE}

ACCOUNT_JS = """
const section = document.querySelector('section[aria-label="Account"]');
if (!section) return null;
const img = section.querySelector('img');
const text = id => { const el = section.querySelector(`[data-testid="${id}"]`); return el ? el.textContent : null; };
const buttons = [...section.querySelectorAll('button')].filter(b => !b.disabled).map(b => b.textContent.trim());
return {
  name: text('account-name'),
  email: text('account-email'),
  connected: [...section.querySelectorAll('.badge')].some(b => b.textContent.trim() === 'Connected'),
  picture: img && img.getAttribute('src'),
  pictureShown: !!img && img.complete && img.naturalWidth > 0,
  buttons,
};
"""


def restart(one):
    """Restarts the installation as a user would: the session ends, the app exits
    by itself, and only then is the rest stopped. Stopped by a signal at once,
    WebKit would drop local storage it has not written yet."""
    app = descendants(one.driver.pid)
    one.s.quit()
    one.s = None
    wait_for(lambda: not any(map(alive, app)), timeout=30, what="the app to exit")
    one.restart()


class SignInWithGoogle(GoogleEnvTest):
    fake_config = {**GoogleEnvTest.fake_config,
                   "userinfo_reply": {"status": 200, "raw": json.dumps(USER)}}

    @classmethod
    def set_up_class_inside(cls):
        cls.one = cls.installation("one")
        cls.ui = Ui(cls.one.s)

    def account(self):
        return self.one.s.execute(ACCOUNT_JS)

    def stored_tokens(self):
        kind, tokens = self.one.s.invoke("storage_load_tokens")
        self.assertEqual(kind, "ok", tokens)
        return tokens

    def page_storage(self):
        return self.one.s.execute("return Object.fromEntries(Object.entries(localStorage))")

    def wait_account(self, signed_in, timeout=20):
        want = "Sign Out" if signed_in else "Sign in with Google"
        return wait_for(lambda: (a := self.account()) and want in a["buttons"] and a, timeout=timeout,
                        what=lambda: f"the Account section with {want!r}; it shows {self.account()}, "
                                     f"local storage {sorted(self.page_storage())}, "
                                     f"tokens {self.one.s.invoke('storage_load_tokens')[0]}")

    def tokens_file(self):
        return os.path.join(self.one.app_data_folder, "release", "tokens.enc")

    def test_sign_in_survives_a_restart_and_sign_out_keeps_the_bridge_token(self):
        ui, s = self.ui, self.one.s
        # The device already has its bridge token: saved from a page that does not load the interface,
        # so the settings page below reads it from the file.
        s.navigate("app://localhost/privacy.html")
        self.assertEqual(s.invoke("storage_save_tokens", {"tokens": SIGNED_OUT}), ("ok", None))

        ui.open_app("/settings")
        self.wait_account(signed_in=False)
        mark = self.fake.mark()
        opened = len(self.one.browser_log())
        ui.click("Sign in with Google", exact=True)
        account = wait_for(lambda: (a := self.account()) and a["connected"] and a, timeout=60,
                           what=lambda: f"Connected; the page shows {ui.text()[-800:]!r}")
        self.assertEqual((account["name"], account["email"], account["picture"]),
                         (USER["name"], USER["email"], PICTURE))
        wait_for(lambda: self.account()["pictureShown"], timeout=10, what="the picture to load")
        # The system browser got Google's page; the app then traded the code and read the user.
        log = self.one.browser_log()[opened:]
        self.assertEqual(len(log), 1, log)
        self.assertTrue(log[0]["url"].startswith("https://accounts.google.com/o/oauth2/v2/auth?"), log[0])
        self.assertEqual([(r["host"], r["path"].split("?")[0]) for r in self.fake.requests(since=mark)],
                         [("accounts.google.com", "/o/oauth2/v2/auth"), ("oauth2.googleapis.com", "/token"),
                          ("www.googleapis.com", "/oauth2/v2/userinfo")])

        tokens = self.stored_tokens()
        self.assertEqual(list(tokens), ["accessToken", "refreshToken", "expiresAt", "bridgeToken"])
        self.assertEqual((tokens["accessToken"], tokens["refreshToken"], tokens["bridgeToken"]),
                         ("ya29.fake-access", "1//fake-refresh", BRIDGE))
        self.assertIsInstance(tokens["expiresAt"], (int, float))
        # The tokens live in the encrypted token file only.
        with open(self.tokens_file(), "rb") as f:
            self.assertNotIn(b"ya29.", f.read())
        stored = self.page_storage()
        self.assertEqual(json.loads(stored["user"]), USER)
        self.assertNotIn("ya29.", json.dumps(stored))
        self.assertNotIn("1//fake-refresh", json.dumps(stored))

        # A new start of the app finds the session again.
        restart(self.one)
        ui = Ui(self.one.s)
        ui.open_app("/settings")
        account = self.wait_account(signed_in=True)
        self.assertEqual((account["name"], account["email"], account["connected"]), (USER["name"], USER["email"], True))
        self.assertEqual(self.stored_tokens()["accessToken"], "ya29.fake-access")

        ui.click("Sign Out", exact=True)
        self.wait_account(signed_in=False)
        self.assertEqual(self.stored_tokens(), SIGNED_OUT)
        self.assertNotIn("user", self.page_storage())
        # Signed out stays signed out after a reload of the page.
        ui.open_app("/settings")
        self.wait_account(signed_in=False)

    def test_a_sign_in_left_in_the_browser_can_be_cancelled_and_tried_again(self):
        ui, s = self.ui, self.one.s
        ui.open_app("/settings")
        self.wait_account(signed_in=False)
        self.one.browser_mode("ignore")
        try:
            ui.click("Sign in with Google", exact=True)
            hint = wait_for(lambda: s.execute(
                "const p = document.querySelector('section[aria-label=\"Account\"] [role=status]');"
                "return p && p.textContent"), timeout=20, what="the hint to finish in the browser")
            self.assertIn("Continue in your browser", hint)
            ui.click("Cancel", exact=True)
            account = self.wait_account(signed_in=False, timeout=5)
            self.assertFalse(account["connected"])
            self.assertNotIn("OAuth", ui.text(), "a cancel is no failure")
        finally:
            self.one.browser_mode("consent")
        # The listener of the cancelled sign-in serves the next one.
        ui.click("Sign in with Google", exact=True)
        wait_for(lambda: (a := self.account()) and a["connected"], timeout=60,
                 what=lambda: f"Connected; the page shows {ui.text()[-800:]!r}")
        ui.click("Sign Out", exact=True)
        self.wait_account(signed_in=False)

    def test_the_account_pages_of_the_window(self):
        s = self.one.s
        ui = Ui(s)
        # The callback page's inline script runs under the window's content policy.
        s.navigate("app://localhost/oauth-callback.html?error=access_denied")
        heading = wait_for(lambda: s.execute("const h = document.getElementById('heading');"
                                             "return h && h.textContent !== 'Processing OAuth Callback...'"
                                             " ? h.textContent : null"),
                           timeout=10, what="the callback page's script to run")
        self.assertEqual(heading, "Authentication Error")
        self.assertIn("OAuth authentication failed: access_denied", ui.text())

        ui.open_app("/oauth-test")
        ui.wait_text("Configured", timeout=20)
        self.assertIn(CLIENT_ID, ui.text())
        self.assertNotIn("Not Configured", ui.text())
        self.assertEqual(s.execute("return document.querySelectorAll('[data-ok=true]').length"), 3)
