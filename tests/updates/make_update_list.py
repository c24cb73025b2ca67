#!/usr/bin/env python3
"""Writes the update list of a served tree, from the list format alone.

usage: make_update_list.py TREE APPLICATION_ID

TREE/APPLICATION_ID/ holds the files as they must be installed; one folder
element is written per folder (the program folder as "."), one file element
per file, with crc and sz as the update server computes them: the version of
the first entry of a ".cli" station package, otherwise the byte sum (signed
bytes summed into a wrapping signed 32-bit number).
"""
import os
import struct
import sys
from xml.sax.saxutils import quoteattr


def byte_sum(data):
    total = sum(b - 256 if b > 127 else b for b in data) & 0xFFFFFFFF
    return str(total - (1 << 32) if total >= 1 << 31 else total)


def crc(path):
    data = open(path, "rb").read()
    if path.lower().endswith(".cli") and len(data) >= 32 and data[:2] == b"BA":
        return data[16:23].split(b"\0")[0].strip().decode("latin-1")
    return byte_sum(data)


def main():
    tree, application = sys.argv[1], sys.argv[2]
    base = os.path.join(tree, application)
    out = ['<?xml version="1.0"?>', "<UPDATES>", "<APPLICATION id=%s>" % quoteattr(application)]
    for folder, _, files in sorted(os.walk(base)):
        relative = os.path.relpath(folder, base)
        folder_id = "." if relative == "." else relative.replace("/", "\\")
        out.append("<FOLDER id=%s>" % quoteattr(folder_id))
        for name in sorted(files):
            path = os.path.join(folder, name)
            out.append("<FILE id=%s crc=%s sz=\"%d\"/>" % (
                quoteattr(name), quoteattr(crc(path)), os.path.getsize(path)))
        out.append("</FOLDER>")
    out += ["</APPLICATION>", "</UPDATES>", ""]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
