/* Writes a ROWS-row workbook of a number column and 17 formula columns,
   with their values, with libxlsxwriter in constant-memory mode; or, with
   "plain", the same shape with every formula's value written as a number
   instead (the sheet without formulas to compare with). The formulas cycle
   through four kinds a list of people holds:
     =A(r)*k                      the row's own number
     =SUM($A$2:A(r))              a running total from the first data row
     =IF(A(r)>48,"高","低")       a text from the row's number
     =B(r)+C(r-1)                 cells of the row and the row above
   usage: gen_wide_formula_xlsx OUT.xlsx ROWS [plain] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xlsxwriter.h>

#define FORMULA_COLS 17

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) return 2;
    long rows = atol(argv[2]);
    int plain = argc == 4 && strcmp(argv[3], "plain") == 0;
    lxw_workbook_options opt = {.constant_memory = LXW_TRUE, .tmpdir = NULL, .use_zip64 = LXW_TRUE};
    lxw_workbook *wb = workbook_new_opt(argv[1], &opt);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "名单");
    char buf[96];
    worksheet_write_string(ws, 0, 0, "编号", NULL);
    for (int c = 1; c <= FORMULA_COLS; c++) {
        snprintf(buf, sizeof buf, "字段%d", c);
        worksheet_write_string(ws, 0, c, buf, NULL);
    }
    double total = 0;
    for (long r = 2; r <= rows; r++) { /* 1-based row numbers in the formulas */
        double a = (double)(r % 97);
        total += a;
        worksheet_write_number(ws, r - 1, 0, a, NULL);
        for (int c = 1; c <= FORMULA_COLS; c++) {
            double v = 0;
            switch (c % 4) {
                case 1:
                    snprintf(buf, sizeof buf, "=A%ld*%d", r, c);
                    v = a * c;
                    break;
                case 2:
                    snprintf(buf, sizeof buf, "=SUM($A$2:A%ld)", r);
                    v = total;
                    break;
                case 3:
                    snprintf(buf, sizeof buf, "=IF(A%ld>48,\"高\",\"低\")", r);
                    v = a > 48;
                    break;
                default:
                    snprintf(buf, sizeof buf, "=B%ld+C%ld", r, r > 2 ? r - 1 : 2);
                    v = a;
                    break;
            }
            if (plain)
                worksheet_write_number(ws, r - 1, c, v, NULL);
            else
                worksheet_write_formula_num(ws, r - 1, c, buf, NULL, v);
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
