#!/usr/bin/env python3
"""A fake remote technical-service web service, for the remote-service tests.

Written from the web protocol, not from the program's code. Every request is
an HTTP POST of form fields ("application/x-www-form-urlencoded", fields with
an empty value left out, hexadecimal digits in upper case) to one endpoint;
the field CMD says what it is:

  101  registration (on both channels): SN TIPO PESOGASMIN PESOGASMAX
       PESOGASPIENO INPUTMASK(8 hex) OUTPUTMASK(8 hex) VALSMASK(16 hex) LANG
       VRS CLIMAGAS CLIMAVRS FASCIAINSTALLATA
  202  sync: SYNC(4 hex) CHATSYNC(4 hex) MASK1(8 hex) MASK2(8 hex) VALS (23
       hex values joined by ";"). Reply body: bytes 0-2 unused, byte 3 chat
       pending ('1'), byte 4 the mode ('0' waiting for the technician, '1'
       monitoring, '2' remote control), bytes 5-8 SYNC as four decimal
       digits, bytes 9-28 the remote-control mask in mode '2' (twenty
       characters '0'/'1', the first one bit 19)
  302  chat poll: CHATSYNC. Reply body: the chat page (HTML); header cds_maxid
  300  chat message: MSG
  400  display image: F, the Base64 text of a GIF file

Nothing else is part of the service, but the fake records any GET or HEAD
it gets as well (as CMD "GET" or "HEAD", the path as its raw body) and
answers it 404: a program that fetches what a chat page names shows up.

The fake plays the technician's side from a script and keeps a record of
what it got: the raw body of each request, the fields as its own strict form
parser reads them, and for each image whether it is a well-formed GIF (read
by giflib) that shows one of the pictures the station simulator logged (its
--screen-log).

usage: fake_remote.py [--screen-log FILE] [--delay MS]

Listens on 127.0.0.1 on a free port, prints the port as its first line, then
reads commands on stdin, one per line, and answers each with lines ended by
a line ".":

  reply MODE SYNC [MASK [CHAT]]  the sync reply from now on (MODE and CHAT
                                 single characters, SYNC a decimal number,
                                 MASK twenty characters or "-" for none)
  next MODE SYNC MASK CHAT       a sync reply used once, before the standing
                                 one; several are used in the order given
  chat MAXID [HTML]              the chat page and its cds_maxid header
                                 (without HTML an empty page)
  fault CMD KIND [COUNT]         the next COUNT (1) requests of CMD: KIND 500
                                 (an error status with a body), stall
                                 (nothing is sent back), trickle (a 200
                                 reply whose headers announce a long body,
                                 which then comes as one "." every 0.4 s),
                                 close (the connection is closed without a
                                 reply), interim (an interim "100 Continue"
                                 reply before the real one)
  hold CMD                       requests of CMD are taken and noted but not
                                 answered until "release CMD" (two minutes
                                 at most)
  release CMD                    answers the held requests of CMD and those
                                 that come later
  wait CMD COUNT MS              waits until COUNT requests of CMD have come:
                                 "ok" or "timeout"
  count CMD                      the number of requests of CMD so far
  requests                       every request: "INDEX CMD RAWBODY"
  headers INDEX                  the request's header lines
  fields INDEX                   its fields: "NAME=VALUE", the value with \\
                                 \\n \\r \\t escaped; "error TEXT" when the
                                 body is no valid form
  images                         every image: "INDEX ok SCREEN WxH" (SCREEN
                                 the line of the screen log it shows, "-"
                                 without a log) or "INDEX bad REASON"
  stalls                         every stalled or trickled request: "INDEX
                                 closed" once the client has hung up, else
                                 "INDEX open"; the fake holds each for two
                                 minutes at most
"""

import argparse
import base64
import ctypes
import ctypes.util
import http.server
import select
import sys
import threading
import time

MAX_BODY = 16 * 1024 * 1024
HOLD_SECONDS = 120
TRICKLE_LENGTH = 100000
TRICKLE_PAUSE = 0.4
GREY = [(0x00, 0x00, 0x00), (0x49, 0x49, 0x49), (0xB7, 0xB7, 0xB7), (0xFF, 0xFF, 0xFF)]
FORM_SAFE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._~")
HEX_DIGITS = b"0123456789ABCDEFabcdef"


# --- The form, read strictly ---------------------------------------------------------------

