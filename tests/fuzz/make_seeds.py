#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<Name>/seed-*.

The seeds come from the independent generators of the tests (report blocks,
packages, ELF notes, the station simulator's replies, msgfmt) and from the
file formats, so that the fuzzers start from inputs that reach deep into
each parser. Inputs that once showed a fault are kept beside them under
other names; this script leaves those alone.

Usage: make_seeds.py   (writes into the corpus folder beside it)
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.join(SOURCE, "tests", "peers"), os.path.join(SOURCE, "tools", "station_sim")]

import make_elf_notes  # noqa: E402
import make_packages  # noqa: E402
import make_reports  # noqa: E402
import station_sim  # noqa: E402


def write(target, name, content):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as out:
        out.write(content)


def reports():
    full = {"ModelCode": 34, "Maker": "Quillmar", "Model": "ACS 2000", "SerNum": "241234567890",
            "Ver": "1.02", "GasCode": 1, "OilMethod": 3, "OilUnitMode": 1, "OilScale": 870,
            "PhaseStatus": [4, 4, 4, 4, 0], "ShortRegNo": "AB123", "CarDesc": "Kühlung",
            "CarMaker": "Renault", "CarModel": "Clio", "CarVariant": "1.5 dCi",
            "StartDate": (1, 1, 2000, 8, 0, 0), "EndDate": (1, 1, 2000, 8, 40, 0), "GasRec": 512,
            "OilRec": 12, "VacTime": 1200, "VacTestTime": 300, "OilInj": 10, "GasInj": 480,
            "Operator": "Mario Rossi", "RegNo": "AB-123-CD", "TailText1": "x", "OilInjected": 11,
            "TailVersion": 2, "TailValues": [1, 2, 3, 4, 5, 6], "TailValue7": -1}
    short = dict(full, stop_after="Operator")
    write("Climadata", "full-block", make_reports.make_block(full))
    write("Climadata", "no-tail", make_reports.make_block(short))
    write("Climadata", "used-zero", make_reports.make_block(dict(full, used=0, OilInjected=0, OilMethod=2)))
    write("Climadata", "two-blocks-and-rest",
          make_reports.make_block(full) + make_reports.make_block({"ModelCode": 47, "Ver": "7"}) + b"\x5a" * 276)
    write("Climadata", "short", make_reports.make_block(full)[:200])


def database():
    service = ('<R id="1" ClimaMaker="Quillmar" ClimaModel="ACS 2000" ClimaSerNum="24123456" '
               'ClimaNReport="0" ClimaVer="1.02" CarMaker="Fiat" CarModel="Panda 1.2" CarRegNo="AB123CD" '
               'CarChassisNo="" CarGasType="R134a" CarOilType="" CarDesc="" CarOwnerName="" '
               'CarOwnerStreet="" CarOwnerTown="" CarOwnerCounty="" CarOwnerZipCode="" CarOwnerCountry="" '
               'TechnicianName="Mario" TechnicianLicense="L-1" TechnicianCat="I" '
               'cycleStartDateTime="01/02/202412:30:00" cycleDuration="01/01/000000:25:00" '
               'CycleGasRec="512 g" CycleGasInj="480 g" CycleOilRec="" CycleOilInj="10 ml" '
               'CycleTracInj="NO" CycleVacTime="20\'" CycleVacTestTime="300&quot;" CycleNotes="a&amp;b&#10;c"/>')
    written = "\n".join([
        '<?xml version="1.0"?>', "<ROOT>", '\t<GLOBAL PatchRev="1"/>',
        '\t<GARAGE Garage="Officina Ñ" Owner="" Street="Via Roma 1" Town="Torino" County="TO" ZipCode="10100" '
        'Country="IT" Phone="" Fax="" EMail="" WebSite="" License="" licenseDateTime="31/12/202323:59:59"/>',
        '\t<GASTYPES>', '\t\t<R id="1" Type="R134a"/>', '\t\t<R id="2" Type="R1234yf"/>', '\t</GASTYPES>',
        '\t<CLIMAS>', '\t\t<R id="1" Maker="Quillmar" Model="ACS 2000" SerNum="24123456" Ver="1.02"/>',
        '\t</CLIMAS>',
        '\t<TECHNICIANS>', '\t\t<R id="1" Name="Mario" License="L-1" Cat="I"/>', '\t</TECHNICIANS>',
        '\t<RESIDUES>', '\t\t<R id="1" dateTime="01/01/202400:00:00" GasType="R134a" Gas="1200" Desc=""/>',
        '\t</RESIDUES>', '\t<SERVICES>', "\t\t" + service, "\t</SERVICES>",
        '\t<LOADS>', '\t\t<R id="1" dateTime="02/01/202409:00:00" GasType="R134a" Gas="5000" Desc="bottle"/>',
        '\t</LOADS>', '\t<UNLOADS/>', "</ROOT>", ""])
    write("Xml", "program-written.xml", written.encode("utf-8"))
    # A file of the former ANSI program: code page 1252 bytes, sections in
    # another order, gaps in the ids, things this program does not know.
    ansi = ('<?xml version="1.0" encoding="windows-1252"?>\n<!-- kept -->\n<ROOT><SERVICES>'
            '<R id="7" CarMaker="Citro\xebn" CycleNotes="\x80 5"/><X/>text<R id="3"/></SERVICES>'
            '<GASTYPES><R id="4" Type="R407C"/><R Type="no id"/></GASTYPES><GLOBAL PatchRev="0"/>'
            '<?pi data?><![CDATA[raw]]></ROOT>\n')
    write("Xml", "former-program.xml", ansi.encode("latin-1"))
    write("Xml", "empty-root.xml", b"<ROOT/>")
    write("Xml", "not-xml.xml", b"<ROOT><GARAGE></ROOT>")


