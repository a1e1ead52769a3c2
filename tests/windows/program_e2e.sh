#!/usr/bin/env bash
# zervane.exe under wine, beside the Linux program built from the same sources: the simulated
# radio inside it, radiosim on a pseudo-terminal mapped as a COM port (named in any case, and
# hanging up), a COM port that is not there, a read-only output, and JSON documents that must
# come out byte for byte as on Linux, one for a file whose name is outside the ANSI code page.
#   tests/windows/program_e2e.sh <windows build dir> <linux build dir>
# Needs WINEPREFIX set to a prefix of the build's arch with a running wineserver (run.sh
# does both).
set -euo pipefail

windows_build=$1
linux_build=$2
exe="$windows_build/zervane.exe"
linux="$linux_build/tools/zervane/zervane"
radiosim="$linux_build/tools/radiosim/radiosim"
sample=tools/zervane/sample.srec
sample_rdk=tools/zervane/sample-rdk.srec
port=7  # this script's own COM port in the shared prefix
work=$(mktemp -d)
fail() {
  echo "program_e2e: $*" >&2
  exit 1
}

source "$(dirname "$0")/com_radio.sh"
trap cleanup_radio EXIT

# run_exe <name> <expected status> <arguments...>: zervane.exe's output in $work/<name>.out
# and .err.
run_exe() {
  local name=$1 expected=$2 status=0
  shift 2
  "$wine" "$exe" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
  if ((status != expected)); then
    cat "$work/$name.out" "$work/$name.err" >&2
    fail "$name: zervane.exe $* ended with $status, not $expected"
  fi
}

# The summary line with its running time left out, which differs from run to run.
summary() {
  sed 's/, in [0-9:]*$//' "$1"
}

echo "program_e2e: write --port sim --verify says what it says on Linux"
run_exe sim 0 write "$sample" --port sim --verify
"$linux" write "$sample" --port sim --verify >"$work/sim-linux.out" 2>/dev/null ||
  fail "the Linux program failed on the simulated radio"
[[ $(summary "$work/sim.out") == "$(summary "$work/sim-linux.out")" ]] ||
  fail "summaries differ: '$(cat "$work/sim.out")' and '$(cat "$work/sim-linux.out")'"
grep -q "verified" "$work/sim.out" || fail "the write was not verified: $(cat "$work/sim.out")"

echo "program_e2e: write, read and verify against radiosim on COM$port"
head -c 1000 /dev/urandom >"$work/image.bin"
image=$(winepath -w "$work/image.bin")
start_radio "$port" --save "$work/radio.srec"
run_exe write 0 write "$image" --address 0x4000 --port "COM$port" --verify --quiet
run_exe read 0 read --port "COM$port" --address 0x4000 --size 1000 --format bin \
  -o "$(winepath -w "$work/back.bin")" --quiet
run_exe verify 0 verify "$image" --address 0x4000 --port "COM$port"
stop_radio
cmp -s "$work/image.bin" "$work/back.bin" || fail "the bytes read back differ from the image"
# The radio's saved memory holds the image at its address, as the Linux program finds it.
"$linux" verify "$work/image.bin" --address 0x4000 --port "sim:$work/radio.srec" --quiet \
  >"$work/check.out" 2>&1 ||
  fail "radiosim's memory does not hold the image at 0x4000"

echo "program_e2e: a COM port above 9 named in lower case is that COM port"
start_radio 11
run_exe lower_case 0 write "$image" --address 0x4000 --port com11 --verify --quiet
stop_radio

echo "program_e2e: a radio that hangs up in the middle of a write is a port that went away"
start_radio "$port" --pace --fault hang-up=10@3
run_exe gone 1 write "$image" --port "COM$port"
stop_radio
grep -q "The serial port went away" "$work/gone.err" || fail "gone port: $(cat "$work/gone.err")"
grep -q -- "--from 0x000040" "$work/gone.err" || fail "no resume from 0x40: $(cat "$work/gone.err")"

echo "program_e2e: a path that starts with / is a path, never an option"
run_exe posix_path 0 info "$work/image.bin" --format bin
grep -q "^$work/image.bin: bin, 1000 bytes" "$work/posix_path.out" ||
  fail "info of $work/image.bin: $(cat "$work/posix_path.out" "$work/posix_path.err")"

echo "program_e2e: help speaks of COM ports"
run_exe help 0 write --help
grep -q -- "--port COM3 --verify" "$work/help.out" || fail "write --help: $(cat "$work/help.out")"
! grep -q "/dev/" "$work/help.out" || fail "write --help names Linux devices: $(cat "$work/help.out")"

