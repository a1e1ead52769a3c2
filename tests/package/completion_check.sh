#!/usr/bin/env bash
# Checks zervane's bash completion against the program it came with: it offers every
# command of zervane --help, every option of each command's --help, the values of a
# choice, sim for a port, and files where a command takes one.
#   completion_check.sh COMPLETION ZERVANE
set -euo pipefail
completion=$1
zervane=$2
source "$completion"
failures=0

# The words offered for the command line "$@" (the last word is the one being completed).
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zervane
  printf '%s\n' "${COMPREPLY[@]}" | sort -u | paste -sd' '
}
expect() {
  local want=$1
  shift
  local got
  got=$(offered "$@")
  if [[ $got != "$want" ]]; then
    echo "completing '$*': offered '$got', expected '$want'"
    failures=$((failures + 1))
  fi
}

commands=$("$zervane" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
expect "$(sort -u <<<"$commands" | paste -sd' ')" zervane ""
for command in $commands; do
  options=$("$zervane" "$command" --help | sed -n '/^Options:/,/^$/p' | grep -oE '^  [^ ]+' |
    tr ',' '\n' | tr -d ' ' | sort -u | paste -sd' ')
  expect "$options" zervane "$command" -
  expect "$options" zervane --help "$command" -
done
cd "$(mktemp -d)"
touch codeplug.srec codeplug.bin
expect "bin srec" zervane write codeplug.srec --format ""
expect "sim" zervane read --port s
expect "codeplug.bin codeplug.srec" zervane write --port sim c
expect "codeplug.bin codeplug.srec" zervane read --port sim -o c
expect "" zervane read --port sim --size ""
expect "--port" zervane status --po
rm -r "$PWD"
((failures == 0)) || exit 1
echo "completion offers every command and option of $zervane"
