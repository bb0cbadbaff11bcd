#!/usr/bin/python3
"""Writes the workbooks of the batch tool tests with writers that are not ours:
openpyxl, LibreOffice (a copy of an openpyxl workbook saved by soffice) and xlwt.
Run: /usr/bin/python3 tests/data/tools/make_fixtures.py  (needs soffice for the
LibreOffice copies)."""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
import xlwt
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


THIN = Side(style="thin", color="000000")
BOX = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
YELLOW = PatternFill("solid", fgColor="FFFF00")
BLUE = PatternFill("solid", fgColor="BDD7EE")

# 22 characters: with the 9-character prefix the backup title is cut.
LONG_NAME = "二零二一级计算机系学生名单第一学期期末考试成绩"[:22]


def merged():
    """班级名单: a title row merged over A1:E1 above the field row (row 2);
    merged ranges holding a text with a style, a text without, nothing (styled),
    a number, a date, a formula and a text that begins with '='. 说明 has a merged
    range of its own; 无合并 has none; the fourth sheet has a 22-character name.
    班级名单 and 无合并 are saved as grouped (both tabs selected)."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "班级名单"
    ws["A1"] = "2021级学生名单"
    ws["A1"].font = Font(bold=True, size=16)
    ws["A1"].alignment = Alignment(horizontal="center")
    ws["A1"].fill = BLUE
    ws.merge_cells("A1:F1")
    ws.append(["序号", "姓名", "性别", "班级", "成绩", "备注"])
    rows = [(1, "张三", "男"), (2, "李四", "女"), (3, "王五", "男"), (4, "赵六", "女"),
            (5, "钱七", "男"), (6, "孙八", "女")]
    for i, (n, name, sex) in enumerate(rows):
        r = 3 + i
        ws.cell(r, 1, n)
        ws.cell(r, 2, name)
        ws.cell(r, 3, sex)
    ws["D3"] = "一班"
    ws["D3"].fill = YELLOW
    ws["D3"].border = BOX
    ws.merge_cells("D3:D5")
    ws["D6"] = "二班"
    ws.merge_cells("D6:D8")
    ws["E3"].fill = BLUE          # nothing in it, but a style
    ws.merge_cells("E3:E4")
    ws["E5"] = 5
    ws["E5"].number_format = "0.00"
    ws.merge_cells("E5:E6")
    ws["E7"] = datetime.datetime(2020, 9, 7)
    ws["E7"].number_format = "yyyy-mm-dd"
    ws.merge_cells("E7:E8")
    ws["F3"] = "=SUM(A3:A4)"
    ws.merge_cells("F3:F4")
    ws["F5"] = "=备注"
    ws["F5"].data_type = "s"     # a text, not a formula
    ws.merge_cells("F5:F6")
    ws.column_dimensions["B"].width = 14
    ws.column_dimensions["D"].width = 11
    ws.row_dimensions[1].height = 30
    ws2 = wb.create_sheet("说明")
    ws2["A1"] = "本表不拆分"
    ws2.merge_cells("A1:B2")
    ws3 = wb.create_sheet("无合并")
    ws3.append(["姓名", "班级"])
    ws3.append(["张三", "一班"])
    ws4 = wb.create_sheet(LONG_NAME)
    ws4.append(["标题"])
    ws4["A2"] = "合并"
    ws4.merge_cells("A2:B2")
    wb.active = 0
    # Saved with two tabs grouped, as a spreadsheet program leaves them after
    # the user picked both.
    ws.sheet_view.tabSelected = True
    ws3.sheet_view.tabSelected = True
    wb.save(path("merged.xlsx"))


def blank():
    """名单: row 1 blank (formatting only), field row 2, data from row 3; rows 5
    and 7 blank (row 7 has a styled empty cell), row 9 holds
    only blanks; column C is blank, column E holds only its header; a merged
    range, a height and widths. 其他 is another sheet with a blank row of its own."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "名单"
    ws["A1"].fill = YELLOW           # formatting only: the row is blank
    ws["A2"], ws["B2"], ws["D2"], ws["E2"], ws["F2"] = "学号", "姓名", "成绩", "备注", "班级"
    data = {3: ("2021001", "张三", 88, "一班"), 4: ("2021002", "李四", 0, "一班"),
            6: ("2021003", "王五", 75.5, "二班"), 8: ("2021004", "赵六", 60, "二班"),
            10: ("2021005", "钱七", 91, "三班")}
    for r, (no, name, score, cls) in data.items():
        ws.cell(r, 1, no)
        ws.cell(r, 2, name)
        ws.cell(r, 4, score)
        ws.cell(r, 6, cls)
    ws["B7"].fill = BLUE             # styled but empty
    ws["B9"] = "  "                  # only blanks: not blank
    ws["F3"].border = BOX
    ws.merge_cells("F3:F4")
    ws.row_dimensions[8].height = 25
    ws.column_dimensions["B"].width = 15
    ws.column_dimensions["F"].width = 9
    ws2 = wb.create_sheet("其他")
    ws2["A1"] = "x"
    ws2["A3"] = "y"
    wb.active = 0
    wb.save(path("blank.xlsx"))