def update_lists():
    files = ('<?xml version="1.0"?>\n<UPDATES><APPLICATION id="Other"><FOLDER id="."/></APPLICATION>'
             '<APPLICATION id="NorviaManager">'
             '<FOLDER id="."><FILE id="NorviaManager" crc="1.0.0.1" sz="1024"/>'
             '<FILE id="Updater" crc="1.0.0.1" sz="512"/></FOLDER>'
             '<FOLDER id="EN"><FILE id="help.txt" crc="-53" sz="3"/></FOLDER>'
             '<FOLDER id="DE\\"><FILE id="help.txt" crc="12" sz="3"/></FOLDER>'
             '<FOLDER id="RVK MMC\\User\\Devices"><FILE id="a.cli" crc="1.2.3" sz="44"/>'
             '<FILE id="A.CLI" crc="1.2.3" sz="44"/></FOLDER>'
             '</APPLICATION></UPDATES>\n')
    write("UpdateList", "taken", b"\x01\x00" + files.encode())
    write("UpdateList", "filtered", b"\x0e\x02" + files.encode())
    unsafe = '<U><APPLICATION id="NorviaManager"><FOLDER id="x"><FILE id="..\\y" crc="" sz=""/></FOLDER></APPLICATION></U>'
    write("UpdateList", "unsafe", b"\x00\x00" + unsafe.encode())
    reserved = '<U><APPLICATION id="NorviaManager"><FOLDER id="."><FILE id="Tmp.xml" crc="" sz="1"/></FOLDER></APPLICATION></U>'
    write("UpdateList", "reserved", b"\x00\x00" + reserved.encode())


def packages():
    wanted = {"one.cli", "seven.CLI", "dotted.cli", "padded.cli", "overrun.cli", "leftover.cli",
              "version.CRY"}
    for name, content, _, _ in make_packages.fixtures():
        if name in wanted:
            write("FilePro", name, content)


def elf_notes():
    with tempfile.TemporaryDirectory() as folder:
        sys.argv = ["make_elf_notes.py", folder]
        make_elf_notes.main()
        for name in sorted(os.listdir(folder)):
            if name != "many_notes.bin":
                with open(os.path.join(folder, name), "rb") as handle:
                    write("VersionNote", name, handle.read())


def catalogs():
    po = ('msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
          'msgid "YES"\nmsgstr "JA"\n\nmsgid "NO"\nmsgstr "NEIN"\n\n'
          'msgid "Updates"\nmsgid_plural "Updates"\nmsgstr[0] "Aktualisierung"\nmsgstr[1] "Aktualisierungen"\n')
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "de.po")
        with open(source, "w", encoding="utf-8") as out:
            out.write(po)
        for endianness in ("little", "big"):
            catalog = os.path.join(folder, endianness + ".mo")
            subprocess.run(["msgfmt", "--endianness=" + endianness, "-o", catalog, source], check=True)
            with open(catalog, "rb") as handle:
                write("MoCatalog", endianness + ".mo", handle.read())


