#!/usr/bin/env bash
# The other line-bound paths, each run against its floor computed from the frames (bytes on
# the wire x character time + the pacing pauses; unpaced, the pauses alone) with its
# processor time as a share of the elapsed time: reading a codeplug back, programming from an
# S-record file whole and record by record (1 KiB records with 1 KiB gaps), the zervane
# program's write of a binary image and the same with --verify; then how long after the radio
# hangs up the failure is reported. Paced 16 KiB runs take 15 to 60 s each, unpaced 32 KiB
# 15 to 60 s, the whole script about eight minutes.
#   transfer_bench.sh PATH/TO/zervane-transfer-bench PATH/TO/zervane [--quick]
set -euo pipefail

bench=${1:?usage: transfer_bench.sh PATH/TO/zervane-transfer-bench PATH/TO/zervane [--quick]}
program=${2:?usage: transfer_bench.sh PATH/TO/zervane-transfer-bench PATH/TO/zervane [--quick]}
paced_size=16384
unpaced_size=32768
if [[ ${3:-} == --quick ]]; then
  paced_size=2048
  unpaced_size=8192
fi
paths=(read-back file-whole file-records program-write program-verify)

# The value of key=value in a result line.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }

run_paths() {
  local mode=$1 size=$2 flag=$3
  printf '\n%s, %d KiB\n' "$mode" $((size / 1024))
  printf '%-15s %7s %10s %10s %8s %8s\n' path frames floor_s elapsed_s ratio cpu_%
  for path in "${paths[@]}"; do
    local line
    line=$("$bench" --path "$path" --size "$size" --program "$program" $flag)
    if [[ $(field "$line" ok) != 1 ]]; then
      echo "run failed: $line" >&2
      exit 1
    fi
    awk -v path="$path" -v frames="$(field "$line" frames)" -v floor="$(field "$line" floor_s)" \
      -v elapsed="$(field "$line" elapsed_s)" -v cpu="$(field "$line" cpu_s)" 'BEGIN {
        printf "%-15s %7d %10.3f %10.3f %8.4f %8.2f\n", path, frames, floor, elapsed,
          elapsed / floor, 100 * cpu / elapsed
      }'
  done
}

echo "Transfers on radiosim on a pseudo-terminal"
echo "ratio = elapsed / floor; cpu_% = processor time of the calling thread (the program's"
echo "user and system time for program-*) / elapsed"
run_paths "Paced at 9600 baud (floor: bytes on the wire x 10/9600 s + 15 ms after every frame)" \
  "$paced_size" ""
run_paths "Unpaced (floor: 15 ms after every frame)" "$unpaced_size" --no-pace

printf '\nA radio that hangs up in the middle of frame 20 of a file write\n'
for flag in "" --no-pace; do
  line=$("$bench" --path hang-up --size 4096 $flag)
  printf '%-8s failure reported %.1f ms after the line went down\n' \
    "${flag:-paced}" "$(awk -v s="$(field "$line" failure_after_s)" 'BEGIN { print s * 1000 }')"
done
