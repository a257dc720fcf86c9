# median.sh — sourced by the benchmark scripts. Needs $runs (how many runs) and $work (a
# scratch folder of the script's own).
# median_ms CMD...: the median wall time of $runs runs of a command, in milliseconds; a
# command that fails stops the script.
median_ms() {
  i=0
  : > "$work/times"
  while [ $i -lt "$runs" ]; do
    s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
    echo $(( (e - s) / 1000 )) >> "$work/times"
    i=$((i + 1))
  done
  sort -n "$work/times" | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] / 1000 }'
}
