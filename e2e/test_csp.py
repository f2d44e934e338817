"""The content policy refuses inline and foreign scripts."""
import http.server
import threading
import time
import unittest

from harness import open_page, start_session, wait_for


class Recorder(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):
        Recorder.requests.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/javascript")
        self.end_headers()
        self.wfile.write(b"window.__foreignRan = true;")

    def log_message(self, *args):
        pass


class ContentPolicy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.s = start_session()

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()
        cls.server.shutdown()
        cls.server.server_close()

    def test_inline_and_foreign_scripts_are_refused(self):
        port = self.server.server_address[1]
        open_page(self.s, f"csp.html?port={port}")
        self.s.execute("window.__tryBlocked(); document.getElementById('inline-handler').click();")
        # Violation reports arrive as events a moment later: wait for both. The
        # second after them gives a script that got through time to run.
        reported = "return window.__violations.map(v => v.blocked)"
        wait_for(lambda: {"inline", f"http://127.0.0.1:{port}/evil.js"} <= set(self.s.execute(reported)),
                 what=lambda: f"both violation reports (got {self.s.execute(reported)})")
        time.sleep(1.0)
        state = self.s.execute("return [window.__hashedInlineRan === true, window.__dynamicInlineRan === undefined,"
                               " window.__inlineHandlerRan === undefined, window.__foreignRan === undefined,"
                               " window.__violations]")
        hashed, no_inline, no_handler, no_foreign, violations = state
        self.assertTrue(hashed, "the page's own inline script (hashed at build time) runs")
        self.assertTrue(no_inline)
        self.assertTrue(no_handler)
        self.assertTrue(no_foreign)
        self.assertEqual(Recorder.requests, [], "the foreign script was never requested")
        blocked = [v["blocked"] for v in violations]
        self.assertIn(f"http://127.0.0.1:{port}/evil.js", blocked)
        self.assertIn("inline", blocked)


if __name__ == "__main__":
    unittest.main()
