#!/usr/bin/python3
# Prints what openpyxl reads from a workbook, one fact a line, for the editor
# tests to compare:  cell SHEET!A1 TYPE VALUE | style SHEET!A1 ... | merged ...
import sys
import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
print("sheets", "|".join(wb.sheetnames))
print("active", wb.sheetnames.index(wb.active.title))
print("named_styles", "|".join(str(s) for s in wb.named_styles))
for name in wb.defined_names.definedName if hasattr(wb.defined_names, "definedName") else []:
    print("defined", name.name, name.localSheetId, name.attr_text)
for ws in wb.worksheets:
    t = ws.title
    print("sheet", t, ws.max_row, ws.max_column, "selected" if ws.sheet_view.tabSelected else "-")
    print("view", t, ws.sheet_view.view, ws.sheet_view.topLeftCell,
          ws.sheet_view.selection[0].activeCell if ws.sheet_view.selection else None,
          ws.sheet_view.selection[0].sqref if ws.sheet_view.selection else None)
    for m in ws.merged_cells.ranges:
        print("merged", t, m.coord)
    for k, d in sorted(ws.column_dimensions.items()):
        if d.customWidth:
            print("width", t, k, d.width)
    for k, d in sorted(ws.row_dimensions.items()):
        if d.ht is not None and d.customHeight:
            print("height", t, k, d.ht)
    for b in ws.row_breaks.brk:
        print("rowbreak", t, b.id)
    for b in ws.col_breaks.brk:
        print("colbreak", t, b.id)
    if ws.print_title_rows:
        print("print_title_rows", t, ws.print_title_rows)
    for dv in ws.data_validations.dataValidation:
        print("validation", t, dv.sqref)
    for cf in ws.conditional_formatting:
        print("conditional", t, cf.sqref)
    for h in ws._hyperlinks:
        print("hyperlink", t, h.ref)
    for row in ws.iter_rows():
        for c in row:
            ref = f"{t}!{c.coordinate}"
            if c.value is not None:
                print("cell", ref, type(c.value).__name__, repr(c.value))
            if c.comment:
                print("comment", ref, repr(c.comment.text), c.comment.author)
            if c.has_style:
                f = c.font
                print("style", ref, "style=" + c.style, "bold=%s" % f.b, "size=%s" % f.sz,
                      "color=%s" % (f.color.rgb if f.color is not None else None),
                      "fill=%s/%s" % (c.fill.fill_type, c.fill.fgColor.rgb),
                      "numfmt=%s" % c.number_format, "halign=%s" % c.alignment.horizontal,
                      "shrink=%s" % c.alignment.shrink_to_fit, "wrap=%s" % c.alignment.wrap_text,
                      "left=%s" % c.border.left.style, "locked=%s" % c.protection.locked,
                      "hidden=%s" % c.protection.hidden)
