#!/usr/bin/python3
"""Writes the folder of returned copies that the tests of 合并同类工作表 merge,
tests/data/tools/merge/, with writers that are not ours: openpyxl, xlwt and
LibreOffice (driven through its UNO bridge, python3-uno, so that its files
carry the values it computed for their formulas, and so that it can save
with an opening password).
Run: /usr/bin/python3 tests/data/tools/make_merge_fixtures.py [MAKER ...]  (needs soffice)."""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time

import openpyxl
import xlwt
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "merge")

FIELDS = ["序号", "姓名", "性别", "出生日期", "成绩", "是否团员"]
THIN = Side(style="thin", color="000000")
BOX = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)


def path(*names):
    return os.path.join(HERE, *names)


def template():
    """汇总模板.xlsx, table 1. 名单 is the template: a title merged over A1:F1
    (bold, 16 points, blue, 30 points high), the fields on row 2 (bold, yellow,
    boxed, centred), widths for B and D, and one example row that is not merged.
    备注 holds a note (its row 2 has no field of the kind); 补录 is of the kind
    with one row."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "名单"
    ws["A1"] = "2021级学生名单"
    ws["A1"].font = Font(bold=True, size=16)
    ws["A1"].fill = PatternFill("solid", fgColor="BDD7EE")
    ws["A1"].alignment = Alignment(horizontal="center")
    ws.merge_cells("A1:F1")
    ws.row_dimensions[1].height = 30
    for i, name in enumerate(FIELDS):
        c = ws.cell(2, i + 1, name)
        c.font = Font(bold=True)
        c.fill = PatternFill("solid", fgColor="FFFF00")
        c.border = BOX
        c.alignment = Alignment(horizontal="center")
    ws.append([0, "示例", "男", datetime.datetime(2000, 1, 1), 100, True])
    ws["D3"].number_format = "yyyy-mm-dd"
    ws.column_dimensions["B"].width = 12
    ws.column_dimensions["D"].width = 14
    ws2 = wb.create_sheet("备注")
    ws2["A1"] = "说明"
    ws2["A2"] = "各班请按名单格式填写"
    ws3 = wb.create_sheet("补录")
    ws3["A1"] = "补录名单"
    ws3.append(FIELDS)
    ws3.append([1, "补录生", "女", datetime.datetime(2004, 12, 31), 66, False])
    ws3["D3"].number_format = "yyyy-mm-dd"
    wb.active = 0
    wb.save(path("汇总模板.xlsx"))


def class_one():
    """一班.xlsx (openpyxl): the fields in the template's order on row 2 under a
    title; rows of every kind: whole and fractional numbers, a date and a date
    with a time, texts (one of them in a number column), truth values, an empty
    cell; a wholly empty row (row 5) and a row with a style but no value (row 8)."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "一班"
    ws["A1"] = "一班名单"
    ws.append(FIELDS)
    ws.append([1, "张三", "男", datetime.datetime(2005, 3, 1), 90, True])
    ws.append([2, "李四", "女", datetime.datetime(2005, 7, 15, 8, 30), 85.5, False])
    ws.append([])
    ws.append([3, "王五", "男", None, "缺考", True])
    ws.append([4, "赵六", "女", datetime.datetime(2004, 11, 30), 77, None])
    ws["B8"].fill = PatternFill("solid", fgColor="FFFF00")
    for r in (3, 7):
        ws.cell(r, 4).number_format = "yyyy-mm-dd"
    ws["D4"].number_format = "yyyy-mm-dd hh:mm"
    wb.save(path("一班.xlsx"))


def class_three():
    """三班.xls (xlwt): 三班 of the kind, with a date, numbers, texts and truth
    values; 缺成绩 lacks 成绩."""
    wb = xlwt.Workbook()
    date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    ws = wb.add_sheet("三班")
    ws.write(0, 0, "三班名单")
    for i, name in enumerate(FIELDS):
        ws.write(1, i, name)
    rows = [(1, "孙七", "男", datetime.date(2005, 1, 2), 88, True),
            (2, "周八", "女", datetime.date(2005, 9, 10), 92.5, False)]
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if isinstance(v, datetime.date):
                ws.write(2 + r, c, v, date)
            else:
                ws.write(2 + r, c, v)
    ws2 = wb.add_sheet("缺成绩")
    ws2.write(0, 0, "三班补充")
    for i, name in enumerate(["序号", "姓名", "性别", "出生日期", "是否团员"]):
        ws2.write(1, i, name)
    ws2.write(2, 0, 9)
    ws2.write(2, 1, "吴九")
    wb.save(path("三班.xls"))


