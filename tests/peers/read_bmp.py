#!/usr/bin/env python3
"""Reads an uncompressed 24- or 32-bit Windows BMP file from the format alone.

Usage: read_bmp.py FILE X,Y [X,Y ...]

Prints "<info header> <bits per pixel> <width> <height>", e.g.
"BITMAPINFOHEADER 24 90 30", then one line "R G B" for each pixel asked for,
counted from the top left corner. Exits 1 with a reason on standard error
when the file is not such a BMP or a pixel lies outside the picture.
"""
import struct
import sys

INFO_HEADERS = {40: "BITMAPINFOHEADER", 108: "BITMAPV4HEADER", 124: "BITMAPV5HEADER"}
BI_RGB = 0


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) < 2:
        fail(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if len(data) < 14 + 40 or data[:2] != b"BM":
        fail("no BMP file header")
    file_size, _, _, pixel_offset = struct.unpack_from("<IHHI", data, 2)
    if file_size != len(data):
        fail(f"the header gives {file_size} bytes, the file has {len(data)}")
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if header_size not in INFO_HEADERS:
        fail(f"unknown info header of {header_size} bytes")
    if planes != 1 or bits not in (24, 32) or compression != BI_RGB:
        fail(f"not an uncompressed 24- or 32-bit picture (planes {planes}, bits {bits}, compression {compression})")
    if width <= 0 or height == 0:
        fail(f"no picture of {width} x {height}")
    bottom_up = height > 0
    height = abs(height)
    row_bytes = (width * bits // 8 + 3) // 4 * 4
    if pixel_offset < 14 + header_size or pixel_offset + row_bytes * height > len(data):
        fail("the pixels lie outside the file")
    print(INFO_HEADERS[header_size], bits, width, height)
    for point in sys.argv[2:]:
        x, y = (int(n) for n in point.split(","))
        if not (0 <= x < width and 0 <= y < height):
            fail(f"{point} lies outside the picture")
        row = height - 1 - y if bottom_up else y
        at = pixel_offset + row * row_bytes + x * bits // 8
        blue, green, red = data[at:at + 3]
        print(red, green, blue)


if __name__ == "__main__":
    main()
