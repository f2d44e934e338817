#!/usr/bin/env python3
"""Stand-ins for Google's sign-in, user-info and Drive endpoints and for the
maker's web service, for tests that run inside their own network namespace
(see netns_run.sh), where the real host names point at 127.0.0.1.

usage: fake_google.py CERT KEY STATE_DIR WEB_HOST

Listens with TLS on 127.0.0.1:443 and tells the hosts apart by the Host
header. STATE_DIR holds:
  config.json   read anew for every request: {"client_id", "drive_token",
                "drive_name", "drive_files": [ids], "drive_delete_fail": {id: status},
                "drive_list_status": N, "token_reply" / "userinfo_reply":
                {"status": N, "raw": body text} to answer those endpoints so}
                Drive options: "drive_token_uses": N accepted Drive requests,
                after which "drive_token" expires (401) and "drive_token_next"
                becomes the accepted one; "drive_reply": {"list" | "create" |
                "upload" | "download": {"status", "raw"}} scripted answers;
                "drive_drop": [kinds] closes the connection unanswered.
  drive.json    the files the app made: [{id, name, mimeType, content}]; the
                listing filters them by the name query, while the ids of
                "drive_files" are listed for any query under "drive_name"
  requests.log  appended: one JSON line per request {host, method, path,
                headers: [[name, value]...], body}
  ready         written once listening
  shares.json   the sharing paths' devices and shares (see share_request)
Answers carry CORS headers for the web view's own requests (preflights are
answered, not logged).
The authorization endpoint checks the client id, redirect URI, scope and
challenge method and redirects with a code and the state; the token endpoint
checks the verifier against the challenge of the code it issued.
"""
import base64
import hashlib
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

from tls_server import tls_server

cert, key, state_dir, web_host = sys.argv[1:5]
lock = threading.Lock()
issued = {}  # code -> challenge

REDIRECT = "http://127.0.0.1:8419/oauth/callback"
SCOPE = "openid email profile https://www.googleapis.com/auth/drive.file"


def config():
    with open(os.path.join(state_dir, "config.json")) as f:
        return json.load(f)


def save_config(cfg):
    tmp = os.path.join(state_dir, "config.json.tmp")
    with open(tmp, "w") as f:
        json.dump(cfg, f)
    os.rename(tmp, os.path.join(state_dir, "config.json"))


# ---- Drive state and requests ----

