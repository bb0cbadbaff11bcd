/* Writes ROWS x 10 workbook with numbers, dates and Chinese texts, the shape of
   a large staff or admission list, with libxlsxwriter in constant-memory mode.
   usage: gen_big_xlsx OUT.xlsx ROWS */
#include <stdio.h>
#include <stdlib.h>
#include <xlsxwriter.h>

static const char *surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
static const char *given[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "军"};
static const char *classes[] = {"一年级一班", "一年级二班", "二年级一班", "三年级三班"};

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    long rows = atol(argv[2]);
    /* Constant-memory mode keeps just the current row, so cells must be written in row order, as
       the loops below do. */
    lxw_workbook_options opt = {.constant_memory = LXW_TRUE, .tmpdir = NULL, .use_zip64 = LXW_TRUE};
    lxw_workbook *wb = workbook_new_opt(argv[1], &opt);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "名单");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy/mm/dd");
    const char *head[] = {"学号", "姓名", "性别", "出生日期", "班级", "成绩", "身份证号", "住址", "入学时间", "备注"};
    for (int c = 0; c < 10; c++) worksheet_write_string(ws, 0, c, head[c], NULL);
    char buf[128];
    /* Row 0 holds the headings, so ROWS counts them too: 1000 gives 999 records. */
    for (long r = 1; r < rows; r++) {
        worksheet_write_number(ws, r, 0, 20210000 + r, NULL);
        /* The surname changes every row and the given name every ten, so names repeat after 100
           rows; r = 23 gives 赵娜. */
        snprintf(buf, sizeof buf, "%s%s", surnames[r % 10], given[(r / 10) % 10]);
        worksheet_write_string(ws, r, 1, buf, NULL);
        worksheet_write_string(ws, r, 2, r % 2 ? "男" : "女", NULL);
        worksheet_write_number(ws, r, 3, 38000 + (r % 3650), date);
        worksheet_write_string(ws, r, 4, classes[r % 4], NULL);
        worksheet_write_number(ws, r, 5, (r % 1000) / 10.0, NULL);
        /* Ten fixed digits plus eight padded ones make 18, kept as text because a double cannot
           hold that many exactly. */
        snprintf(buf, sizeof buf, "1101011990%08ld", r);
        worksheet_write_string(ws, r, 6, buf, NULL);
        snprintf(buf, sizeof buf, "北京市海淀区第%ld号", r % 5000);
        worksheet_write_string(ws, r, 7, buf, NULL);
        /* The fraction .375 is 09:00, which the date format does not show. */
        worksheet_write_number(ws, r, 8, 44440.375 + (r % 400), date);
        worksheet_write_string(ws, r, 9, r % 7 ? "" : "转学", NULL);
    }
    /* Closing assembles the file, so a failure to write it surfaces here as exit status 1. */
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