def class_four():
    """子文件夹/四班.xlsx (openpyxl): of the kind, two rows."""
    os.makedirs(path("子文件夹"), exist_ok=True)
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "四班"
    ws["A1"] = "四班名单"
    ws.append(FIELDS)
    ws.append([1, "郑十", "男", datetime.datetime(2005, 5, 5), 70, True])
    ws.append([2, "冯一", "女", datetime.datetime(2005, 6, 6), 71, False])
    ws["D3"].number_format = ws["D4"].number_format = "yyyy-mm-dd"
    wb.save(path("子文件夹", "四班.xlsx"))


def damaged():
    """损坏.xlsx: the head of a zip archive and nothing after it."""
    with open(path("损坏.xlsx"), "wb") as f:
        f.write(b"PK\x03\x04" + b"\x00" * 26)


def with_libreoffice():
    """Made by LibreOffice itself. 二班.xlsx: 二班 has the fields in another
    order and an extra field 备注; 成绩 holds a formula (cached 95), a formula
    giving a text, and one giving an error (#DIV/0!); 性别 a formula giving a
    text. Sheet2 is empty. 统计 holds other fields. 加密.xls is of the kind but
    saved with an opening password."""
    import uno
    from com.sun.star.beans import PropertyValue

    def prop(name, value):
        p = PropertyValue()
        p.Name = name
        p.Value = value
        return p

    tmp = tempfile.mkdtemp()
    pipe = "tvmerge%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--norestore",
                               "-env:UserInstallation=file://" + tmp + "/profile",
                               "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        for _ in range(400):
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.3)
        else:
            raise RuntimeError("LibreOffice did not answer")
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

        def new_book():
            return desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0,
                                                (prop("Hidden", True),))

        def put(sheet, ref, value):
            cell = sheet.getCellRangeByName(ref)
            if isinstance(value, str) and value.startswith("="):
                cell.setFormula(value)
            elif isinstance(value, str):
                cell.setString(value)
            else:
                cell.setValue(value)

        def save(doc, name, filt, password=None):
            args = [prop("FilterName", filt), prop("Overwrite", True)]
            if password:
                args.append(prop("Password", password))
            doc.storeToURL(uno.systemPathToFileUrl(path(name)), tuple(args))
            doc.close(True)

        # 二班.xlsx
        doc = new_book()
        sheets = doc.Sheets
        ws = sheets.getByIndex(0)
        ws.Name = "二班"
        put(ws, "A1", "二班名单")
        order = ["姓名", "序号", "成绩", "性别", "备注", "出生日期", "是否团员"]
        for i, name in enumerate(order):
            put(ws, "ABCDEFG"[i] + "2", name)
        put(ws, "A3", "陈二")
        put(ws, "B3", 1)
        put(ws, "C3", "=90+5")
        put(ws, "D3", '=IF(B3=1;"女";"男")')
        put(ws, "E3", "班长")
        put(ws, "F3", 38500)  # 2005-05-28
        put(ws, "G3", "=TRUE()")
        put(ws, "A4", "褚三")
        put(ws, "B4", 2)
        put(ws, "C4", '="良"&"好"')
        put(ws, "D4", "男")
        put(ws, "F4", 38501.75)  # 2005-05-29 18:00
        put(ws, "G4", "=FALSE()")
        put(ws, "A5", "卫四")
        put(ws, "B5", 3)
        put(ws, "C5", "=1/0")
        put(ws, "D5", "女")
        ws.getCellRangeByName("F3:F5").NumberFormat = doc.NumberFormats.getStandardFormat(
            2, uno.createUnoStruct("com.sun.star.lang.Locale"))  # a date
        sheets.insertNewByName("Sheet2", 1)
        sheets.insertNewByName("统计", 2)
        st = sheets.getByName("统计")
        put(st, "A2", "姓名")
        put(st, "B2", "人数")
        put(st, "A3", "合计")
        put(st, "B3", 3)
        save(doc, "二班.xlsx", "Calc MS Excel 2007 XML")

        # (An .xlsx stored through this bridge with a password comes out in
        # the clear: the encrypted workbook is an .xls.)
        for name, filt in (("加密.xls", "MS Excel 97"),):
            doc = new_book()
            ws = doc.Sheets.getByIndex(0)
            ws.Name = "五班"
            put(ws, "A1", "五班名单")
            for i, field in enumerate(FIELDS):
                put(ws, "ABCDEF"[i] + "2", field)
            put(ws, "A3", 1)
            put(ws, "B3", "蒋五")
            save(doc, name, filt, password="secret")
        desktop.terminate()
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()
        shutil.rmtree(tmp, ignore_errors=True)


MAKERS = [template, class_one, class_three, class_four, damaged, with_libreoffice]

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    chosen = sys.argv[1:]
    for make in MAKERS:
        if not chosen or make.__name__ in chosen:
            make()
