"""Compares what our reader sees in workbooks (the sheetdump tool's lines) with
what openpyxl (.xlsx) and xlrd (.xls) see: sheet names in order, merged ranges,
and every cell's kind and value.

    compare_readers.py SHEETDUMP FILE...

Prints a line "differs FILE | SHEET | (ROW, COL) ours=... theirs=..." for each
disagreement (at most five per sheet), "not compared FILE: REASON" where the
outside reader cannot read a file, and last a line
"compared F files, C cells, D differences".

What differs on purpose and is not counted:
- a blank cell (formatting only) and a missing cell, and an empty text;
- a time of day alone is written without its date;
- dates are read in the 1900 system whatever the workbook's date system, so
  the serial the file holds is compared, not the day it means;
- openpyxl leaves Excel's _xHHHH_ escapes in some texts; Excel reads them as
  the character they stand for, and so do we.
"""
import datetime
import math
import re
import subprocess
import sys
import warnings

import openpyxl
import xlrd
from openpyxl.utils.datetime import to_excel

warnings.simplefilter("ignore")

XLS_ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!",
              0x1D: "#NAME?", 0x24: "#NUM!", 0x2A: "#N/A"}


def unescape_dump(s):
    return re.sub(r"\\(.)", lambda m: {"\\": "\\", "t": "\t", "n": "\n"}[m.group(1)], s)


def ours(sheetdump, path):
    run = subprocess.run([sheetdump, path], capture_output=True, timeout=600)
    sheets = []
    for line in run.stdout.decode("utf-8").split("\n"):
        if not line:
            continue
        f = line.split("\t")
        if f[0] == "error":
            raise RuntimeError("our reader: " + unescape_dump(f[1]))
        if f[0] == "sheet":
            sheets.append({"name": unescape_dump(f[1]), "cells": {}, "merged": set()})
        elif f[0] == "merged":
            sheets[-1]["merged"].add(tuple(map(int, f[1:5])))
        elif f[0] == "cell" and f[3] != "blank":
            sheets[-1]["cells"][(int(f[1]), int(f[2]))] = (f[3], unescape_dump(f[4]))
    return sheets


def xlsx_escapes(text):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def theirs_xlsx(path):
    book = openpyxl.load_workbook(path, data_only=True)
    sheets = []
    for ws in book.worksheets:
        cells = {}
        # The cells the sheet holds (walking its rows would visit every place
        # of a sheet whose extent reaches the last row and column).
        for (r, c), cell in ws._cells.items():
            if cell.value is not None:
                cells[(r - 1, c - 1)] = ("xlsx", None, cell.value, book.epoch)
        merged = {(r.min_row - 1, r.max_row, r.min_col - 1, r.max_col)
                  for r in ws.merged_cells.ranges}
        sheets.append({"name": ws.title, "cells": cells, "merged": merged})
    return sheets


def theirs_xls(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheets = []
    for sh in book.sheets():
        cells = {}
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                kind = sh.cell_type(r, c)
                if kind not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    cells[(r, c)] = ("xls", kind, sh.cell_value(r, c), None)
        sheets.append({"name": sh.name, "cells": cells, "merged": {tuple(m) for m in sh.merged_cells}})
    return sheets


def same_number(text, value):
    try:
        ours_value = float(text)
    except ValueError:
        return False
    return ours_value == value or abs(ours_value - value) <= 1e-12 * max(1.0, abs(value))


def same_date(text, serial):
    """Our text of a date against the serial the file holds (1900 system)."""
    m = re.fullmatch(r"(\d\d):(\d\d):(\d\d)", text)
    if m:
        seconds = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])
        off = abs(seconds - (serial % 1) * 86400)
        return off <= 1 or off >= 86399
    try:
        ours_serial = to_excel(datetime.datetime.strptime(text, "%Y/%m/%d %H:%M:%S"))
    except ValueError:
        return False
    return abs(ours_serial - serial) * 86400 <= 1


def agrees(kind, text, theirs):
    source, t, v, epoch = theirs
    if source == "xls":
        if t == xlrd.XL_CELL_TEXT:
            return kind == "text" and text == v
        if t == xlrd.XL_CELL_NUMBER:
            return kind == "number" and same_number(text, v)
        if t == xlrd.XL_CELL_DATE:
            return kind == "date" and same_date(text, v)
        if t == xlrd.XL_CELL_BOOLEAN:
            return kind == "boolean" and text == ("True" if v else "False")
        if t == xlrd.XL_CELL_ERROR:
            return kind == "error" and text == XLS_ERRORS.get(v)
        return False
    if isinstance(v, bool):
        return kind == "boolean" and text == ("True" if v else "False")
    if isinstance(v, (int, float)):
        return kind == "number" and same_number(text, float(v))
    if isinstance(v, datetime.timedelta):
        return kind == "date" and same_date(text, v.total_seconds() / 86400)
    if isinstance(v, datetime.time):
        seconds = v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6
        return kind == "date" and same_date(text, seconds / 86400)
    if isinstance(v, (datetime.datetime, datetime.date)):
        return kind == "date" and same_date(text, to_excel(v, epoch))
    if isinstance(v, str):
        if kind == "error":
            return text == v
        return kind == "text" and text in (v, xlsx_escapes(v))
    return False


def main(sheetdump, paths):
    files = cells = differences = 0
    for path in paths:
        try:
            theirs = theirs_xls(path) if path.lower().endswith(".xls") else theirs_xlsx(path)
        except Exception as e:  # the outside reader's own limits
            print(f"not compared {path}: {type(e).__name__} {str(e)[:80]}")
            continue
        if not theirs and path.lower().endswith(".xlsx"):
            print(f"not compared {path}: openpyxl finds no sheet (strict markup)")
            continue
        try:
            mine = ours(sheetdump, path)
        except Exception as e:
            print(f"differs {path}: {e}")
            differences += 1
            continue
        files += 1
        if [s["name"] for s in mine] != [s["name"] for s in theirs]:
            print(f"differs {path}: sheets {[s['name'] for s in mine]} {[s['name'] for s in theirs]}")
            differences += 1
            continue
        for a, b in zip(mine, theirs):
            found = []
            if a["merged"] != b["merged"]:
                found.append(f"merged ours={sorted(a['merged'])[:4]} theirs={sorted(b['merged'])[:4]}")
            for key in sorted(set(a["cells"]) | set(b["cells"])):
                cells += 1
                mine_cell, their_cell = a["cells"].get(key), b["cells"].get(key)
                if their_cell is None:
                    if mine_cell != ("text", ""):
                        found.append(f"{key} ours={mine_cell} theirs=nothing")
                elif mine_cell is None:
                    if their_cell[2] != "":
                        found.append(f"{key} ours=nothing theirs={their_cell[2]!r}")
                elif not agrees(mine_cell[0], mine_cell[1], their_cell):
                    found.append(f"{key} ours={mine_cell} theirs={their_cell[2]!r}")
            differences += len(found)
            for line in found[:5]:
                print(f"differs {path} | {a['name']} | {line}")
    print(f"compared {files} files, {cells} cells, {differences} differences")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
