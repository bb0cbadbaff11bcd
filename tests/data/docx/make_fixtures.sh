#!/usr/bin/env bash
# Makes the document editor's fixtures with writers that are not ours:
#   lo_merge.docx   LibreOffice (from a python-docx draft): a table of three
#                   rows whose second cell holds the marker 这里是照片, a cell
#                   spanning two columns, a vertical merge and a nested table
#   photo.jpg       ImageMagick: 40x20 pixels at 96 dpi
#   photo.png       ImageMagick: 30x60 pixels at 72 dpi (2834 pixels a metre)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$tmp" <<'PY'
import sys
from docx import Document
from docx.shared import Cm
doc = Document()
doc.add_paragraph("合并结果")
t = doc.add_table(rows=3, cols=3)
t.style = "Table Grid"
for i, row in enumerate(t.rows):
    row.cells[0].text = f"姓名{i + 1}"
    row.cells[1].text = "这里是照片"
    row.cells[2].text = f"备注{i + 1}"
    for c in row.cells:
        c.width = Cm(4)
t2 = doc.add_table(rows=3, cols=3)
t2.cell(0, 0).merge(t2.cell(0, 1)).text = "span"
t2.cell(1, 2).merge(t2.cell(2, 2)).text = "down"
t2.cell(1, 0).text = "a"
t2.cell(2, 0).text = "b"
t2.cell(0, 2).add_table(rows=1, cols=1).cell(0, 0).text = "nested"
doc.save(f"{sys.argv[1]}/merge.docx")
PY
soffice --headless -env:UserInstallation=file://$tmp/profile --convert-to 'docx:MS Word 2007 XML' \
  --outdir "$tmp/out" "$tmp/merge.docx" >/dev/null 2>&1
cp "$tmp/out/merge.docx" "$here/lo_merge.docx"
convert -size 40x20 xc:red -units PixelsPerInch -density 96 "$here/photo.jpg"
convert -size 30x60 xc:blue -units PixelsPerCentimeter -density 28.34 "$here/photo.png"
echo "made lo_merge.docx photo.jpg photo.png"
