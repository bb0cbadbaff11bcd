#!/usr/bin/python3
"""Writes the workbooks of the tests of 间隔填充色, 插入分页符, 批量插入空行 and
裁剪工作表 with writers that are not ours: openpyxl, and LibreOffice (an
openpyxl workbook opened and saved by soffice).
Run: /usr/bin/python3 tests/data/tools/make_sheet_fixtures.py [NAME ...]"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import Alignment, Font, PatternFill
from openpyxl.worksheet.pagebreak import Break

HERE = os.path.dirname(os.path.abspath(__file__))
YELLOW = PatternFill("solid", fgColor="FFFF00")
BLUE = PatternFill("solid", fgColor="BDD7EE")


def path(name):
    return os.path.join(HERE, name)


def backcolor():
    """成绩表: field row 1, data rows 2 to 7. 班级 holds 一班 一班 二班 二班 二班
    三班; 组别 has an empty cell between equal values; 状态's first value equals
    its field name; 编号 holds the number 1 and then the text "1". B3 (odd row)
    and B4 (even row) are yellow, B4 bold too; G is the last column, holding
    only its header and one value. 二行标题: a title row, field row 2, data rows
    3 to 7."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "成绩表"
    ws.append(["序号", "姓名", "班级", "组别", "状态", "编号", "备注"])
    rows = [
        (1, "张三", "一班", "甲", "状态", 1),
        (2, "李四", "一班", "甲", "状态", "1"),
        (3, "王五", "二班", None, "正常", "1"),
        (4, "赵六", "二班", "甲", "正常", 2),
        (5, "钱七", "二班", "乙", "休学", 2),
        (6, "孙八", "三班", "乙", "休学", 2),
    ]
    for r in rows:
        ws.append(list(r))
    ws["G5"] = "转入"
    ws["B3"].fill = YELLOW
    ws["B4"].fill = YELLOW
    ws["B4"].font = Font(bold=True)
    ws.column_dimensions["B"].width = 12
    ws2 = wb.create_sheet("二行标题")
    ws2["A1"] = "2021级名单"
    ws2.merge_cells("A1:C1")
    ws2.append(["序号", "姓名", "班级"])
    for i in range(1, 6):
        ws2.append([i, "学生%d" % i, "一班" if i < 3 else "二班"])
    wb.active = 0
    wb.save(path("backcolor.xlsx"))


def pagebreak():
    """分班: field row 1, 班级 in column C for rows 2 to 13: 一班 x3, 二班 x2,
    三班 x1, 四班 x4, then two rows whose 班级 is empty; manual breaks after
    row 5 and column B that the tool drops. 短表: the description's case, A A A
    B B in rows 2 to 6. 已有标题: print title rows 1 to 2 set, unsorted values.
    长表: 1030 data rows of one class."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "分班"
    ws.append(["序号", "姓名", "班级"])
    classes = ["一班"] * 3 + ["二班"] * 2 + ["三班"] + ["四班"] * 4 + [None, None]
    for i, c in enumerate(classes):
        ws.append([i + 1, "学生%d" % (i + 1), c])
    ws.row_breaks.append(Break(id=5))
    ws.col_breaks.append(Break(id=2))
    ws2 = wb.create_sheet("短表")
    ws2.append(["姓名", "班级"])
    for name, c in [("张三", "A"), ("李四", "A"), ("王五", "A"), ("赵六", "B"), ("钱七", "B")]:
        ws2.append([name, c])
    ws3 = wb.create_sheet("已有标题")
    ws3["A1"] = "期末成绩"
    ws3.append(["姓名", "班级"])
    for name, c in [("张三", "一班"), ("李四", "二班"), ("王五", "一班")]:
        ws3.append([name, c])
    ws3.print_title_rows = "1:2"
    ws4 = wb.create_sheet("长表")
    ws4.append(["姓名", "班级"])
    for i in range(1030):
        ws4.append(["学生%d" % (i + 1), "一班"])
    wb.active = 0
    wb.save(path("pagebreak.xlsx"))


def insertrow():
    """学生名单2021级: header in row 1, data in rows 2 to 6 (A: 数据2 ... 数据6,
    B: numbers, C: a date in row 4); row 3 is 30 points high, A5 has a comment,
    B5:C5 is merged. 三行: header and data in rows 1 to 3."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "学生名单2021级"
    ws.append(["表头", "分数", "日期"])
    for r in range(2, 7):
        ws.append(["数据%d" % r, r * 10])
    ws["C4"] = datetime.datetime(2021, 9, 1)
    ws["C4"].number_format = "yyyy-mm-dd"
    ws["A2"].font = Font(bold=True)
    ws.row_dimensions[3].height = 30
    ws["A5"].comment = Comment("第五行的批注", "老师")
    ws.merge_cells("B5:C5")
    ws2 = wb.create_sheet("三行")
    ws2.append(["表头"])
    ws2.append(["数据2"])
    ws2.append(["数据3"])
    wb.active = 0
    wb.save(path("insertrow.xlsx"))


def cutsheet():
    """学生信息: field row 1 with 序号 姓名 性别 学号 班级 2020 (a number); the
    姓名 header is bold and yellow; data rows 2 to 5, with a formula in E5 and
    a styled cell past the data (A8, no value). 二行表头: a title in row 1 and
    field row 2. 重复字段: 姓名 twice. 空字段: two empty field cells."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "学生信息"
    ws.append(["序号", "姓名", "性别", "学号", "班级", 2020])
    ws.append([1, "张三", "男", "2021001", "一班", 90])
    ws.append([2, "李四", "女", "2021002", "一班", 85])
    ws.append([3, "王五", "男", "2021003", "二班", 77])
    ws.append([4, "赵六", "女", "2021004", "=\"二\"&\"班\"", 60])
    ws["B1"].font = Font(bold=True)
    ws["B1"].fill = YELLOW
    ws["B3"].alignment = Alignment(horizontal="center")
    ws["A8"].fill = BLUE
    ws.column_dimensions["B"].width = 14
    ws2 = wb.create_sheet("二行表头")
    ws2["A1"] = "2021级学生信息"
    ws2.append(["序号", "姓名", "学号"])
    ws2.append([1, "张三", "2021001"])
    ws2.append([2, "李四", "2021002"])
    ws3 = wb.create_sheet("重复字段")
    ws3.append(["姓名", "学号", "姓名", "学号", "班级"])
    ws3.append(["张三", "1", "张三", "1", "一班"])
    ws4 = wb.create_sheet("空字段")
    ws4.append(["姓名", None, "学号", None])
    ws4.append(["张三", "x", "1", "y"])
    wb.active = 0
    wb.save(path("cutsheet.xlsx"))


def libreoffice_copies():
    """backcolor_libreoffice.xlsx and cutsheet_libreoffice.xlsx: the openpyxl
    workbooks opened and saved by LibreOffice."""
    tmp = tempfile.mkdtemp()
    try:
        for name in ["backcolor", "cutsheet"]:
            src = os.path.join(tmp, name + "_src.xlsx")
            shutil.copy(path(name + ".xlsx"), src)
            subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                            "--convert-to", 'xlsx:Calc MS Excel 2007 XML', "--outdir",
                            os.path.join(tmp, "out"), src], check=True, stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(tmp, "out", name + "_src.xlsx"), path(name + "_libreoffice.xlsx"))
    finally:
        shutil.rmtree(tmp)


MAKERS = [backcolor, pagebreak, insertrow, cutsheet, libreoffice_copies]

if __name__ == "__main__":
    chosen = sys.argv[1:]
    for make in MAKERS:
        if not chosen or make.__name__ in chosen:
            make()
