#!/usr/bin/env python3
"""Packs a console program as EBOOT.PBP: PARAM.SFO (the title), ICON0.PNG and
the program as DATA.PSP; the other parts are empty.

Usage: pack_pbp.py --title TITLE --elf PROGRAM.elf --icon ICON.png -o EBOOT.PBP
       pack_pbp.py --icon-from SQUARE.png -o ICON0.png

The second form centres a square picture on the 144x80 transparent canvas
that the console's menu shows (8-bit RGBA PNG in, the same out).
"""
import argparse
import struct
import zlib

# PARAM.SFO value formats.
SFO_UTF8 = 0x0204
SFO_INT32 = 0x0404


def param_sfo(title):
    entries = {
        "BOOTABLE": (SFO_INT32, 1),
        "CATEGORY": (SFO_UTF8, "MG"),
        "DISC_ID": (SFO_UTF8, "UCJS10041"),
        "DISC_VERSION": (SFO_UTF8, "1.00"),
        "PARENTAL_LEVEL": (SFO_INT32, 1),
        "PSP_SYSTEM_VER": (SFO_UTF8, "1.00"),
        "REGION": (SFO_INT32, 0x8000),
        "TITLE": (SFO_UTF8, title),
    }
    keys = b""
    data = b""
    index = b""
    for name in sorted(entries):
        kind, value = entries[name]
        if kind == SFO_INT32:
            raw = struct.pack("<I", value)
            used, size = 4, 4
        else:
            raw = value.encode("utf-8") + b"\0"
            used = len(raw)
            size = 128 if name == "TITLE" else (used + 3) & ~3
            raw = raw.ljust(size, b"\0")
        index += struct.pack("<HHIII", len(keys), kind, used, size, len(data))
        keys += name.encode() + b"\0"
        data += raw
    keys = keys.ljust((len(keys) + 3) & ~3, b"\0")
    header_size = 20
    key_table = header_size + len(index)
    data_table = key_table + len(keys)
    header = struct.pack("<4sIIII", b"\0PSF", 0x0101, key_table, data_table, len(entries))
    return header + index + keys + data


def pbp(sfo, icon, program):
    parts = [sfo, icon, b"", b"", b"", b"", program, b""]
    offset = 8 + 4 * 8
    offsets = []
    for part in parts:
        offsets.append(offset)
        offset += len(part)
    return struct.pack("<4sI8I", b"\0PBP", 0x00010000, *offsets) + b"".join(parts)


def read_rgba_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace != 0:
                raise SystemExit(f"{path}: expected 8-bit RGBA, not interlaced")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1 : at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def write_rgba_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def icon_from(square, out):
    width, height, rows = read_rgba_png(square)
    canvas_w, canvas_h = 144, 80
    if width > canvas_w or height > canvas_h:
        raise SystemExit(f"{square}: {width}x{height} does not fit {canvas_w}x{canvas_h}")
    left, top = (canvas_w - width) // 2, (canvas_h - height) // 2
    blank = bytes(canvas_w * 4)
    canvas = []
    for y in range(canvas_h):
        if top <= y < top + height:
            canvas.append(blank[: left * 4] + rows[y - top] + blank[(left + width) * 4 :])
        else:
            canvas.append(blank)
    write_rgba_png(out, canvas_w, canvas_h, canvas)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title")
    parser.add_argument("--elf")
    parser.add_argument("--icon")
    parser.add_argument("--icon-from")
    parser.add_argument("-o", required=True)
    args = parser.parse_args()
    if args.icon_from:
        icon_from(args.icon_from, args.o)
        return
    if not (args.title and args.elf and args.icon):
        parser.error("--title, --elf and --icon are needed")
    program = open(args.elf, "rb").read()
    icon = open(args.icon, "rb").read()
    open(args.o, "wb").write(pbp(param_sfo(args.title), icon, program))


if __name__ == "__main__":
    main()
