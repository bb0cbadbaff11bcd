/* Writes the two tables of the match benchmark, ROWS x 10 each, with
   libxlsxwriter in constant-memory mode.
   usage: gen_match_xlsx TABLE1.xlsx TABLE2.xlsx ROWS
   Table 1 (名单): 学号 is unique but for every 500th row, which repeats the
   row before it with another 姓名 (the second key). Table 2 (Sheet1): the same
   学号 in another order; every 200th is missing from table 1, and the repeated
   ones carry the 姓名 that picks one of the two records. */
#include <stdio.h>
#include <stdlib.h>
#include <xlsxwriter.h>

static const char *surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
static const char *given[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军"};
static const char *classes[] = {"一年级一班", "一年级二班", "二年级一班", "三年级三班"};

static void name_of(char *buf, size_t n, long r) {
    snprintf(buf, n, "%s%s%ld", surnames[r % 10], given[(r / 10) % 10], r % 97);
}

static long key_of(long r) { return r % 500 == 0 ? 20210000 + r - 1 : 20210000 + r; }

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    long rows = atol(argv[3]);
    lxw_workbook_options opt = {.constant_memory = LXW_TRUE, .tmpdir = NULL, .use_zip64 = LXW_TRUE};
    char buf[128];

    lxw_workbook *wb = workbook_new_opt(argv[1], &opt);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "名单");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy/mm/dd");
    const char *head1[] = {"学号", "姓名", "性别", "出生日期", "班级", "成绩", "身份证号", "住址", "入学时间", "备注"};
    for (int c = 0; c < 10; c++) worksheet_write_string(ws, 0, c, head1[c], NULL);
    for (long r = 1; r < rows; r++) {
        snprintf(buf, sizeof buf, "%ld", key_of(r));
        worksheet_write_string(ws, r, 0, buf, NULL);
        name_of(buf, sizeof buf, r);
        worksheet_write_string(ws, r, 1, buf, NULL);
        worksheet_write_string(ws, r, 2, r % 2 ? "男" : "女", NULL);
        worksheet_write_number(ws, r, 3, 38000 + (r % 3650), date);
        worksheet_write_string(ws, r, 4, classes[r % 4], NULL);
        worksheet_write_number(ws, r, 5, (r % 1000) / 10.0, NULL);
        snprintf(buf, sizeof buf, "1101011990%08ld", r);
        worksheet_write_string(ws, r, 6, buf, NULL);
        snprintf(buf, sizeof buf, "北京市海淀区第%ld号", r % 5000);
        worksheet_write_string(ws, r, 7, buf, NULL);
        worksheet_write_number(ws, r, 8, 44440.375 + (r % 400), date);
        worksheet_write_string(ws, r, 9, r % 7 ? "" : "转学", NULL);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) return 1;

    wb = workbook_new_opt(argv[2], &opt);
    ws = workbook_add_worksheet(wb, "Sheet1");
    const char *head2[] = {"学号", "姓名", "成绩", "电话", "家长", "班主任", "宿舍", "籍贯", "民族", "备注"};
    for (int c = 0; c < 10; c++) worksheet_write_string(ws, 0, c, head2[c], NULL);
    for (long i = 1; i < rows; i++) {
        /* Table 1's rows in reverse order. */
        long r = rows - i;
        if (i % 200 == 0)
            snprintf(buf, sizeof buf, "M%ld", i);
        else
            snprintf(buf, sizeof buf, "%ld", key_of(r));
        worksheet_write_string(ws, i, 0, buf, NULL);
        name_of(buf, sizeof buf, r);
        worksheet_write_string(ws, i, 1, buf, NULL);
        worksheet_write_number(ws, i, 2, (r % 1000) / 10.0, NULL);
        snprintf(buf, sizeof buf, "138%08ld", i);
        worksheet_write_string(ws, i, 3, buf, NULL);
        snprintf(buf, sizeof buf, "%s%s", surnames[(i / 3) % 10], given[i % 10]);
        worksheet_write_string(ws, i, 4, buf, NULL);
        worksheet_write_string(ws, i, 5, given[(i / 7) % 10], NULL);
        snprintf(buf, sizeof buf, "%ld号楼%ld室", i % 30, i % 600);
        worksheet_write_string(ws, i, 6, buf, NULL);
        worksheet_write_string(ws, i, 7, i % 3 ? "北京" : "河北", NULL);
        worksheet_write_string(ws, i, 8, i % 11 ? "汉族" : "回族", NULL);
        worksheet_write_string(ws, i, 9, i % 5 ? "" : "走读", NULL);
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