echo "program_e2e: a COM port that is not there"
run_exe missing 1 status --port COM250
grep -q "cannot open the serial port COM250" "$work/missing.err" ||
  fail "no open failure: $(cat "$work/missing.err")"
grep -q 'COM250 does not exist' "$work/missing.err" ||
  fail "no cause given: $(cat "$work/missing.err")"

echo "program_e2e: ports come from the registry's SERIALCOMM key, in the order of their numbers"
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
wine reg add "$serialcomm" /v ZervaneTest12 /d COM12 /f >/dev/null 2>&1 </dev/null
wine reg add "$serialcomm" /v ZervaneTest9 /d COM9 /f >/dev/null 2>&1 </dev/null
run_exe ports 0 ports
wine reg delete "$serialcomm" /v ZervaneTest12 /f >/dev/null 2>&1 </dev/null
wine reg delete "$serialcomm" /v ZervaneTest9 /f >/dev/null 2>&1 </dev/null
[[ $(grep -E '^COM(9|12)$' "$work/ports.out" | tr '\n' ' ') == "COM9 COM12 " ]] ||
  fail "ports: $(cat "$work/ports.out")"

echo "program_e2e: Ctrl-C stops a write after the request in flight"
head -c 8192 /dev/urandom >"$work/long.bin"
"$wine" "$exe" write "$(winepath -w "$work/long.bin")" --port sim --sim-pace \
  >"$work/stop.out" 2>"$work/stop.err" </dev/null &
writer=$!
for _ in $(seq 200); do
  grep -q "Writing: [1-9]" "$work/stop.err" 2>/dev/null && break
  sleep 0.05
done
kill -INT "$writer"  # wine hands it to the program as the console's Ctrl-C event
status=0
wait "$writer" || status=$?
((status == 130)) || fail "stopped write ended with $status: $(cat "$work/stop.err")"
grep -q "interrupted: " "$work/stop.err" || fail "no stop message: $(cat "$work/stop.err")"
grep -q "port given back" "$work/stop.err" || fail "port not given back: $(cat "$work/stop.err")"

echo "program_e2e: write, verify and read three radios at once; a port that is not there fails alone"
fleet=(16 17 18)  # this script's own COM ports for the radios served side by side
fleet_ports=()
printf 'port,0x4010\n' >"$work/values.csv"
for p in "${fleet[@]}"; do
  start_radio "$p" --save "$work/fleet-$p.srec"
  fleet_ports+=(--port "COM$p")
  printf 'COM%s,%s\n' "$p" "$p" >>"$work/values.csv"
  # The memory radio p must end with: the image with its own unit byte at 0x4010.
  cp "$work/image.bin" "$work/expected-$p.bin"
  printf "%b" "\\x$p" | dd of="$work/expected-$p.bin" bs=1 seek=16 conv=notrunc status=none
done
values=$(winepath -w "$work/values.csv")
cp "$work/values.csv" "$work/values-missing.csv"
printf 'COM253,EE\n' >>"$work/values-missing.csv"
run_exe fleet_write 1 write "$image" --address 0x4000 "${fleet_ports[@]}" --port COM253 \
  --values "$(winepath -w "$work/values-missing.csv")" --verify
for p in "${fleet[@]}"; do
  grep -Eq "^COM$p +1000 of 1000 +yes .* done$" "$work/fleet_write.out" ||
    fail "COM$p was not written and verified: $(cat "$work/fleet_write.out" "$work/fleet_write.err")"
done
grep -Eq "^COM253 .* failed \(1\): cannot open the serial port COM253" "$work/fleet_write.out" ||
  fail "COM253 did not fail alone: $(cat "$work/fleet_write.out" "$work/fleet_write.err")"
run_exe fleet_verify 0 verify "$image" --address 0x4000 "${fleet_ports[@]}" --values "$values"
mkdir "$work/fleet-read"
run_exe fleet_read 0 read --address 0x4000 --size 1000 "${fleet_ports[@]}" \
  -o "$(winepath -w "$work/fleet-read")"
stop_radio "${fleet[@]}"
for p in "${fleet[@]}"; do
  for memory in "$work/fleet-$p.srec" "$work/fleet-read/COM$p.srec"; do
    "$linux" verify "$work/expected-$p.bin" --address 0x4000 --port "sim:$memory" --quiet \
      >"$work/check.out" 2>&1 || fail "$memory does not hold COM$p's image: $(cat "$work/check.out")"
  done
done

echo "program_e2e: Ctrl-C stops every radio of a paced fleet write, and each one's command finishes it"
for p in "${fleet[@]:0:2}"; do
  start_radio "$p" --pace --save "$work/stopped-$p.srec"