def record(op, data):
    return bytes([op]) + struct.pack(">H", len(data)) + data


def station_replies():
    args = argparse.Namespace(old_only=False, ident_hex=None, display="text", geometry="16x8")
    station = station_sim.Station(args)
    # ClimaCmd: one record per command of the target's table, with the
    # simulator's answer framed, some behind noise or broken frames.
    requests = [(0x10, b""), (0x11, b""), (0x2A, b"\x3c"), (0x2A, b"\x3d\x03\x02\x00\x00"), (0x8C, b"\x03"),
                (0xA0, b""), (0xA7, b""), (0xA2, b"\x02"), (0xA6, b"\x01"), (0xB0, b"\x56\x78\xde\xf0"),
                (0xB5, b"\x12\x34\x56\x78\x9a\xbc\xde\xf0")]
    replies = []
    for op, (command, data) in enumerate(requests):
        if op == 3:
            args.display = "graphic"
        status, answer = station.answer(command, data)
        replies.append(record(op, station_sim.frame(command, status, answer)))
    write("ClimaCmd", "every-command", b"".join(replies))
    noisy = b"".join(record(0x10 | 0, station_sim.junk(kind, 0x10) + station_sim.frame(0x10, 0, b""))
                     for kind in ("noise", "other-command", "bad-checksum", "wrong-address", "double-start"))
    write("ClimaCmd", "noise-before-replies", noisy)
    write("ClimaCmd", "overlong", record(0x01, station_sim.junk("overlong", 0x11)))
    # Display: the simulator's text display, its graphic picture in two chunks, pictures in between.
    args.display = "text"
    _, text = station.answer(0x2A, b"\x3c")
    write("Display", "text", record(0, text) + record(2, b"") + record(0, text[:4] + b"Z" * 80))
    args.display = "graphic"
    _, first = station.answer(0x2A, b"\x3d\x03\x02\x00\x00")
    _, second = station.answer(0x2A, b"\x3d\x03\x02\x00\x10")
    write("Display", "graphic", record(1, first) + record(1, second) + record(2, b"") + record(1 | 4, b""))


def link_frames():
    def frame(kind, code=0, value=0, magic=b"NVLK"):
        return magic + struct.pack("<IiI", kind, code, value)
    write("LinkFrame", "every-kind", frame(1, 11, 7) + frame(2) + frame(3) + frame(1, -1, 0xFFFFFFFF))
    write("LinkFrame", "refused", frame(2, 1) + frame(3, 0, 1) + frame(4) + frame(1, magic=b"NVLk") + b"NVLK")


def chat_pages():
    write("ChatPageSimplifier", "chat",
          b'<html><head><meta charset="utf-8"><title>Chat</title><style>p{}</style><script>x="<b>"</script></head>'
          b'<body><table><tr><td><b>Technician</b></td><td><font color="#808080" size="1">10:02</font></td></tr>'
          b'<tr><td colspan="2">Run the leak test &amp; send the pressure <img src="s.gif"></td></tr></table>'
          b'<p align="right">Done: 2,1&nbsp;bar<br>The gauge reads <i>stable</i>. <a href="http://x/m">manual</a></p>'
          b'<ul><li>one<li>two<ol><li>three</ol></ul><pre>\nLOW  2.1\nHIGH 9.8</pre><hr><!-- end --></body></html>')
    write("ChatPageSimplifier", "hostile",
          b"<table><tr><td>" * 40 + b"a" * 300 + b"<b>x</b><i>y</i>" * 40 + b"abc<br>" * 40
          + "\u2029\ufdd0\ufffc".encode("utf-8") + b"&#x2029;&#xFDD1;&#0;&bogus AT&T <3 > 2 <b x='open")


def main():
    chat_pages()
    link_frames()
    reports()
    database()
    update_lists()
    packages()
    elf_notes()
    catalogs()
    station_replies()


if __name__ == "__main__":
    main()
