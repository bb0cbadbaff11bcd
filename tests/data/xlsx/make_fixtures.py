#!/usr/bin/python3
"""Makes the .xlsx reader fixtures with writers that are not ours.

Run from this folder: /usr/bin/python3 make_fixtures.py
Needs python3-openpyxl, libxlsxwriter-dev (and a C compiler), LibreOffice.
"""
import datetime
import io
import os
import re
import shutil
import subprocess
import tempfile
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

HERE = os.path.dirname(os.path.abspath(__file__))


def openpyxl_fixtures():
    # Chinese names and texts, whole and fractional numbers, dates, booleans,
    # an error, merged ranges, a hidden sheet, a formatted-only area.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "学生名单"
    ws.append(["姓名", "学号", "成绩", "入学日期", "在读", "备注"])
    ws.append(["张三", 20210001, 92.5, datetime.datetime(2021, 9, 1), True, "  前后有空格  "])
    ws.append(["李四", 20210002, 0.00001, datetime.datetime(2021, 11, 5, 18, 0, 0), False, "#N/A"])
    ws.append(["王五", -3, 1e20, datetime.date(1900, 3, 1), None, "第一行\n第二行"])
    ws["F3"].data_type = "e"
    ws.merge_cells("A6:C7")
    ws["A6"] = "合并单元格"
    # Formatting only, far below the data: must not extend the counts.
    ws["H40"].fill = openpyxl.styles.PatternFill("solid", fgColor="FFFF00")
    hidden = wb.create_sheet("隐藏表")
    hidden.sheet_state = "hidden"
    hidden["B2"] = "看不见"
    wb.create_sheet("空表")
    wb.save(os.path.join(HERE, "chinese_texts_openpyxl.xlsx"))

    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "1904"
    ws["A1"] = datetime.datetime(2021, 11, 5, 18, 0, 0)
    ws["A2"] = 44505.75
    ws["A2"].number_format = "yyyy/mm/dd hh:mm"
    ws["A3"] = 3
    wb.save(os.path.join(HERE, "dates_1904_openpyxl.xlsx"))

    # Custom number formats: which ones make a number a date.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "formats"
    cases = [
        ("yyyy\"年\"m\"月\"d\"日\"", True),
        ("[h]:mm:ss", True),
        ("[Red]0.00", False),
        ("[$-804]General", False),
        ("0.00E+00", False),
        ("\"day\" 0", False),
        ("\\d 0", False),
        ("[$-F800]dddd, mmmm dd, yyyy", True),
        ("0%", False),
        ("h:mm AM/PM", True),
        ("#,##0.00 _m", False),
        ("G/通用格式", False),
        ("G/通用格式\"人\"", False),
        ("[DBNum2][$-804]G/通用格式", False),
        ("G/標準", False),
        ("yyyy/m/d;G/通用格式", True),
    ]
    for i, (code, _) in enumerate(cases, start=1):
        ws.cell(row=i, column=1, value=45000.25).number_format = code
        ws.cell(row=i, column=2, value=code)
    wb.save(os.path.join(HERE, "number_formats_openpyxl.xlsx"))


def strip_cell_refs():
    # A full table written by openpyxl, then every r attribute of rows and
    # cells removed, as some writers produce.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "无引用"
    ws.append(["姓名", "年龄", "班级"])
    ws.append(["张三", 12, "一班"])
    ws.append(["李四", 13.5, "二班"])
    buf = io.BytesIO()
    wb.save(buf)
    dst = os.path.join(HERE, "no_r_attributes.xlsx")
    with zipfile.ZipFile(buf) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info.filename)
            if info.filename == "xl/worksheets/sheet1.xml":
                text = data.decode("utf-8")
                text = re.sub(r'(<(?:row|c)\b[^>]*?) r="[A-Z]*[0-9]+"', r"\1", text)
                assert ' r="' not in text
                data = text.encode("utf-8")
            zout.writestr(info, data)


XLSXWRITER_C = r"""
#include <xlsxwriter.h>
int main(int argc, char **argv) {
    lxw_workbook_options opt = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
    lxw_workbook *wb = workbook_new_opt(argv[1], &opt);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "富文本");
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
    lxw_rich_string_tuple f1 = {.format = NULL, .string = "普通"};
    lxw_rich_string_tuple f2 = {.format = bold, .string = "加粗"};
    lxw_rich_string_tuple f3 = {.format = NULL, .string = " tail"};
    lxw_rich_string_tuple *rich[] = {&f1, &f2, &f3, NULL};
    worksheet_write_rich_string(ws, 0, 0, rich, NULL);
    worksheet_write_formula_num(ws, 1, 0, "=1+2", NULL, 3);
    worksheet_write_formula_str(ws, 1, 1, "=\"a\"&\"b\"", NULL, "ab");
    worksheet_write_boolean(ws, 1, 2, 1, NULL);
    lxw_datetime dt = {2021, 11, 5, 18, 0, 0};
    worksheet_write_datetime(ws, 2, 0, &dt, date);
    worksheet_write_number(ws, 2, 1, 12.0, NULL);
    worksheet_write_number(ws, 2, 2, -0.5, NULL);
    worksheet_write_string(ws, 3, 0, "中文文本", NULL);
    worksheet_write_blank(ws, 3, 3, bold);
    /* Built-in formats by id only (no format code in the file): dates for
       14-22, 27-36, 45-47, 50-58; numbers otherwise. */
    int ids[] = {14, 22, 27, 31, 36, 50, 58, 45, 2, 49, 37, 59};
    for (int i = 0; i < 12; i++) {
        lxw_format *f = workbook_add_format(wb);
        format_set_num_format_index(f, ids[i]);
        worksheet_write_number(ws, 5 + i, 0, 45000.5, f);
        worksheet_write_number(ws, 5 + i, 1, ids[i], NULL);
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
"""


def xlsxwriter_fixture():
    with tempfile.TemporaryDirectory() as tmp:
        c = os.path.join(tmp, "w.c")
        exe = os.path.join(tmp, "w")
        with open(c, "w") as f:
            f.write(XLSXWRITER_C)
        subprocess.run(["cc", "-std=c99", c, "-o", exe, "-lxlsxwriter"], check=True)
        subprocess.run([exe, os.path.join(HERE, "rich_inline_libxlsxwriter.xlsx")], check=True)


def libreoffice_fixture():
    # A flat ODS document converted by LibreOffice: rich text, formulas with
    # cached results (number, text, boolean, error), merged cells.
    src = os.path.join(HERE, "libreoffice_source.fods")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(
            ["soffice", "--headless", f"-env:UserInstallation=file://{tmp}/profile",
             "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", tmp, src],
            check=True, stdout=subprocess.DEVNULL, timeout=180)
        shutil.copy(os.path.join(tmp, "libreoffice_source.xlsx"),
                    os.path.join(HERE, "formulas_rich_libreoffice.xlsx"))


if __name__ == "__main__":
    openpyxl_fixtures()
    strip_cell_refs()
    xlsxwriter_fixture()
    libreoffice_fixture()
