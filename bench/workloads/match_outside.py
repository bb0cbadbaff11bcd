#!/usr/bin/python3
"""The match job of the benchmark done with outside libraries, for comparison:
   match_outside.py pandas|openpyxl TABLE1 TABLE2 OUT
pandas: both sheets read with read_excel, joined with merge on 学号 (table 1's
keys made unique first, as a left join of a lookup does), and the result sheet
appended to a copy of table 2's workbook with openpyxl.
openpyxl: the way the program used to work with xlrd and openpyxl (xlrd 2 reads
only .xls, so openpyxl's read-only mode plays its part for .xlsx): table 1 read
into a dict of key -> rows, table 2 looked up row by row, the sheet copied,
the columns appended and the workbook saved.
Prints wall seconds."""
import shutil
import sys
import time

import openpyxl

mode, t1, t2, out = sys.argv[1:5]
shutil.copyfile(t2, out)
start = time.perf_counter()
APPEND = ['班级', '身份证号', '住址']

if mode == 'pandas':
    import pandas as pd
    a = pd.read_excel(t1, dtype=str, engine='openpyxl')
    b = pd.read_excel(t2, dtype=str, engine='openpyxl')
    counts = a['学号'].value_counts()
    uniq = a[a['学号'].map(counts) == 1][['学号'] + APPEND + ['成绩']]
    m = b.merge(uniq, on='学号', how='left', suffixes=('', '_1'))
    m['check'] = (m['成绩'] == m['成绩_1']).map({True: '√', False: '×'})
    wb = openpyxl.load_workbook(out)
    ws = wb.copy_worksheet(wb.worksheets[0])
    ws.title = '数据匹配后的【Sheet1】(1)'
    c0 = ws.max_column
    for j, name in enumerate(APPEND + ['check']):
        ws.cell(row=1, column=c0 + 1 + j, value=name)
        for i, v in enumerate(m[name].fillna('Error:未找到！').tolist()):
            ws.cell(row=i + 2, column=c0 + 1 + j, value=str(v))
    wb.save(out)
else:
    src = openpyxl.load_workbook(t1, read_only=True)
    rows = list(src.worksheets[0].iter_rows(values_only=True))
    head = rows[0]
    cols = [head.index(n) for n in APPEND]
    score = head.index('成绩')
    index = {}
    for r, row in enumerate(rows[1:]):
        index.setdefault(str(row[0]), []).append(r)
    data = rows[1:]
    wb = openpyxl.load_workbook(out)
    ws = wb.copy_worksheet(wb.worksheets[0])
    ws.title = '数据匹配后的【Sheet1】(1)'
    c0 = ws.max_column
    for j, name in enumerate(APPEND + ['check']):
        ws.cell(row=1, column=c0 + 1 + j, value=name)
    for i, row in enumerate(ws.iter_rows(min_row=2, max_col=3, values_only=True)):
        hit = index.get(str(row[0]), [])
        if len(hit) == 1:
            rec = data[hit[0]]
            vals = [str(rec[c]) for c in cols] + ['√' if str(rec[score]) == str(row[2]) else '×']
        else:
            vals = ['Error:未找到！' if not hit else 'Error:有重复！'] * len(APPEND) + [' ']
        for j, v in enumerate(vals):
            ws.cell(row=i + 2, column=c0 + 1 + j, value=v)
    wb.save(out)
print('%.3f' % (time.perf_counter() - start))
