#!/usr/bin/python3
# The batch tools' jobs done with openpyxl on the tools workload (field row 2),
# each the short way a script would do it. Prints wall seconds.
#   tools_openpyxl.py TOOL IN OUT
import os, sys, time
from copy import copy
import openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import PatternFill

tool, src, out = sys.argv[1], sys.argv[2], sys.argv[3]
FIELD_ROW = 2


def clear_blank_row_column(wb):
    # The blank rows and columns of the used area, deleted from the last one up.
    ws = wb.worksheets[0]
    rows, cols = ws.max_row, ws.max_column
    used_rows, used_cols = set(), set()
    for row in ws.iter_rows(min_row=1, max_row=rows, max_col=cols):
        for c in row:
            if c.value is not None and c.value != "":
                used_rows.add(c.row)
                used_cols.add(c.column)
    for r in range(rows, 0, -1):
        if r not in used_rows:
            ws.delete_rows(r)
    for c in range(cols, 0, -1):
        if c not in used_cols:
            ws.delete_cols(c)


def summary_field(wb):
    # One row per (系部, 班级) with 姓名 and 爱好 joined and the count.
    ws = wb.worksheets[0]
    columns = [3, 4, 2, 8]
    text = lambda v: str(v)
    records = []
    for row in ws.iter_rows(min_row=FIELD_ROW, max_row=ws.max_row, values_only=True):
        records.append([text(row[c - 1]) for c in columns])
    header, data = records[0], records[1:]
    data.sort(key=lambda r: (r[0], r[1]))
    out_ws = wb.create_sheet("简化汇总后的-" + ws.title)
    wb.active = len(wb.worksheets) - 1
    fill = PatternFill("solid", fgColor="6699CC")
    for k in range(1, len(columns) + 1):
        out_ws.cell(1, k).fill = fill
        out_ws.column_dimensions[openpyxl.utils.get_column_letter(k)].width = 20
    groups = []
    for rec in [header] + data:
        if groups and groups[-1][0][0] == rec[0] and groups[-1][0][1] == rec[1]:
            g = groups[-1]
            for k in range(2, len(columns)):
                g[0][k] += "、" + rec[k]
            g[1] += 1
        else:
            groups.append([list(rec), 1])
    for i, (texts, count) in enumerate(groups, start=1):
        for k, t in enumerate(texts, start=1):
            out_ws.cell(i, k).value = t
        out_ws.cell(i, len(columns) + 1).value = count
    out_ws.cell(1, len(columns) + 1).value = "数量"
    out_ws.cell(1, len(columns) + 1).fill = fill


def copy_cell(src, dst, value=None):
    dst.value = src.value if value is None else value
    if not src.has_style:
        return
    if src.parent.parent is dst.parent.parent:
        dst._style = copy(src._style)
    else:  # style ids belong to their workbook: copy what they stand for
        dst.font = copy(src.font)
        dst.fill = copy(src.fill)
        dst.border = copy(src.border)
        dst.alignment = copy(src.alignment)
        dst.number_format = src.number_format
        dst.protection = copy(src.protection)


def separate_sheets(wb):
    # One workbook per value of 系部 in a folder "output" beside the output
    # path: the rows above the data, then that value's rows, with the cells'
    # styles, the merged title, the widths and heights.
    ws = wb.worksheets[0]
    folder = os.path.join(os.path.dirname(os.path.abspath(out)), "output")
    os.makedirs(folder, exist_ok=True)
    rows = list(ws.iter_rows(min_row=1, max_row=ws.max_row))
    groups = {}
    for row in rows[FIELD_ROW:]:
        groups.setdefault(str(row[2].value), []).append(row)
    title_merges = [m.coord for m in ws.merged_cells.ranges if m.max_row <= FIELD_ROW]
    for n, (value, own) in enumerate(groups.items(), start=1):
        book = openpyxl.Workbook()
        o = book.active
        o.title = ("%d-%s(%d行)" % (n, value, len(own)))[:30]
        for k, d in ws.column_dimensions.items():
            o.column_dimensions[k].width = d.width
        for r, row in enumerate(rows[:FIELD_ROW] + own, start=1):
            if row[0].row in ws.row_dimensions and ws.row_dimensions[row[0].row].height:
                o.row_dimensions[r].height = ws.row_dimensions[row[0].row].height
            for c, cell in enumerate(row, start=1):
                copy_cell(cell, o.cell(r, c))
        for coord in title_merges:
            o.merge_cells(coord)
        book.save(os.path.join(folder, "%d-%s.xlsx" % (n, value)))


