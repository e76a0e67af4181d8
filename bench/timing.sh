# Sourced by the benchmark scripts that time whole commands. median: the median of the numbers
# on its standard input. timed / timedMs: the wall-clock time of one command line in seconds
# (to 1/10000) or milliseconds (to 1/100), by the shell's own clock, so that no process is
# started but the command's; its output is dropped.
median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

elapsed() {
  local start="$EPOCHREALTIME"
  eval "$1" > /dev/null
  local end="$EPOCHREALTIME"
  awk -v a="$start" -v b="$end" -v scale="$2" -v format="$3" 'BEGIN { printf format, (b - a) * scale }'
}
timed() { elapsed "$1" 1 %.4f; }
timedMs() { elapsed "$1" 1000 %.2f; }
