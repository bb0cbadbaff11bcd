/* Writes a ROWS-row workbook whose every data row holds a number and three
   formulas reading other rows, with their values, with libxlsxwriter in
   constant-memory mode:
     A  the number
     B  =A(r+1)*2                      the next row
     C  =SUM(A(r-3):A(r))              a range of rows above
     D  =B(r-1)+C(r+1)                 the rows around
   usage: gen_formula_xlsx OUT.xlsx ROWS */
#include <stdio.h>
#include <stdlib.h>
#include <xlsxwriter.h>

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    long rows = atol(argv[2]);
    lxw_workbook_options opt = {.constant_memory = LXW_TRUE, .tmpdir = NULL, .use_zip64 = LXW_TRUE};
    lxw_workbook *wb = workbook_new_opt(argv[1], &opt);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "公式");
    const char *head[] = {"数", "下一行两倍", "四行和", "前后"};
    for (int c = 0; c < 4; c++) worksheet_write_string(ws, 0, c, head[c], NULL);
    char buf[96];
    for (long r = 2; r <= rows; r++) { /* 1-based row numbers in the formulas */
        worksheet_write_number(ws, r - 1, 0, (double)(r % 97), NULL);
        snprintf(buf, sizeof buf, "=A%ld*2", r + 1);
        worksheet_write_formula_num(ws, r - 1, 1, buf, NULL, (double)((r + 1) % 97 * 2));
        snprintf(buf, sizeof buf, "=SUM(A%ld:A%ld)", r > 4 ? r - 3 : 2, r);
        worksheet_write_formula_num(ws, r - 1, 2, buf, NULL, 0);
        snprintf(buf, sizeof buf, "=B%ld+C%ld", r > 2 ? r - 1 : 2, r + 1);
        worksheet_write_formula_num(ws, r - 1, 3, buf, NULL, 0);
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
