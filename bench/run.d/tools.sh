# bench/run tools: each batch tool without a window (its answers given in
# code, bench/tools_bench.cpp) on the tools workload of 100,000 and of
# 1,000,000 rows x 10 columns (libxlsxwriter: a title row, a split field of 50
# values, multi-item cells, merged ranges, blank rows), and, where the table
# names one, the same job done by a short openpyxl script on 100,000 rows.
# The file tools work with 1,000 files to rename, and a merged document of
# 1,000 records with 1,000 photos (bench/workloads/gen_file_tools.py).
# Sourced by bench/run (best_of_3, PY and work come from there).

# One line per tool: NAME|JOB of bench/workloads/tools_openpyxl.py (empty:
# none)|WORKLOAD ("sorted": the workload with 系部 in sorted blocks)|ROWS of
# the large run (1000000 unless given: 一行拆多行 and 批量插入空行 with a row
# before every row double the rows, so their large runs are the largest whose
# result still fits a sheet).
TOOLS_TABLE="
separateMergedcell|
clearBlankRowColumn|clearBlankRowColumn
summaryField|summaryField
separateSheets|separateSheets
separateRows|separateRows||400000
changeBackcolor|changeBackcolor
insertPagebreak||sorted
batchInsertrow|||500000
batchInsertrow-5000|batchInsertrow-5000
cutSheet|cutSheet
renamePhoto|
fillCol_bytitle|fillCol_bytitle
insertPhotoinword|
"

tools_xlsx() {  # rows [sorted] -> path
  local out="$work/tools_${1}x10${2:+_$2}.xlsx"
  if [ ! -f "$out" ]; then
    cc -O2 -std=c99 bench/workloads/gen_tools_xlsx.c -o "$work/gen_tools_xlsx" -lxlsxwriter
    "$work/gen_tools_xlsx" "$out.tmp" "$1" ${2:-} && mv "$out.tmp" "$out"
  fi
  echo "$out"
}

# The folders, photos, merged document and heading list of the file tools.
file_tools() {
  if [ ! -f "$work/filetools/done" ]; then
    rm -rf "$work/filetools"
    $PY bench/workloads/gen_file_tools.py "$work/filetools" && touch "$work/filetools/done"
  fi
}

tools() {
  local small big tb=build-bench/bench/tools_bench out="$work/tools_out.xlsx"
  local slowest="" name job kind s100 s1m mb100 mb1m op speedup
  file_tools
  while IFS='|' read -r name job kind bigrows; do
    [ -n "$name" ] || continue
    # TOOLS="a b" in the environment runs only those tools.
    if [ -n "${TOOLS:-}" ] && [[ " $TOOLS " != *" $name "* ]]; then continue; fi
    small=$(tools_xlsx 100000 "$kind")
    bigrows=${bigrows:-1000000}
    big=$(tools_xlsx "$bigrows" "$kind")
    read -r s100 mb100 <<<"$(best_of_3 $tb "$name" "$small" "$out" </dev/null)"
    read -r s1m mb1m <<<"$(best_of_3 $tb "$name" "$big" "$out" </dev/null)"
    line="$name: 100000 rows ${s100} s (peak ${mb100} MB), ${bigrows} rows ${s1m} s (peak ${mb1m} MB), per-row time large/100k $(awk -v a="$s1m" -v b="$s100" -v n="$bigrows" 'BEGIN{printf "%.2f", a/b/(n/100000)}')"
    if [ -n "$job" ]; then
      op=$($PY bench/workloads/tools_openpyxl.py "$job" "$small" "$work/tools_openpyxl.xlsx" </dev/null)
      speedup=$(awk -v a="$op" -v b="$s100" 'BEGIN{printf "%.1f", a/b}')
      line="$line; openpyxl 100000 rows ${op} s, speedup ${speedup}"
      if [ -z "$slowest" ] || awk -v a="$speedup" -v b="$slowest" 'BEGIN{exit !(a<b)}'; then slowest=$speedup; fi
    fi
    echo "$line"
  done <<<"$TOOLS_TABLE"
  rm -rf "$out" "$work/tools_openpyxl.xlsx" "$work/output"
  echo "slowest_speedup_vs_openpyxl ${slowest}"
}
tools
