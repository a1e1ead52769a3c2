#!/usr/bin/env bash
# End to end under wine: zervane_host.exe programs radiosim (built for Linux, paced at the
# line's character time) through zervane.dll on a COM port mapped to radiosim's
# pseudo-terminal, then the frames the radio received are compared byte for byte.
#   tests/windows/host_e2e.sh <windows build dir> <radiosim program>
# Needs WINEPREFIX set to a prefix of the build's arch with a running wineserver (run.sh
# does both).
set -euo pipefail

build=$1
radiosim=$2
host="$build/tests/windows/zervane_host.exe"
dll="$build/zervane.dll"
work=$(mktemp -d)
fail() {
  echo "host_e2e: $*" >&2
  exit 1
}

source "$(dirname "$0")/com_radio.sh"
trap cleanup_radio EXIT

# run_host <port> <expected result> [<expected message>]
run_host() {
  if ! "$wine" "$host" "$dll" "$@" >"$work/host" 2>&1 </dev/null; then
    cat "$work/host" >&2
    fail "the host on COM$1 did not see what it expected"
  fi
  tr -d '\r' <"$work/host"
}

# The frames the radio on COM<port> received, one line each: "F4 22 00 00 00 E9".
received_frames() {
  sed -n 's/^radiosim: frame [0-9]*: //p' "$work/radio-$1.err"
}

hex_bytes() {
  local out=""
  for byte in "$@"; do
    out+=$(printf ' %02X' "$byte")
  done
  echo "${out# }"
}

# The write request for the piece at offset: FF 17 00 24, the 24-bit address, 32 bytes of
# the host's image (i * 7 + 3, zero past its 100 bytes) and the checksum.
expected_write() {
  local offset=$1 address=$((0x1000 + $1)) bytes=() sum=0
  bytes=(0xFF 0x17 0x00 0x24 $((address >> 16)) $(((address >> 8) & 0xFF)) $((address & 0xFF)))
  for ((i = offset; i < offset + 32; ++i)); do
    if ((i < 100)); then bytes+=($(((i * 7 + 3) & 0xFF))); else bytes+=(0); fi
  done
  for byte in "${bytes[@]}"; do sum=$((sum + byte)); done
  bytes+=($(((0xFF - sum) & 0xFF)))
  hex_bytes "${bytes[@]}"
}

echo "host_e2e: a radio that answers programs in four pieces"
start_radio 5 --pace --log
run_host 5 1
stop_radio
expected=$(printf '%s\n' "F4 22 00 00 00 E9" "$(expected_write 0)" "$(expected_write 32)" \
  "$(expected_write 64)" "$(expected_write 96)" "F1 10 FE")
if [[ $(received_frames 5) != "$expected" ]]; then
  printf 'received:\n%s\nexpected:\n%s\n' "$(received_frames 5)" "$expected" >&2
  fail "the radio did not receive the expected frames"
fi

echo "host_e2e: a radio that never answers"
start_radio 6 --pace --log --fault silent@0+1000
run_host 6 0 "General communication error while programming codeplug"
stop_radio

echo "host_e2e: passed"
