#!/usr/bin/python3
"""Writes the fixtures of the tools that work with files beside the workbook
(照片(文件)重命名, 填充标题到列, 邮件合并加照片) with writers that are not ours:
openpyxl, xlwt, LibreOffice (an openpyxl workbook or a python-docx draft saved by
soffice), python-docx and ImageMagick.
Run: /usr/bin/python3 tests/data/tools/make_file_fixtures.py  (needs soffice and convert)."""
import os
import shutil
import subprocess
import tempfile

import openpyxl
import xlwt
from docx import Document
from docx.shared import Cm

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def soffice(src, fmt, outdir, profile):
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{profile}",
                    "--convert-to", fmt, "--outdir", outdir, src],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def rename():
    """名单: twelve fields (the 12th is 编号) and rows for the rename rules: a
    fractional and a whole number in 成绩/学号, an empty 姓名, an empty 备注,
    a 姓名 holding a slash. 九列: nine fields. 十一列: eleven fields."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "名单"
    ws.append(["姓名", "学号", "班级", "成绩", "性别", "籍贯", "民族", "电话", "住址", "备注",
               "宿舍", "编号"])
    ws.append(["张三", 2001, "一班", 3.5, "男", "北京", "汉", "13800000001", "东路1号", None,
               101, "K12"])
    ws.append(["李四", 1001, "一班", 90, "女", "上海", "汉", "13800000002", "东路2号", "班长",
               102, "K13"])
    ws.append([None, 2003, "二班", 80, "男", "广州", "回", "13800000003", "西路3号", None,
               103, "K14"])
    ws.append(["王五", 2004, "二班", 75, "男", "深圳", "汉", "13800000004", "西路4号", None,
               104, "K15"])
    ws.append(["../逃出", 2005, "三班", 60, "女", "天津", "汉", "13800000005", "南路5号", None,
               105, "K16"])
    ws.append(["赵六", 2006, "三班", 88, "女", "重庆", "壮", "13800000006", "南路6号", None,
               106, "K17"])
    ws9 = wb.create_sheet("九列")
    ws9.append(["姓名", "学号", "班级", "成绩", "性别", "籍贯", "民族", "电话", "住址"])
    ws9.append(["张三", 2001, "一班", 3.5, "男", "北京", "汉", "13800000001", "东路1号"])
    ws11 = wb.create_sheet("十一列")
    ws11.append([f"字段{i}" for i in range(1, 12)])
    ws11.append([f"值{i}" for i in range(1, 12)])
    wb.save(path("rename.xlsx"))


def headings(tmp):
    """成绩: headings 1.语文 and 2.数学 above their rows in column A from row 2.
    特殊: a heading with 、 and a blank, a number heading, a text with a
    trailing blank and exact texts for the list mode. A LibreOffice copy of the
    workbook, and heading lists in UTF-8, UTF-8 with its mark and CRLF, GBK,
    empty, and in no encoding."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "成绩"
    ws.append(["内容", "分数"])
    for row in (["1.语文", None], ["张三", 90], ["李四", 85], ["2.数学", None], ["王五", 70]):
        ws.append(row)
    sp = wb.create_sheet("特殊")
    sp.append(["内容", "分数", "备注"])
    for row in (["说明", None, "x"], ["1、 语文", None, "x"], ["张三", 90, "x"], [3, None, "x"],
                ["李四", 85, "x"], ["语文 ", None, "x"], ["王五", 70, "x"], ["数学", None, "x"],
                ["赵六", 60, "x"]):
        sp.append(row)
    wb.save(path("headings.xlsx"))
    shutil.copy(path("headings.xlsx"), os.path.join(tmp, "headings_libreoffice.xlsx"))
    soffice(os.path.join(tmp, "headings_libreoffice.xlsx"), 'xlsx:Calc MS Excel 2007 XML',
            os.path.join(tmp, "out"), os.path.join(tmp, "profile"))
    shutil.copy(os.path.join(tmp, "out", "headings_libreoffice.xlsx"),
                path("headings_libreoffice.xlsx"))
    with open(path("headings_utf8.txt"), "wb") as f:
        f.write("语文\n数学\n".encode("utf-8"))
    with open(path("headings_bom_crlf.txt"), "wb") as f:
        f.write("\ufeff  语文 \r\n\r\n数学".encode("utf-8"))
    with open(path("headings_gbk.txt"), "wb") as f:
        f.write("语文\r\n数学\r\n".encode("gbk"))
    with open(path("headings_empty.txt"), "wb") as f:
        pass
    with open(path("headings_undecodable.txt"), "wb") as f:
        f.write(b"\xff\xfe\xff\xfe\x80")


