"""The AI assistant in the real window, against a real sshd and a loopback
stand-in of an OpenAI-style provider (tests/ai/fake_provider.py): a model
added through its dialog (a 401 test first, then one that succeeds), the
panel beside an SSH terminal, a suggested command applied to the live
session with its output back in the chat, replies rendered as Markdown with
raw HTML kept as text and a file link that does not open, and the
conversation again after a restart."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from harness import start_session, wait_exited, wait_for
from peers import ROOT, start_sshd_peers, stop_process, stop_sshd_peers, token
from ui import ENTER, TerminalUi
from webdriver import ELEMENT

peers = {}

APPLIED = "echo applied-$((20+22))"
REPLIES = [
    ["uptime", f"Run this:\n```bash\n{APPLIED}\n```\nIt prints a number."],
    ["table", "| host | load |\n|---|---|\n| web | 0.5 |\n\n- [x] checked\n- [ ] open"],
    ["html", "Careful <img src=x onerror=alert(1)> and [passwd](file:///etc/passwd)"],
]

CONVERSATION = "[data-testid=ai-conversation]"


def provider_url(port, spec):
    return f"http://127.0.0.1:{port}/r/{json.dumps(spec).encode().hex()}"


def setUpModule():
    start_sshd_peers(peers)
    folder = tempfile.mkdtemp(prefix="tarnvik-e2e-ai-")
    proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests/ai/fake_provider.py"),
                             os.path.join(folder, "requests.log")], stdout=subprocess.PIPE, text=True)
    peers["provider"] = proc
    peers["provider_port"] = int(proc.stdout.readline())
    peers["provider_log"] = os.path.join(folder, "requests.log")


def tearDownModule():
    if "provider" in peers:
        stop_process(peers["provider"])
    stop_sshd_peers(peers)


class AssistantPanel(unittest.TestCase):
    def requests(self):
        with open(peers["provider_log"], encoding="utf-8") as log:
            return [json.loads(line) for line in log]

    def open_assistant(self, ui, name):
        ui.open_connection(name)
        ui.wait_connected()
        if ui.find_button("Show sidebar", exact=True):
            ui.click("Show sidebar", exact=True)
        # Clicked at once: the terminal, not yet refitted to the narrower space, must not cover the panel.
        ui.click("AI Assistant", exact=True, kinds="[role=tab]")

    def ask(self, ui, question, answer_text):
        box = ui.field("Message", scope=None)
        wait_for(lambda: ui.s.execute("return !arguments[0].disabled", {ELEMENT: box}), what="the input to be usable")
        ui.s.send_keys(box, question + ENTER)
        ui.wait_text(answer_text, CONVERSATION, timeout=20)

    def conversation_has(self, css):
        return self.s.execute("return document.querySelector(arguments[0] + ' ' + arguments[1]) !== null",
                              CONVERSATION, css)

    def test_a_model_from_the_dialog_answers_and_its_command_runs_in_the_terminal(self):
        port, name = peers["provider_port"], f"E2E AI {token()}"
        self.s = start_session()
        try:
            ui = TerminalUi(self.s)
            ui.open_app()
            ui.new_connection(name, peers["sshd"].port)
            self.open_assistant(ui, name)
            ui.wait_text("No model added")

            # The dialog tests the endpoint first: a 401 is shown as the back end words it.
            ui.click("Add model", exact=True)
            ui.wait_text("Add AI Model", "[role=dialog]")
            ui.fill("Request URL", provider_url(port, {"status": 401, "body": '{"error":"bad key"}'}))
            ui.fill("Model ID", "stand-in")
            ui.fill("API Key", "e2e-key")
            ui.fill("Display Name (optional)", "Stand-in")
            ui.click("Add Model", "[role=dialog]", exact=True)
            ui.wait_text("AI request failed (401", "[role=dialog]", timeout=20)
            self.assertNotIn("Connection failed: ", ui.text("[role=dialog]"))

            ui.fill("Request URL", provider_url(port, {"replies": REPLIES}))
            ui.click("Add Model", "[role=dialog]", exact=True)
            wait_for(lambda: not ui.dialog_open(), timeout=20, what="the dialog to close after a good test")
            pings = [json.loads(bytes.fromhex(r["body_hex"])) for r in self.requests()]
            self.assertEqual(pings[-1]["messages"], [{"role": "user", "content": "ping"}])

            # A reply with a command: Apply types it into the live session.
            self.ask(ui, "what is the uptime?", "It prints a number.")
            ui.wait_text("BASH", CONVERSATION)
            ui.click("Apply", CONVERSATION, exact=True)
            ui.wait_row("applied-42")
            ui.wait_text('Terminal output of "' + APPLIED + '"', CONVERSATION, timeout=15)
            output = self.s.execute("return [...document.querySelectorAll(arguments[0] + ' pre[data-role=output]')]"
                                    ".map(p => p.textContent).join('\\n')", CONVERSATION)
            self.assertIn("applied-42", output)

            # Markdown with the GitHub extensions.
            self.ask(ui, "a table please", "checked")
            wait_for(lambda: self.conversation_has("table td"), what="the reply's table")
            self.assertEqual(self.s.execute(
                "return [...document.querySelectorAll(arguments[0] + ' input[type=checkbox]')].map(b => b.checked)",
                CONVERSATION), [True, False])

            # Raw HTML stays text; a file link leads nowhere.
            self.ask(ui, "some html", "Careful")
            self.assertIn("<img src=x onerror=alert(1)>", ui.text(CONVERSATION))
            self.assertFalse(self.conversation_has("img"), "an element from the reply's HTML is in the page")
            before = self.s.url()
            ui.click("passwd", CONVERSATION, exact=True)
            self.assertEqual(self.s.url(), before)
            self.assertNotIn("root:", ui.text())

            # The next request carried the captured output, sent as the user.
            chat = [json.loads(bytes.fromhex(r["body_hex"])) for r in self.requests()][-1]
            self.assertEqual(chat["messages"][0]["role"], "system")
            self.assertTrue(any(m["role"] == "user" and "applied-42" in m["content"] for m in chat["messages"]))
        finally:
            self.s.quit()
            wait_exited(self.s)

        # After a restart the conversation is there again.
        self.s = start_session()
        try:
            ui = TerminalUi(self.s)
            ui.open_app()
            self.open_assistant(ui, name)
            ui.wait_text("what is the uptime?", CONVERSATION)
            ui.wait_text('Terminal output of "' + APPLIED + '"', CONVERSATION)
            ui.wait_text("Careful", CONVERSATION)
            wait_for(lambda: self.s.execute(
                "const s = document.querySelector('select[aria-label=Model]'); return s && s.selectedOptions[0].textContent",
            ) == "Stand-in", what="the saved model in the header")

            # Offline, Apply only says so.
            ui.click("Disconnect", exact=True)
            ui.wait_text("Terminal disconnected", CONVERSATION + " ~ div", timeout=15)
            rows = ui.terminal_rows()
            ui.click("Apply", CONVERSATION, exact=True)
            ui.wait_text("Connect to the terminal first (session must be online to apply commands).", "[role=dialog]")
            ui.click("OK", "[role=dialog]", exact=True)
            wait_for(lambda: not ui.dialog_open(), what="the alert to close")
            self.assertEqual(ui.terminal_rows(), rows, "the command reached the terminal")
            ui.close_tab(name)
        finally:
            self.s.quit()
            wait_exited(self.s)


if __name__ == "__main__":
    unittest.main()
