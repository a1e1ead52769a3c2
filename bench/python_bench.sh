#!/usr/bin/env bash
# A paced 4 KiB write to the simulated radio through the Python module against the zervane
# program's write of the same file (--port sim --sim-pace), alternating, in one run of this
# script. The program is timed as a whole process; the Python write from loading the file to
# the end of the write (the interpreter's own start left out: python3 and the import take some
# 30 ms whatever the write) and as a whole process too. Prints each run, the medians and their
# ratios to the program's (the goal: the write's at most 1.005). About a minute and a half.
#   python_bench.sh PATH/TO/zervane PYTHON3 PATH/TO/BUILD/python [ROUNDS]
set -euo pipefail
program=${1:?usage: python_bench.sh PATH/TO/zervane PYTHON3 PATH/TO/BUILD/python [ROUNDS]}
python=${2:?usage: python_bench.sh PATH/TO/zervane PYTHON3 PATH/TO/BUILD/python [ROUNDS]}
module_dir=${3:?usage: python_bench.sh PATH/TO/zervane PYTHON3 PATH/TO/BUILD/python [ROUNDS]}
rounds=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 4096 /dev/urandom >"$work/image.bin"

# The process's elapsed seconds; its output goes to $work/out.
seconds() {
  local started ended
  started=$(date +%s.%N)
  "$@" >"$work/out"
  ended=$(date +%s.%N)
  awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.4f\n", b - a }'
}

write_script="
import sys, time, zervane
started = time.perf_counter()
image = zervane.Image.load(sys.argv[1])
with zervane.Radio(zervane.SimulatedRadio(pace=True)) as radio:
    assert radio.write(image).confirmed == 4096
print(f'{time.perf_counter() - started:.4f}')
"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "Paced 4 KiB write to the simulated radio, $rounds rounds (program and python_process: whole processes)"
printf '%-6s %10s %15s %17s\n' round program_s python_write_s python_process_s
: >"$work/program" && : >"$work/write" && : >"$work/process"
for ((round = 1; round <= rounds; ++round)); do
  a=$(seconds "$program" write "$work/image.bin" --port sim --sim-pace --quiet)
  b=$(seconds env PYTHONPATH="$module_dir" "$python" -c "$write_script" "$work/image.bin")
  w=$(cat "$work/out")
  echo "$a" >>"$work/program" && echo "$w" >>"$work/write" && echo "$b" >>"$work/process"
  printf '%-6d %10s %15s %17s\n' "$round" "$a" "$w" "$b"
done
p=$(median <"$work/program")
w=$(median <"$work/write")
q=$(median <"$work/process")
awk -v p="$p" -v w="$w" -v q="$q" 'BEGIN {
  printf "median: program %.4f s; Python write %.4f s, ratio %.4f (goal <= 1.005); Python process %.4f s, ratio %.4f\n", p, w, w / p, q, q / p
}'
