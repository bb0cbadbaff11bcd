#!/usr/bin/python3
"""The files beside the workbook that the file tools of bench/run tools work
with, in the folder given:
  rename_sources/   1,000 files 1.jpg .. 1000.jpg (照片(文件)重命名 by 序号)
  photos/           1,000 JPEG photos 1.jpg .. 1000.jpg, 300x400, each its own
                    bytes (one ImageMagick picture with a numbered comment)
  merge_1000.docx   a merged document of 1,000 records (python-docx): per record
                    a heading and a table whose photo cell holds 这里是照片
  headings_50.txt   the 50 系部 names of the tools workload, one a line
Run: gen_file_tools.py FOLDER"""
import os
import subprocess
import sys

from docx import Document
from docx.shared import Cm

out = sys.argv[1]
os.makedirs(os.path.join(out, "rename_sources"), exist_ok=True)
os.makedirs(os.path.join(out, "photos"), exist_ok=True)
for i in range(1, 1001):
    with open(os.path.join(out, "rename_sources", f"{i}.jpg"), "wb") as f:
        f.write(b"photo %d " % i * 200)

base = os.path.join(out, "base.jpg")
subprocess.run(["convert", "-size", "300x400", "plasma:fractal", "-quality", "85", base], check=True)
with open(base, "rb") as f:
    jpeg = f.read()
os.remove(base)
for i in range(1, 1001):
    text = b"photo %d" % i
    comment = b"\xff\xfe" + (len(text) + 2).to_bytes(2, "big") + text
    with open(os.path.join(out, "photos", f"{i}.jpg"), "wb") as f:
        f.write(jpeg[:2] + comment + jpeg[2:])

doc = Document()
for i in range(1, 1001):
    doc.add_paragraph(f"学生信息卡 {i}")
    t = doc.add_table(rows=2, cols=2)
    t.style = "Table Grid"
    t.cell(0, 0).text = "序号"
    t.cell(0, 1).text = str(i)
    t.cell(1, 0).text = "照片"
    t.cell(1, 1).text = "这里是照片"
    for row in t.rows:
        row.cells[0].width = Cm(3)
        row.cells[1].width = Cm(5)
doc.save(os.path.join(out, "merge_1000.docx"))

with open(os.path.join(out, "headings_50.txt"), "w", encoding="utf-8") as f:
    for k in range(1, 51):
        f.write(f"第{k:02d}系\n")
