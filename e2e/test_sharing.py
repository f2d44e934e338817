"""Connections shared between two installations in the real window, through
the fake web service (google_env.py: its own network and mount namespace,
root only), and share files written and read by the window and by an
independent implementation (tests/peers/share_file.py, Python's
`cryptography`)."""
import json
import os
import sys

from google_env import ROOT, GoogleEnvTest
from harness import wait_for
from ui import ELEMENT, Ui, pick_file, save_file_as

sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
import share_file  # noqa: E402

API = "/wp-json/tarnvik/v1"
T1 = "2024-01-01T00:00:00.000Z"
SHARE_PASS = "twelve-chars"
SECRETS = ("password", "private_key", "key_id", "proxy_password")


def connection(cid, **extra):
    record = {"id": cid, "name": cid, "host": f"{cid}.example", "port": 22, "username": "root",
              "password": f"{cid}-pw", "created_at": T1, "updated_at": T1}
    record.update(extra)
    return record


def key(kid):
    return {"id": kid, "name": f"key {kid}", "key_type": "private", "private_content": f"PRIVATE-{kid}",
            "created_at": T1, "updated_at": T1}


A_CONNECTIONS = [
    connection("web", proxy_type="http", proxy_host="proxy.example", proxy_port=3128, proxy_username="pu",
               proxy_password="proxy-secret"),
    connection("db", password=None, use_key=True, key_id="k1", private_key="INLINE-KEY"),
    connection("ops"),
    connection("solo", password=None, use_key=True, key_id="k2"),
]
A_KEYCHAIN = [key("k1"), key("k2")]

# The checkbox whose label starts with this text, in the newest dialog.
CHECKBOX_JS = """
const [text] = arguments;
const dialog = [...document.querySelectorAll('[role=dialog]')].pop();
const label = [...dialog.querySelectorAll('label')].find(
  l => l.querySelector('input[type=checkbox]') && l.querySelector('span span')?.textContent === text);
return label ? label.querySelector('input') : null;
"""


class Window(Ui):
    def seed(self, connections, keychain):
        for command, args in (("storage_save_connections", {"connections": connections}),
                              ("storage_save_keychain", {"keychain": keychain})):
            assert self.s.invoke(command, args) == ("ok", None), command
        self.open_app("/")
        self.wait_text(connections[0]["name"])

    def tick(self, text):
        box = wait_for(lambda: self.s.execute(CHECKBOX_JS, text), what=f"the check box {text!r}")
        self.s.click(box[ELEMENT])
        wait_for(lambda: self.s.execute("return arguments[0].checked", box), what=f"{text!r} ticked")

    def in_dialog(self, label):
        self.click(label, "[role=dialog]", exact=True)

    def share_menu(self, item):
        self.click("Share connections")
        self.click(item, "[role=menu]", exact=True)

    def notice(self, text):
        self.wait_text(text, "[role=status]", timeout=30)
        self.s.execute("document.querySelector('[aria-label=\"Close notice\"]')?.click()")
        self.wait_no_text(text)

    def stored_connections(self):
        kind, value = self.s.invoke("storage_load_connections")
        assert kind == "ok", value
        return value


