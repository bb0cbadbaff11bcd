# bench/run match: the whole match run (button press to saved file read back
# into the slots) on two 1,000,000 x 10 tables, against the time to inflate both
# input sheets and deflate the result sheet at level 1; and on 100,000-row
# tables against pandas and against openpyxl doing the same job.
# Sourced by bench/run (best_of_3, PY and work come from there).
match_tables() {  # rows -> "table1 table2"
  local rows=$1 t1="$work/match1_${1}.xlsx" t2="$work/match2_${1}.xlsx"
  if [ ! -f "$t1" ] || [ ! -f "$t2" ]; then
    cc -O2 -std=c99 bench/workloads/gen_match_xlsx.c -o "$work/gen_match_xlsx" -lxlsxwriter
    "$work/gen_match_xlsx" "$t1.tmp" "$t2.tmp" "$rows" && mv "$t1.tmp" "$t1" && mv "$t2.tmp" "$t2"
  fi
  echo "$t1 $t2"
}
match() {
  local mb=build-bench/bench/match_bench out="$work/match_out.xlsx" t1 t2 s1 s2
  read -r t1 t2 <<<"$(match_tables 1000000)"
  read -r ms mmb <<<"$(best_of_3 $mb --match "$t1" "$t2" "$out" 2>/dev/null)"
  read -r fs _ <<<"$(best_of_3 $mb --floor "$t1" "$t2" "$out" 2>/dev/null)"
  read -r cs _ <<<"$(best_of_3 $mb --check "$t1" "$t2" "$out" 2>/dev/null)"
  echo "match 1000000 x 1000000: ${ms} s, peak ${mmb} MB; io floor ${fs} s"
  echo "the save's check of the parts it put together: ${cs} s ($(awk -v a="$cs" -v b="$fs" 'BEGIN{printf "%.2f", a/b}') of the io floor; part of the match time)"
  read -r s1 s2 <<<"$(match_tables 100000)"
  read -r m100 _ <<<"$(best_of_3 $mb --match "$s1" "$s2" "$out" 2>/dev/null)"
  pd=$($PY bench/workloads/match_outside.py pandas "$s1" "$s2" "$work/match_pandas.xlsx")
  op=$($PY bench/workloads/match_outside.py openpyxl "$s1" "$s2" "$work/match_openpyxl.xlsx")
  echo "match 100000 x 100000: ours ${m100} s, pandas ${pd} s (ratio $(awk -v a="$pd" -v b="$m100" 'BEGIN{printf "%.1f", a/b}')), xlrd+openpyxl way ${op} s (ratio $(awk -v a="$op" -v b="$m100" 'BEGIN{printf "%.1f", a/b}'))"
  rm -f "$out" "$work/match_pandas.xlsx" "$work/match_openpyxl.xlsx"
  echo "ratio_to_io_floor $(awk -v a="$ms" -v b="$fs" 'BEGIN{printf "%.2f", a/b}')"
}
match
