#!/usr/bin/env bash
# The zervane program's peak heap, measured by heaptrack, against the image it moves: a
# 256 KiB image written as a binary file and as an S-record file, and read back, on
# radiosim's pseudo-terminal (unpaced, about two minutes a run).
#   memory_bench.sh PATH/TO/zervane PATH/TO/radiosim [SIZE]
set -euo pipefail

program=${1:?usage: memory_bench.sh PATH/TO/zervane PATH/TO/radiosim [SIZE]}
radiosim=${2:?usage: memory_bench.sh PATH/TO/zervane PATH/TO/radiosim [SIZE]}
size=${3:-262144}
command -v heaptrack >/dev/null || { echo "memory_bench.sh: needs heaptrack" >&2; exit 1; }
command -v srec_cat >/dev/null || { echo "memory_bench.sh: needs srec_cat" >&2; exit 1; }

work=$(mktemp -d)
radio_pid=
cleanup() {
  [[ -n $radio_pid ]] && kill "$radio_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

head -c "$size" /dev/urandom >"$work/image.bin"
srec_cat "$work/image.bin" -binary -o "$work/image.srec" -motorola -address-length=3 -obs=32 \
  -disable=header -disable=data-count -disable=exec-start-address

"$radiosim" --ignore-stdin >"$work/radio.out" 2>"$work/radio.err" &
radio_pid=$!
for _ in $(seq 100); do
  device=$(head -n 1 "$work/radio.out" 2>/dev/null || true)
  [[ $device == /dev/* ]] && break
  sleep 0.1
done

# heaptrack's "peak heap memory consumption" in bytes.
peak_bytes() {
  heaptrack_print -f "$1" 2>/dev/null | sed -n 's/^peak heap memory consumption: //p' |
    awk '{ v = $1; u = substr(v, length(v)); n = v + 0;
           if (u == "K") n *= 1000; else if (u == "M") n *= 1000000; else if (u == "G") n *= 1e9;
           printf "%d\n", n }'
}

measure() {
  local name=$1
  shift
  heaptrack -o "$work/$name" "$program" "$@" --port "$device" --quiet >/dev/null 2>"$work/$name.err" ||
    { echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  local peak
  peak=$(peak_bytes "$(ls "$work/$name".*zst "$work/$name".gz 2>/dev/null | head -n 1)")
  awk -v name="$name" -v peak="$peak" -v size="$size" 'BEGIN {
    printf "%-20s peak heap %9d bytes = %.2f x the image\n", name, peak, peak / size }'
}

echo "zervane's peak heap (heaptrack), $((size / 1024)) KiB image, radiosim on $device"
measure write-binary write "$work/image.bin" --format bin
measure write-srecord write "$work/image.srec"
measure read read --size "$size" -o "$work/back.bin" --format bin
cmp -s "$work/image.bin" "$work/back.bin" || { echo "read back differs" >&2; exit 1; }
