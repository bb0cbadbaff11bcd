#!/usr/bin/env bash
# Makes the fixtures of the reference tests: workbooks written by openpyxl and
# by LibreOffice, and LibreOffice's own edits of them, made by the Python macro
# lo_edit.py run inside soffice --headless.
#   cases_openpyxl.xlsx          formula cases (a label in one cell, the formula
#                                beside it) on the edited sheet and on another,
#                                defined names, a print area and print titles,
#                                an auto-filter, conditional formats, validation,
#                                a chart, a hyperlink to a place and a comment
#   cases_openpyxl.EDIT.xlsx     LibreOffice's result of each EDIT below
#   list_openpyxl.xlsx           a list of people with totals, a summary sheet, a
#   list_libreoffice.xlsx        chart, a defined name, a print area, conditional
#                                formats and validation; the second as LibreOffice
#                                saves the first
#   list_*.JOB.xlsx              LibreOffice's result of each JOB below
#   placed_openpyxl.xlsx         pictures anchored in each of the four ways, a
#                                chart, a comment and a table with a formula on it
# Run from anywhere; needs /usr/bin/python3 with python3-openpyxl, soffice and
# LibreOffice's Python scripting (libreoffice-script-provider-python).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$here" "$tmp" <<'PY'
import sys
import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule, FormulaRule
from openpyxl.styles import PatternFill
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation

here, tmp = sys.argv[1], sys.argv[2]
red = PatternFill("solid", fgColor="FFC7CE")

# --- cases_openpyxl.xlsx: the formula cases of tests/formats/editor_refs_test.cpp
wb = openpyxl.Workbook()
data = wb.active
data.title = "Data"
for r in range(1, 21):
    for c in range(1, 6):
        data.cell(r, c, r * 10 + c)
cases = wb.create_sheet("Cases")
other = wb.create_sheet("My Sheet")
for r in range(1, 21):
    other.cell(r, 1, r * 100)
    other.cell(r, 2, f"=A{r}*2")  # formulas that read their own sheet only
other["C1"] = "=SUM(A1:A20)"
on_data = [
    "A5+$A$5+A$5+$A5", "SUM(A3:A8)", "SUM(A5:A8)", "SUM(A4:A5)", "SUM(A2:A4)", "SUM(A6:A3)",
    "SUM(A:A)+SUM($B:$C)", "SUM(4:6)+SUM($5:$5)", "SUM(A3:B8 A5:E5)", "SUM((A3:A4,A7:A8))",
    "a5+sum(a3:b8)", '"A5"&A5', 'INDIRECT("Data!A5")', "SUM({1,2;3,4})+IF(TRUE,A5,0)",
    "A5+'My Sheet'!A5", "B2+$C$3+SUM(B2:C3)", "SUM(B2:C4)+D2", "E12+SUM(E12:F13)", "SUM(E11:F13)",
    "B5+SUM(A1:C1)+SUM(B:B)", "SUM(C:D)+$B$2", "LOG10(A5)", '_xlfn.CONCAT(A5,"x")', "SUM(A5:A6)",
]
on_cases = [
    "Data!A5", "Data!$A$5", "SUM(Data!A3:A8)", "SUM(Data!A5:A6)", "Data!A4", "A5", "SUM(Data!A:A)",
    "SUM(Data!5:6)", "Data!B5", "SUM(Data:'My Sheet'!A5)", "SUM(data!A3:A8)", 'INDIRECT("Data!A5")',
    "SUM(Data!A5:Data!A8)", "'My Sheet'!A5", "Data!E12+SUM(Data!B2:C3)", "SUM(Data!B1:B3)", "'Data'!A5",
]
for i, f in enumerate(on_data):
    data.cell(30 + i, 20, "d%02d" % (i + 1))
    data.cell(30 + i, 21, "=" + f)
for i, f in enumerate(on_cases):
    cases.cell(3 + i, 1, "c%02d" % (i + 1))
    cases.cell(3 + i, 2, "=" + f)
