# A LibreOffice Python macro: run inside soffice --headless (see
# make_fixtures.sh), it opens workbooks, makes LibreOffice's own row, column
# and range edits on them and saves them as .xlsx, so that the editor's
# results can be compared with LibreOffice's.
#
# The job file (its path in TV_LO_JOBS) holds one job a line:
#   IN<TAB>OUT<TAB>OP<TAB>OP...
# with the operations of `sheetdump --edit`, plus insert-cols:
#   insert-rows:S:ROW:N  delete-rows:S:ROW:N  insert-cols:S:COL:N
#   delete-cols:S:COL:N  move-range:S:FIRSTROW:FIRSTCOL:LASTROW:LASTCOL:ROWS:COLS
# (S the sheet's 1-based position, rows and columns 1-based). A job without
# operations only saves the file as LibreOffice writes it. Results go to
# TV_LO_JOBS.log, one line a job: ok or error with the reason.
import os

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.table import CellAddress, CellRangeAddress


def _prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def _apply(doc, op):
    fields = op.split(":")
    kind, n = fields[0], [int(x) for x in fields[1:]]
    index = n[0] - 1
    sheet = doc.Sheets.getByIndex(index)
    if kind == "insert-rows":
        sheet.Rows.insertByIndex(n[1] - 1, n[2])
    elif kind == "delete-rows":
        sheet.Rows.removeByIndex(n[1] - 1, n[2])
    elif kind == "insert-cols":
        sheet.Columns.insertByIndex(n[1] - 1, n[2])
    elif kind == "delete-cols":
        sheet.Columns.removeByIndex(n[1] - 1, n[2])
    elif kind == "move-range":
        first_row, first_col, last_row, last_col, rows, cols = n[1:]
        source = CellRangeAddress()
        source.Sheet = index
        source.StartRow, source.StartColumn = first_row - 1, first_col - 1
        source.EndRow, source.EndColumn = last_row - 1, last_col - 1
        target = CellAddress()
        target.Sheet = index
        target.Row, target.Column = first_row - 1 + rows, first_col - 1 + cols
        sheet.moveRange(target, source)
    else:
        raise ValueError("unknown operation " + op)


def run_jobs(*args):
    ctx = uno.getComponentContext()
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    jobs = os.environ["TV_LO_JOBS"]
    with open(jobs, encoding="utf-8") as f, open(jobs + ".log", "w", encoding="utf-8") as log:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 2:
                continue
            source, target, ops = fields[0], fields[1], [op for op in fields[2:] if op]
            try:
                doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                                   (_prop("Hidden", True),))
                try:
                    for op in ops:
                        _apply(doc, op)
                    doc.calculateAll()
                    doc.storeToURL(uno.systemPathToFileUrl(target),
                                   (_prop("FilterName", "Calc MS Excel 2007 XML"),))
                finally:
                    doc.close(True)
                log.write("ok\t" + target + "\n")
            except Exception as e:  # reported, the next job still runs
                log.write("error\t" + target + "\t" + repr(e) + "\n")
    desktop.terminate()


g_exportedScripts = (run_jobs,)
