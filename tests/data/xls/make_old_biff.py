#!/usr/bin/python3
"""Writes the Excel 2.1, 3.0 and 4.0 worksheets (BIFF2, BIFF3 and BIFF4: one
bare record stream, not a compound file) of the tests.

No program in Debian writes these formats, so the records are put together
here as the published file format describes them (Microsoft's "Excel Binary
File Format" documentation and OpenOffice.org's "Microsoft Excel File Format"
description): a BOF record, the code page, the sheet's dimensions, cells,
EOF. Each record is a 2-byte type, a 2-byte length and its data, all
little-endian.

Every file holds the same small list of people: a header row 学号, 姓名, 成绩
and three data rows, the texts in code page 936 (GBK) as a Chinese Excel
wrote them; excel4_gaps_biff4.xls has an empty row after the first person.

Run from anywhere: /usr/bin/python3 make_old_biff.py
The tests only read the committed files; they do not run this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

ROWS = [
    ["学号", "姓名", "成绩"],
    [2021001, "张三", 92.5],
    [2021002, "李四", 78],
    [2021003, "王五", 85],
]


def record(rtype, data=b""):
    return struct.pack("<HH", rtype, len(data)) + data


def text(s):
    return s.encode("gbk")


def biff2():
    out = record(0x0009, struct.pack("<HH", 0x0002, 0x0010))  # BOF: worksheet
    out += record(0x0042, struct.pack("<H", 936))  # CODEPAGE
    out += record(0x0000, struct.pack("<HHHH", 0, len(ROWS), 0, 3))  # DIMENSIONS
    attrs = b"\x00\x00\x00"  # cell attributes: XF 0, font 0, format 0
    for r, row in enumerate(ROWS):
        for c, v in enumerate(row):
            head = struct.pack("<HH", r, c) + attrs
            if isinstance(v, str):
                b = text(v)
                out += record(0x0004, head + struct.pack("<B", len(b)) + b)  # LABEL
            elif isinstance(v, int) and 0 <= v <= 0xFFFF:
                out += record(0x0002, head + struct.pack("<H", v))  # INTEGER
            else:
                out += record(0x0003, head + struct.pack("<d", float(v)))  # NUMBER
    return out + record(0x000A)  # EOF


def biff34(bof, version, rows=ROWS):
    out = record(bof, struct.pack("<HHH", version, 0x0010, 0))  # BOF: worksheet
    out += record(0x0042, struct.pack("<H", 936))  # CODEPAGE
    out += record(0x0200, struct.pack("<HHHHH", 0, len(rows), 0, 3, 0))  # DIMENSIONS
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            head = struct.pack("<HHH", r, c, 0)  # row, column, XF index
            if isinstance(v, str):
                b = text(v)
                out += record(0x0204, head + struct.pack("<H", len(b)) + b)  # LABEL
            else:
                out += record(0x0203, head + struct.pack("<d", float(v)))  # NUMBER
    return out + record(0x000A)  # EOF


def main():
    files = {
        "excel2_biff2.xls": biff2(),
        "excel3_biff3.xls": biff34(0x0209, 0x0000),
        "excel4_biff4.xls": biff34(0x0409, 0x0000),
        "excel4_gaps_biff4.xls": biff34(0x0409, 0x0000, ROWS[:2] + [[]] + ROWS[2:]),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
