#!/usr/bin/env bash
# Many radios at once against one alone: the zervane program's write of the same image into
# one paced radiosim radio (9600 baud) and then into eight at once, each on its own
# pseudo-terminal, in one run. Prints both times, their ratio (the goal: within 1.05) and the
# processor time of the program (its own runs for each radio included) as a share of the
# elapsed time per radio (the goal: within 2 %). About half a minute.
#   fleet_bench.sh PATH/TO/zervane PATH/TO/radiosim [SIZE]
set -euo pipefail

program=${1:?usage: fleet_bench.sh PATH/TO/zervane PATH/TO/radiosim [SIZE]}
radiosim=${2:?usage: fleet_bench.sh PATH/TO/zervane PATH/TO/radiosim [SIZE]}
size=${3:-4096}
radios=8
folder=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$folder"
}
trap cleanup EXIT

head -c "$size" /dev/urandom >"$folder/image.bin"
ports=()
for i in $(seq 1 $radios); do
  "$radiosim" --pace --ignore-stdin >"$folder/port$i" 2>/dev/null &
  pids+=($!)
done
for i in $(seq 1 $radios); do
  while [[ ! -s $folder/port$i ]]; do sleep 0.05; done
  ports+=(--port "$(head -1 "$folder/port$i")")
done

# The processor seconds of every child this shell waited for so far (times, second line),
# read in this shell: a command substitution would be a shell of its own.
children_cpu() {
  times >"$folder/times"
  children=$(tail -1 "$folder/times" | awk '{ split($0, t, /[ms ]+/); print t[1] * 60 + t[2] + t[3] * 60 + t[4] }')
}

# Runs the write and sets elapsed and cpu.
measure() {
  local start cpu_before
  children_cpu
  cpu_before=$children
  start=$(date +%s.%N)
  "$program" write "$folder/image.bin" "$@" --quiet --force >/dev/null 2>"$folder/err" ||
    { cat "$folder/err" >&2; exit 1; }
  elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  children_cpu
  cpu=$(awk -v a="$cpu_before" -v b="$children" 'BEGIN { print b - a }')
}

measure "${ports[@]:0:2}"
one=$elapsed one_cpu=$cpu
measure "${ports[@]}" --report "$folder/report.json"
awk -v one="$one" -v one_cpu="$one_cpu" -v many="$elapsed" -v cpu="$cpu" -v radios=$radios \
  -v size="$size" 'BEGIN {
    printf "%d bytes, paced at 9600 baud\n", size
    printf "one radio alone     %8.3f s  processor %.2f %%\n", one, 100 * one_cpu / one
    printf "%d radios at once    %8.3f s  ratio %.4f (goal 1.05)\n", radios, many, many / one
    printf "processor time      %8.3f s  %.2f %% per radio (goal 2 %%)\n", cpu,
      100 * cpu / many / radios
  }'
