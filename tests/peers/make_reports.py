#!/usr/bin/env python3
"""Writes station report files (*.ClimaRep) from a JSON description.

Written from the block layout of the station's report format, independently
of the program's decoder, so that tests can check the decoder against it.

Usage: make_reports.py DESCRIPTION.json
The description is a list of files:
  [{"path": "...", "blocks": [{field: value, ...}, ...], "trailing": 276}]
Each block lists the fields it sets (the others are 0 or empty text).
"used" sets the used length (default: the length of the fields written);
"stop_after" (a field name) ends the written fields after that field;
"raw" (a list of [offset, byte]) patches bytes of the finished block.
Texts are written in code page 1252 and ended by a 0 byte.
"""
import json
import struct
import sys

BLOCK = 512

# (name, struct format or "text" or "date"), in block order.
FIELDS = [
    ("ModelCode", "B"), ("Maker", "text"), ("Model", "text"), ("SerNum", "text"),
    ("Ver", "text"), ("Param1", ">I"), ("GasCode", "B"), ("Param2", "B"),
    ("Param3", ">H"), ("OilMethod", "B"), ("OilUnitMode", "B"), ("OilType", "B"),
    ("OilScale", ">H"), ("PhaseStatus", "5B"), ("ShortRegNo", "text"),
    ("CarDesc", "text"), ("CarMaker", "text"), ("CarModel", "text"),
    ("CarVariant", "text"), ("StartDate", "date"), ("EndDate", "date"),
    ("GasRec", ">i"), ("OilRec", ">h"), ("VacTime", ">H"), ("VacTestTime", ">H"),
    ("Param4", ">h"), ("Param5", "B"), ("Param6", ">h"), ("Param7", ">h"),
    ("OilInj", ">h"), ("OilInjByType", ">H"), ("GasInj", ">i"), ("Operator", "text"),
    # the optional tail
    ("RegNo", "text"), ("TailText1", "text"), ("TailText2", "text"),
    ("TailParam1", ">I"), ("TailParam2", "B"), ("TailParam3", "B"),
    ("TailParam4", ">Q"), ("OilInjected", ">h"), ("TailVersion", "B"),
    ("TailParam5", "B"), ("TailParam6", "B"), ("TailValues", ">6H"), ("TailValue7", ">h"),
]


def encode(kind, value):
    if kind == "text":
        return (value or "").encode("cp1252") + b"\0"
    if kind == "date":
        day, month, year, hour, minute, second = value or (0, 0, 0, 0, 0, 0)
        return struct.pack(">BBHBBB", day, month, year, hour, minute, second)
    if kind in ("5B", ">6H"):
        count = int(kind.strip(">")[0])
        return struct.pack(kind, *(value or [0] * count))
    return struct.pack(kind, value or 0)


def make_block(spec):
    content = b""
    for name, kind in FIELDS:
        content += encode(kind, spec.get(name))
        if spec.get("stop_after") == name:
            break
    content = content[:510]
    used = spec.get("used", len(content))
    block = bytearray(content.ljust(510, b"\0") + struct.pack(">H", used))
    for offset, byte in spec.get("raw", []):
        block[offset] = byte
    return bytes(block)


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        files = json.load(handle)
    for item in files:
        data = b"".join(make_block(block) for block in item["blocks"])
        data += b"\x5a" * item.get("trailing", 0)
        with open(item["path"], "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
