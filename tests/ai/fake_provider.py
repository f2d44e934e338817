#!/usr/bin/env python3
"""A stand-in for AI providers, on loopback only, for tests.

    fake_provider.py LOG_PATH

Listens on 127.0.0.1 on a free port and prints the port as one line. Every
request is appended to LOG_PATH as one JSON line {method, path, headers (as
[name, value] pairs in arrival order), body_hex} before it is answered.

The answer is chosen by the path. "/r/<hex of a JSON object>/..." answers as
that object says:
  status       the code (the reason phrase on the wire is always "Wire Reason")
  headers      {name: value} or [[name, value], ...]; Content-Type defaults
               to application/json
  body         text, or body_hex for exact bytes
  delay_head   seconds to wait before sending anything
  delay_body   seconds to wait between the head and the body
  truncate     bytes of the body to leave out while still announcing them
  repeat       times the body is sent over (default 1)
  unsized      no Content-Length: the body ends when the connection closes
  endless      unsized, and the body is repeated until the client goes away
  replies      [[word, text], ...]: the reply text, in the shape of the API the
               path ends with, is that of the first word found in the last
               message of the request ("pong" when none is found)
Any other path gets a 200 reply in the shape of the API the path ends with.
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()


def default_reply(path, text="pong"):
    if path.endswith("/v1/messages"):
        return {"content": [{"type": "text", "text": text}]}
    return {"choices": [{"message": {"role": "assistant", "content": text}}]}


def scripted_reply(replies, body):
    """The text of the first scripted word that the request's last message holds."""
    try:
        messages = json.loads(body.decode("utf-8")).get("messages") or []
        last = str(messages[-1].get("content", "")) if messages else ""
    except (ValueError, AttributeError):
        last = ""
    return next((text for word, text in replies if word in last), "pong")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep the test output quiet
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with LOG_LOCK, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body_hex": body.hex(),
            }) + "\n")

        spec = {}
        parts = self.path.split("/")
        if len(parts) > 2 and parts[1] == "r":
            spec = json.loads(bytes.fromhex(parts[2]).decode("utf-8"))
        status = spec.get("status", 200)
        if "body_hex" in spec:
            payload = bytes.fromhex(spec["body_hex"])
        elif "body" in spec:
            payload = spec["body"].encode("utf-8")
        elif "replies" in spec:
            payload = json.dumps(default_reply(self.path, scripted_reply(spec["replies"], body))).encode("utf-8")
        else:
            payload = json.dumps(default_reply(self.path)).encode("utf-8")
        payload *= spec.get("repeat", 1)
        endless = spec.get("endless", False)
        sized = not (endless or spec.get("unsized", False))
        headers = spec.get("headers", [])
        if isinstance(headers, dict):
            headers = list(headers.items())
        if not any(k.lower() == "content-type" for k, _ in headers):
            headers = [["Content-Type", "application/json"]] + headers
        truncate = spec.get("truncate", 0)

        time.sleep(spec.get("delay_head", 0))
        head = "HTTP/1.1 %d Wire Reason\r\n" % status
        for k, v in headers:
            head += "%s: %s\r\n" % (k, v)
        if sized:
            head += "Content-Length: %d\r\n" % len(payload)
        head += "Connection: close\r\n\r\n"
        try:
            self.wfile.write(head.encode("latin-1"))
            self.wfile.flush()
            time.sleep(spec.get("delay_body", 0))
            self.wfile.write(payload[: len(payload) - truncate])
            self.wfile.flush()
            while endless:
                self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = sys.argv[1]
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
