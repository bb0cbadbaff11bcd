#!/usr/bin/python3
# Checks workbooks that the tools saved, all in one run: each line of the list
# file (argument 1) is HOW, SAVED, ORIGINAL and sheet titles, tab-separated
# (the original and the titles may be empty; HOW "crc" checks no more than
# that every part inflates with the right CRC, "open" all of the below). For
# each it prints one line, its fields apart by tabs:
#   ok SAVED                       every part inflates with the right CRC, openpyxl
#                                  opens it, reads every cell, and each titled
#                                  sheet holds the values it held in ORIGINAL
#                                  (a formula still a formula)
#   skip SAVED REASON              openpyxl cannot read ORIGINAL either (or none of
#                                  its sheets: Strict)
#   bad SAVED REASON               anything else
import sys
import warnings
import zipfile

import openpyxl

warnings.simplefilter("ignore")


def value(cell):
    # A formula only as one: its references follow rows a tool inserted or
    # deleted in another sheet.
    if cell.data_type == "f" or (isinstance(cell.value, str) and cell.value.startswith("=")):
        return "<formula>"
    return cell.value


def values(ws):
    # Rows from the first, each up to its last value. Taken from the cells the
    # sheet holds: walking its rows would make a cell for every place of a
    # sheet whose stated extent reaches a million rows.
    held = {}
    for (r, c), cell in ws._cells.items():
        v = value(cell)
        if v is not None:
            held[(r, c)] = v
    rows = [[] for _ in range(max((r for r, _ in held), default=0))]
    for (r, c), v in sorted(held.items()):
        row = rows[r - 1]
        row.extend([None] * (c - len(row)))
        row[c - 1] = v
    return rows


originals = {}


def original(path):
    if path not in originals:
        try:
            originals[path] = openpyxl.load_workbook(path)
        except Exception as e:  # openpyxl's own limits
            originals[path] = "%s: %s" % (type(e).__name__, e)
    return originals[path]


for line in open(sys.argv[1], encoding="utf-8"):
    fields = line.rstrip("\n").split("\t")
    how, saved, orig = fields[0], fields[1], fields[2] if len(fields) > 2 else ""
    titles = [t for t in fields[3:] if t]
    try:
        with zipfile.ZipFile(saved) as z:
            broken = z.testzip()
        if broken:
            print("bad", saved, "part does not inflate: " + broken, sep="\t")
            continue
        if how == "crc":
            print("ok", saved, sep="\t")
            continue
        before = original(orig) if orig else None
        if isinstance(before, str):
            print("skip", saved, "openpyxl cannot read the original: " + before, sep="\t")
            continue
        if before is not None and not before.worksheets:
            # A Strict workbook: openpyxl reads none of its sheets.
            print("skip", saved, "openpyxl reads no sheet of the original", sep="\t")
            continue
        book = openpyxl.load_workbook(saved)
        for ws in book.worksheets:
            values(ws)
        changed = [t for t in titles if t in before.sheetnames and
                   (t not in book.sheetnames or values(book[t]) != values(before[t]))] if before else []
        if changed:
            print("bad", saved, "values changed in " + "|".join(changed), sep="\t")
        else:
            print("ok", saved, sep="\t")
    except Exception as e:
        print("bad", saved, "%s: %s" % (type(e).__name__, str(e).replace("\n", " ")), sep="\t")
    sys.stdout.flush()
