#!/usr/bin/python3
"""Writes the workbooks of the match tests with openpyxl and xlwt (writers
that are not ours). Run: /usr/bin/python3 tests/data/match/make_fixtures.py"""
import os

import openpyxl
import xlwt
from openpyxl.styles import Font

HERE = os.path.dirname(os.path.abspath(__file__))

LONG = '这是一段很长的备注文字，用来检查列宽的上限是否为五十个字符宽度，再长也不会更宽了。'

# Table 1: 学号 is the first key, 姓名 the second; 成绩 holds numbers and a text.
TABLE1 = [
    ['学号', '姓名', '班级', '成绩', '备注'],
    ['A001', '张三', '一班', 5, 'abc'],
    ['A002', '李四', '二班', 88, None],
    ['A002', '王五', '三班', 77, None],
    ['A003', '赵六', '一班', 60, None],
    ['A003', '赵六', '二班', 61, None],
    ['A003', '钱七', '三班', 62, None],
    [12, '整数', '四班', 70, None],
    [None, '空一', '五班', 1, None],
    [None, '空二', '五班', 2, None],
    ['A004', '孙八', '六班', '5', LONG],
]

# Table 2: one row per case of the lookup.
TABLE2 = [
    ['学号', '姓名', '成绩'],
    ['A001', '张三', '5 '],    # found; 5 against "5 " differs
    ['A004', '孙八', 5],       # found; the text 5 against the number 5 agrees
    ['A002', '李四', 88],      # twice; second key picks one
    ['A002', '周九', 1],       # twice; second key unknown
    ['A003', '赵六', 60],      # three times; second key still twice
    ['A003', '张三', 1],       # three times; second key only under another first key
    ['A009', '无名', 1],       # not found
    ['12', '整数', 70],        # the text 12 finds the number 12
    [None, '空一', 1],         # an empty key finds the empty keys
]


def table1():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '名单'
    for row in TABLE1:
        ws.append(row)
    ws.column_dimensions['A'].width = 14
    wb.save(os.path.join(HERE, 'table1.xlsx'))


def table2():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Sheet1'
    for row in TABLE2:
        ws.append(row)
    ws['A1'].font = Font(bold=True)
    ws.column_dimensions['B'].width = 20
    # A second sheet with a title row above the field row and a merged range
    # reaching into the appended columns.
    titled = wb.create_sheet('带标题的名单')
    titled.append(['二〇二一级学生名单'])
    titled.merge_cells('A1:E1')
    for row in TABLE2:
        titled.append(row)
    wb.create_sheet('其他')['A1'] = '不变'
    wb.save(os.path.join(HERE, 'table2.xlsx'))


def table2_xls():
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('Sheet1')
    for r, row in enumerate(TABLE2):
        for c, v in enumerate(row):
            if v is not None:
                ws.write(r, c, v)
    wb.save(os.path.join(HERE, 'table2.xls'))


def both_in_one():
    """Both tables as two sheets of one workbook."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '名单'
    for row in TABLE1:
        ws.append(row)
    ws2 = wb.create_sheet('Sheet1')
    for row in TABLE2:
        ws2.append(row)
    wb.save(os.path.join(HERE, 'both.xlsx'))


def progress(rows, name):
    """A table of `rows` data rows keyed K1, K2, ...; every third key is
    missing from the other table of the same size."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Sheet1'
    ws.append(['学号', '姓名'])
    for i in range(1, rows + 1):
        ws.append(['K%d' % i if i % 3 or name.startswith('progress1') else 'X%d' % i, '名%d' % i])
    wb.save(os.path.join(HERE, name))


if __name__ == '__main__':
    table1()
    table2()
    table2_xls()
    both_in_one()
    progress(101, 'progress1_101.xlsx')
    progress(101, 'progress2_101.xlsx')
    progress(100, 'progress1_100.xlsx')
