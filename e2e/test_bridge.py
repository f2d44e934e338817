"""The command bridge and events, through the real page of the real app."""
import unittest

from harness import E2E, invoke_cli, open_page, start_session, wait_for


class Bridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = start_session()

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()

    def click_and_read(self, button):
        open_page(self.s, "index.html")
        self.s.click(self.s.find(button))
        out = self.s.find("#out")
        return wait_for(lambda: (lambda t: t if t not in ("", "pending") else None)(self.s.text(out)),
                        what="the answer")

    def test_click_calls_the_real_command(self):
        shown = self.click_and_read("#device-id")
        expected = invoke_cli("get_device_user_id")
        self.assertEqual(shown, 'ok:"%s"' % expected["ok"])
        self.assertRegex(expected["ok"], r"^[0-9a-f]{32}$")

    def test_unknown_command_rejects_with_a_plain_string(self):
        self.assertEqual(self.click_and_read("#unknown"), 'err:"Command nope not found"')
        open_page(self.s, "index.html")
        kind = self.s.execute_async(
            "const done = arguments[0];"
            "window.__TARNVIK__.invoke('nope').catch(e => done([typeof e, e]));")
        self.assertEqual(kind, ["string", "Command nope not found"])

    def test_argument_errors_reach_the_page(self):
        open_page(self.s, "index.html")
        self.assertEqual(self.s.invoke("greet", {"name": "Ada"}), ("ok", "Hello, Ada, welcome to Tarnvik!"))
        kind, err = self.s.invoke("greet", {})
        self.assertEqual(kind, "err")
        self.assertIn("missing required key name", err)

    def test_200_concurrent_calls_are_each_answered_once(self):
        open_page(self.s, "index.html")
        result = self.s.execute_async(
            """
            const done = arguments[0];
            const t = window.__TARNVIK__;
            const answers = new Array(200).fill(0);
            const wrong = [];
            const calls = [];
            for (let i = 0; i < 200; i++) {
              let p;
              if (i % 4 === 0) p = t.invoke('get_device_user_id').then(v => typeof v === 'string' && v.length === 32);
              else if (i % 4 === 1) p = t.invoke('nope').then(() => false, e => e === 'Command nope not found');
              else p = t.invoke('plugin:e2e|echo', {value: {i: i}, delayMs: (i * 7) % 25}).then(v => v.i === i);
              calls.push(p.then(ok => { answers[i]++; if (!ok) wrong.push(i); }, () => { answers[i]++; wrong.push(i); }));
            }
            Promise.all(calls).then(() => done({answers, wrong}));
            """)
        self.assertEqual(result["wrong"], [])
        self.assertEqual(result["answers"], [1] * 200)

    def test_event_from_a_worker_arrives_parsed_and_in_order(self):
        open_page(self.s, "events.html")
        payloads = [{"session_id": "s1", "data": "h\u00e9llo \u2603"}, [1, 2, {"x": None}], "text", None, 42,
                    {"n": 1.5, "nested": {"ok": True}}]
        self.assertEqual(self.s.invoke("plugin:e2e|emit", {"event": "e2e-event", "payloads": payloads}),
                         ("ok", len(payloads)))
        got = wait_for(lambda: (lambda r: r if len(r) >= len(payloads) else None)(
            self.s.execute("return window.__received")), what="the events")
        self.assertEqual(got, payloads)

    def test_unlisten_stops_one_listener_only(self):
        open_page(self.s, "events.html")
        self.s.execute("""
            window.__other = [];
            const off = window.__TARNVIK__.listen('e2e-event', p => window.__other.push(p));
            off(); off();
        """)
        self.s.invoke("plugin:e2e|emit", {"event": "e2e-event", "payloads": [1, 2, 3]})
        wait_for(lambda: len(self.s.execute("return window.__received")) == 3, what="the events")
        self.assertEqual(self.s.execute("return window.__other"), [])

    def test_events_sent_across_a_reload_reach_the_new_page(self):
        open_page(self.s, "events.html")
        payloads = list(range(300))
        self.s.execute(
            "window.__TARNVIK__.invoke('plugin:e2e|emit', {event: 'e2e-event', payloads: arguments[0],"
            " delayMs: 150}); location.reload();", payloads)
        got = wait_for(lambda: (lambda r: r if r is not None and len(r) >= len(payloads) else None)(
            self._received_or_none()), timeout=15, what="the events on the new page")
        self.assertEqual(got, payloads)

    def _received_or_none(self):
        try:
            return self.s.execute("return window.__received || null")
        except Exception:  # the page is between documents
            return None

    def test_the_window_reports_its_size_changes(self):
        open_page(self.s, "events.html")
        self.s.execute("window.__sizes = []; window.__TARNVIK__.listen('window-resized', p => window.__sizes.push(p));")
        self.s._request("POST", "/window/rect", {"width": 1000, "height": 700})
        sizes = wait_for(lambda: self.s.execute("return window.__sizes"), what="window-resized")
        self.assertEqual(sizes[-1], {"width": 1000, "height": 700})
        self.assertEqual(self.s.invoke("plugin:window|is_maximized"), ("ok", False))
        self.s._request("POST", "/window/rect", {"width": 1200, "height": 800})

    def test_the_page_cannot_leave_the_app(self):
        open_page(self.s, "index.html")
        for target in ("file:///etc/passwd", "https://example.com/", "data:text/html,hi", "about:blank"):
            self.s.execute("location.href = arguments[0];", target)
            self.s.execute_async("setTimeout(arguments[0], 300)")
            self.assertEqual(self.s.url(), E2E + "index.html", target)
        opened = self.s.execute("return window.open('https://example.com/') === null")
        self.assertTrue(opened)
        self.assertEqual(self.s.url(), E2E + "index.html")


if __name__ == "__main__":
    unittest.main()
