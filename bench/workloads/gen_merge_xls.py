#!/usr/bin/python3
"""Writes the .xls files of the merge workload with xlwt: every 10th workbook
of COUNT ("班级NNNN.xls"), ROWS rows x 10 columns of the same list as
gen_merge_folder.c writes (a title row, the field row 2); every 5th of them
(files 50, 100, ...) in two sheets of half the rows each.
usage: gen_merge_xls.py FOLDER COUNT ROWS"""
import datetime
import os
import sys

import xlwt

folder, count, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
surnames = "张王李赵刘陈杨黄周吴"
given = ["伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军"]
hobbies = ["读书", "游泳", "跑步", "绘画", "音乐", "书法", "围棋"]
head = ["序号", "姓名", "系部", "班级", "性别", "成绩", "出生日期", "爱好", "住址", "备注"]
date = xlwt.easyxf(num_format_str="yyyy/mm/dd")
base = datetime.date(1898, 12, 30)


def sheet(wb, name, f, lo, hi):
    ws = wb.add_sheet(name)
    ws.write(0, 0, "第%d班名单" % f)
    for c, h in enumerate(head):
        ws.write(1, c, h)
    for r, i in enumerate(range(lo, hi), start=2):
        k = f * 100000 + i
        ws.write(r, 0, i + 1)
        ws.write(r, 1, surnames[k % 10] + given[(k // 10) % 10])
        ws.write(r, 2, "第%02d系" % (f % 50 + 1))
        ws.write(r, 3, "%d班" % f)
        ws.write(r, 4, "男" if k % 2 else "女")
        ws.write(r, 5, (k % 1000) / 10.0)
        ws.write(r, 6, base + datetime.timedelta(days=36000 + k % 3650), date)
        ws.write(r, 7, hobbies[k % 7] + "、" + hobbies[(k + 3) % 7])
        ws.write(r, 8, "北京市海淀区第%d号" % (k % 5000))
        if i % 7 == 0:
            ws.write(r, 9, "转学")


for f in range(10, count + 1, 10):
    wb = xlwt.Workbook(encoding="utf-8")
    if f % 50 == 0:
        sheet(wb, "上半", f, 0, rows // 2)
        sheet(wb, "下半", f, rows // 2, rows)
    else:
        sheet(wb, "名单", f, 0, rows)
    wb.save(os.path.join(folder, "班级%04d.xls" % f))
