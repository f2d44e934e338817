"""The real window inside the fake-Google namespace (google_env.py): the web
service's requests and the sign-in commands reach the fakes, the desktop's
browser is the scripted one, and two installations run side by side with
their own folders and device ids. Root only."""
import json
import os
import socket
import urllib.parse

from google_env import FAKE_USER, GoogleEnvTest, header_of
from harness import wait_for

API = "/wp-json/tarnvik/v1"


class FakeGoogleInTheWindow(GoogleEnvTest):
    @classmethod
    def set_up_class_inside(cls):
        cls.one = cls.installation("one")
        cls.one.s.navigate("app://localhost/")

    def api(self, who, url, method="GET", **extra):
        return who.s.invoke("tarnvik_api_request", {"url": url, "method": method, **extra})

    def sign_in(self, who):
        """The page's sign-in commands, with the URL opened as the app opens it."""
        s = who.s
        kind, start = s.invoke("start_oauth_flow")
        self.assertEqual(kind, "ok", start)
        self.assertTrue(start["url"].startswith("https://accounts.google.com/o/oauth2/v2/auth?"), start)
        opened = len(who.browser_log())
        self.assertEqual(s.invoke("plugin:opener|open_url", {"url": start["url"]}), ("ok", None))
        kind, pair = s.invoke("wait_for_oauth_callback", {"timeoutSeconds": 60})
        self.assertEqual(kind, "ok", pair)
        code, state = pair
        self.assertEqual(state, start["state"])
        entry = wait_for(lambda: who.browser_log()[opened:], timeout=10, what="the browser's log")[0]
        self.assertEqual(entry["url"], start["url"])
        self.assertEqual((entry["status"], entry["callback_status"]), (302, 200), entry)
        self.assertIn("Authentication Successful", entry["callback_body"])
        self.assertEqual(urllib.parse.parse_qs(urllib.parse.urlsplit(entry["location"]).query)["code"], [code])
        kind, signed_in = s.invoke("exchange_oauth_code", {"code": code, "state": state})
        self.assertEqual(kind, "ok", signed_in)
        return signed_in

    def test_nothing_leaves_loopback(self):
        self.assertEqual([name for _index, name in socket.if_nameindex()], ["lo"])
        for address in (("1.1.1.1", 443), ("8.8.8.8", 53)):
            with self.subTest(address=address), self.assertRaises(OSError):
                socket.create_connection(address, timeout=3).close()
        # The names resolve to the fake, and only the fake answers there.
        self.assertEqual(socket.gethostbyname("accounts.google.com"), "127.0.0.1")
        self.assertEqual(socket.gethostbyname("www." + self.web_host), "127.0.0.1")

    def test_web_service_requests_answer_from_the_fake(self):
        mark = self.fake.mark()
        cases = [  # host, method, extra arguments
            (self.web_host, "POST", {"body": '{"a":1}', "authToken": "bridge-t0k", "apiKey": "k-1"}),
            ("www." + self.web_host, "GET", {}),
        ]
        for host, method, extra in cases:
            with self.subTest(host=host):
                kind, text = self.api(self.one, f"https://{host}{API}/echo", method, **extra)
                self.assertEqual(kind, "ok", text)
                echo = json.loads(text)
                self.assertEqual(echo["method"], method)
                self.assertEqual(echo["body"], extra.get("body", ""))
                seen = self.fake.requests(host=host, path=API + "/echo", since=mark)
                self.assertEqual(len(seen), 1, seen)
                self.assertEqual(header_of(seen[0], "Authorization"),
                                 "Bearer bridge-t0k" if "authToken" in extra else None)
                self.assertEqual(header_of(seen[0], "X-Tarnvik-Key"), extra.get("apiKey"))
        kind, error = self.api(self.one, f"https://{self.web_host}{API}/status/503")
        self.assertEqual((kind, error), ("err", "Request failed with status 503 Service Unavailable: nope"))

    def test_the_pages_own_requests_reach_the_fake(self):
        # WebKit's network process resolves the names, trusts the test CA and
        # gets the CORS answers a page of origin app://localhost needs.
        fetch = ("const done = arguments[arguments.length - 1];"
                 "fetch(arguments[0], {headers: arguments[1]})"
                 "  .then(r => r.json().then(j => done([r.status, j])), e => done(['failed', String(e)]));")
        s = self.one.s
        mark = self.fake.mark()
        userinfo = "https://www.googleapis.com/oauth2/v2/userinfo"
        self.assertEqual(s.execute_async(fetch, userinfo, {"Authorization": "Bearer ya29.fake-access"}),
                         [200, FAKE_USER])
        self.assertEqual(s.execute_async(fetch, userinfo, {})[0], 401)
        seen = self.fake.requests(since=mark)
        self.assertEqual([(r["method"], r["host"], header_of(r, "Origin")) for r in seen],
                         [("GET", "www.googleapis.com", "app://localhost")] * 2)
        # A name outside the hosts file resolves nowhere.
        self.assertEqual(s.execute_async(fetch, "https://example.org/", {})[0], "failed")

    def test_restart_keeps_the_installation(self):
        one = self.one
        one.s.execute("localStorage.setItem('e2e-restart', 'kept')")
        one.restart()
        one.s.navigate("app://localhost/")
        self.assertEqual(one.s.execute("return localStorage.getItem('e2e-restart')"), "kept")
        self.assertEqual(one.s.invoke("get_device_user_id"), ("ok", one.device_id))
        kind, text = self.api(one, f"https://{self.web_host}{API}/echo", "POST", body="after")
        self.assertEqual((kind, json.loads(text)["body"]), ("ok", "after"))

    def test_sign_in_commands_end_to_end(self):
        mark = self.fake.mark()
        signed_in = self.sign_in(self.one)
        self.assertEqual(signed_in["user"], FAKE_USER)
        self.assertEqual(signed_in["tokens"]["access_token"], "ya29.fake-access")
        self.assertEqual(signed_in["tokens"]["refresh_token"], "1//fake-refresh")
        # The browser, not the app, asked for the authorization page; the app
        # then traded the code (with its verifier) and read the user info.
        seen = [(r["host"], r["method"], urllib.parse.urlsplit(r["path"]).path)
                for r in self.fake.requests(since=mark)]
        self.assertEqual(seen, [("accounts.google.com", "GET", "/o/oauth2/v2/auth"),
                                ("oauth2.googleapis.com", "POST", "/token"),
                                ("www.googleapis.com", "GET", "/oauth2/v2/userinfo")])

    def test_a_user_who_cancels_signs_nobody_in(self):
        s = self.one.s
        self.one.browser_mode("deny")
        try:
            mark = self.fake.mark()
            kind, start = s.invoke("start_oauth_flow")
            self.assertEqual(kind, "ok", start)
            self.assertEqual(s.invoke("plugin:opener|open_url", {"url": start["url"]}), ("ok", None))
            entry = wait_for(lambda: [e for e in self.one.browser_log() if e["url"] == start["url"]],
                             timeout=20, what="the browser's log")[0]
            self.assertEqual((entry["mode"], entry["callback_status"]), ("deny", 400), entry)
            self.assertIn("Authentication Failed", entry["callback_body"])
            self.assertEqual(s.invoke("wait_for_oauth_callback", {"timeoutSeconds": 2}),
                             ("err", "OAuth callback timeout"))
            self.assertEqual(self.fake.requests(since=mark), [])
        finally:
            self.one.browser_mode("consent")

    def test_two_installations_side_by_side(self):
        two = self.installation("two")
        two.s.navigate("app://localhost/")
        ids = [who.s.invoke("get_device_user_id") for who in (self.one, two)]
        self.assertEqual(ids, [("ok", self.one.device_id), ("ok", two.device_id)])
        self.assertNotEqual(self.one.device_id, two.device_id)
        for who in (two, self.one):  # one after the other: they share the callback port
            with self.subTest(installation=who.name):
                opened = len(who.browser_log())
                self.assertEqual(self.sign_in(who)["user"]["email"], FAKE_USER["email"])
                self.assertEqual(len(who.browser_log()), opened + 1)
                kind, text = self.api(who, f"https://{self.web_host}{API}/echo", "POST", body=who.name)
                self.assertEqual((kind, json.loads(text)["body"]), ("ok", who.name))
        # Each keeps its own data folder.
        for who in (self.one, two):
            self.assertTrue(os.path.isdir(os.path.join(who.app_data_folder, "release")), who.name)
