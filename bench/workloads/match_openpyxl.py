#!/usr/bin/python3
# The match-output shape with openpyxl: load, copy the first sheet, write one
# text column into the copy for every row, save. Prints wall seconds.
import sys, time
import openpyxl

src, out = sys.argv[1], sys.argv[2]
t = time.perf_counter()
wb = openpyxl.load_workbook(src)
copy = wb.copy_worksheet(wb.worksheets[0])
copy.title = "数据匹配后的【Sheet1】(1)"
rows, col = copy.max_row, copy.max_column + 1
for r in range(1, rows + 1):
    copy.cell(row=r, column=col).value = "匹配结果" + str(r)
wb.active = len(wb.worksheets) - 1
wb.save(out)
print("%.3f" % (time.perf_counter() - t))
