#!/usr/bin/python3
# 合并同类工作表 done the short way a script would do it, with openpyxl for
# .xlsx and xlrd for .xls: every sheet of the folder's workbooks whose field
# row (FIELD_ROW) holds every field of the template's is appended, in the
# template's field order with the file and sheet it came from, to a new sheet
# of the template's workbook made of its title and field rows. Prints wall seconds.
#   merge_openpyxl.py TEMPLATE FOLDER OUT
import datetime
import os
import sys
import time
from copy import copy

import openpyxl
import xlrd

template, folder, out = sys.argv[1], sys.argv[2], sys.argv[3]
FIELD_ROW = 2

t0 = time.time()
wb = openpyxl.load_workbook(template)
src = wb.worksheets[0]
fields = [c.value for c in src[FIELD_ROW] if c.value is not None]
dst = wb.create_sheet("合并后的-" + src.title)
for row in src.iter_rows(min_row=1, max_row=FIELD_ROW):
    for c in row:
        d = dst.cell(c.row, c.column, c.value)
        if c.has_style:
            d._style = copy(c._style)
for m in src.merged_cells.ranges:
    if m.max_row <= FIELD_ROW:
        dst.merge_cells(str(m))
for k, d in src.column_dimensions.items():
    dst.column_dimensions[k].width = d.width
n = len(fields)
dst.cell(FIELD_ROW, n + 1, "来源文件")
dst.cell(FIELD_ROW, n + 2, "来源工作表")


def rows_of_xls(path):
    book = xlrd.open_workbook(path)
    for sh in book.sheets():
        def value(r, c):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                return xlrd.xldate.xldate_as_datetime(cell.value, book.datemode)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                return None
            if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                return bool(cell.value)
            return cell.value
        rows = [[value(r, c) for c in range(sh.ncols)] for r in range(sh.nrows)]
        yield sh.name, rows


def rows_of_xlsx(path):
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    for sh in book.worksheets:
        yield sh.title, [list(r) for r in sh.iter_rows(values_only=True)]
    book.close()


paths = []
for root, _, names in os.walk(folder):
    for name in names:
        if name.lower().endswith((".xlsx", ".xls")) and not name.startswith("~$"):
            paths.append(os.path.join(root, name))
paths.sort()
date_style = "yyyy-mm-dd"
# The row append() wrote last, counted here: the sheet's max_row looks at
# every cell, so asking it after each row would make the script quadratic.
last = FIELD_ROW
for path in paths:
    name = os.path.relpath(path, folder)
    try:
        sheets = rows_of_xls(path) if path.lower().endswith(".xls") else rows_of_xlsx(path)
        for title, rows in sheets:
            if len(rows) < FIELD_ROW:
                continue
            header = [str(v) if v is not None else "" for v in rows[FIELD_ROW - 1]]
            if any(f not in header for f in fields):
                continue
            where = [header.index(f) for f in fields]
            for row in rows[FIELD_ROW:]:
                values = [row[i] if i < len(row) else None for i in where]
                if all(v is None or v == "" for v in values):
                    continue
                dst.append(values + [name, title])
                last += 1
                for c, v in enumerate(values, 1):
                    if isinstance(v, datetime.datetime):
                        dst.cell(last, c).number_format = date_style
    except Exception as e:  # an unreadable file is passed over
        print(name, e, file=sys.stderr)
wb.active = len(wb.worksheets) - 1
wb.save(out)
print("%.3f" % (time.time() - t0))
