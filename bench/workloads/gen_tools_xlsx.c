/* Writes the batch tools' workload with libxlsxwriter in constant-memory mode:
   a title row merged across the ten columns, the field row (row 2), then ROWS
   data rows of a student list. 系部 has 50 values (the split field), 班级 8;
   爱好 holds one to three items joined with "、" (the cells split into rows);
   every 200th row merges 住址 across 备注; every 5000th row is left blank.
   With "sorted", 系部 comes in 50 blocks in order instead (the workload of
   the tools that want the sheet sorted by a field).
   usage: gen_tools_xlsx OUT.xlsx ROWS [sorted] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xlsxwriter.h>

static const char *surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
static const char *given[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军"};
static const char *hobbies[] = {"读书", "游泳", "跑步", "绘画", "音乐", "书法", "围棋"};

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) return 2;
    long rows = atol(argv[2]);
    int sorted = argc == 4 && strcmp(argv[3], "sorted") == 0;
    lxw_workbook_options opt = {.constant_memory = LXW_TRUE, .tmpdir = NULL, .use_zip64 = LXW_TRUE};
    lxw_workbook *wb = workbook_new_opt(argv[1], &opt);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "学生名单");
    lxw_format *title = workbook_add_format(wb);
    format_set_bold(title);
    format_set_align(title, LXW_ALIGN_CENTER);
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy/mm/dd");
    lxw_format *merged = workbook_add_format(wb);
    format_set_bg_color(merged, 0xFFFF00);
    worksheet_set_column(ws, 1, 1, 12, NULL);
    worksheet_set_column(ws, 8, 8, 30, NULL);
    worksheet_set_row(ws, 0, 28, NULL);
    worksheet_merge_range(ws, 0, 0, 0, 9, "2021级学生名单", title);
    const char *head[] = {"序号", "姓名", "系部", "班级", "性别", "成绩", "出生日期", "爱好", "住址", "备注"};
    for (int c = 0; c < 10; c++) worksheet_write_string(ws, 1, c, head[c], NULL);
    char buf[128];
    for (long i = 1; i <= rows; i++) {
        lxw_row_t r = (lxw_row_t)(i + 1);
        if (i % 5000 == 2500) continue; /* a blank row */
        worksheet_write_number(ws, r, 0, (double)i, NULL);
        snprintf(buf, sizeof buf, "%s%s", surnames[i % 10], given[(i / 10) % 10]);
        worksheet_write_string(ws, r, 1, buf, NULL);
        snprintf(buf, sizeof buf, "第%02ld系", sorted ? (i - 1) * 50 / rows + 1 : (i * 7) % 50 + 1);
        worksheet_write_string(ws, r, 2, buf, NULL);
        snprintf(buf, sizeof buf, "%ld班", (i * 3) % 8 + 1);
        worksheet_write_string(ws, r, 3, buf, NULL);
        worksheet_write_string(ws, r, 4, i % 2 ? "男" : "女", NULL);
        worksheet_write_number(ws, r, 5, (double)(i % 1000) / 10.0, NULL);
        worksheet_write_number(ws, r, 6, 36000 + (double)(i % 3650), date);
        long n = i % 3 + 1;
        buf[0] = 0;
        for (long k = 0; k < n; k++) {
            if (k) snprintf(buf + strlen(buf), sizeof buf - strlen(buf), "、");
            snprintf(buf + strlen(buf), sizeof buf - strlen(buf), "%s", hobbies[(i + k * 3) % 7]);
        }
        worksheet_write_string(ws, r, 7, buf, NULL);
        snprintf(buf, sizeof buf, "北京市海淀区第%ld号", i % 5000);
        if (i % 200 == 0) {
            worksheet_merge_range(ws, r, 8, r, 9, buf, merged);
        } else {
            worksheet_write_string(ws, r, 8, buf, NULL);
            if (i % 7 == 0) worksheet_write_string(ws, r, 9, "转学", NULL);
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