wb.defined_names.append(DefinedName("Amounts", attr_text="Data!$B$2:$B$10"))
wb.defined_names.append(DefinedName("Cell5", attr_text="Data!$A$5"))
data.print_area = "A1:E20"
data.print_title_rows = "1:2"
data.auto_filter.ref = "A1:E20"
data.conditional_formatting.add("B2:B10", FormulaRule(formula=["B2>55"], fill=red))
data.conditional_formatting.add("C3:C10", FormulaRule(formula=["$A3>$A$2"], fill=red))
dv = DataValidation(type="list", formula1="$E$1:$E$5")
data.add_data_validation(dv)
dv.add("C2:C10")
dv2 = DataValidation(type="custom", formula1="D2>A2")
data.add_data_validation(dv2)
dv2.add("D2:D10")
data["B5"].comment = Comment("note on B5", "tester")
chart = BarChart()
chart.add_data(Reference(data, min_col=2, min_row=1, max_row=10), titles_from_data=True)
chart.set_categories(Reference(data, min_col=1, min_row=2, max_row=10))
cases.add_chart(chart, "E2")
cases["A1"] = "link"
cases["A1"].hyperlink = "#Data!B5"
wb.save(f"{here}/cases_openpyxl.xlsx")

# --- list_openpyxl.xlsx: a list of people with totals
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "名单"
ws.append(["姓名", "班级", "成绩", "加分", "总分"])
people = ["张伟", "王芳", "李娜", "赵敏", "刘强", "陈静", "杨磊", "黄军", "周丽", "吴秀英",
          "郑一", "孙二", "钱三", "冯四", "褚五", "卫六", "蒋七", "沈八", "韩九", "朱十"]
for i, name in enumerate(people):
    r = i + 2
    ws.append([name, ["一班", "二班", "三班"][i % 3], 50 + (i * 7) % 50, i % 4, f"=C{r}+D{r}"])
ws["A23"] = "合计"
ws["C23"] = "=SUM(C2:C21)"
ws["D23"] = "=SUM(D2:D21)"
ws["E23"] = "=SUM(E2:E21)"
ws["A24"] = "平均"
ws["C24"] = "=AVERAGE(C2:C21)"
ws["A25"] = "一班人数"
ws["C25"] = '=COUNTIF(B2:B21,"一班")'
ws.conditional_formatting.add("C2:C21", CellIsRule(operator="lessThan", formula=["60"], fill=red))
ws.conditional_formatting.add("E2:E21", FormulaRule(formula=["E2>$E$24"], fill=red))
dv = DataValidation(type="list", formula1='"一班,二班,三班"', allow_blank=True)
ws.add_data_validation(dv)
dv.add("B2:B21")
ws.print_area = "A1:E25"
wb.defined_names.append(DefinedName("成绩", attr_text="名单!$C$2:$C$21"))
summary = wb.create_sheet("汇总")
rows = [("成绩合计", "=SUM(成绩)"), ("最高分", "=MAX(名单!C2:C21)"),
        ("最高分者", "=INDEX(名单!A2:A21,MATCH(MAX(名单!C2:C21),名单!C2:C21,0))"),
        ("王芳总分", '=VLOOKUP("王芳",名单!A2:E21,5,FALSE)'), ("第四人总分两倍", "=名单!E5*2"),
        ("合计行", "=名单!E23")]
for label, f in rows:
    summary.append([label, f])
chart = BarChart()
chart.add_data(Reference(ws, min_col=3, min_row=1, max_row=21), titles_from_data=True)
chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=21))
summary.add_chart(chart, "D2")
wb.save(f"{here}/list_openpyxl.xlsx")

# --- placed_openpyxl.xlsx: what stands on cells
import struct, zipfile, zlib
from openpyxl.worksheet.table import Table
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet"
for r in range(1, 31):
    ws.cell(r, 1, r)
ws["C10"] = "名称"
ws["D10"] = "数量"
ws["E10"] = "单价"
for i in range(5):
    ws.cell(11 + i, 3, f"货品{i + 1}")
    ws.cell(11 + i, 4, i + 1)
    ws.cell(11 + i, 5, 10 * (i + 1))
ws.add_table(Table(displayName="Stock", ref="C10:E15"))
ws["G10"] = "=SUM(Stock[数量])"
ws["H2"].comment = Comment("note on H2", "tester")
chart = BarChart()
chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=10))
ws.add_chart(chart, "K20")
wb.save(f"{tmp}/placed.xlsx")

