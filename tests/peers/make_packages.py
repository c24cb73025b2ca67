#!/usr/bin/env python3
"""Writes station package (.cli), .CRY and plain files for the crc tests.

Written from the file formats alone:

  package entry: 32-byte header, S bytes of data, 2 trailing bytes
    0  2  b"BA"
    2 14  name, NUL-padded        (the updater does not trim it)
   16  7  version, NUL-padded     (the updater does not trim it)
   23  4  S, big-endian unsigned
   27  1  unused
   28  1  type
   29  3  unused
  .CRY header: b"CRY", byte 2, big-endian signed 32-bit version
  byte sum: sum of all bytes as signed 8-bit values, wrapped to signed 32-bit

Usage: make_packages.py <folder>. Writes the fixtures into <folder> and a
manifest crc.tsv with one line per file: name, crc by the main program's
rules, crc by the updater's rules.
"""
import os
import struct
import sys


def entry(name=b"", version=b"", data=b"", type_byte=0, raw_name=None, raw_version=None,
          magic=b"BA", size=None):
    """One entry; raw_name/raw_version give the exact bytes of offsets 2-15/16-22."""
    name_field = raw_name if raw_name is not None else name.ljust(14, b"\0")
    version_field = raw_version if raw_version is not None else version.ljust(7, b"\0")
    assert len(name_field) == 14 and len(version_field) == 7
    header = (magic + name_field + version_field + struct.pack(">I", len(data) if size is None else size)
              + b"\xEE" + bytes([type_byte]) + b"\xEE\xEE\xEE")
    assert len(header) == 32
    return header + data + b"\xCC\xCC"


def byte_sum(content):
    total = sum(struct.unpack(f"{len(content)}b", content)) & 0xFFFFFFFF
    return str(total - (1 << 32) if total >= (1 << 31) else total)


def fixtures():
    """(file name, content, main program crc, updater crc); None = byte sum."""
    one = entry(b"CLIMA", b"1.2.3", b"0123456789", 4)
    seven = b"".join(entry(b"E%d" % i, b"2.0.%d" % i, bytes(range(i * 3)), i) for i in range(1, 8))
    # "1.2" then NUL: both rules give 1.2.
    dotted = entry(b"PKG", b"1.2", b"abc")
    # "7" and six blanks: no "." once the updater keeps the blanks.
    updater_blank = entry(b"PKG", raw_version=b"7      ", data=b"abc")
    # Name and version filling their fields, with blanks and a control byte.
    padded = entry(raw_name=b" \x01NAME  ABCDEF", raw_version=b" 3.4.5\x02", data=b"")
    # Fourteen name bytes and seven version bytes: no NULs.
    full = entry(raw_name=b"ABCDEFGHIJKLMN", raw_version=b"O1.2.3A", data=b"zz")
    bad_second = entry(b"A", b"1.0", b"data") + entry(b"B", b"1.1", b"data", magic=b"XA")
    overrun = entry(b"A", b"1.0", b"data") + entry(b"B", b"1.1", b"data", size=100)
    leftover = entry(b"A", b"1.0", b"data") + b"BA" + b"\0" * 10
    return [
        ("one.cli", one, "1.2.3", "1.2.3"),
        ("seven.CLI", seven, "2.0.1", "2.0.1"),
        ("dotted.cli", dotted, "1.2", "1.2"),
        ("updater_blank.cli", updater_blank, "7", None),
        ("padded.cli", padded, "3.4.5", " 3.4.5\x02"),
        ("full.cli", full, "O1.2.3A", "O1.2.3A"),
        ("bad_second.cli", bad_second, "", None),
        ("overrun.cli", overrun, "", None),
        ("leftover.cli", leftover, "", None),
        ("not_a_package.cli", b"hello, world\n", "", None),
        ("empty.cli", b"", "", None),
        ("version.CRY", b"CRY\x02" + struct.pack(">i", 66051) + b"payload", "66051", "66051"),
        ("negative.cry", b"CRY\x02" + struct.pack(">i", -2), "-2", "-2"),
        ("short.CRY", b"CRY\x02\x00", None, None),
        ("wrong_marker.CRY", b"CRY\x03" + struct.pack(">i", 5), None, None),
        ("readme.TXT", bytes([0x41, 0x80, 0x0A]), "-53", "-53"),
        ("no_extension", bytes(range(256)) * 3, None, None),
        # 17 MiB of 0x7F: the 32-bit sum wraps around to a negative number.
        ("wraps.bin", b"\x7F" * (17 << 20), None, None),
        # Large enough to be summed in parts, with a length that is no round number.
        ("large_odd.bin", (bytes(range(256)) + b"\x80\x81\x90") * ((16 << 20) // 259 + 100), None, None),
    ]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "crc.tsv"), "w") as manifest:
        for name, content, main_crc, updater_crc in fixtures():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(content)
            fallback = byte_sum(content)
            manifest.write(f"{name}\t{fallback if main_crc is None else main_crc}\t"
                           f"{fallback if updater_crc is None else updater_crc}\n")


if __name__ == "__main__":
    main()
