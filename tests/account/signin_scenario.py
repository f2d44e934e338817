#!/usr/bin/env python3
"""A whole sign-in through the real commands, run inside netns_run.sh.

usage: signin_scenario.py INVOKE DIR [CASES]

CASES: a JSON list of fake replies (config.json members) to sign in against
after the main flow, each answered by one exchange and one refresh.

Drives tarnvik-invoke line by line, plays the browser (GETs the authorization
URL from the fake Google, follows its one redirect to the loopback listener)
and prints one JSON object with every answer for the test to judge.
"""
import http.client
import json
import ssl
import subprocess
import sys
import urllib.parse

invoke, state_dir = sys.argv[1:3]
proc = subprocess.Popen([invoke], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
out = {}


def call(cmd, args=None):
    proc.stdin.write(json.dumps({"cmd": cmd, "args": args or {}}) + "\n")
    proc.stdin.flush()
    return json.loads(proc.stdout.readline())


def browser(url):
    """GET on the authorization URL, then on the redirect it answers."""
    parts = urllib.parse.urlsplit(url)
    ctx = ssl.create_default_context(cafile=state_dir + "/ca.pem")
    conn = http.client.HTTPSConnection(parts.hostname, 443, context=ctx, timeout=10)
    conn.request("GET", parts.path + "?" + parts.query)
    first = conn.getresponse()
    location = first.getheader("Location")
    out["authorize_status"] = first.status
    out["redirect"] = location
    if not location:
        return
    target = urllib.parse.urlsplit(location)
    conn = http.client.HTTPConnection(target.hostname, target.port, timeout=10)
    conn.request("GET", target.path + "?" + target.query)
    page = conn.getresponse()
    out["callback_status"] = page.status
    out["callback_page"] = page.read().decode()


out["start"] = call("start_oauth_flow")
out["listening"] = subprocess.run(["ss", "-Hltn"], capture_output=True, text=True).stdout
browser(out["start"]["ok"]["url"])
out["wait"] = call("wait_for_oauth_callback", {"timeoutSeconds": 10})
code, state = out["wait"]["ok"]
out["exchange"] = call("exchange_oauth_code", {"code": code, "state": state})
out["exchange_again"] = call("exchange_oauth_code", {"code": code, "state": state})
out["refresh"] = call("refresh_oauth_token", {"refreshToken": "1//a*b c~"})


def set_config(**replies):
    with open(state_dir + "/config.json") as f:
        cfg = json.load(f)
    cfg.pop("token_reply", None)
    cfg.pop("userinfo_reply", None)
    cfg.update(replies)
    with open(state_dir + "/config.json", "w") as f:
        json.dump(cfg, f)


# Google's other answers: each case signs in anew up to the exchange.
out["cases"] = []
for case in json.loads(sys.argv[3]) if len(sys.argv) > 3 else []:
    set_config()
    start = call("start_oauth_flow")["ok"]
    browser(start["url"])
    code, state = call("wait_for_oauth_callback", {"timeoutSeconds": 10})["ok"]
    set_config(**case)
    out["cases"].append({"exchange": call("exchange_oauth_code", {"code": code, "state": state}),
                         "refresh": call("refresh_oauth_token", {"refreshToken": "r"})})
proc.stdin.close()
proc.wait(timeout=30)
with open(state_dir + "/requests.log") as f:
    out["requests"] = [json.loads(line) for line in f]
print(json.dumps(out))
