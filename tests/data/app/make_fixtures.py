#!/usr/bin/python3
"""Writes the workbooks of the window and slot tests with openpyxl and xlwt
(writers that are not ours). Run: /usr/bin/python3 tests/data/app/make_fixtures.py"""
import datetime
import os

import openpyxl
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def students():
    """Two sheets; the first has a text, a number, a fractional number, a date
    and a boolean in its first data row."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '学生名单'
    ws.append(['学号', '姓名', '班级', '成绩', '入学日期', '在校'])
    ws.append(['2021001', '张三', '一班', 12.5, datetime.datetime(2021, 11, 5, 12, 0, 0), True])
    ws.append(['2021002', '李四', '二班', 90, datetime.datetime(2021, 9, 1), False])
    ws2 = wb.create_sheet('成绩')
    ws2.append(['Name', 'Score'])
    ws2.append(['Alice', 3.5])
    wb.save(path('students.xlsx'))


def empty_header_cell():
    """The field row has an empty cell in its second column."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Sheet1'
    ws['A1'] = '学号'
    ws['C1'] = '姓名'
    ws['A2'] = '001'
    ws['B2'] = 'x'
    ws['C2'] = '王五'
    wb.save(path('empty_header_cell.xlsx'))


def three_rows():
    """Three rows: with field row 3 every preview value is empty."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Sheet1'
    ws.append(['标题', None])
    ws.append(['说明', None])
    ws.append(['编号', '名称'])
    wb.save(path('three_rows.xlsx'))


def no_columns():
    """The first sheet is empty (no columns), the second holds data."""
    wb = openpyxl.Workbook()
    wb.active.title = '空表'
    ws = wb.create_sheet('Data')
    ws.append(['A', 'B'])
    ws.append([1, 2])
    wb.save(path('no_columns.xlsx'))


def students_changed():
    """students.xlsx after an edit: the same sheets, another first row."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '学生名单'
    ws.append(['学号', '姓名'])
    ws.append(['2021009', '赵六'])
    ws2 = wb.create_sheet('成绩')
    ws2.append(['Name', 'Score'])
    wb.save(path('students_changed.xlsx'))


def students_xls():
    """A legacy workbook with one sheet."""
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('名单')
    for c, v in enumerate(['学号', '姓名', '班级']):
        ws.write(0, c, v)
    for c, v in enumerate([2021001, '张三', '一班']):
        ws.write(1, c, v)
    wb.save(path('students.xls'))


def class_list():
    """Three sheets; the third has a title row above its field row (row 2):
    序号, 学号, 班级, 姓名, 成绩."""
    wb = openpyxl.Workbook()
    wb.active.title = '说明'
    wb.active.append(['本工作簿用于交换测试'])
    ws2 = wb.create_sheet('空白')
    ws2.append(['编号'])
    ws = wb.create_sheet('班级名单')
    ws.append(['2021级一班名单'])
    ws.append(['序号', '学号', '班级', '姓名', '成绩'])
    ws.append([1, '2021001', '一班', '张三', 88])
    ws.append([2, '2021002', '一班', '李四', 92])
    wb.save(path('class_list.xlsx'))


def damaged():
    """Named like a workbook, but only text."""
    with open(path('damaged.xlsx'), 'w') as f:
        f.write('this is not a workbook\n')


MAKERS = [students, empty_header_cell, three_rows, no_columns, students_changed,
          students_xls, damaged, class_list]

if __name__ == '__main__':
    import sys
    # With names, only those fixtures: python3 make_fixtures.py class_list
    chosen = sys.argv[1:]
    for make in MAKERS:
        if not chosen or make.__name__ in chosen:
            make()
