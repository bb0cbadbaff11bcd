#!/usr/bin/python3
"""Reads every cell of a workbook with an outside reader and prints the seconds.
usage: read_outside.py openpyxl|xlrd FILE"""
import sys
import time

kind, path = sys.argv[1], sys.argv[2]
start = time.perf_counter()
n = 0
if kind == "openpyxl":
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True)
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            for v in row:
                n += v is not None and len(str(v)) >= 0
else:
    import xlrd
    wb = xlrd.open_workbook(path)
    for ws in wb.sheets():
        for r in range(ws.nrows):
            for v in ws.row_values(r):
                n += len(str(v)) >= 0
print("%.3f" % (time.perf_counter() - start))
