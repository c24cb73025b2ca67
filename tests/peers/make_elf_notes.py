#!/usr/bin/env python3
"""Writes small ELF files carrying notes, for the version-note tests.

Written from the ELF format: a file header, one note section and the section
name table, described by a section header table at the end. The files are not
runnable; they only need to be read.

Usage: make_elf_notes.py <folder>. Writes:
  elf64_little.bin  64-bit, little-endian, note "Norvia"/1 "2.3.4.5"
  elf32_big.bin     32-bit, big-endian, a "GNU" note, then "Norvia"/1 "1.0.0.7"
  no_dot.DLL        64-bit, little-endian, note "Norvia"/1 "5"
  other_note.bin    64-bit, little-endian, only a "Norvia" note of type 2
"""
import os
import struct
import sys


def notes(big, *entries):
    """Notes of (owner, type, descriptor), each part padded to 4 bytes."""
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    out = b""
    for owner, note_type, desc in entries:
        name = owner + b"\0"
        out += struct.pack((">" if big else "<") + "III", len(name), len(desc), note_type)
        out += pad(name) + pad(desc)
    return out


def elf(is64, big, note_area):
    e = ">" if big else "<"
    shstrtab = b"\0.note.norvia.version\0.shstrtab\0"
    ehsize, shentsize = (64, 64) if is64 else (52, 40)
    notes_at = ehsize
    strtab_at = notes_at + len(note_area)
    shoff = (strtab_at + len(shstrtab) + 7) // 8 * 8
    ident = b"\x7fELF" + bytes([2 if is64 else 1, 2 if big else 1, 1]) + b"\0" * 9
    addr = "Q" if is64 else "I"
    header = ident + struct.pack(e + "HHI" + addr * 3 + "IHHHHHH", 1, 62 if is64 else 3, 1,
                                 0, 0, shoff, 0, ehsize, 0, 0, shentsize, 3, 2)

    def section(name, sh_type, offset, size):
        return struct.pack(e + "II" + addr * 4 + "II" + addr * 2,
                           name, sh_type, 0, 0, offset, size, 0, 0, 4, 0)

    sections = (section(0, 0, 0, 0)
                + section(1, 7, notes_at, len(note_area))
                + section(shstrtab.index(b".shstrtab"), 3, strtab_at, len(shstrtab)))
    body = header + note_area + shstrtab
    return body + b"\0" * (shoff - len(body)) + sections


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "elf64_little.bin": elf(True, False, notes(False, (b"Norvia", 1, b"2.3.4.5\0"))),
        "elf32_big.bin": elf(False, True, notes(True, (b"GNU", 1, b"\1\2\3\4"),
                                                     (b"Norvia", 1, b"1.0.0.7\0"))),
        "no_dot.DLL": elf(True, False, notes(False, (b"Norvia", 1, b"5\0"))),
        "other_note.bin": elf(True, False, notes(False, (b"Norvia", 2, b"9.9\0"))),
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(content)


if __name__ == "__main__":
    main()