def separate_rows(wb):
    # A copy of the sheet in which every row whose 爱好 holds several items
    # joined by "、" becomes one row per item, the group filled and commented.
    ws = wb.worksheets[0]
    o = wb.create_sheet("拆行后的-" + ws.title)
    wb.active = len(wb.worksheets) - 1
    for k, d in ws.column_dimensions.items():
        o.column_dimensions[k].width = d.width
    fills = [PatternFill("solid", fgColor="ffff33"), PatternFill("solid", fgColor="0099ff")]
    r, group = 0, 0
    for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
        items = str(row[7].value).split("、") if row[0].row > FIELD_ROW and row[7].value is not None else []
        if len(items) < 2:
            r += 1
            for c, cell in enumerate(row, start=1):
                copy_cell(cell, o.cell(r, c))
            continue
        group += 1
        for item in items:
            r += 1
            for c, cell in enumerate(row, start=1):
                dst = o.cell(r, c)
                copy_cell(cell, dst, item if c == 8 else None)
                dst.fill = fills[(group - 1) % 2]
                dst.number_format = "General"
            o.cell(r, 8).comment = Comment("这是拆行后的数据,前后相同填充色的单元格来自同一行数据。", "corvalen")
    for m in ws.merged_cells.ranges:
        if m.max_row <= FIELD_ROW:
            o.merge_cells(m.coord)




def change_backcolor(wb):
    # Every even sheet row below the field row, across all columns.
    ws = wb.worksheets[0]
    fill = PatternFill("solid", fgColor="90EE90")
    for i in range(FIELD_ROW + 1, ws.max_row + 1):
        if i % 2 == 0:
            for j in range(1, ws.max_column + 1):
                ws.cell(i, j).fill = fill


def batch_insertrow_5000(wb):
    # A blank row before row 2 and then before every 5000th row, one at a time.
    ws = wb.worksheets[0]
    last, p, m = ws.max_row, 2, 0
    while p <= last + m:
        ws.insert_rows(p)
        m += 1
        p += 1 + 5000


def cut_sheet(wb):
    # A copy holding 姓名 班级 序号 and an empty 电话, in that order.
    ws = wb.worksheets[0]
    names = ["姓名", "班级", "序号", "电话"]
    header = [c.value for c in ws[FIELD_ROW]]
    out_ws = wb.copy_worksheet(ws)
    out_ws.title = "裁剪后的-" + ws.title
    keep = [header.index(n) + 1 if n in header else None for n in names]
    rows = [[c.value for c in row] for row in ws.iter_rows(min_row=FIELD_ROW)]
    out_ws.delete_cols(1, out_ws.max_column)
    for k, col in enumerate(keep, start=1):
        out_ws.cell(FIELD_ROW, k).value = names[k - 1]
        if col is None:
            out_ws.cell(FIELD_ROW, k).fill = PatternFill("solid", fgColor="6699CC")
            continue
        for i, row in enumerate(rows[1:], start=FIELD_ROW + 1):
            out_ws.cell(i, k).value = row[col - 1]
    wb.active = len(wb.worksheets) - 1


def fill_col_bytitle(wb):
    # Column C's texts that are lines of the heading list fill column K downwards.
    import os
    ws = wb.worksheets[0]
    with open(os.path.join(os.path.dirname(src), "filetools", "headings_50.txt"), encoding="utf-8") as f:
        headings = set(line.strip() for line in f)
    h = ""
    for r in range(3, ws.max_row + 1):
        t = str(ws.cell(r, 3).value)
        if t in headings:
            h = t.strip()
        ws.cell(r, 11).value = h


JOBS = {"clearBlankRowColumn": clear_blank_row_column, "summaryField": summary_field,
        "changeBackcolor": change_backcolor, "batchInsertrow-5000": batch_insertrow_5000,
        "cutSheet": cut_sheet, "fillCol_bytitle": fill_col_bytitle,
        "separateSheets": separate_sheets, "separateRows": separate_rows}

t = time.perf_counter()
wb = openpyxl.load_workbook(src)
JOBS[tool](wb)
wb.save(out)
print("%.3f" % (time.perf_counter() - t))
