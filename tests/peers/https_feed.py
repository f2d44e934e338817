#!/usr/bin/env python3
"""A loopback HTTPS server for the updater suites.

usage: https_feed.py CERT KEY ROUTES PORTFILE LOG

Serves GET requests on 127.0.0.1 (port picked by the kernel, written to
PORTFILE once listening). ROUTES is a JSON file, read anew for every request,
that maps a request path to {"status": N, "file": NAME, "length": L}; NAME
(optional) is a file beside ROUTES sent as the body, and L (optional) the
Content-Length announced in place of the body's own, the connection closed
after the body. Paths not in ROUTES get 404. Every
request is appended to LOG as one JSON line {"path", "accept"}.
"""
import http.server
import json
import os
import sys
import threading

from tls_server import tls_server

cert, key, routes_path, port_file, log_path = sys.argv[1:6]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with log_lock, open(log_path, "a") as log:
            log.write(json.dumps({"path": self.path, "accept": self.headers.get("Accept")}) + "\n")
        with open(routes_path) as f:
            routes = json.load(f)
        route = routes.get(self.path)
        if route is None:
            self.reply(404, b"not found")
            return
        body = b""
        if route.get("file"):
            with open(os.path.join(os.path.dirname(routes_path), route["file"]), "rb") as f:
                body = f.read()
        self.reply(route["status"], body, route.get("length"))

    def reply(self, status, body, length=None):
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        if length is not None:
            self.close_connection = True
        try:
            if status != 204:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def log_message(self, fmt, *args):
        pass


server = tls_server(("127.0.0.1", 0), Handler, cert, key)
tmp = port_file + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.server_address[1]))
os.rename(tmp, port_file)
server.serve_forever()
