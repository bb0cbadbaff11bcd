#!/usr/bin/python3
"""Writes ROWS x 10 .xls of the same shape with xlwt. usage: gen_xls.py OUT ROWS"""
import datetime
import sys

import xlwt

out, rows = sys.argv[1], int(sys.argv[2])
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("名单")
date = xlwt.easyxf(num_format_str="yyyy/mm/dd")
surnames = "张王李赵刘陈杨黄周吴"
given = ["伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军"]
classes = ["一年级一班", "一年级二班", "二年级一班", "三年级三班"]
for c, h in enumerate(["学号", "姓名", "性别", "出生日期", "班级", "成绩", "身份证号", "住址", "入学时间", "备注"]):
    ws.write(0, c, h)
base = datetime.date(2004, 1, 1)
for r in range(1, rows):
    ws.write(r, 0, 20210000 + r)
    ws.write(r, 1, surnames[r % 10] + given[(r // 10) % 10])
    ws.write(r, 2, "男" if r % 2 else "女")
    ws.write(r, 3, base + datetime.timedelta(days=r % 3650), date)
    ws.write(r, 4, classes[r % 4])
    ws.write(r, 5, (r % 1000) / 10.0)
    ws.write(r, 6, "1101011990%08d" % r)
    ws.write(r, 7, "北京市海淀区第%d号" % (r % 5000))
    ws.write(r, 8, 44440.375 + (r % 400), date)
    ws.write(r, 9, "" if r % 7 else "转学")
wb.save(out)