def parse_form(body):
    """[(name, value)] of an x-www-form-urlencoded body; ValueError when it is not one."""
    fields = []
    if not body:
        return fields
    for part in body.split(b"&"):
        if b"=" not in part:
            raise ValueError("a field without '='")
        name, value = part.split(b"=", 1)
        fields.append((decode_component(name), decode_component(value)))
    return fields


def decode_component(raw):
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == ord("%"):
            pair = raw[i + 1:i + 3]
            if len(pair) != 2 or any(d not in HEX_DIGITS for d in pair):
                raise ValueError("a broken percent escape")
            out.append(int(pair, 16))
            i += 3
            continue
        if c == ord("+"):
            out.append(0x20)
        elif c in FORM_SAFE:
            out.append(c)
        else:
            raise ValueError("a character that must be escaped: %r" % chr(c))
        i += 1
    return out.decode("utf-8")


# --- GIF files, read by giflib ----------------------------------------------------------------

class GifColorType(ctypes.Structure):
    _fields_ = [("Red", ctypes.c_ubyte), ("Green", ctypes.c_ubyte), ("Blue", ctypes.c_ubyte)]


class ColorMapObject(ctypes.Structure):
    _fields_ = [("ColorCount", ctypes.c_int), ("BitsPerPixel", ctypes.c_int), ("SortFlag", ctypes.c_bool),
                ("Colors", ctypes.POINTER(GifColorType))]


class GifImageDesc(ctypes.Structure):
    _fields_ = [("Left", ctypes.c_int), ("Top", ctypes.c_int), ("Width", ctypes.c_int), ("Height", ctypes.c_int),
                ("Interlace", ctypes.c_bool), ("ColorMap", ctypes.POINTER(ColorMapObject))]


class SavedImage(ctypes.Structure):
    _fields_ = [("ImageDesc", GifImageDesc), ("RasterBits", ctypes.POINTER(ctypes.c_ubyte)),
                ("ExtensionBlockCount", ctypes.c_int), ("ExtensionBlocks", ctypes.c_void_p)]


class GifFileType(ctypes.Structure):
    _fields_ = [("SWidth", ctypes.c_int), ("SHeight", ctypes.c_int), ("SColorResolution", ctypes.c_int),
                ("SBackGroundColor", ctypes.c_int), ("AspectByte", ctypes.c_ubyte),
                ("SColorMap", ctypes.POINTER(ColorMapObject)), ("ImageCount", ctypes.c_int),
                ("Image", GifImageDesc), ("SavedImages", ctypes.POINTER(SavedImage)),
                ("ExtensionBlockCount", ctypes.c_int), ("ExtensionBlocks", ctypes.c_void_p),
                ("Error", ctypes.c_int), ("UserData", ctypes.c_void_p), ("Private", ctypes.c_void_p)]


GIF_READ = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(GifFileType), ctypes.POINTER(ctypes.c_ubyte), ctypes.c_int)
giflib = ctypes.CDLL(ctypes.util.find_library("gif") or "libgif.so.7")
giflib.DGifOpen.restype = ctypes.POINTER(GifFileType)
giflib.DGifOpen.argtypes = [ctypes.c_void_p, GIF_READ, ctypes.POINTER(ctypes.c_int)]
giflib.DGifSlurp.argtypes = [ctypes.POINTER(GifFileType)]
giflib.DGifCloseFile.argtypes = [ctypes.POINTER(GifFileType), ctypes.POINTER(ctypes.c_int)]
giflib.GifErrorString.restype = ctypes.c_char_p


