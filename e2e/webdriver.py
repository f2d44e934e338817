"""A small W3C WebDriver client over the standard library (urllib).

Talks to WebKitWebDriver on 127.0.0.1; the session starts the real Tarnvik
executable with --automation.
"""
import json
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error
        self.message = message


class Session:
    def __init__(self, port, binary, args=(), timeout=60, start_timeout=180):
        self.base = f"http://127.0.0.1:{port}"
        self.timeout = timeout
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": binary, "args": list(args)},
                }
            }
        }
        # Starting the app (a restart over the same data folder included) can
        # take a while on a loaded machine; later calls keep the shorter limit.
        value = self._request("POST", "/session", caps, prefix="", timeout=start_timeout)
        self.id = value["sessionId"]
        self.capabilities = value.get("capabilities", {})

    def _request(self, method, path, body=None, prefix=None, timeout=None):
        if prefix is None:
            prefix = f"/session/{self.id}"
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + prefix + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout or self.timeout) as resp:
                payload = json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}")
            v = payload.get("value", {})
            raise WebDriverError(e.code, v.get("error"), v.get("message")) from None
        return payload.get("value")

    def navigate(self, url):
        self._request("POST", "/url", {"url": url})

    def url(self):
        return self._request("GET", "/url")

    def title(self):
        return self._request("GET", "/title")

    def execute(self, script, *args):
        return self._request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """`script` ends by calling arguments[arguments.length - 1](value)."""
        return self._request("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, cmd, args=None):
        """Calls the bridge from the page; returns ("ok", value) or ("err", error)."""
        return tuple(self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TARNVIK__.invoke(arguments[0], arguments[1]).then("
            "  v => done(['ok', v]), e => done(['err', e]));",
            cmd, args if args is not None else {}))

    def find(self, css):
        value = self._request("POST", "/element", {"using": "css selector", "value": css})
        return value[ELEMENT]

    def click(self, element):
        self._request("POST", f"/element/{element}/click", {})

    def text(self, element):
        return self._request("GET", f"/element/{element}/text")

    def send_keys(self, element, text):
        """Types `text` into the element as key presses ("\\ue007" is Enter)."""
        self._request("POST", f"/element/{element}/value", {"text": text})

    def clear(self, element):
        self._request("POST", f"/element/{element}/clear", {})

    def double_click(self, element):
        """A real double click on the element's centre (W3C actions)."""
        self._request("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": {ELEMENT: element}, "x": 0, "y": 0},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self._request("DELETE", "/actions")

    def set_timeouts(self, script_ms=30000, page_load_ms=30000):
        self._request("POST", "/timeouts", {"script": script_ms, "pageLoad": page_load_ms})

    def quit(self):
        try:
            self._request("DELETE", "")
        except (WebDriverError, OSError):
            pass
