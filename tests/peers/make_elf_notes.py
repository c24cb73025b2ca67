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
  elf64_align8.bin  64-bit, little-endian, a note section aligned to 8: a
                    "GNU" property note, then "Norvia"/1 "4.4"
  segments64_align8.bin  the same notes in a note segment aligned to 8
  many_notes.bin    64-bit, little-endian, 65279 note sections that all
                    describe the same 1 MiB of empty notes, and no version
"""
import os
import struct
import sys


def notes(big, *entries, align=4):
    """Notes of (owner, type, descriptor). The descriptor and the next note
    start at the next multiple of `align` from the start of the area."""
    pad = lambda b: b + b"\0" * (-len(b) % align)
    out = b""
    for owner, note_type, desc in entries:
        name = owner + b"\0"
        out = pad(out + struct.pack((">" if big else "<") + "III", len(name), len(desc), note_type) + name)
        out = pad(out + desc)
    return out


def elf(is64, big, note_area, with_sections=True, note_align=4):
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
            segment = struct.pack(e + "IIQQQQQQ", 4, 4, notes_at, 0, 0, len(note_area), len(note_area),
                                  note_align)
        else:
            segment = struct.pack(e + "IIIIIIII", 4, notes_at, 0, 0, len(note_area), len(note_area), 4,
                                  note_align)
        body = file_header(phoff, len(segment), 1, 0, 0, 0, 0) + note_area
        return body + b"\0" * (phoff - len(body)) + segment

    shstrtab = b"\0.note.norvia.version\0.shstrtab\0"
    shentsize = 64 if is64 else 40
    strtab_at = notes_at + len(note_area)
    shoff = (strtab_at + len(shstrtab) + 7) // 8 * 8

    def section(name, sh_type, offset, size, align=4):
        return struct.pack(e + "II" + addr * 4 + "II" + addr * 2,
                           name, sh_type, 0, 0, offset, size, 0, 0, align, 0)

    sections = (section(0, 0, 0, 0)
                + section(1, 7, notes_at, len(note_area), note_align)
                + section(shstrtab.index(b".shstrtab"), 3, strtab_at, len(shstrtab)))
    body = file_header(0, 0, 0, shoff, shentsize, 3, 2) + note_area + shstrtab
    return body + b"\0" * (shoff - len(body)) + sections


def many_note_sections():
    """A file whose section table names one 1 MiB area of empty notes (all
    zero bytes) again and again, as often as the header's count allows."""
    area_size = 1 << 20
    count = 0xFF00 - 1  # the largest plain section count
    notes_at = 64
    shoff = notes_at + area_size
    ident = b"\x7fELF" + bytes([2, 1, 1]) + b"\0" * 9
    header = ident + struct.pack("<HHIQQQIHHHHHH", 1, 62, 1, 0, 0, shoff, 0, 64, 0, 0, 64, count, 0)
    section = struct.pack("<IIQQQQIIQQ", 0, 7, 0, 0, notes_at, area_size, 0, 0, 4, 0)
    return header + b"\0" * area_size + section * count


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    # Notes aligned to 8, as the x86 feature note is: "Norvia" (7 bytes with its
    # NUL) then starts its descriptor 24 bytes into its note, not 20.
    x86_features = struct.pack("<IIII", 0xC0000002, 4, 3, 0)
    aligned8 = notes(False, (b"GNU", 5, x86_features), (b"Norvia", 1, b"4.4\0"), align=8)
    files = {
        "elf64_little.bin": elf(True, False, notes(False, (b"Norvia", 1, b"2.3.4.5\0"))),
        "elf32_big.bin": elf(False, True, notes(True, (b"GNU", 1, b"\1\2\3\4"),
                                                     (b"Norvia", 1, b"1.0.0.7\0"))),
        "no_dot.DLL": elf(True, False, notes(False, (b"Norvia", 1, b"5\0"))),
        "other_note.bin": elf(True, False, notes(False, (b"Norvia", 2, b"9.9\0"))),
        "segments64.bin": elf(True, False, notes(False, (b"Norvia", 1, b"3.1.4\0")), False),
        "segments32_big.bin": elf(False, True, notes(True, (b"Norvia", 1, b"2.7.1\0")), False),
        "elf64_align8.bin": elf(True, False, aligned8, note_align=8),
        "segments64_align8.bin": elf(True, False, aligned8, False, note_align=8),
        "many_notes.bin": many_note_sections(),
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(content)


if __name__ == "__main__":
    main()
