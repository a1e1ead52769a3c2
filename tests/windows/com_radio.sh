# Sourced by the scripts that run Windows programs under wine against radiosim: radiosim on a
# fresh pseudo-terminal, mapped as a COM port of the wine prefix, one radio per COM port and
# several at once. Needs $radiosim, $work and a fail function; set `trap cleanup_radio EXIT`.
# The loader that runs the program under test: run.sh names wine64's own for a 64-bit build,
# since Debian's wine starts a 64-bit program through start.exe, which a signal would reach
# in its place.
wine=${ZERVANE_WINE:-wine}
declare -A radio_pids=()    # by COM port number
declare -A radio_inputs=()  # the descriptor that keeps each radio serving
mapped_ports=()

# start_radio <port> [radiosim options]: radiosim's standard error (its frames, with --log)
# goes to $work/radio-<port>.err.
start_radio() {
  local port=$1 input
  shift
  mkfifo "$work/input-$port"
  (
    # Not the other radios' inputs, or they would serve for as long as this one does.
    for input in "${radio_inputs[@]}"; do
      exec {input}>&-
    done
    exec "$radiosim" "$@" <"$work/input-$port" >"$work/device-$port" 2>"$work/radio-$port.err"
  ) &
  radio_pids[$port]=$!
  exec {input}>"$work/input-$port"  # radiosim serves until its standard input ends
  radio_inputs[$port]=$input
  for _ in $(seq 100); do
    [[ -s $work/device-$port ]] && break
    sleep 0.05
  done
  [[ -s $work/device-$port ]] || fail "radiosim printed no device"
  ln -sfn "$(head -n 1 "$work/device-$port")" "$WINEPREFIX/dosdevices/com$port"
  mapped_ports+=("$port")
}

# stop_radio [port...]: ends those radios (every one without a port), which save their
# memory where --save says.
stop_radio() {
  local ports=("$@") port input
  ((${#ports[@]} > 0)) || ports=("${!radio_pids[@]}")
  for port in "${ports[@]}"; do
    input=${radio_inputs[$port]}
    exec {input}>&-
    wait "${radio_pids[$port]}" || fail "radiosim on COM$port failed: $(cat "$work/radio-$port.err")"
    unset "radio_pids[$port]" "radio_inputs[$port]"
    rm -f "$work/input-$port" "$work/device-$port"
  done
}

# Ends the radios still serving, takes their COM ports out of the prefix and removes $work.
cleanup_radio() {
  local port
  for port in "${!radio_pids[@]}"; do
    kill "${radio_pids[$port]}" 2>/dev/null || true
    wait "${radio_pids[$port]}" 2>/dev/null || true
  done
  for port in "${mapped_ports[@]}"; do
    rm -f "$WINEPREFIX/dosdevices/com$port"
  done
  rm -rf "$work"
}
