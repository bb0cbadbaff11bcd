# bench/run editor: the workbook editor on the reader benchmark's 1,000,000 x 10
# workbook: (a) load and save unchanged, (b) the match-output shape (copy the
# sheet, write one text column into the copy, save), against the time to copy
# the file and the time to deflate the changed parts at the editor's level;
# (c) references following deleted rows: 10,000 and 100,000 rows of three
# formulas each, 1,000 rows deleted in 10 blocks; the time per formula and
# deletion should not grow with the sheet; (d) 批量插入空行 with a blank row
# every 2 rows on 10,000 and 100,000 rows of 17 formula columns, and on the
# same sheets with numbers in place of the formulas: the time per row should
# not grow with the sheet, and the job with formulas should take at most 3 x
# the job without them (both ratios, of the whole job and of the insertion
# step alone, are printed side by side).
# Sourced by bench/run (big_xlsx, best_of_3, PY and work come from there).

formula_xlsx() {  # rows -> path
  local out="$work/formulas_${1}x3.xlsx"
  if [ ! -f "$out" ]; then
    cc -O2 -std=c99 bench/workloads/gen_formula_xlsx.c -o "$work/gen_formula_xlsx" -lxlsxwriter
    "$work/gen_formula_xlsx" "$out.tmp" "$1" && mv "$out.tmp" "$out"
  fi
  echo "$out"
}

wide_xlsx() {  # rows kind(formulas|plain) -> path
  local out="$work/wide_${1}x17_${2}.xlsx"
  if [ ! -f "$out" ]; then
    cc -O2 -std=c99 bench/workloads/gen_wide_formula_xlsx.c -o "$work/gen_wide_formula_xlsx" -lxlsxwriter
    if [ "$2" = plain ]; then
      "$work/gen_wide_formula_xlsx" "$out.tmp" "$1" plain && mv "$out.tmp" "$out"
    else
      "$work/gen_wide_formula_xlsx" "$out.tmp" "$1" && mv "$out.tmp" "$out"
    fi
  fi
  echo "$out"
}

insert_rows() {
  local eb=build-bench/bench/editor_bench out="$work/editor_out.xlsx" per10k="" perPlain10k=""
  local steps="" jobs=""
  for rows in 10000 100000; do
    read -r fa fi ff fg fmb <<<"$(best_of_3 $eb --insert "$(wide_xlsx $rows formulas)" "$out")"
    read -r pa pi _ _ pmb <<<"$(best_of_3 $eb --insert "$(wide_xlsx $rows plain)" "$out")"
    local per step job
    per=$(awk -v e="$fi" -v r="$rows" 'BEGIN{printf "%.3f", e / r * 1e6}')
    [ "$rows" = 10000 ] && per10k=$per
    step=$(awk -v a="$fi" -v b="$pi" 'BEGIN{printf "%.1f", a/b}')
    job=$(awk -v a="$fa" -v b="$pa" 'BEGIN{printf "%.2f", a/b}')
    steps="$steps${steps:+, }$rows rows ${step}"
    jobs="$jobs${jobs:+, }$rows rows ${job}"
    echo "(d) ${rows} rows x 17 formulas (${ff} formulas), ${fg} blank rows, one every 2 rows: insertion ${fi} s (${per} us per row), ${fa} s with load and save, peak ${fmb} MB; without formulas: insertion ${pi} s, ${pa} s with load and save, peak ${pmb} MB"
  done
  rm -f "$out"
  echo "(d) growth of the insertion's time per row from 10,000 to 100,000 rows: $(awk -v a="$per" -v b="$per10k" 'BEGIN{printf "%.2f", a/b}')"
  # Both ratios of the same runs side by side: the whole job (load, insertion,
  # save) is what the user waits for; the insertion step alone renumbers rows
  # without formulas, while with them every formula is rewritten.
  echo "(d) with formulas / without, whole job: ${jobs}; insertion step alone: ${steps}"
}

editor() {
  local x1m x100k eb=build-bench/bench/editor_bench out="$work/editor_out.xlsx"
  x1m=$(big_xlsx 1000000)
  x100k=$(big_xlsx 100000)
  read -r cs _ _ <<<"$(best_of_3 $eb --copy "$x1m" "$out")"
  read -r as amb sheetmb <<<"$(best_of_3 $eb --resave "$x1m" "$out")"
  echo "(a) load and save unchanged, 1000000x10: ${as} s, peak ${amb} MB (file copy ${cs} s)"
  read -r bs bmb _ <<<"$(best_of_3 $eb --match "$x1m" "$out")"
  read -r fs _ _ <<<"$(best_of_3 $eb --floor "$x1m" "$out" 2>/dev/null)"
  echo "(b) copy sheet + one text column + save, 1000000x10: ${bs} s, peak ${bmb} MB, sheet XML ${sheetmb} MB (peak/XML $(awk -v a="$bmb" -v b="$sheetmb" 'BEGIN{printf "%.2f", a/b}')), deflate floor ${fs} s"
  read -r s100 _ _ <<<"$(best_of_3 $eb --match "$x100k" "$out")"
  op=$($PY bench/workloads/match_openpyxl.py "$x100k" "$work/editor_openpyxl.xlsx")
  echo "(b) 100000x10: ours ${s100} s, openpyxl ${op} s, ratio $(awk -v a="$op" -v b="$s100" 'BEGIN{printf "%.1f", a/b}')"
  rm -f "$out" "$work/editor_openpyxl.xlsx"
  local per10k
  for rows in 10000 100000; do
    read -r rs re rf rmb <<<"$(best_of_3 $eb --refs "$(formula_xlsx $rows)" "$out")"
    local per
    per=$(awk -v e="$re" -v f="$rf" 'BEGIN{printf "%.3f", e / (10 * f) * 1e6}')
    [ "$rows" = 10000 ] && per10k=$per
    echo "(c) ${rows} rows x 3 formulas, 1000 rows deleted in 10 blocks: ${rs} s in all, deletions ${re} s, ${per} us per formula and deletion, peak ${rmb} MB"
  done
  rm -f "$out"
  echo "(c) growth of the time per formula from 10,000 to 100,000 rows: $(awk -v a="$per" -v b="$per10k" 'BEGIN{printf "%.2f", a/b}')"
  insert_rows
  echo "ratio_to_deflate_floor $(awk -v a="$bs" -v b="$fs" 'BEGIN{printf "%.2f", a/b}')"
}
if [ "${EDITOR_PART:-}" = insert ]; then insert_rows; else editor; fi
