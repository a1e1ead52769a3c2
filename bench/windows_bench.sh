#!/usr/bin/env bash
# zervane.exe's write under wine, 32-bit and 64-bit, into the simulated radio on a
# pseudo-terminal mapped as a COM port: paced at 9600 baud, against the floor its frames set
# (bytes on the wire x 10/9600 s + 15 ms after every frame), with the program's processor
# time (user and system, wait4) and the wineserver's as shares of the elapsed time. A 16 KiB
# run takes about 30 s; the whole script about two minutes.
#   bench/windows_bench.sh PATH/TO/zervane-transfer-bench [--size BYTES]
# Needs the Windows builds (tests/windows/run.sh makes them and their wine prefixes).
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:?usage: bench/windows_bench.sh PATH/TO/zervane-transfer-bench [--size BYTES]}
size=16384
if [[ ${2:-} == --size ]]; then
  size=${3:?--size takes a number of bytes}
fi
export WINEDEBUG=-all
unset DISPLAY

# The value of key=value in a result line.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }

# Processor seconds of a process so far, from /proc/PID/stat (user and system ticks).
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}

# The wineserver of $WINEPREFIX: the one whose environment names it.
server_of_prefix() {
  local pid
  for pid in $(pgrep -x 'wineserver(32|64)?'); do
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return
    fi
  done
}

# run_arch <name> <program> <wine prefix folder> <wine arch> <loader>
run_arch() {
  local name=$1 program=$2 line server before after
  export WINEPREFIX="$PWD/build/$3" WINEARCH=$4
  [[ -f $program && -f $WINEPREFIX/system.reg ]] ||
    { echo "$name: no $program or wine prefix; run tests/windows/run.sh first" >&2; exit 1; }
  wineserver -k >/dev/null 2>&1 || true  # a server of its own, measured from its start
  wineserver -w
  wineserver -p >/dev/null 2>/dev/null </dev/null
  "$5" cmd /c exit >/dev/null 2>&1 </dev/null  # the prefix's services, before the clock runs
  server=$(server_of_prefix)
  [[ -n $server ]] || { echo "$name: no wineserver for $WINEPREFIX" >&2; exit 1; }
  before=$(cpu_seconds "$server")
  line=$("$bench" --path program-write --size "$size" --program "$program" \
    --wine "$(command -v "$5")")
  after=$(cpu_seconds "$server")
  wineserver -k >/dev/null 2>&1 || true
  if [[ $(field "$line" ok) != 1 ]]; then
    echo "$name: run failed: $line" >&2
    exit 1
  fi
  awk -v name="$name" -v frames="$(field "$line" frames)" -v floor="$(field "$line" floor_s)" \
    -v elapsed="$(field "$line" elapsed_s)" -v cpu="$(field "$line" cpu_s)" \
    -v before="$before" -v after="$after" 'BEGIN {
      printf "%-8s %7d %10.3f %10.3f %8.4f %8.2f %10.2f\n", name, frames, floor, elapsed,
        elapsed / floor, 100 * cpu / elapsed, 100 * (after - before) / elapsed
    }'
}

echo "zervane.exe write of $((size / 1024)) KiB under wine into radiosim paced at 9600 baud"
echo "ratio = elapsed / floor; cpu_% = zervane.exe's user and system time / elapsed;"
echo "server_% = the wineserver's processor time over the same run / elapsed"
printf '%-8s %7s %10s %10s %8s %8s %10s\n' build frames floor_s elapsed_s ratio cpu_% server_%
run_arch 32-bit build/windows/zervane.exe wine win32 wine
run_arch 64-bit build/windows64/zervane.exe wine64 win64 /usr/lib/wine/wine64
