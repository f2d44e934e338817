"""The app:// origin: carried files, routes, misses, security and storage."""
import os
import unittest

from harness import open_page, start_session


FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(async r => done({status: r.status, type: r.headers.get('content-type'),
    csp: r.headers.get('content-security-policy'), body: await r.text()}), e => done({error: String(e)}));
"""


class Assets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = start_session()

    @classmethod
    def tearDownClass(cls):
        cls.s.quit()

    def test_routes_serve_index_and_misses_are_404(self):
        open_page(self.s, "index.html")
        index = self.s.execute_async(FETCH, "/index.html")
        self.assertEqual(index["status"], 200)
        self.assertEqual(index["type"], "text/html; charset=utf-8")
        self.assertTrue(index["csp"].startswith("default-src 'self'; script-src 'self'"))
        settings = self.s.execute_async(FETCH, "/settings")
        self.assertEqual((settings["status"], settings["body"]), (200, index["body"]))
        missing = self.s.execute_async(FETCH, "/x.js")
        self.assertEqual(missing["status"], 404)
        script = self.s.execute_async(FETCH, "/__e2e/e2e.js")
        self.assertEqual((script["status"], script["type"]), (200, "text/javascript; charset=utf-8"))

    def test_the_origin_is_a_secure_context(self):
        open_page(self.s, "index.html")
        info = self.s.execute("return [window.isSecureContext, typeof crypto.subtle, "
                              "/^[0-9a-f-]{36}$/.test(crypto.randomUUID()), location.origin]")
        self.assertEqual(info, [True, "object", True, "app://localhost"])


class Persistence(unittest.TestCase):
    def test_local_storage_survives_a_restart(self):
        value = os.urandom(8).hex()
        first = start_session()
        try:
            open_page(first, "index.html")
            first.execute("localStorage.setItem('e2e-persist', arguments[0])", value)
        finally:
            first.quit()
        second = start_session()
        try:
            open_page(second, "index.html")
            self.assertEqual(second.execute("return localStorage.getItem('e2e-persist')"), value)
        finally:
            second.quit()


if __name__ == "__main__":
    unittest.main()
