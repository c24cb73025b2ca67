#!/usr/bin/env python3
"""Reads a generated setup file back, written from the file's layout alone.

  setup file:  template (T bytes) | part 1 .. part n | header (6,972 bytes) | S
               S = offset of the header, 4 bytes little-endian, last in the file
  header (little-endian, texts in code page 1252, zero-terminated and
  zero-padded):
       0     2  number
       2    64  text 1
      66    64  text 2
     130    16  text 3
     146     2  entry count (0..10)
     148  2560  10 entries of 256 bytes; unused ones all zero
    2708   256  main program's path relative to the program folder
    2964     4  sum of the archive's uncompressed sizes, modulo 2^32
    2968     2  part count n
    2970     2  reserved, zero
    2972  4000  500 x (offset, size), 4 bytes each; after the n-th all zero

The parts together are a ZIP archive split into parts (PKWARE's APPNOTE): the
first part opens with the split marker PK\\x07\\x08, the last one holds the end
of central directory record; every local header offset counts from the start
of the part ("disk") the directory names. Each member is inflated (or taken
as stored), its crc-32 and size compared with the directory.

Usage: read_setup.py <setup file> [<folder to extract the members into>]
Prints one tab-separated line per fact, in UTF-8; exits 1 after an "error"
line.
"""
import os
import struct
import sys
import zlib

HEADER = 6972


def say(line):
    sys.stdout.buffer.write((line + "\n").encode("utf-8"))


def fail(text):
    say("error\t" + text)
    sys.stdout.flush()
    sys.exit(1)


def cp1252(data):
    """Code page 1252; its five undefined bytes become the control characters
    of the same number, as Windows decodes them."""
    return "".join(bytes([b]).decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b)
                   for b in data)


def text(field):
    """The text of a field and whether every byte after its zero is zero."""
    if b"\0" not in field:
        fail("text without its zero")
    end = field.index(b"\0")
    return cp1252(field[:end]), not any(field[end:])


def read_header(data):
    if len(data) < HEADER + 4:
        fail("file too short")
    s = struct.unpack_from("<I", data, len(data) - 4)[0]
    if s + HEADER + 4 != len(data):
        fail("trailing offset %d does not fit a file of %d bytes" % (s, len(data)))
    h = data[s:s + HEADER]
    facts = [("trailer", s), ("file_size", len(data))]
    padded = True
    facts.append(("number", struct.unpack_from("<H", h, 0)[0]))
    for name, at, size in (("text1", 2, 64), ("text2", 66, 64), ("text3", 130, 16)):
        value, clean = text(h[at:at + size])
        padded &= clean
        facts.append((name, value))
    count = struct.unpack_from("<H", h, 146)[0]
    facts.append(("entry_count", count))
    unused_entries_zero = True
    for i in range(10):
        field = h[148 + 256 * i:148 + 256 * (i + 1)]
        if i < count:
            value, clean = text(field)
            padded &= clean
            facts.append(("entry", "%d\t%s" % (i + 1, value)))
        elif any(field):
            unused_entries_zero = False
    value, clean = text(h[2708:2964])
    padded &= clean
    facts.append(("app_exe", value))
    facts.append(("total_size", struct.unpack_from("<I", h, 2964)[0]))
    n = struct.unpack_from("<H", h, 2968)[0]
    facts.append(("part_count", n))
    facts.append(("reserved", struct.unpack_from("<H", h, 2970)[0]))
    parts = [struct.unpack_from("<II", h, 2972 + 8 * i) for i in range(500)]
    for i, (offset, size) in enumerate(parts[:n]):
        facts.append(("part", "%d\t%d\t%d" % (i + 1, offset, size)))
    facts.append(("unused_parts_zero", "yes" if not any(o or z for o, z in parts[n:]) else "no"))
    facts.append(("unused_entries_zero", "yes" if unused_entries_zero else "no"))
    facts.append(("padding_zero", "yes" if padded else "no"))
    return facts, [data[o:o + z] for o, z in parts[:n]], s


def read_members(parts, folder):
    """Tests (and extracts) every member of the split archive; facts."""
    starts = [0]
    for part in parts:
        starts.append(starts[-1] + len(part))
    whole = b"".join(parts)
    if not parts or whole[:4] != b"PK\x07\x08":
        fail("the first part does not open with the split marker")
    last = parts[-1]
    at = last.rfind(b"PK\x05\x06")
    if at < 0:
        fail("no end of central directory record")
    (_, disk, cd_disk, here, total, cd_size, cd_offset, _) = struct.unpack_from("<IHHHHIIH", last, at)
    if disk != len(parts) - 1:
        fail("end record on disk %d of %d parts" % (disk, len(parts)))
    pos = starts[cd_disk] + cd_offset
    facts = [("archive_entries", total)]
    for _ in range(total):
        fields = struct.unpack_from("<IHHHHHHIIIHHHHHII", whole, pos)
        if fields[0] != 0x02014B50:
            fail("bad central directory header")
        flags, method, crc, csize, usize = fields[3], fields[4], fields[7], fields[8], fields[9]
        nlen, xlen, clen, start_disk, offset = fields[10], fields[11], fields[12], fields[13], fields[16]
        name = whole[pos + 46:pos + 46 + nlen].decode("utf-8" if flags & 0x800 else "cp437")
        pos += 46 + nlen + xlen + clen
        local = starts[start_disk] + offset
        lf = struct.unpack_from("<IHHHHHIIIHH", whole, local)
        if lf[0] != 0x04034B50:
            fail("no local header for " + name)
        body = local + 30 + lf[9] + lf[10]
        raw = whole[body:body + csize]
        if method == 8:
            content = zlib.decompressobj(-15).decompress(raw)
        elif method == 0:
            content = raw
        else:
            fail("method %d" % method)
        verdict = "ok"
        if len(content) != usize:
            verdict = "size %d, not %d" % (len(content), usize)
        elif zlib.crc32(content) != crc:
            verdict = "bad crc"
        elif not lf[2] & 8 and (lf[6], lf[7], lf[8]) != (crc, csize, usize):
            verdict = "local header differs"
        facts.append(("member", "%s\t%d\t%d\t%s" % (name, method, usize, verdict)))
        if folder:
            target = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(content)
    return facts


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    facts, parts, _ = read_header(data)
    facts += read_members(parts, sys.argv[2] if len(sys.argv) > 2 else None)
    for key, value in facts:
        say("%s\t%s" % (key, value))


if __name__ == "__main__":
    main()
