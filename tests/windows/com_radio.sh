# Sourced by the scripts that run Windows programs under wine against radiosim: radiosim on a
# fresh pseudo-terminal, mapped as a COM port of the wine prefix. Needs $radiosim, $work and a
# fail function; set `trap cleanup_radio EXIT`.
# The loader that runs the program under test: run.sh names wine64's own for a 64-bit build,
# since Debian's wine starts a 64-bit program through start.exe, which a signal would reach
# in its place.
wine=${ZERVANE_WINE:-wine}
radio_pid=""
radio_input=""
radio_port=""

# start_radio <port> [radiosim options]: radiosim's standard error (its frames, with --log)
# goes to $work/radio.err.
start_radio() {
  radio_port=$1
  shift
  mkfifo "$work/input"
  "$radiosim" "$@" <"$work/input" >"$work/device" 2>"$work/radio.err" &
  radio_pid=$!
  exec {radio_input}>"$work/input"  # radiosim serves until its standard input ends
  for _ in $(seq 100); do
    [[ -s $work/device ]] && break
    sleep 0.05
  done
  [[ -s $work/device ]] || fail "radiosim printed no device"
  ln -sfn "$(head -n 1 "$work/device")" "$WINEPREFIX/dosdevices/com$radio_port"
}

stop_radio() {
  exec {radio_input}>&-
  wait "$radio_pid" || fail "radiosim failed: $(cat "$work/radio.err")"
  radio_pid=""
  rm -f "$work/input" "$work/device"
}

# Ends a radio still serving, takes its COM port out of the prefix and removes $work.
cleanup_radio() {
  if [[ -n $radio_pid ]]; then
    kill "$radio_pid" 2>/dev/null || true
    wait "$radio_pid" 2>/dev/null || true
  fi
  if [[ -n $radio_port ]]; then
    rm -f "$WINEPREFIX/dosdevices/com$radio_port"
  fi
  rm -rf "$work"
}
