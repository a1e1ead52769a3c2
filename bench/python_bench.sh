#!/usr/bin/env bash
# A paced 4 KiB write to the simulated radio through the Python module against the zervane
# program's write of the same file (--port sim --sim-pace), each a whole process from start to
# exit, alternating, in one run of this script; prints each run, the medians and their ratio
# (Python / program; the goal is at most 1.005). About a minute.
#   python_bench.sh PATH/TO/zervane PYTHON3 PATH/TO/BUILD/python [ROUNDS]
set -euo pipefail
program=${1:?usage: python_bench.sh PATH/TO/zervane PYTHON3 PATH/TO/BUILD/python [ROUNDS]}
python=${2:?usage: python_bench.sh PATH/TO/zervane PYTHON3 PATH/TO/BUILD/python [ROUNDS]}
module_dir=${3:?usage: python_bench.sh PATH/TO/zervane PYTHON3 PATH/TO/BUILD/python [ROUNDS]}
rounds=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 4096 /dev/urandom >"$work/image.bin"

seconds() {
  local started ended
  started=$(date +%s.%N)
  "$@" >/dev/null
  ended=$(date +%s.%N)
  awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.4f\n", b - a }'
}

write_script="
import zervane, sys
image = zervane.Image.load(sys.argv[1])
with zervane.Radio(zervane.SimulatedRadio(pace=True)) as radio:
    assert radio.write(image).confirmed == 4096
"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "Paced 4 KiB write to the simulated radio, whole processes, $rounds rounds"
printf '%-6s %10s %10s\n' round program_s python_s
: >"$work/program" && : >"$work/python"
for ((round = 1; round <= rounds; ++round)); do
  a=$(seconds "$program" write "$work/image.bin" --port sim --sim-pace --quiet)
  b=$(seconds env PYTHONPATH="$module_dir" "$python" -c "$write_script" "$work/image.bin")
  echo "$a" >>"$work/program" && echo "$b" >>"$work/python"
  printf '%-6d %10s %10s\n' "$round" "$a" "$b"
done
p=$(median <"$work/program")
q=$(median <"$work/python")
awk -v p="$p" -v q="$q" 'BEGIN { printf "median: program %.4f s, Python %.4f s, ratio %.4f (goal <= 1.005)\n", p, q, q / p }'
