#!/usr/bin/env bash
# Makes the workbook editor's fixtures with writers that are not ours:
#   openpyxl_basic.xlsx   openpyxl: values of every kind, styles, a merged range,
#                         a comment, column widths, two sheets
#   lo_fidelity.xlsx      LibreOffice (from an openpyxl draft): a chart, a picture,
#                         comments, data validation, conditional formatting, a
#                         defined name and two more sheets
# Run from anywhere; needs /usr/bin/python3 with python3-openpyxl and soffice.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$here" "$tmp" <<'PY'
import sys, zlib, struct, zipfile, datetime
import openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import Font, PatternFill, Alignment, Border, Side
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.formatting.rule import CellIsRule
from openpyxl.chart import BarChart, Reference
from openpyxl.workbook.defined_name import DefinedName

here, tmp = sys.argv[1], sys.argv[2]

# --- openpyxl_basic.xlsx
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["name", "count", "when", "ok", "formula"])
ws.append(["甲", 12, datetime.datetime(2020, 9, 7), True, "=B2*2"])
ws.append(["  spaced ", 3.5, datetime.datetime(2021, 1, 2, 10, 30, 15), False, "=SUM(B2:B3)"])
ws.append(["x", -7, None, None, None])
ws["A1"].font = Font(bold=True, color="FF0000")
ws["B1"].fill = PatternFill("solid", fgColor="00FF00")
ws["C1"].alignment = Alignment(horizontal="center", wrap_text=True)
ws["D1"].border = Border(left=Side(style="thin", color="0000FF"))
ws["B3"].number_format = "0.00"
ws["A2"].comment = Comment("first note", "tester")
ws.merge_cells("A6:C7")
ws["A6"] = "merged"
ws.column_dimensions["A"].width = 20
ws.row_dimensions[2].height = 30
ws2 = wb.create_sheet("Second")
ws2["A1"] = "second sheet"
wb.save(f"{here}/openpyxl_basic.xlsx")

# --- draft for lo_fidelity.xlsx
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["item", "amount"])
for i in range(1, 6):
    ws.append([f"item{i}", i * 10])
ws["A2"].comment = Comment("note on item1", "tester")
ws["B6"].comment = Comment("note on item5", "tester")
dv = DataValidation(type="list", formula1='"yes,no"', allow_blank=True)
ws.add_data_validation(dv)
dv.add("C2:C6")
ws.conditional_formatting.add("B2:B6", CellIsRule(operator="greaterThan", formula=["25"],
                                                 fill=PatternFill("solid", fgColor="FFC7CE")))
wb.defined_names.append(DefinedName("Amounts", attr_text="Data!$B$2:$B$6"))
chart = BarChart()
chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=6), titles_from_data=True)
chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=6))
ws.add_chart(chart, "E2")
s2 = wb.create_sheet("Notes")
s2["A1"] = "notes sheet"
s3 = wb.create_sheet("Summary")
s3["A1"] = "total"
s3["B1"] = "=SUM(Data!B2:B6)"
wb.save(f"{tmp}/draft.xlsx")

# A picture: a 4x2 PNG placed by a second anchor in the chart's drawing.
def png(w, h):
    raw = b"".join(b"\x00" + b"\xff\x00\x00" * w for _ in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

zin = zipfile.ZipFile(f"{tmp}/draft.xlsx")
zout = zipfile.ZipFile(f"{tmp}/fidelity.xlsx", "w", zipfile.ZIP_DEFLATED)
pic = ('<xdr:twoCellAnchor editAs="oneCell"><xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>20</xdr:row>'
       '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff>'
       '<xdr:row>22</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:pic><xdr:nvPicPr>'
       '<xdr:cNvPr id="9" name="Picture 9"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>'
       '<a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rIdPic"/>'
       '<a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x="0" y="0"/>'
       '<a:ext cx="762000" cy="381000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>'
       '</a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>')
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == "xl/drawings/drawing1.xml":
        # openpyxl writes the drawing in the default namespace.
        body = pic.replace("xdr:", "").replace("<pic>", '<pic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">')
        data = data.replace(b"</wsDr>", body.encode() + b"</wsDr>")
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
soffice --headless -env:UserInstallation=file://$tmp/profile --convert-to 'xlsx:Calc MS Excel 2007 XML' \
  --outdir "$tmp/out" "$tmp/fidelity.xlsx" >/dev/null 2>&1
cp "$tmp/out/fidelity.xlsx" "$here/lo_fidelity.xlsx"
echo "made openpyxl_basic.xlsx lo_fidelity.xlsx"
