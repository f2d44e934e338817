#!/usr/bin/env python3
"""The desktop's web browser during a google_env test: plays the user on the
fake Google authorization page.

    scripted_browser.py CA_FILE LOG_FILE URL...

GIO starts it (through the test's .desktop file) for every http(s) address
the app opens. For each URL it appends one JSON line to LOG_FILE:
  {"url", "mode", "status", "location", "callback_status", "callback_body", "error"}
What it does comes from "browser.json" next to LOG_FILE ({"mode": ...}, read
anew for every URL; absent means "consent"):
  consent  fetch the URL (trusting only CA_FILE) and, when it redirects to
           the app's loopback listener on 127.0.0.1, fetch that address too
  deny     the user cancels on Google's page: the listener gets Google's
           error redirect (error=access_denied and the state, no code)
  ignore   the user closes the browser: nothing is fetched
"""
import json
import os
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request

TIMEOUT = 20


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def _opener(ca_file):
    context = ssl.create_default_context(cafile=ca_file)
    # No proxy from the environment: the namespace has nothing but loopback.
    return urllib.request.build_opener(urllib.request.ProxyHandler({}), _NoRedirect(),
                                       urllib.request.HTTPSHandler(context=context))


def _get(opener, url):
    """(status, headers, body text) of one GET, redirects not followed."""
    try:
        with opener.open(url, timeout=TIMEOUT) as resp:
            return resp.status, resp.headers, resp.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode("utf-8", "replace")


def _is_loopback_callback(url):
    parts = urllib.parse.urlsplit(url)
    return parts.scheme == "http" and parts.hostname == "127.0.0.1"


def _mode(log_file):
    try:
        with open(os.path.join(os.path.dirname(log_file), "browser.json")) as f:
            return json.load(f).get("mode", "consent")
    except FileNotFoundError:
        return "consent"


def play(opener, url, mode):
    entry = {"url": url, "mode": mode, "status": None, "location": None,
             "callback_status": None, "callback_body": None, "error": None}
    if mode == "ignore":
        return entry
    if mode == "deny":
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
        redirect = query.get("redirect_uri", [""])[0]
        if not _is_loopback_callback(redirect):
            entry["error"] = "no loopback redirect_uri to deny to"
            return entry
        entry["location"] = redirect + "?" + urllib.parse.urlencode(
            {"error": "access_denied", "state": query.get("state", [""])[0]})
    else:
        entry["status"], headers, _body = _get(opener, url)
        entry["location"] = headers.get("Location")
    if entry["location"] and _is_loopback_callback(entry["location"]):
        entry["callback_status"], _headers, entry["callback_body"] = _get(opener, entry["location"])
    return entry


def main():
    ca_file, log_file, urls = sys.argv[1], sys.argv[2], sys.argv[3:]
    opener = _opener(ca_file)
    for url in urls:
        mode = _mode(log_file)
        try:
            entry = play(opener, url, mode)
        except (OSError, ValueError) as e:
            entry = {"url": url, "mode": mode, "error": f"{type(e).__name__}: {e}"}
        with open(log_file, "a") as log:
            log.write(json.dumps(entry) + "\n")


if __name__ == "__main__":
    main()