done
"$wine" "$exe" write "$(winepath -w "$work/long.bin")" --address 0x4000 "${fleet_ports[@]:0:4}" \
  >"$work/fleet_stop.out" 2>"$work/fleet_stop.err" </dev/null &
writer=$!
for _ in $(seq 200); do
  [[ $(grep -c ": Writing: " "$work/fleet_stop.err" 2>/dev/null) == 2 ]] && break
  sleep 0.05
done
sleep 0.3  # a few pieces into each radio's write
kill -INT "$writer"
status=0
wait "$writer" || status=$?
((status == 130)) || fail "stopped fleet write ended with $status: $(cat "$work/fleet_stop.err")"
for p in "${fleet[@]:0:2}"; do
  grep -Eq "^COM$p .* failed \(130\): interrupted: " "$work/fleet_stop.out" ||
    fail "COM$p was not stopped: $(cat "$work/fleet_stop.out" "$work/fleet_stop.err")"
done
# The same radios, now at full speed, finished by the commands the fleet gave.
stop_radio "${fleet[@]:0:2}"
for p in "${fleet[@]:0:2}"; do
  start_radio "$p" --load "$work/stopped-$p.srec" --save "$work/stopped-$p.srec"
  finishing=$(grep -E "^  zervane write .* --port COM$p( |$)" "$work/fleet_stop.out") ||
    fail "no command finishes COM$p: $(cat "$work/fleet_stop.out")"
  read -ra words <<<"$finishing"
  run_exe "finish_$p" 0 "${words[@]:1}" --quiet
  stop_radio "$p"
  "$linux" verify "$work/long.bin" --address 0x4000 --port "sim:$work/stopped-$p.srec" --quiet \
    >"$work/check.out" 2>&1 || fail "COM$p does not hold the finished write: $(cat "$work/check.out")"
done

echo "program_e2e: a read-only output is kept, or replaced with --force and stays read-only"
printf 'old\n' >"$work/ro.srec"
chmod 444 "$work/ro.srec" # the read-only attribute, as wine keeps it
readonly_out=$(winepath -w "$work/ro.srec")
run_exe ro_kept 3 read --port sim --size 64 -o "$readonly_out"
[[ $(cat "$work/ro.srec") == old ]] || fail "read -o without --force changed the file"
run_exe ro_forced 0 read --port sim --size 64 -o "$readonly_out" --force --quiet
grep -q '^S1230000FF' "$work/ro.srec" || fail "read -o --force: $(cat "$work/ro_forced.err")"
[[ $(stat -c %a "$work/ro.srec") == 444 ]] || fail "the new file is not read-only"
[[ $(find "$work" -name '.ro.srec*' | wc -l) == 0 ]] || fail "a file was left beside ro.srec"

echo "program_e2e: info --json gives the same document as on Linux"
run_exe info 0 info "$sample_rdk" --rdk --json
"$linux" info "$sample_rdk" --rdk --json >"$work/info-linux.out"
cmp "$work/info.out" "$work/info-linux.out" || fail "the JSON documents differ"

echo "program_e2e: a file name outside the ANSI code page comes in and goes out in UTF-8"
accented="$work/Ωé.srec"
cp "$sample_rdk" "$accented"
run_exe accented 0 info "$accented" --rdk --json
"$linux" info "$accented" --rdk --json >"$work/accented-linux.out"
cmp "$work/accented.out" "$work/accented-linux.out" || fail "the JSON documents differ"

echo "program_e2e: every file is made, written and moved under the name given, in any letters"
names="$work/names"
mkdir "$names"
at=$(winepath -w "$names")
run_exe name_read 0 read --port sim --size 64 -o "$at\\Ωé.srec" --quiet
run_exe name_write 0 write "$at\\Ωé.srec" --port "sim:$at\\Ωé.srec" \
  --backup "$at\\Ωé-backup.srec" --sim-save "$at\\電波-radio.srec" --quiet
run_exe name_map 0 map "$sample_rdk" --rdk -o "$at\\Ωé-map.svg"
run_exe name_again 3 read --port sim --size 64 -o "$at\\Ωé.srec" --quiet
listed=$(ls -A "$names" | LC_ALL=C sort | tr '\n' ' ')
[[ $listed == "Ωé-backup.srec Ωé-map.svg Ωé.srec 電波-radio.srec " ]] ||
  fail "the folder holds: $listed"
grep -q '^S1230000FF' "$names/Ωé.srec" || fail "Ωé.srec: $(cat "$work/name_read.err")"
cmp -s "$names/Ωé.srec" "$names/Ωé-backup.srec" || fail "the backup is not the radio's bytes"
grep -q "Ωé.srec exists" "$work/name_again.err" || fail "kept output: $(cat "$work/name_again.err")"

echo "program_e2e: passed"
