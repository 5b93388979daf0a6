#!/usr/bin/python3
"""Reads dBase tables the way the system's dBase reader is checked against:
a dBase III table (version 0x03 or 0x83) through the dbfread package, a
level 7 table (0x04 or 0x8C) through the small reader below, written from
the level 7 layout (68-byte header, 48-byte field descriptors, binary
numbers big-endian with the sign bit inverted, time stamps as a Julian day
and milliseconds, memos of blocks that start FF FF 08 00 and their length).

  dbf_cross_read.py FILE...

prints each table as one line: its records separated by "|", each record
as NAME=VALUE pairs separated by ";" (null; integers in decimal; floats with
four decimals; dates as YYYY-MM-DD and time stamps with the time to the
millisecond; Booleans as T or F; texts as they are; bytes in hexadecimal).
"""
import datetime
import struct
import sys

import dbfread

JULIAN_OF_ORDINAL = 1721425  # the Julian day of 0001-01-01 less one


def shown(kind, value):
    # A text field of blanks is stored the same whether it was empty or
    # Null; dbfread reads it as empty, the system as Null.
    if value is None or (kind == "C" and value == ""):
        return "null"
    if kind in "BG":
        return value.hex().upper()
    if isinstance(value, bool):
        return "T" if value else "F"
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (value.microsecond // 1000)
    if isinstance(value, datetime.date):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "%.4f" % value
    return value


def memo7(memo, block):
    size = struct.unpack_from("<H", memo, 20)[0] or 512
    start = block * size
    if memo[start:start + 4] != b"\xff\xff\x08\x00":
        raise ValueError("memo block %d has no mark" % block)
    length = struct.unpack_from("<I", memo, start + 4)[0]
    return memo[start + 8:start + length]


def value7(kind, decimals, raw, memo):
    if kind in "I+O@" and raw == b"\0" * len(raw):
        return None
    if kind in "I+":
        return struct.unpack(">i", struct.pack(">I", struct.unpack(">I", raw)[0] ^ 0x80000000))[0]
    if kind == "O":
        bits = struct.unpack(">Q", raw)[0]
        bits = bits ^ (1 << 63) if bits >> 63 else ~bits & ((1 << 64) - 1)
        return struct.unpack(">d", struct.pack(">Q", bits))[0]
    if kind == "@":
        day, ms = struct.unpack(">II", raw)
        return datetime.datetime.fromordinal(day - JULIAN_OF_ORDINAL) + datetime.timedelta(milliseconds=ms)
    text = raw.decode("cp1251")
    if not text.strip(" "):
        return None
    if kind == "C":
        return text.rstrip(" ")
    if kind in "NF":
        return int(text) if decimals == 0 else float(text)
    if kind == "L":
        return text in "TtYy"
    if kind == "D":
        return datetime.date(int(text[:4]), int(text[4:6]), int(text[6:]))
    data = memo7(memo, int(text))
    return data if kind in "BG" else data.decode("cp1251")


def read7(path):
    dbf = open(path, "rb").read()
    count, header_length, record_length = struct.unpack_from("<IHH", dbf, 4)
    fields, at = [], 68
    while dbf[at] != 0x0D:
        name = dbf[at:at + 32].split(b"\0")[0].decode("ascii")
        kind, length, decimals = chr(dbf[at + 32]), dbf[at + 33], dbf[at + 34]
        fields.append((name, kind, length, decimals))
        at += 48
    memo = open(path[:-4] + ".dbt", "rb").read() if dbf[0] & 0x80 else b""
    rows = []
    for r in range(count):
        base = header_length + r * record_length
        if dbf[base:base + 1] == b"*":
            continue
        pos, row = base + 1, []
        for name, kind, length, decimals in fields:
            row.append((name, kind, value7(kind, decimals, dbf[pos:pos + length], memo)))
            pos += length
        rows.append(row)
    return rows


def read3(path):
    table = dbfread.DBF(path, encoding="cp1251", char_decode_errors="strict")
    kinds = {f.name: f.type for f in table.fields}
    return [[(name, kinds[name], value) for name, value in record.items()] for record in table]


def main():
    for path in sys.argv[1:]:
        version = open(path, "rb").read(1)[0]
        rows = read7(path) if version in (0x04, 0x8C) else read3(path)
        print("|".join(";".join("%s=%s" % (n, shown(k, v)) for n, k, v in row) for row in rows))


if __name__ == "__main__":
    main()
