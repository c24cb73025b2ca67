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
  segments64.bin    64-bit, little-endian, no sections, note segment "3.1.4"
  segments32_big.bin  32-bit, big-endian, no sections, note segment "2.7.1"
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


def elf(is64, big, note_area, with_sections=True):
    """An ELF file whose notes are described by a section header table, or,
    without sections, by a program header table with one note segment."""
    e = ">" if big else "<"
    addr = "Q" if is64 else "I"
    ehsize = 64 if is64 else 52
    notes_at = ehsize
    ident = b"\x7fELF" + bytes([2 if is64 else 1, 2 if big else 1, 1]) + b"\0" * 9

    def file_header(phoff, phentsize, phnum, shoff, shentsize, shnum, shstrndx):
        return ident + struct.pack(e + "HHI" + addr * 3 + "IHHHHHH", 1, 62 if is64 else 3, 1, 0,
                                   phoff, shoff, 0, ehsize, phentsize, phnum, shentsize, shnum, shstrndx)

    if not with_sections:
        phoff = (notes_at + len(note_area) + 7) // 8 * 8
        if is64:
            segment = struct.pack(e + "IIQQQQQQ", 4, 4, notes_at, 0, 0, len(note_area), len(note_area), 4)
        else:
            segment = struct.pack(e + "IIIIIIII", 4, notes_at, 0, 0, len(note_area), len(note_area), 4, 4)
        body = file_header(phoff, len(segment), 1, 0, 0, 0, 0) + note_area
        return body + b"\0" * (phoff - len(body)) + segment

    shstrtab = b"\0.note.norvia.version\0.shstrtab\0"
    shentsize = 64 if is64 else 40
    strtab_at = notes_at + len(note_area)
    shoff = (strtab_at + len(shstrtab) + 7) // 8 * 8

    def section(name, sh_type, offset, size):
        return struct.pack(e + "II" + addr * 4 + "II" + addr * 2,
                           name, sh_type, 0, 0, offset, size, 0, 0, 4, 0)

    sections = (section(0, 0, 0, 0)
                + section(1, 7, notes_at, len(note_area))
                + section(shstrtab.index(b".shstrtab"), 3, strtab_at, len(shstrtab)))
    body = file_header(0, 0, 0, shoff, shentsize, 3, 2) + note_area + shstrtab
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
        "segments64.bin": elf(True, False, notes(False, (b"Norvia", 1, b"3.1.4\0")), False),
        "segments32_big.bin": elf(False, True, notes(True, (b"Norvia", 1, b"2.7.1\0")), False),
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(content)


if __name__ == "__main__":
    main()
