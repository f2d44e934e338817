#!/usr/bin/env python3
"""An independent implementation of the storage envelope, for tests.

Keys come from Argon2id (v19, 19456 KiB, 2 passes, 1 lane) through
argon2-cffi's low-level API (python3-argon2), which takes any salt bytes, NUL
included; or, for legacy records, from SHA-256 of "tarnvik-" + user id. The
cipher is AES-256-GCM from python3-cryptography.

  oracle.py kdf PASSWORD SALT_HEX                 -> key hex
  oracle.py legacy-key USER_ID                    -> key hex
  oracle.py encrypt PASSWORD SALT_HEX NONCE_HEX PLAINTEXT_FILE [--compact]
  oracle.py encrypt-legacy USER_ID NONCE_HEX PLAINTEXT_FILE [--compact]
  oracle.py decrypt PASSWORD ENVELOPE_FILE        -> plaintext (Argon2id record)
  oracle.py decrypt-legacy USER_ID ENVELOPE_FILE  -> plaintext (legacy record)
"""
import base64
import hashlib
import json
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def argon2id(password: bytes, salt: bytes) -> bytes:
    return hash_secret_raw(password, salt, time_cost=2, memory_cost=19456, parallelism=1,
                           hash_len=32, type=Type.ID, version=19)


def legacy_key(user_id: bytes) -> bytes:
    return hashlib.sha256(b"tarnvik-" + user_id).digest()


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


def write_envelope(env: dict, compact: bool) -> None:
    if compact:
        sys.stdout.write(json.dumps(env, separators=(",", ":")))
    else:
        sys.stdout.write(json.dumps(env, indent=2))


def arg(i: int) -> bytes:
    return sys.argv[i].encode("utf-8", "surrogateescape")


def main() -> None:
    cmd = sys.argv[1]
    compact = "--compact" in sys.argv
    if cmd == "kdf":
        print(argon2id(arg(2), bytes.fromhex(sys.argv[3])).hex())
    elif cmd == "legacy-key":
        print(legacy_key(arg(2)).hex())
    elif cmd == "encrypt":
        salt, nonce = bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
        plaintext = open(sys.argv[5], "rb").read()
        key = argon2id(arg(2), salt)
        data = AESGCM(key).encrypt(nonce, plaintext, None)
        write_envelope({"data": b64(data), "nonce": b64(nonce), "salt": b64(salt),
                        "kdf": "argon2id"}, compact)
    elif cmd == "encrypt-legacy":
        nonce = bytes.fromhex(sys.argv[3])
        plaintext = open(sys.argv[4], "rb").read()
        data = AESGCM(legacy_key(arg(2))).encrypt(nonce, plaintext, None)
        write_envelope({"data": b64(data), "nonce": b64(nonce)}, compact)
    elif cmd in ("decrypt", "decrypt-legacy"):
        env = json.load(open(sys.argv[3], "rb"))
        if cmd == "decrypt":
            assert env["kdf"] == "argon2id", env
            key = argon2id(arg(2), base64.b64decode(env["salt"], validate=True))
        else:
            key = legacy_key(arg(2))
        nonce = base64.b64decode(env["nonce"], validate=True)
        data = base64.b64decode(env["data"], validate=True)
        sys.stdout.buffer.write(AESGCM(key).decrypt(nonce, data, None))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
