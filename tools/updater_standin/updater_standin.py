#!/usr/bin/python3
"""Stand-in for the Updater program in tests of the main program's side.

Written out and started by the launcher like the real updater, so its first
line names Debian's interpreter, whatever comes first on PATH. It records its
argument list, claims its caption on the process link (the lock file taken
with flock, frames taken on the caption's socket, as the link's wire format
says: 16 bytes, "NVLK", then kind, code and value, 32-bit little-endian) and
writes every frame it receives to the record. What it does then is set by
NORVIA_STANDIN_MODE:
  exit   end at once (default)
  stay   run until a close frame arrives (or 60 s pass)
The record (NORVIA_STANDIN_RECORD) is a JSON file rewritten after each event.
"""
import fcntl
import json
import os
import re
import socket
import struct
import sys
import time

FRAME = struct.Struct("<4sIiI")
KIND_UPDATER_CODE, KIND_CLOSE, KIND_SHOW = 1, 2, 3


def runtime_folder():
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    return runtime + "/norvia" if runtime.startswith("/") else "/tmp/norvia-%d" % os.getuid()


def stem(caption):
    return re.sub(r"[^A-Za-z0-9.\-]", "_", caption)


def main():
    record_path = os.environ.get("NORVIA_STANDIN_RECORD")
    mode = os.environ.get("NORVIA_STANDIN_MODE", "exit")
    record = {"argv": sys.argv[1:], "pid": os.getpid(), "frames": [], "ended_by": None}

    def save():
        if record_path:
            tmp = record_path + ".tmp"
            with open(tmp, "w") as out:
                json.dump(record, out)
            os.replace(tmp, record_path)

    save()
    if mode != "stay":
        return 0
    caption = sys.argv[10] if len(sys.argv) > 10 else "UpDate"
    folder = runtime_folder()
    os.makedirs(folder, mode=0o700, exist_ok=True)
    lock = open(os.path.join(folder, stem(caption) + ".lock"), "a")
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    sock_path = os.path.join(folder, stem(caption) + ".sock")
    if os.path.exists(sock_path):
        os.unlink(sock_path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(sock_path)
    server.listen(4)
    server.settimeout(0.2)
    record["listening"] = True
    save()
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        with conn:
            conn.settimeout(2)
            data = b""
            try:
                while True:
                    chunk = conn.recv(64)
                    if not chunk:
                        break
                    data += chunk
            except socket.timeout:
                pass
        for offset in range(0, len(data) - FRAME.size + 1, FRAME.size):
            magic, kind, code, value = FRAME.unpack_from(data, offset)
            if magic != b"NVLK":
                continue
            record["frames"].append([kind, code, value])
            save()
            if kind == KIND_CLOSE:
                record["ended_by"] = "close"
                save()
                os.unlink(sock_path)
                return 0
    record["ended_by"] = "timeout"
    save()
    return 0


if __name__ == "__main__":
    sys.exit(main())