def decode_gif(data):
    """(width, height, rows of (r, g, b)); ValueError when giflib refuses the file."""
    position = [0]

    def read(_gif, buffer, size):
        chunk = data[position[0]:position[0] + size]
        ctypes.memmove(buffer, chunk, len(chunk))
        position[0] += len(chunk)
        return len(chunk)

    reader = GIF_READ(read)
    error = ctypes.c_int(0)
    gif = giflib.DGifOpen(None, reader, ctypes.byref(error))
    if not gif:
        raise ValueError("giflib: %s" % giflib.GifErrorString(error.value).decode())
    try:
        if giflib.DGifSlurp(gif) != 1:
            raise ValueError("giflib: %s" % giflib.GifErrorString(gif.contents.Error).decode())
        screen = gif.contents
        if screen.ImageCount != 1:
            raise ValueError("%d images" % screen.ImageCount)
        if not screen.SColorMap:
            raise ValueError("no global colour table")
        image = screen.SavedImages[0].ImageDesc
        if (image.Left, image.Top, image.Width, image.Height) != (0, 0, screen.SWidth, screen.SHeight):
            raise ValueError("the image does not cover the screen")
        colours = screen.SColorMap.contents
        palette = [(colours.Colors[i].Red, colours.Colors[i].Green, colours.Colors[i].Blue)
                   for i in range(colours.ColorCount)]
        raster = screen.SavedImages[0].RasterBits
        rows = []
        for y in range(image.Height):
            row = []
            for x in range(image.Width):
                index = raster[y * image.Width + x]
                if index >= len(palette):
                    raise ValueError("a pixel outside the palette")
                row.append(palette[index])
            rows.append(row)
        if position[0] != len(data):
            raise ValueError("%d bytes after the trailer" % (len(data) - position[0]))
        return image.Width, image.Height, rows
    finally:
        giflib.DGifCloseFile(gif, ctypes.byref(error))


