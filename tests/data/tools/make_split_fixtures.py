#!/usr/bin/python3
"""Writes the workbooks of the tests of 一表拆多表 and 一行拆多行 with writers
that are not ours: openpyxl, and LibreOffice (an openpyxl workbook saved by
soffice). Run: /usr/bin/python3 tests/data/tools/make_split_fixtures.py"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import Alignment, Font, PatternFill

from make_fixtures import BLUE, BOX, YELLOW, path

GREEN = PatternFill("solid", fgColor="C6EFCE")


def split():
    """名单: a title merged over A1:E1 (bold, filled, 30 points high) above the
    field row 2 (bold, boxed); data rows 3 to 9 whose 班级 (column C) runs
    一班, 一班, 二班, 三班, 一班, 二班, 二班: not sorted, 一班 in two runs. A
    comment on B7, a height on row 4, widths of B and D, a number format on
    D. 说明 is another sheet. 奇异值 (field row 1) holds values that are no
    legal sheet or file names in its column A. 多值 (field row 1) holds 17
    distinct values in column A and 16 in column B."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "名单"
    ws["A1"] = "2021级学生名单"
    ws["A1"].font = Font(bold=True, size=16)
    ws["A1"].alignment = Alignment(horizontal="center")
    ws["A1"].fill = BLUE
    ws.merge_cells("A1:E1")
    ws.append(["序号", "姓名", "班级", "成绩", "备注"])
    for c in range(1, 6):
        ws.cell(2, c).font = Font(bold=True)
        ws.cell(2, c).border = BOX
    rows = [(1, "张三", "一班", 88, "甲"), (2, "李四", "一班", 92.5, None),
            (3, "王五", "二班", 75, "乙"), (4, "赵六", "三班", 60, None),
            (5, "钱七", "一班", 81, "丙"), (6, "孙八", "二班", 99, None),
            (7, "周九", "二班", 70, "丁")]
    for i, row in enumerate(rows):
        for c, v in enumerate(row):
            ws.cell(3 + i, 1 + c, v)
        ws.cell(3 + i, 4).number_format = "0.00"
    ws["C3"].fill = YELLOW
    ws["B7"].comment = Comment("转学生", "老师")
    ws.row_dimensions[1].height = 30
    ws.row_dimensions[4].height = 22
    ws.column_dimensions["B"].width = 14
    ws.column_dimensions["D"].width = 11
    ws2 = wb.create_sheet("说明")
    ws2["A1"] = "本表不拆分"
    ws3 = wb.create_sheet("奇异值")
    ws3.append(["类别", "序号"])
    odd = ["a/b", "c\\d", "e?f", "g*h", "i:j", "[k]", datetime.datetime(2020, 9, 7),
           "这是一个非常长的类别名称用来检验工作表名称与文件名称的长度限制是否处理得当", "   ",
           None, "../../逃逸", ".隐藏", "a_b", "X", "x"]
    for i, v in enumerate(odd):
        ws3.cell(2 + i, 1, v)
        ws3.cell(2 + i, 2, i + 1)
    ws4 = wb.create_sheet("多值")
    ws4.append(["十七个值", "十六个值"])
    for i in range(17):
        ws4.append(["值%02d" % (i + 1), "值%02d" % min(i + 1, 16)])
    wb.active = 0
    wb.save(path("split.xlsx"))


def split_rows():
    """名单: a title merged over A1:D1 and a second title row above the field
    row 3 (序号, 姓名, 班级, 备注); in 姓名 (column B): three names joined by
    、 (row 4, styled), one name (row 5, a fill of its own), two names (row
    6), nothing (row 7), 、周九 (row 8), the number 12.5 (row 9), two names
    on two lines of one cell (row 10), a formula text and a text (row 11),
    names joined by ;; (row 12). A comment on D4, a height on row 4, widths.
    其他 is another sheet; 空表 holds only a header row."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "名单"
    ws["A1"] = "学生名单"
    ws["A1"].font = Font(bold=True, size=14)
    ws.merge_cells("A1:D1")
    ws["A2"] = "制表：教务处"
    ws.append(["序号", "姓名", "班级", "备注"])
    data = [(1, "张三、李四、王五", "一班", "住校"), (2, "赵六", "二班", None),
            (3, "钱七、孙八", "二班", "走读"), (4, None, "三班", "空"),
            (5, "、周九", "三班", None), (6, 12.5, "四班", None),
            (7, "吴十\n郑一", "四班", None), (8, "=1+2、文本", "五班", None),
            (9, "甲;;乙;;丙", "五班", None)]
    for i, row in enumerate(data):
        for c, v in enumerate(row):
            cell = ws.cell(4 + i, 1 + c, v)
            if isinstance(v, str) and v.startswith("="):
                cell.data_type = "s"  # a text, not a formula
    for c in range(1, 5):
        ws.cell(4, c).font = Font(italic=True, color="FF0000")
        ws.cell(4, c).border = BOX
        ws.cell(4, c).number_format = "@"
        ws.cell(5, c).fill = GREEN
    ws["D4"].comment = Comment("原有批注", "老师")
    ws.row_dimensions[4].height = 24
    ws.column_dimensions["B"].width = 20
    ws2 = wb.create_sheet("其他")
    ws2["A1"] = "不动"
    ws3 = wb.create_sheet("空表")
    ws3.append(["序号", "姓名"])
    wb.active = 0
    wb.save(path("split_rows.xlsx"))


def split_rows_bottom():
    """到底: a row that splits in three and a cell in the grid's last row but one."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "到底"
    ws.append(["序号", "姓名"])
    ws.append([1, "甲、乙、丙"])
    ws.cell(1048575, 2, "倒数第二行")
    wb.save(path("split_rows_bottom.xlsx"))


def dates_rows():
    """日期: field row 1 (姓名, 生日, 到校, 金额, 班级); 姓名 holds 张三、李四
    (row 2), 王五 (row 3) and 赵六、钱七 (row 4). 生日 holds dates in the
    formats yyyy-mm-dd (rows 2, 3) and yyyy"年"m"月"d"日" (row 4), 到校 times
    (h:mm), 金额 numbers as 0.00, 班级 texts. For the tools that set whole
    rows' number formats: dates and times must stay dates and times."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "日期"
    ws.append(["姓名", "生日", "到校", "金额", "班级"])
    ws.append(["张三、李四", datetime.date(2000, 1, 1), datetime.time(8, 30), 12.5, "一班"])
    ws.append(["王五", datetime.date(2001, 2, 3), datetime.time(9, 0), 3, "二班"])
    ws.append(["赵六、钱七", datetime.date(2002, 3, 4), datetime.time(7, 45), 8.25, "三班"])
    for r in range(2, 5):
        ws.cell(r, 2).number_format = "yyyy-mm-dd"
        ws.cell(r, 3).number_format = "h:mm"
        ws.cell(r, 4).number_format = "0.00"
    ws["B4"].number_format = 'yyyy"年"m"月"d"日"'
    wb.save(path("dates_rows.xlsx"))


def libreoffice_copies():
    """split_libreoffice.xlsx: split.xlsx opened and saved by LibreOffice."""
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "split_src.xlsx")
        shutil.copy(path("split.xlsx"), src)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", tmp + "/out", src],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(tmp, "out", "split_src.xlsx"), path("split_libreoffice.xlsx"))
    finally:
        shutil.rmtree(tmp)


MAKERS = [split, split_rows, split_rows_bottom, dates_rows, libreoffice_copies]

if __name__ == "__main__":
    chosen = sys.argv[1:]
    for make in MAKERS:
        if not chosen or make.__name__ in chosen:
            make()
