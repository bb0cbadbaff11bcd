# bench/run tools: each batch tool without a window (its answers given in
# code, bench/tools_bench.cpp) on the tools workload of 100,000 and of
# 1,000,000 rows x 10 columns (libxlsxwriter: a title row, a split field of 50
# values, multi-item cells, merged ranges, blank rows), and, where the table
# names one, the same job done by a short openpyxl script on 100,000 rows.
# The file tools work with 1,000 files to rename, and a merged document of
# 1,000 records with 1,000 photos (bench/workloads/gen_file_tools.py).
# 合并同类工作表 merges a folder of 1,000 workbooks of 1,000 rows x 10 columns
# into one sheet, beside our reader alone on the same files and an openpyxl +
# xlrd script doing the same job. An outside script still running after 10
# minutes is stopped and reported as "> 600 s" (its speed-up then a lower
# bound), so that the benchmark always ends with its summary line.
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

# Runs an outside script with the 10-minute limit: prints its seconds, or
# "> 600" when it was stopped.
OUTSIDE_LIMIT=600
outside() {
  local secs status=0
  secs=$(timeout "$OUTSIDE_LIMIT" "$@" </dev/null) || status=$?
  if [ "$status" = 124 ]; then echo "> $OUTSIDE_LIMIT"; elif [ "$status" != 0 ]; then echo "failed"; else echo "$secs"; fi
}

# "ours" and "outside" seconds -> the speed-up ("> N" when the outside run was
# stopped, "?" when it failed).
speedup_of() {
  case "$2" in
    ">"*) awk -v a="${2#> }" -v b="$1" 'BEGIN{printf "> %.1f", a/b}' ;;
    failed) echo "?" ;;
    *) awk -v a="$2" -v b="$1" 'BEGIN{printf "%.1f", a/b}' ;;
  esac
}

# The slowest speed-up so far: a lower bound counts with its bound.
slowest_of() {
  local current=$1 new=$2
  [ "$new" = "?" ] && { echo "$current"; return; }
  if [ -z "$current" ] || awk -v a="${new#> }" -v b="${current#> }" 'BEGIN{exit !(a<b)}'; then echo "$new"; else echo "$current"; fi
}

# The merge workload: the folder of 1,000 workbooks and the template (a copy
# of one of them, outside the folder).
merge_folder() {
  if [ ! -f "$work/merge_folder/done" ]; then
    rm -rf "$work/merge_folder"
    mkdir -p "$work/merge_folder"
    cc -O2 -std=c99 bench/workloads/gen_merge_folder.c -o "$work/gen_merge_folder" -lxlsxwriter
    "$work/gen_merge_folder" "$work/merge_folder" 1000 1000
    $PY bench/workloads/gen_merge_xls.py "$work/merge_folder" 1000 1000
    cp "$work/merge_folder/班级0001.xlsx" "$work/merge_template.xlsx"
    touch "$work/merge_folder/done"
  fi
}

merge_tool() {
  local tb=build-bench/bench/tools_bench out="$work/tools_out.xlsx" s mb cpu rs rmb cells rcpu op speedup
  merge_folder
  read -r s mb cpu <<<"$(best_of_3 $tb mergeSamesheets "$work/merge_template.xlsx" "$out" </dev/null)"
  read -r rs rmb cells rcpu <<<"$(best_of_3 $tb --read-folder "$work/merge_folder" </dev/null)"
  op=$(outside $PY bench/workloads/merge_openpyxl.py "$work/merge_template.xlsx" "$work/merge_folder" "$work/tools_openpyxl.xlsx")
  speedup=$(speedup_of "$s" "$op")
  echo "mergeSamesheets: 1000 workbooks x 1000 rows ${s} s (processor ${cpu} s, peak ${mb} MB); our reader alone on the same files ${rs} s (processor ${rcpu} s, peak ${rmb} MB, ${cells} cells), ratio $(awk -v a="$s" -v b="$rs" 'BEGIN{printf "%.2f", a/b}') wall, $(awk -v a="$cpu" -v b="$rcpu" 'BEGIN{printf "%.2f", a/b}') processor; openpyxl + xlrd ${op} s, speedup ${speedup}"
  slowest=$(slowest_of "$slowest" "$speedup")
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
    read -r s100 mb100 _ <<<"$(best_of_3 $tb "$name" "$small" "$out" </dev/null)"
    read -r s1m mb1m _ <<<"$(best_of_3 $tb "$name" "$big" "$out" </dev/null)"
    line="$name: 100000 rows ${s100} s (peak ${mb100} MB), ${bigrows} rows ${s1m} s (peak ${mb1m} MB), per-row time large/100k $(awk -v a="$s1m" -v b="$s100" -v n="$bigrows" 'BEGIN{printf "%.2f", a/b/(n/100000)}')"
    if [ -n "$job" ]; then
      op=$(outside $PY bench/workloads/tools_openpyxl.py "$job" "$small" "$work/tools_openpyxl.xlsx")
      speedup=$(speedup_of "$s100" "$op")
      line="$line; openpyxl 100000 rows ${op} s, speedup ${speedup}"
      slowest=$(slowest_of "$slowest" "$speedup")
    fi
    echo "$line"
  done <<<"$TOOLS_TABLE"
  if [ -z "${TOOLS:-}" ] || [[ " $TOOLS " == *" mergeSamesheets "* ]]; then merge_tool; fi
  rm -rf "$out" "$work/tools_openpyxl.xlsx" "$work/output"
  echo "slowest_speedup_vs_openpyxl ${slowest}"
}
tools