def screen_rows(line):
    """The picture of one screen log line, at its scales, as rows of (r, g, b)."""
    width, height, scale_x, scale_y, pixels = line.split()
    width, height, scale_x, scale_y = int(width), int(height), int(scale_x), int(scale_y)
    return [[GREY[int(pixels[(y // scale_y) * width + x // scale_x])] for x in range(width * scale_x)]
            for y in range(height * scale_y)]


# --- The service ------------------------------------------------------------------------------

class Service:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Condition()
        self.requests = []        # (cmd, raw body, fields or error text, header lines)
        self.images = []          # result lines
        self.stalls = {}          # request index -> "open" / "closed"
        self.faults = {}          # cmd -> [kind, ...]
        self.held = set()         # commands whose replies wait for "release"
        self.standing = ("0", 0, None, "0")
        self.queued = []
        self.chat_page = (0, b"")

    def record(self, body, headers, cmd=None):
        if cmd is not None:
            fields = []
        else:
            try:
                fields = parse_form(body)
                cmd = next((value for name, value in fields if name == "CMD"), "?")
            except (ValueError, UnicodeDecodeError) as error:
                fields, cmd = str(error), "?"
        with self.lock:
            index = len(self.requests)
            self.requests.append((cmd, body, fields, headers))
            fault = self.faults.get(cmd, [])
            kind = fault.pop(0) if fault else None
            self.lock.notify_all()
        return index, cmd, fields, kind

    def await_release(self, cmd):
        deadline = time.monotonic() + HOLD_SECONDS
        with self.lock:
            while cmd in self.held and time.monotonic() < deadline:
                self.lock.wait(deadline - time.monotonic())

    def sync_reply(self):
        with self.lock:
            mode, sync, mask, chat = self.queued.pop(0) if self.queued else self.standing
        return ("OK:" + chat + mode + "%04d" % sync + (mask or "")).encode("ascii")

    def check_image(self, index, fields):
        try:
            text = dict(fields).get("F", "")
            data = base64.b64decode(text, validate=True)
            if base64.b64encode(data).decode("ascii") != text:
                raise ValueError("Base64 text not in its one standard form")
            width, height, rows = decode_gif(data)
            screen = "-"
            if self.args.screen_log:
                with open(self.args.screen_log) as log:
                    lines = [line for line in log.read().splitlines() if line]
                matches = [i for i, line in enumerate(lines) if screen_rows(line) == rows]
                if not matches:
                    raise ValueError("the picture is none of the %d screens shown" % len(lines))
                screen = str(matches[-1])
            result = "%d ok %s %dx%d" % (index, screen, width, height)
        except (ValueError, TypeError, UnicodeDecodeError, base64.binascii.Error) as error:
            result = "%d bad %s" % (index, str(error).replace("\n", " "))
        with self.lock:
            self.images.append(result)

    # Commands on stdin.
    def command(self, words):
        if not words:
            return []
        verb, rest = words[0], words[1:]
        with self.lock:
            if verb == "reply":
                mask = rest[2] if len(rest) > 2 and rest[2] != "-" else None
                self.standing = (rest[0], int(rest[1]), mask, rest[3] if len(rest) > 3 else "0")
            elif verb == "next":
                self.queued.append((rest[0], int(rest[1]), None if rest[2] == "-" else rest[2], rest[3]))
            elif verb == "chat":
                self.chat_page = (int(rest[0]), " ".join(rest[1:]).encode("utf-8"))
            elif verb == "fault":
                count = int(rest[2]) if len(rest) > 2 else 1
                self.faults.setdefault(rest[0], []).extend([rest[1]] * count)
            elif verb == "hold":
                self.held.add(rest[0])
            elif verb == "release":
                self.held.discard(rest[0])
                self.lock.notify_all()
            elif verb == "wait":
                cmd, count, deadline = rest[0], int(rest[1]), time.monotonic() + int(rest[2]) / 1000
                while sum(1 for r in self.requests if r[0] == cmd) < count:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        return ["timeout"]
                    self.lock.wait(left)
                return ["ok"]
            elif verb == "count":
                return [str(sum(1 for r in self.requests if r[0] == rest[0]))]
            elif verb == "headers":
                return self.requests[int(rest[0])][3]
            elif verb == "requests":
                return ["%d %s %s" % (i, r[0], r[1].decode("latin-1")) for i, r in enumerate(self.requests)]
            elif verb == "fields":
                fields = self.requests[int(rest[0])][2]
                if isinstance(fields, str):
                    return ["error " + fields]
                return ["%s=%s" % (name, escape(value)) for name, value in fields]
            elif verb == "images":
                return list(self.images)
            elif verb == "stalls":
                return ["%d %s" % item for item in sorted(self.stalls.items())]
            else:
                return ["error unknown command " + verb]
        return []


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes: without this the second waits
    # for the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    service = None

    def log_message(self, format, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "-1"))
        if length < 0 or length > MAX_BODY:
            return self.answer(411 if length < 0 else 413, b"bad length")
        body = self.rfile.read(length)
        if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
            return self.answer(415, b"not a form")
        headers = ["%s: %s" % (name, value) for name, value in self.headers.items()]
        index, cmd, fields, fault = self.service.record(body, headers)
        self.service.await_release(cmd)
        if self.service.args.delay:
            time.sleep(self.service.args.delay / 1000)
        if fault == "500":
            return self.answer(500, b"Internal trouble")
        if fault == "stall":
            return self.hold(index)
        if fault == "trickle":
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(TRICKLE_LENGTH))
            self.end_headers()
            return self.hold(index, trickle=True)
        if fault == "close":
            self.close_connection = True
            return None
        if fault == "interim":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        if isinstance(fields, str):
            return self.answer(400, b"bad form")
        if cmd == "202":
            return self.answer(200, self.service.sync_reply())
        if cmd == "302":
            maxid, page = self.service.chat_page
            return self.answer(200, page, [("cds_maxid", str(maxid))])
        if cmd == "400":
            self.service.check_image(index, fields)
        if cmd in ("101", "300", "400"):
            return self.answer(200, b"OK")
        return self.answer(400, b"unknown CMD")

    def do_GET(self):
        self.fetch()

    def do_HEAD(self):
        self.fetch()

    def fetch(self):
        headers = ["%s: %s" % (name, value) for name, value in self.headers.items()]
        self.service.record(self.path.encode("latin-1"), headers, self.command)
        self.answer(404, b"" if self.command == "HEAD" else b"not here")

    def answer(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def hold(self, index, trickle=False):
        """Keeps the request open (sending a byte of the body every so often
        when `trickle`) and notes when the client hangs up."""
        with self.service.lock:
            self.service.stalls[index] = "open"
        now = time.monotonic()
        deadline, next_byte = now + HOLD_SECONDS, now
        closed = False
        try:
            while not closed and now < deadline:
                if trickle and now >= next_byte:
                    self.wfile.write(b".")
                    next_byte += TRICKLE_PAUSE
                ready, _, _ = select.select([self.connection], [], [], 0.1)
                closed = bool(ready) and not self.connection.recv(4096)
                now = time.monotonic()
        except (BrokenPipeError, ConnectionResetError):
            closed = True
        if closed:
            with self.service.lock:
                self.service.stalls[index] = "closed"
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--screen-log", help="the station simulator's log of the pictures it showed")
    parser.add_argument("--delay", type=int, default=0, help="milliseconds before each reply")
    args = parser.parse_args()

    Handler.service = Service(args)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    for line in sys.stdin:
        line = line.rstrip("\n")
        for answer in Handler.service.command(line.split(" ") if line.startswith("chat ") else line.split()):
            print(answer)
        print(".", flush=True)


if __name__ == "__main__":
    main()