class Sharing(GoogleEnvTest):
    @classmethod
    def set_up_class_inside(cls):
        cls.a = cls.installation("a")
        cls.b = cls.installation("b")
        cls.wa, cls.wb = Window(cls.a.s), Window(cls.b.s)
        cls.wa.open_app("/")
        cls.wa.seed(A_CONNECTIONS, A_KEYCHAIN)
        cls.wb.open_app("/")
        cls.wb.seed([connection("own")], [])

    def shares(self):
        with open(os.path.join(self.fake.dir, "shares.json")) as f:
            return json.load(f)

    def registrations(self, who):
        return [r for r in self.fake.requests(path=API + "/device/register")
                if json.loads(r["body"])["user_id"] == who.device_id]

    def test_share_to_another_installation_accept_one_reject_another(self):
        wa, wb, b_id = self.wa, self.wb, self.b.device_id
        wa.share_menu("Share Conn")
        wa.wait_text("Share Connection", "[role=dialog]")
        wa.tick("web")
        wa.tick("db")
        wa.fill("Target USER ID", f"  {b_id} ")
        wa.fill("Alias (optional)", "Alice")
        wa.fill("Passphrase", SHARE_PASS[:-1])
        wa.fill("Confirm passphrase", SHARE_PASS[:-1])
        wa.in_dialog("Share")
        wa.wait_text("Passphrase must be at least 12 characters.", "[role=dialog]")
        wa.fill("Passphrase", SHARE_PASS)
        wa.fill("Confirm passphrase", SHARE_PASS)
        wa.in_dialog("Share")
        wa.notice(f"Shared 2 connections to {b_id}.")

        # The connection's own menu shares it alone; the alias is remembered.
        wa.click("Open actions for ops")
        wa.click("Share Conn", "[role=menu]", exact=True)
        wait_for(lambda: wa.value(wa.field("Alias (optional)")) == "Alice", what="the remembered alias")
        wa.fill("Target USER ID", b_id)
        wa.fill("Passphrase", SHARE_PASS)
        wa.fill("Confirm passphrase", SHARE_PASS)
        wa.in_dialog("Share")
        wa.notice(f"Shared 1 connection to {b_id}.")

        shares = [s for s in self.shares()["shares"] if s["target_id"] == b_id]
        self.assertEqual([(s["from"], s["count"], s["has_key"], s["alias"], s["status"]) for s in shares],
                         [(self.a.device_id, 2, False, "Alice", "pending"),
                          (self.a.device_id, 1, False, "Alice", "pending")])
        self.assertEqual(len(self.registrations(self.a)), 1)
        # What the service holds opens with the passphrase, and has no secret in it.
        sent = share_file.open_file(SHARE_PASS, shares[0]["payload"])
        self.assertEqual([c["id"] for c in sent["connections"]], ["web", "db"])
        self.assertEqual(sent["keys"], [])
        for c in sent["connections"]:
            self.assertEqual([m for m in SECRETS if m in c], [], c)
            self.assertIs(c["use_key"], False)
        self.assertEqual(sent["connections"][0]["proxy_username"], "pu")
        for secret in ("web-pw", "proxy-secret", "INLINE-KEY", "PRIVATE-k1"):
            self.assertNotIn(secret, json.dumps(sent))

        wb.share_menu("Check Shared Conn")
        wb.wait_text("2 pending shares", "[role=dialog]", timeout=30)
        wb.wait_text("A user with Alias Alice shared 2 connections with you.", "[role=dialog]")
        wb.in_dialog("Yes, receive")
        wb.wait_text("From Alice · 2 connections", "[role=dialog]")
        wb.fill("Passphrase", "not the passphrase")
        wb.in_dialog("Import")
        wb.wait_text("Incorrect passphrase or corrupted file", "[role=dialog]", timeout=30)
        wb.fill("Passphrase", SHARE_PASS)
        wb.in_dialog("Import")
        wb.notice("2 connections imported · credentials not included — add them per connection")
        wb.wait_text("A user with Alias Alice shared 1 connection with you.", "[role=dialog]")
        wb.in_dialog("No, reject")
        wb.wait_text("No shared connections", "[role=dialog]", timeout=30)
        wb.in_dialog("Close")

        got = {c["id"]: c for c in wb.stored_connections()}
        self.assertTrue({"db", "own", "web"} <= set(got), sorted(got))
        self.assertNotIn("ops", got)
        for cid in ("db", "web"):
            self.assertEqual([m for m in SECRETS if got[cid].get(m)], [], got[cid])
        wb.wait_text("root@web.example:22")
        wb.wait_text("root@db.example:22")
        states = {s["id"]: s["status"] for s in self.shares()["shares"] if s["target_id"] == b_id}
        self.assertEqual(sorted(states.values()), ["delivered", "rejected"])
        self.assertEqual(len(self.registrations(self.b)), 1)

    def test_share_file_round_trip_and_a_file_from_another_implementation(self):
        wa, wb = self.wa, self.wb
        path = os.path.join(self.fake.dir, "solo.tarnvik")
        wa.click("Export connections to file")
        wa.wait_text("Share Connections", "[role=dialog]")
        wa.tick("solo")
        wa.tick("Include credentials")
        wa.wait_text("1 SSH key will be included", "[role=dialog]")
        wa.fill("Passphrase", "file")
        wa.fill("Confirm passphrase", "file")
        wa.in_dialog("Export File")
        save_file_as("Export Shared Connections", path)
        wait_for(lambda: os.path.exists(path) and not wa.dialog_open(), timeout=30, what="the written file")
        with open(path) as f:
            text = f.read()
        self.assertEqual(list(json.loads(text)), ["app", "type", "version", "kdf", "iterations", "salt", "iv", "data"])
        opened = share_file.open_file("file", text)
        self.assertEqual(opened["connections"][0]["key_id"], "k2")
        # The store writes every member of a key record, unset ones as null.
        self.assertEqual([{m: v for m, v in k.items() if v is not None} for k in opened["keys"]], [A_KEYCHAIN[1]])

        made = os.path.join(self.fake.dir, "python-made.tarnvik")
        with open(made, "w") as f:
            f.write(share_file.make("made by python", {
                "connections": [connection("py", name="Büro ✓")], "keys": [], "includeCredentials": True,
                "exported_at": T1}))

        for file, passphrase, summary in ((path, "file", "1 connection imported · 1 SSH key imported"),
                                          (made, "made by python", "1 connection imported")):
            with self.subTest(file=os.path.basename(file)):
                wb.click("Import connections from file")
                wb.in_dialog("Choose a .tarnvik file…")
                pick_file("Import Shared Connections", file)
                wb.wait_text(os.path.basename(file), "[role=dialog]")
                wb.fill("Passphrase", passphrase + "?")
                wb.in_dialog("Import")
                wb.wait_text("Incorrect passphrase or corrupted file", "[role=dialog]", timeout=30)
                wb.fill("Passphrase", passphrase)
                wb.in_dialog("Import")
                wb.notice(summary)

        got = {c["id"]: c for c in wb.stored_connections()}
        self.assertEqual(got["solo"]["key_id"], "k2")
        self.assertEqual(got["py"]["name"], "Büro ✓")
        kind, keychain = wb.s.invoke("storage_load_keychain")
        self.assertEqual([k["id"] for k in keychain], ["k2"])
