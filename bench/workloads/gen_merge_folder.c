/* Writes the .xlsx files of the merge workload with libxlsxwriter: a folder
   of COUNT workbooks of ROWS rows x 10 columns of a student list, each with a
   title row and the field row (row 2). File i (from 1) is "班级NNNN.xlsx";
   every 10th is left out (bench/workloads/gen_merge_xls.py writes those as
   .xls); every 7th has an extra field 电话 (11 columns); every 13th lacks 备注
   (so it is not of the kind); every 5th holds its rows in two sheets of half
   the rows each and a third sheet 说明 that is of another kind.
   usage: gen_merge_folder FOLDER COUNT ROWS */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xlsxwriter.h>

static const char *surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
static const char *given[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军"};
static const char *hobbies[] = {"读书", "游泳", "跑步", "绘画", "音乐", "书法", "围棋"};

static void sheet(lxw_workbook *wb, lxw_format *date, const char *name, long file, long from,
                  long to) {
    lxw_worksheet *ws = workbook_add_worksheet(wb, name);
    int extra = file % 7 == 0, lacks = file % 13 == 0;
    const char *head[] = {"序号", "姓名", "系部", "班级", "性别", "成绩", "出生日期", "爱好", "住址", "备注"};
    char buf[128];
    snprintf(buf, sizeof buf, "第%ld班名单", file);
    worksheet_write_string(ws, 0, 0, buf, NULL);
    int cols = lacks ? 9 : 10;
    for (int c = 0; c < cols; c++) worksheet_write_string(ws, 1, c, head[c], NULL);
    if (extra) worksheet_write_string(ws, 1, cols, "电话", NULL);
    lxw_row_t r = 2;
    for (long i = from; i < to; i++, r++) {
        long k = file * 100000 + i;
        worksheet_write_number(ws, r, 0, (double)(i + 1), NULL);
        snprintf(buf, sizeof buf, "%s%s", surnames[k % 10], given[(k / 10) % 10]);
        worksheet_write_string(ws, r, 1, buf, NULL);
        snprintf(buf, sizeof buf, "第%02ld系", file % 50 + 1);
        worksheet_write_string(ws, r, 2, buf, NULL);
        snprintf(buf, sizeof buf, "%ld班", file);
        worksheet_write_string(ws, r, 3, buf, NULL);
        worksheet_write_string(ws, r, 4, k % 2 ? "男" : "女", NULL);
        worksheet_write_number(ws, r, 5, (double)(k % 1000) / 10.0, NULL);
        worksheet_write_number(ws, r, 6, 36000 + (double)(k % 3650), date);
        snprintf(buf, sizeof buf, "%s、%s", hobbies[k % 7], hobbies[(k + 3) % 7]);
        worksheet_write_string(ws, r, 7, buf, NULL);
        snprintf(buf, sizeof buf, "北京市海淀区第%ld号", k % 5000);
        worksheet_write_string(ws, r, 8, buf, NULL);
        if (!lacks && i % 7 == 0) worksheet_write_string(ws, r, 9, "转学", NULL);
        if (extra) {
            snprintf(buf, sizeof buf, "138%08ld", k % 100000000);
            worksheet_write_string(ws, r, cols, buf, NULL);
        }
    }
}

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    long count = atol(argv[2]), rows = atol(argv[3]);
    char path[4096];
    for (long f = 1; f <= count; f++) {
        if (f % 10 == 0) continue;
        snprintf(path, sizeof path, "%s/班级%04ld.xlsx", argv[1], f);
        lxw_workbook *wb = workbook_new(path);
        lxw_format *date = workbook_add_format(wb);
        format_set_num_format(date, "yyyy/mm/dd");
        if (f % 5 == 0) {
            sheet(wb, date, "上半", f, 0, rows / 2);
            sheet(wb, date, "下半", f, rows / 2, rows);
            lxw_worksheet *note = workbook_add_worksheet(wb, "说明");
            worksheet_write_string(note, 0, 0, "本表由班主任填写", NULL);
        } else {
            sheet(wb, date, "名单", f, 0, rows);
        }
        if (workbook_close(wb) != LXW_NO_ERROR) return 1;
    }
    return 0;
}