def summary():
    """学生: field row 1 (系部, 班级, 姓名, 学号, 备注); the case of the
    description's example and more: an empty joined cell, numbers 9 and 10 in
    the first field, a date, Chinese texts sorted by code point."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "学生"
    ws.append(["系部", "班级", "姓名", "学号", None])
    ws.append(["计算机", "1班", "张三", 2021001, "a"])
    ws.append(["计算机", "2班", "李四", 2021002, None])
    ws.append(["计算机", "1班", "王五", 2021003, "b"])
    ws.append([10, "1班", "赵六", 2021004, "c"])
    ws.append([9, "1班", None, 2021005, "d"])
    ws.append(["机械", "1班", "钱七", datetime.datetime(2020, 9, 7), "e"])
    ws.append([10, "1班", "孙八", 2021007, "f"])
    ws["A1"].font = Font(bold=True)
    ws.column_dimensions["C"].width = 12
    ws2 = wb.create_sheet("其他")
    ws2["A1"] = "不动"
    ws3 = wb.create_sheet("表头")  # a data row equal to the field row sorts first
    ws3.append(["系部", "班级", "姓名"])
    ws3.append(["院系", "一班", "乙"])
    ws3.append(["系部", "班级", "甲"])
    wb.active = 0
    wb.save(path("summary.xlsx"))


def merged_xls():
    """A legacy workbook with a merged range: the tools convert it first."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("名单")
    ws.write(0, 0, "姓名")
    ws.write(0, 1, "班级")
    ws.write(1, 0, "张三")
    ws.write_merge(1, 2, 1, 1, "一班")
    ws.write(2, 0, "李四")
    wb.save(path("merged.xls"))


def libreoffice_copies():
    """merged_libreoffice.xlsx and blank_libreoffice.xlsx: the openpyxl
    workbooks opened and saved by LibreOffice."""
    tmp = tempfile.mkdtemp()
    try:
        for name in ["merged", "blank"]:
            src = os.path.join(tmp, name + "_src.xlsx")
            shutil.copy(path(name + ".xlsx"), src)
            subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                            "--convert-to", 'xlsx:Calc MS Excel 2007 XML', "--outdir",
                            os.path.join(tmp, "out"), src], check=True, stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(tmp, "out", name + "_src.xlsx"), path(name + "_libreoffice.xlsx"))
    finally:
        shutil.rmtree(tmp)


MAKERS = [merged, blank, summary, merged_xls, libreoffice_copies]

if __name__ == "__main__":
    chosen = sys.argv[1:]
    for make in MAKERS:
        if not chosen or make.__name__ in chosen:
            make()
