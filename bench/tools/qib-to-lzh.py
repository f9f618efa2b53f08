#!/usr/bin/env python3
"""Wraps the members of a snippet archive as an LHA level-0 archive of -lh1- (or -lh0-)
members holding the very same packed bytes, so that lhasa reads what quib reads.

qib-to-lzh.py IN.QIB OUT.LZH
"""
import struct
import sys


def members(data):
    at = data.find(b"-qb") - 2
    while at >= 0 and data[at] != 0:
        size = data[at]
        packed, original = struct.unpack_from("<II", data, at + 7)
        time_, date = struct.unpack_from("<HH", data, at + 15)
        n = data[at + 186]
        name = data[at + 187:at + 187 + n]
        crc = data[at + 187 + n:at + 189 + n]
        start = at + size + 2
        yield data[at + 5], name, packed, original, (date << 16) | time_, crc, data[
            start:start + packed]
        at = start + packed


def main():
    data = open(sys.argv[1], "rb").read()
    out = bytearray()
    for digit, name, packed, original, stamp, crc, body in members(data):
        name = name.replace(b"\\", b"/").lower()
        h = bytearray([22 + len(name), 0]) + b"-lh" + bytes([digit]) + b"-"
        h += struct.pack("<III", packed, original, stamp) + bytes([0x20, 0, len(name)])
        h += name + crc
        h[1] = sum(h[2:]) & 0xFF
        out += h + body
    out += b"\0"
    open(sys.argv[2], "wb").write(out)


main()
