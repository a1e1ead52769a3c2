#!/usr/bin/env bash
# The line-bound benchmarks: programming through WriteToRadio into the simulated radio on a
# pseudo-terminal, paced at 9600 baud and unpaced, each run against its floor computed from
# the frames (bytes on the wire x character time + the pacing pauses; unpaced, the pauses
# alone), the writing thread's processor time as a share of the elapsed time, the cost per
# KiB at 1, 4, 16 and 64 KiB, and the peak heap of a 256 KiB write against the image.
# A paced 64 KiB run takes about two minutes, the whole script about six.
#   line_bench.sh PATH/TO/zervane-line-bench [--quick]   (--quick: 1 and 4 KiB, 16 KiB heap)
set -euo pipefail

bench=${1:?usage: line_bench.sh PATH/TO/zervane-line-bench [--quick]}
sizes=(1024 4096 16384 65536)
heap_size=262144
if [[ ${2:-} == --quick ]]; then
  sizes=(1024 4096)
  heap_size=16384
fi

# The value of key=value in a result line.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }

# Linear growth shows as the same step cost per KiB from one size to the next.
run_sizes() {
  local mode=$1 flag=$2 previous="0 0"
  printf '\n%s\n' "$mode"
  printf '%8s %7s %10s %10s %8s %8s %10s %10s\n' \
    size frames floor_s elapsed_s ratio cpu_% s_per_KiB step_s/KiB
  for size in "${sizes[@]}"; do
    local line
    line=$("$bench" --size "$size" $flag)
    if [[ $(field "$line" ok) != 1 ]]; then
      echo "run failed: $line" >&2
      exit 1
    fi
    awk -v size="$size" -v frames="$(field "$line" frames)" \
      -v floor="$(field "$line" floor_s)" -v elapsed="$(field "$line" elapsed_s)" \
      -v cpu="$(field "$line" cpu_s)" -v previous="$previous" 'BEGIN {
        split(previous, p, " ")
        kib = size / 1024
        step = p[1] > 0 ? sprintf("%10.4f", (elapsed - p[2]) / (kib - p[1])) : sprintf("%10s", "-")
        printf "%7dK %7d %10.3f %10.3f %8.4f %8.2f %10.4f %s\n", kib, frames, floor, elapsed,
          elapsed / floor, 100 * cpu / elapsed, elapsed / kib, step
      }'
    previous="$((size / 1024)) $(field "$line" elapsed_s)"
  done
}

echo "Programming through WriteToRadio into radiosim on a pseudo-terminal"
echo "ratio = elapsed / floor; cpu_% = the writing thread's processor time / elapsed"
run_sizes "Paced at 9600 baud (floor: bytes on the wire x 10/9600 s + 15 ms after every frame)" ""
run_sizes "Unpaced (floor: 15 ms after every frame)" --no-pace

line=$("$bench" --size "$heap_size" --no-pace --heap)
awk -v size="$(field "$line" size)" -v peak="$(field "$line" peak_heap)" 'BEGIN {
  printf "\nPeak heap of the writing thread, %d KiB write: %d bytes = %.4f x the image\n",
    size / 1024, peak, peak / size
}'
