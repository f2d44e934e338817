#!/usr/bin/env python3
"""An independent writer and reader of Tarnvik share files, for interoperability tests.

Built on Python's `cryptography` only (PBKDF2-HMAC-SHA256, 210,000 iterations,
AES-256-GCM with the tag after the ciphertext), so that a file the interface
writes is read by other code, and the other way round.

    share_file.py make PASSPHRASE < payload.json > file.tarnvik
    share_file.py open PASSPHRASE < file.tarnvik > payload.json
"""
import base64
import json
import os
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

ITERATIONS = 210_000


def derive(passphrase: str, salt: bytes) -> bytes:
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=ITERATIONS)
    return kdf.derive(passphrase.encode("utf-8"))


def make(passphrase: str, payload: dict) -> str:
    salt, iv = os.urandom(16), os.urandom(12)
    plain = json.dumps(payload, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    sealed = AESGCM(derive(passphrase, salt)).encrypt(iv, plain, None)
    envelope = {
        "app": "tarnvik",
        "type": "connection-share",
        "version": "1.0.0",
        "kdf": "PBKDF2-SHA256",
        "iterations": ITERATIONS,
        "salt": base64.b64encode(salt).decode("ascii"),
        "iv": base64.b64encode(iv).decode("ascii"),
        "data": base64.b64encode(sealed).decode("ascii"),
    }
    return json.dumps(envelope, indent=2)


def open_file(passphrase: str, text: str) -> dict:
    envelope = json.loads(text)
    if envelope.get("app") != "tarnvik" or envelope.get("type") != "connection-share":
        raise ValueError("not a connection share")
    key = derive(passphrase, base64.b64decode(envelope["salt"]))
    plain = AESGCM(key).decrypt(base64.b64decode(envelope["iv"]), base64.b64decode(envelope["data"]), None)
    return json.loads(plain.decode("utf-8"))


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[1] not in ("make", "open"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, passphrase = sys.argv[1], sys.argv[2]
    text = sys.stdin.read()
    if mode == "make":
        sys.stdout.write(make(passphrase, json.loads(text)))
    else:
        sys.stdout.write(json.dumps(open_file(passphrase, text)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