def drive_files():
    try:
        with open(os.path.join(state_dir, "drive.json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return []


def save_drive_files(files):
    tmp = os.path.join(state_dir, "drive.json.tmp")
    with open(tmp, "w") as f:
        json.dump(files, f)
    os.rename(tmp, os.path.join(state_dir, "drive.json"))


def drive_request_kind(method, path, query):
    """(kind, file id) of a Drive request: list, create, upload, download, delete or None."""
    files, upload = "/drive/v3/files", "/upload/drive/v3/files"
    if path == files:
        return {"GET": "list", "POST": "create"}.get(method), None
    if path == upload and method == "POST" and query.get("uploadType") == ["multipart"]:
        return "create", None
    if path.startswith(upload + "/") and method == "PATCH" and query.get("uploadType") == ["media"]:
        return "upload", urllib.parse.unquote(path[len(upload) + 1:])
    if path.startswith(files + "/"):
        file_id = urllib.parse.unquote(path[len(files) + 1:])
        if method == "GET" and query.get("alt") == ["media"]:
            return "download", file_id
        if method == "DELETE":
            return "delete", file_id
    return None, None


def drive_list(cfg, q):
    """The files matching "name = '...' and trashed = false", the scripted ids first."""
    listed = [{"id": i, "name": cfg.get("drive_name", "")} for i in cfg.get("drive_files", [])]
    prefix, suffix = "name = '", "' and trashed = false"
    if q.startswith(prefix) and q.endswith(suffix):
        name = q[len(prefix):-len(suffix)]
        listed += [{"id": f["id"], "name": f["name"]} for f in drive_files() if f["name"] == name]
    return listed


def drive_multipart(ctype, body):
    """Metadata and content of a multipart/related upload."""
    boundary = ctype.split("boundary=", 1)[1].strip('"')
    parts = [p for p in body.split("--" + boundary) if p.strip() not in ("", "--")]
    sections = [p.split("\r\n\r\n", 1)[1].rstrip("\r\n") for p in parts]
    return json.loads(sections[0]), sections[1] if len(sections) > 1 else ""


def form_fields(body):
    """The fields in the order sent, decoded."""
    out = []
    for piece in body.split("&"):
        name, _, value = piece.partition("=")
        out.append([urllib.parse.unquote_plus(name), urllib.parse.unquote_plus(value)])
    return out


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        host = (self.headers.get("Host") or "").split(":")[0].lower()
        with lock, open(os.path.join(state_dir, "requests.log"), "a") as log:
            log.write(json.dumps({"host": host, "method": self.command, "path": self.path,
                                  "headers": [[k, v] for k, v in self.headers.items()],
                                  "body": body}) + "\n")
        url = urllib.parse.urlsplit(self.path)
        if host == "accounts.google.com" and url.path == "/o/oauth2/v2/auth":
            return self.authorize(urllib.parse.parse_qs(url.query))
        if host == "oauth2.googleapis.com" and url.path == "/token" and self.command == "POST":
            return self.token(body)
        if host == "www.googleapis.com" and url.path == "/oauth2/v2/userinfo":
            return self.userinfo()
        if host == "oauth2.googleapis.com" and url.path == "/tokeninfo":
            return self.drive_tokeninfo(url)
        if host == "www.googleapis.com" and url.path.startswith(("/drive/v3/files", "/upload/drive/v3/files")):
            return self.drive(url, body)
        if host in (web_host, "www." + web_host):
            return self.web(url, body)
        self.reply(404, {"error": "unknown endpoint"})

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

    def authorize(self, q):
        one = {k: v[0] for k, v in q.items()}
        ok = (one.get("client_id") == config()["client_id"] and one.get("redirect_uri") == REDIRECT
              and one.get("scope") == SCOPE and one.get("code_challenge_method") == "S256"
              and one.get("response_type") == "code" and "state" in one)
        if not ok:
            return self.reply(400, {"error": "invalid_request"})
        code = "4/0Ab-" + base64.urlsafe_b64encode(os.urandom(9)).decode()
        with lock:
            issued[code] = one["code_challenge"]
        location = REDIRECT + "?" + urllib.parse.urlencode({"state": one["state"], "code": code,
                                                            "scope": SCOPE})
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def scripted(self, name):
        """A reply the test put in config.json for this endpoint, if any."""
        reply = config().get(name)
        if reply is None:
            return False
        self.reply(reply["status"], reply["raw"], text=True, ctype="application/json")
        return True

    def token(self, body):
        if self.scripted("token_reply"):
            return
        fields = dict(form_fields(body))
        if fields.get("client_id") != config()["client_id"]:
            return self.reply(401, {"error": "invalid_client"})
        if fields.get("grant_type") == "authorization_code":
            with lock:
                challenge = issued.pop(fields.get("code", ""), None)
            verifier = fields.get("code_verifier", "")
            digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
            if challenge is None or digest != challenge or fields.get("redirect_uri") != REDIRECT:
                return self.reply(400, {"error": "invalid_grant", "error_description": "Bad Request"})
            return self.reply(200, {"access_token": "ya29.fake-access", "expires_in": 3599,
                                    "refresh_token": "1//fake-refresh", "scope": SCOPE, "token_type": "Bearer"})
        if fields.get("grant_type") == "refresh_token":
            if not fields.get("refresh_token"):
                return self.reply(400, {"error": "invalid_grant"})
            return self.reply(200, {"access_token": "ya29.refreshed", "expires_in": 3599, "token_type": "Bearer"})
        self.reply(400, {"error": "unsupported_grant_type"})

    def userinfo(self):
        if self.scripted("userinfo_reply"):
            return
        if not (self.headers.get("Authorization") or "").startswith("Bearer ya29."):
            return self.reply(401, {"error": {"code": 401, "status": "UNAUTHENTICATED"}})
        self.reply(200, {"id": "1234", "email": "john.doe99@example.com", "name": "John Doe",
                         "picture": "https://example.com/p.png"})

    # ---- Drive ----

    def drive_tokeninfo(self, url):
        token = urllib.parse.parse_qs(url.query).get("access_token", [""])[0]
        if token != config().get("drive_token"):
            return self.reply(400, {"error": "invalid_token"})
        self.reply(200, {"aud": config()["client_id"], "scope": SCOPE, "expires_in": "3000"})

    def drive_reply(self, status, value, text=False):
        self.reply(status, value, text=text, ctype=None if not text else "application/json")

    def drive_accepts_token(self):
        """Whether the request carries the accepted token; counts down an expiring one."""
        with lock:
            cfg = config()
            if self.headers.get("Authorization") != "Bearer " + cfg.get("drive_token", ""):
                return False
            if "drive_token_uses" in cfg:
                cfg["drive_token_uses"] -= 1
                if cfg["drive_token_uses"] <= 0:
                    cfg["drive_token"] = cfg.get("drive_token_next", "")
                    del cfg["drive_token_uses"]
                save_config(cfg)
            return True

    def drive(self, url, body):
        if not self.drive_accepts_token():
            return self.drive_reply(401, {"error": {"code": 401, "message": "Request had invalid authentication "
                                                    "credentials.", "status": "UNAUTHENTICATED"}})
        cfg = config()
        query = urllib.parse.parse_qs(url.query)
        kind, file_id = drive_request_kind(self.command, url.path, query)
        if kind in cfg.get("drive_drop", []):
            self.close_connection = True  # no answer at all: the page's fetch fails
            return None
        scripted = cfg.get("drive_reply", {}).get(kind)
        if scripted:
            return self.drive_reply(scripted["status"], scripted["raw"], text=True)
        if kind == "list":
            if cfg.get("drive_list_status", 200) != 200:
                return self.drive_reply(cfg["drive_list_status"], {"error": "list refused"})
            return self.drive_reply(200, {"files": drive_list(cfg, query.get("q", [""])[0])})
        if kind == "create":
            return self.drive_create(body)
        if kind == "upload":
            return self.drive_update(file_id, body)
        if kind == "download":
            found = [f for f in drive_files() if f["id"] == file_id]
            if not found:
                return self.drive_reply(404, {"error": {"code": 404, "message": "File not found: " + file_id}})
            return self.drive_reply(200, found[0]["content"], text=True)
        if kind == "delete":
            return self.drive_delete(cfg, file_id)
        self.drive_reply(404, {"error": "not found"})

    def drive_create(self, body):
        ctype = self.headers.get("Content-Type") or ""
        if ctype.startswith("multipart/related"):
            meta, content = drive_multipart(ctype, body)
        else:
            meta, content = json.loads(body or "{}"), ""
        with lock:
            files = drive_files()
            made = {"id": "drv-" + base64.urlsafe_b64encode(os.urandom(6)).decode(), "name": meta.get("name", ""),
                    "mimeType": meta.get("mimeType", ""), "content": content}
            save_drive_files(files + [made])
        self.drive_reply(200, {"kind": "drive#file", "id": made["id"], "name": made["name"],
                               "mimeType": made["mimeType"]})

    def drive_update(self, file_id, body):
        with lock:
            files = drive_files()
            found = [f for f in files if f["id"] == file_id]
            if found:
                found[0]["content"] = body
                save_drive_files(files)
        if not found:
            return self.drive_reply(404, {"error": {"code": 404, "message": "File not found: " + file_id}})
        self.drive_reply(200, {"kind": "drive#file", "id": file_id, "name": found[0]["name"]})

    def drive_delete(self, cfg, file_id):
        fail = cfg.get("drive_delete_fail", {}).get(file_id)
        if fail:
            return self.drive_reply(fail, {"error": "delete refused"})
        with lock:
            cfg = config()
            cfg["drive_files"] = [i for i in cfg.get("drive_files", []) if i != file_id]
            save_config(cfg)
            save_drive_files([f for f in drive_files() if f["id"] != file_id])
        return self.drive_reply(204, None)

    def web(self, url, body):
        base = "/wp-json/tarnvik/v1"
        path = url.path[len(base):] if url.path.startswith(base) else url.path
        if path == "/echo":
            return self.reply(200, {"method": self.command, "headers": [[k, v] for k, v in self.headers.items()],
                                    "body": body})
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            return self.reply(code, "nope" if code >= 400 else "made", text=True)
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", base + "/echo")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/about":
            return self.reply(200, "<h1>About Tarnvik</h1>", text=True, ctype="text/html; charset=utf-8")
        if path == "/slow":
            time.sleep(float(urllib.parse.parse_qs(url.query).get("s", ["30"])[0]))
            return self.reply(200, "late", text=True)
        if path in SHARE_PATHS:
            return self.reply(*share_request(self.command, path, self.headers.get("Authorization") or "", body))
        self.reply(404, "nope", text=True)

    def reply(self, status, value, text=False, ctype=None):
        data = b"" if value is None else (value.encode() if text else json.dumps(value).encode())
        self.send_response(status)
        self.send_header("Content-Type", ctype or ("text/plain; charset=utf-8" if text else "application/json"))
        if status != 204:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if status != 204:
            try:
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

    def log_message(self, fmt, *args):
        pass

    # The window's page (origin app://localhost) calls Google's APIs with its
    # own fetch: like Google, the fake answers the preflight and lets that
    # origin read every answer. Preflights are the web view's, not the
    # program's requests: they are not logged.
    def do_OPTIONS(self):
        self.send_response(204)
        self.send_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE")
        self.send_header("Access-Control-Allow-Headers", self.headers.get("Access-Control-Request-Headers", ""))
        self.end_headers()

    def end_headers(self):
        origin = getattr(self, "headers", None) and self.headers.get("Origin")
        if origin:
            self.send_header("Access-Control-Allow-Origin", origin)
            self.send_header("Access-Control-Expose-Headers", "*")
        super().end_headers()


# ---- the web service's sharing paths ----
# shares.json in STATE_DIR: {"devices": {bridge token: user id}, "shares": [{id,
# from, target_id, alias, count, has_key, note, payload, status}]}, status one of
# "pending", "delivered", "rejected". A device registers its token with its user
# id; every other call names the caller by that token.
SHARE_PATHS = ("/device/register", "/share", "/shared", "/shared/delivered", "/shared/rejected")
SHARE_LISTED = ("id", "alias", "count", "has_key", "note", "payload")


def share_state_path():
    return os.path.join(state_dir, "shares.json")


def share_request(method, path, authorization, body):
    """The status and JSON answer of one sharing call; the state changes under the lock."""
    try:
        data = json.loads(body) if body else {}
    except ValueError:
        return 400, {"error": "body is not JSON"}
    with lock:
        try:
            with open(share_state_path()) as f:
                state = json.load(f)
        except FileNotFoundError:
            state = {"devices": {}, "shares": []}
        status, answer = share_answer(state, method, path, authorization, data)
        tmp = share_state_path() + ".tmp"
        with open(tmp, "w") as f:
            json.dump(state, f)
        os.rename(tmp, share_state_path())
    return status, answer


def share_answer(state, method, path, authorization, data):
    if method != ("GET" if path == "/shared" else "POST"):
        return 405, {"error": "method not allowed"}
    if path == "/device/register":
        if not data.get("user_id") or not data.get("token"):
            return 400, {"error": "user_id and token required"}
        state["devices"][data["token"]] = data["user_id"]
        return 200, {"ok": True}
    token = authorization[len("Bearer "):] if authorization.startswith("Bearer ") else ""
    me = state["devices"].get(token)
    if me is None:
        return 401, {"error": "unknown device"}
    if path == "/share":
        share = {"id": "share-%d" % (len(state["shares"]) + 1), "from": me, "target_id": data.get("target_id"),
                 "alias": data.get("alias", ""), "count": data.get("count"), "has_key": data.get("has_key"),
                 "note": data.get("note"), "payload": data.get("payload"), "status": "pending"}
        state["shares"].append(share)
        return 200, {"ok": True, "id": share["id"]}
    if path == "/shared":
        mine = [s for s in state["shares"] if s["target_id"] == me and s["status"] == "pending"]
        return 200, {"shares": [{k: s[k] for k in SHARE_LISTED} for s in mine]}
    for share in state["shares"]:
        if share["id"] == data.get("id") and share["target_id"] == me and share["status"] == "pending":
            share["status"] = "delivered" if path == "/shared/delivered" else "rejected"
            return 200, {"ok": True}
    return 404, {"ok": False, "error": "no such pending share"}


server = tls_server(("127.0.0.1", 443), Handler, cert, key)
with open(os.path.join(state_dir, "ready"), "w") as f:
    f.write("ready")
server.serve_forever()
