#!/usr/bin/python3
"""Writes the .xls fixtures of the xls reader tests with writers that are not
ours: python3-xlwt (BIFF8), LibreOffice (BIFF8, from an .xlsx that openpyxl
writes) and Gnumeric's ssconvert (BIFF7, Excel 95).

Run from anywhere with Debian's python: /usr/bin/python3 make_fixtures.py
Needs python3-xlwt, python3-openpyxl, libreoffice-calc and gnumeric.
The tests only read the committed files; they do not run this script.
"""
import datetime
import os
import shutil
import subprocess
import tempfile

import openpyxl
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


def xlwt_types():
    """Every cell kind, Chinese names and texts, merged ranges, hidden sheet."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("数据")
    dt_custom = xlwt.easyxf(num_format_str="yyyy/mm/dd hh:mm")
    dt_builtin = xlwt.easyxf(num_format_str="M/D/YY")  # Excel's own id 14
    dt_cn = xlwt.easyxf(num_format_str='yyyy"年"m"月"d"日"')
    money = xlwt.easyxf(num_format_str="#,##0.00")
    for c, v in enumerate(["姓名", "金额", "日期", "通过", "错误"]):
        ws.write(0, c, v)
    ws.write(1, 0, "张三")
    ws.write(1, 1, 12)
    ws.write(1, 2, datetime.datetime(2021, 11, 5, 18, 0), dt_custom)
    ws.write(1, 3, True)
    ws.row(1).set_cell_error(4, 0x07)  # #DIV/0!
    ws.write(2, 0, "李四 ")
    ws.write(2, 1, 12.5, money)
    ws.write(2, 2, datetime.date(1900, 3, 1), dt_builtin)
    ws.write(2, 3, False)
    ws.row(2).set_cell_error(4, 0x2A)  # #N/A
    ws.write(3, 0, "  空格保留  ")
    ws.write(3, 1, -3)
    ws.write(3, 2, datetime.date(2024, 2, 29), dt_cn)
    ws.write(4, 0, 0.1)
    ws.write(4, 1, 1e20)
    ws.write(4, 2, 0.00001)
    ws.write(4, 3, 123456789.25)
    ws.write(4, 4, -0.5)
    # By code: xlwt's own table of error names maps #VALUE! to the wrong code.
    for c, code in enumerate([0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A]):
        ws.row(5).set_cell_error(c, code)
    ws.write_merge(6, 7, 0, 2, "合并区域")
    ws.write(8, 9, None, money)  # formatting only: not counted
    hidden = wb.add_sheet("隐藏")
    hidden.write(0, 0, "看不见")
    hidden.visibility = 1
    wb.add_sheet("Empty")
    wb.save(out("xlwt_types.xls"))


def xlwt_1904():
    wb = xlwt.Workbook(encoding="utf-8")
    wb.dates_1904 = True
    ws = wb.add_sheet("1904")
    ws.write(0, 0, datetime.datetime(2021, 11, 5, 12, 0), xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm"))
    ws.write(0, 1, 42)
    wb.save(out("xlwt_1904.xls"))


def long_texts():
    """The same strings the test builds: 400 short Chinese ones, one of 5000
    Chinese characters and one of 9000 Latin letters (both longer than a
    record, so they cross CONTINUE records)."""
    short = ["第%d行数据，编号%d" % (i, i * 7) for i in range(400)]
    cjk = "".join(chr(0x4E00 + (i * 37) % 20000) for i in range(5000))
    latin = "".join(chr(ord("a") + i % 26) for i in range(9000))
    return short, cjk, latin


def xlwt_long_sst():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("长文本")
    short, cjk, latin = long_texts()
    for i, s in enumerate(short):
        ws.write(i, 0, s)
    ws.write(0, 1, cjk)
    ws.write(1, 1, latin)
    ws.write(2, 1, "末尾")
    wb.save(out("xlwt_long_sst.xls"))


def formulas_xlsx(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "公式"
    ws["A1"] = 3
    ws["A2"] = 4.5
    ws["B1"] = "=A1+A2"
    ws["B2"] = '="中"&"文"'
    ws["B3"] = "=A1>2"
    ws["B4"] = "=1/0"
    ws["B5"] = '=""'
    ws["B6"] = "=NA()"
    ws["B7"] = "=DATE(2021,11,5)"
    ws["B7"].number_format = "yyyy-mm-dd"
    ws["C1"] = "汉字"
    ws["C2"] = datetime.datetime(2021, 11, 5, 18, 0)
    ws["C2"].number_format = "yyyy-mm-dd hh:mm"
    ws["D1"] = "合并"
    ws.merge_cells("D1:E2")
    second = wb.create_sheet("Second")
    second["A1"] = "x"
    second.sheet_state = "hidden"
    wb.save(path)


def soffice(src, filt, outdir):
    subprocess.run(
        ["soffice", "--headless", "-env:UserInstallation=file:///tmp/lo-profile-xls",
         "--convert-to", "xls:" + filt, "--outdir", outdir, src],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def libreoffice_formulas(tmp):
    src = os.path.join(tmp, "lo_formulas.xlsx")
    formulas_xlsx(src)
    soffice(src, "MS Excel 97", tmp)
    shutil.copy(os.path.join(tmp, "lo_formulas.xls"), out("lo_formulas.xls"))


def gnumeric_biff7(tmp):
    """Excel 95 with Chinese text. LibreOffice only reads BIFF5, so Gnumeric
    writes it. Gnumeric takes the code page of its byte strings from the
    locale (in a UTF-8 or C locale it writes CODEPAGE 1252 and turns Chinese
    into "?"), so it runs in a zh_CN.GBK locale built here: CODEPAGE 936."""
    src = os.path.join(tmp, "biff7_gbk.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工作表一"
    ws["A1"] = "姓名"
    ws["B1"] = "金额"
    ws["A2"] = "张三"
    ws["B2"] = 12.5
    ws["A3"] = "abc 123"
    ws["B3"] = datetime.datetime(2021, 11, 5)
    ws["B3"].number_format = "yyyy-mm-dd"
    ws["C1"] = "合并"
    ws.merge_cells("C1:D1")
    wb.create_sheet("第二页")["A1"] = 7
    wb.save(src)
    dst = os.path.join(tmp, "gnumeric_biff7_gbk.xls")
    locales = os.path.join(tmp, "locale")
    os.makedirs(locales)
    subprocess.run(["localedef", "-i", "zh_CN", "-f", "GBK", os.path.join(locales, "zh_CN.GBK")],
                   check=True)
    env = dict(os.environ, LOCPATH=locales, LANG="zh_CN.GBK", LC_ALL="zh_CN.GBK")
    subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff7", src, dst],
                   check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.copy(dst, out("gnumeric_biff7_gbk.xls"))


def main():
    xlwt_types()
    xlwt_1904()
    xlwt_long_sst()
    with tempfile.TemporaryDirectory() as tmp:
        libreoffice_formulas(tmp)
        gnumeric_biff7(tmp)


if __name__ == "__main__":
    main()