def photos(tmp):
    """照片: 学号 as numbers, 姓名, 编号 as a text 101 and a number 102. 两行:
    two records only. Merged documents: three records in one table of two
    columns (LibreOffice); the marker variants (LibreOffice); a table whose
    cells carry no width of their own (python-docx). JPEG photos of known
    sizes (ImageMagick) and a .jpg that is no picture."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "照片"
    ws.append(["学号", "姓名", "编号"])
    ws.append([12345, "张三", "101"])
    ws.append([12346, "李四", 102])
    ws.append([12347, "王五", 103])
    two = wb.create_sheet("两行")
    two.append(["学号", "姓名"])
    two.append([12345, "张三"])
    two.append([12346, "李四"])
    wb.save(path("photos.xlsx"))
    xb = xlwt.Workbook(encoding="utf-8")
    xs = xb.add_sheet("照片")
    for r, row in enumerate([["学号", "姓名"], [12345, "张三"], [12346, "李四"], [12347, "王五"]]):
        for c, v in enumerate(row):
            xs.write(r, c, v)
    xb.save(path("photos.xls"))

    draft = Document()
    draft.add_paragraph("学生信息表")
    t = draft.add_table(rows=3, cols=2)
    t.style = "Table Grid"
    for i, row in enumerate(t.rows):
        row.cells[0].text = f"记录{i + 1}"
        row.cells[1].text = "这里是照片"
        row.cells[0].width = Cm(4)
        row.cells[1].width = Cm(5.08)
    draft.save(os.path.join(tmp, "merge3.docx"))

    draft = Document()
    draft.add_paragraph("标记的几种写法")
    t = draft.add_table(rows=3, cols=2)
    t.style = "Table Grid"
    t.cell(0, 0).text = "这里放照片"
    t.cell(0, 1).text = "这里是照片"
    t.cell(1, 0).text = "这里是照片"
    t.cell(1, 0).add_paragraph("")
    t.cell(1, 1).text = "备注"
    t.cell(2, 0).text = "第三行"
    t.cell(2, 1).text = "这里是照片"
    for row in t.rows:
        for c in row.cells:
            c.width = Cm(4)
    draft.save(os.path.join(tmp, "merge_variants.docx"))
    for name in ("merge3.docx", "merge_variants.docx"):
        soffice(os.path.join(tmp, name), "docx:MS Word 2007 XML", os.path.join(tmp, "out"),
                os.path.join(tmp, "profile"))
        shutil.copy(os.path.join(tmp, "out", name), path(name))

    grid = Document()
    t = grid.add_table(rows=1, cols=2)
    t.cell(0, 0).text = "记录1"
    t.cell(0, 1).text = "这里是照片"
    for tc in t._tbl.iter("{http://schemas.openxmlformats.org/wordprocessingml/2006/main}tcW"):
        tc.getparent().remove(tc)
    cols = t._tbl.tblGrid.findall(
        "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}gridCol")
    cols[0].set("{http://schemas.openxmlformats.org/wordprocessingml/2006/main}w", "2880")
    cols[1].set("{http://schemas.openxmlformats.org/wordprocessingml/2006/main}w", "1440")
    grid.save(path("merge_grid.docx"))

    os.makedirs(path("photos"), exist_ok=True)
    for name, size, colour in (("12345.jpg", "40x20", "red"), ("12346.0.jpg", "30x60", "blue"),
                               ("101.jpg", "50x50", "green"), ("102.jpg", "20x40", "yellow"),
                               ("张三.jpg", "60x30", "orange")):
        subprocess.run(["convert", "-size", size, f"xc:{colour}", "-units", "PixelsPerInch",
                        "-density", "96", path(os.path.join("photos", name))], check=True)
    with open(path(os.path.join("photos", "李四.jpg")), "wb") as f:
        f.write(b"not a picture at all")


def main():
    tmp = tempfile.mkdtemp()
    try:
        rename()
        headings(tmp)
        photos(tmp)
    finally:
        shutil.rmtree(tmp)
    print("made rename.xlsx headings*.xlsx headings_*.txt photos.xlsx merge*.docx photos/")


if __name__ == "__main__":
    main()