def png(w, h):
    raw = b"".join(b"\x00" + b"\xff\x00\x00" * w for _ in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def pic(i, kind, fc, fr, tc, tr):
    marker = lambda tag, c, r: (f"<{tag}><col>{c}</col><colOff>0</colOff><row>{r}</row>"
                                f"<rowOff>0</rowOff></{tag}>")
    body = ('<pic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><nvPicPr>'
            f'<cNvPr id="{10 + i}" name="Picture {i}"/><cNvPicPr/></nvPicPr><blipFill>'
            '<a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
            'r:embed="rIdPic"/><a:stretch><a:fillRect/></a:stretch></blipFill><spPr><a:xfrm>'
            '<a:off x="0" y="0"/><a:ext cx="762000" cy="381000"/></a:xfrm><a:prstGeom prst="rect">'
            '<a:avLst/></a:prstGeom></spPr></pic><clientData/>')
    if kind == "one":
        return f'<oneCellAnchor>{marker("from", fc, fr)}<ext cx="762000" cy="381000"/>{body}</oneCellAnchor>'
    return f'<twoCellAnchor editAs="{kind}">{marker("from", fc, fr)}{marker("to", tc, tr)}{body}</twoCellAnchor>'

# Picture 1 moves and sizes with its cells, 2 moves only, 3 is anchored at one
# cell, 4 stays where it is; 0-based rows 4..6 (rows 5 to 7).
pics = (pic(1, "twoCell", 2, 4, 4, 6) + pic(2, "oneCell", 5, 4, 7, 6) + pic(3, "one", 8, 4, 0, 0) +
        pic(4, "absolute", 11, 4, 13, 6))
zin = zipfile.ZipFile(f"{tmp}/placed.xlsx")
zout = zipfile.ZipFile(f"{here}/placed_openpyxl.xlsx", "w", zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == "xl/drawings/drawing1.xml":
        data = data.replace(b"</wsDr>", pics.encode() + b"</wsDr>")
    elif item.filename == "xl/drawings/_rels/drawing1.xml.rels":
        data = data.replace(b"</Relationships>",
            b'<Relationship Id="rIdPic" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            b'relationships/image" Target="../media/image1.png"/></Relationships>')
    elif item.filename == "[Content_Types].xml":
        data = data.replace(b"<Default ", b'<Default Extension="png" ContentType="image/png"/><Default ', 1)
    zout.writestr(item, data)
zout.writestr("xl/media/image1.png", png(4, 2))
zout.close()
PY

# LibreOffice's edits. Each job: input, output, operations.
jobs="$tmp/jobs.txt"
: > "$jobs"
job() { printf '%s' "$1"; shift; for f in "$@"; do printf '\t%s' "$f"; done; printf '\n'; }
{
  job "$here/list_openpyxl.xlsx" "$here/list_libreoffice.xlsx"
  for edit in insert-rows:1:5:2 delete-rows:1:5:2 insert-cols:1:2:1 delete-cols:1:2:1 \
               move-range:1:2:2:3:3:10:3; do
    job "$here/cases_openpyxl.xlsx" "$here/cases_openpyxl.${edit//:/_}.xlsx" "$edit"
  done
  for src in list_openpyxl list_libreoffice; do
    job "$here/$src.xlsx" "$here/$src.rows.xlsx" delete-rows:1:5:3 insert-rows:1:10:2
    job "$here/$src.xlsx" "$here/$src.cols.xlsx" delete-cols:1:4:1
    job "$here/$src.xlsx" "$here/$src.move.xlsx" move-range:1:1:1:25:5:2:1
  done
} >> "$jobs"

profile="$tmp/profile"
mkdir -p "$profile/user/Scripts/python"
cp "$here/lo_edit.py" "$profile/user/Scripts/python/"
TV_LO_JOBS="$jobs" timeout 600 soffice --headless -env:UserInstallation="file://$profile" \
  'vnd.sun.star.script:lo_edit.py$run_jobs?language=Python&location=user' >/dev/null 2>&1 || true
cat "$jobs.log"
if grep -qv '^ok' "$jobs.log" || [ "$(wc -l < "$jobs.log")" -ne "$(wc -l < "$jobs")" ]; then
  echo "LibreOffice did not make every file" >&2
  exit 1
fi
