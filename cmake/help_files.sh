#!/usr/bin/env bash
# Makes the files that follow the zervane program's own --help, so that they list exactly
# the commands and options that the program has:
#   help_files.sh completion ZERVANE OUT      bash completion for zervane
#   help_files.sh man-commands ZERVANE OUT    a help2man include file: a COMMANDS section
#                                             with every command's options
set -euo pipefail
mode=$1
program=$2
out=$3

# The names in the "Subcommands:" list of the program's help.
commands() {
  "$program" --help | awk '/^Subcommands:/ { on = 1; next } on && /^$/ { exit }
                           on && /^  [^ ]/ { print $1 }'
}

# One line per option of a command (none: the program itself): its names separated by
# spaces, a unit separator, its argument's name or {a,b} choices (empty when it takes
# none), a unit separator, its description. CLI11 writes an option's names and argument,
# then its description from a fixed column (that of the help option's "Print this help
# message"), or on the next lines from that column when the names reach it.
options() {
  "$program" ${1:+"$1"} --help | awk '
    function flush() { if (spec != "") print spec "\037" description; spec = ""; description = "" }
    /^[A-Z][A-Za-z]*:$/ { flush(); on = ($0 == "Options:"); next }
    !on { next }
    /^$/ { flush(); on = 0; next }
    /^  -/ {
      flush()
      if (!column) column = index($0, "Print this help message")
      head = $0
      description = ""
      if (length($0) >= column && substr($0, column - 1, 1) == " ") {
        head = substr($0, 1, column - 1)
        description = substr($0, column)
      }
      n = split(head, word, " ")
      names = word[1]; gsub(",", " ", names)
      argument = ""
      if (n > 1 && word[2] != "REQUIRED" && word[2] != "Excludes:" && word[2] != "Needs:" &&
          word[2] != "...") argument = word[2]
      sub(/^:/, "", argument)
      sub(/}=.*/, "}", argument)
      spec = names "\037" argument
      next
    }
    /^   / { text = $0; sub(/^ +/, "", text); description = description (description == "" ? "" : " ") text }
    END { flush() }'
}

# The lines of the "Examples:" list of a command's help (none: the program's own).
examples() {
  "$program" ${1:+"$1"} --help | awk '/^Examples:$/ { on = 1; next } on && /^$/ { exit }
                                      on { sub(/^ +/, ""); print }'
}

# Whether a command takes a file (its help has positionals).
takes_file() {
  "$program" "$1" --help | grep -q '^Positionals:'
}

write_completion() {
  local command names argument description
  cat <<'HEAD'
# bash completion for zervane, made from its --help when it was built.

# How the value of option $2 of command $1 completes: port, files, choices a b, or nothing.
_zervane_value() {
  case "$1 $2" in
HEAD
  for command in "" $(commands); do
    while IFS=$'\037' read -r names argument description; do
      [[ -n $argument ]] || continue
      local kind=none
      if [[ $argument == \{*\} ]]; then
        argument=${argument//[\{\}]/}
        kind="choices ${argument//,/ }"
      elif [[ $argument == PORT ]]; then
        kind=port
      elif [[ $argument == *FILE* || $argument == OUT ]]; then
        kind=files
      fi
      local name patterns=()
      for name in $names; do patterns+=("\"$command $name\""); done
      echo "    $(IFS='|'; echo "${patterns[*]}")) echo \"$kind\" ;;"
    done < <(options "$command")
  done
  cat <<'MIDDLE'
    *) return 1 ;;
  esac
}

# The options of command $1 (none: the program's own) and whether it takes a file.
_zervane_options() {
  case $1 in
MIDDLE
  for command in "" $(commands); do
    local all=()
    while IFS=$'\037' read -r names argument description; do
      all+=($names)
    done < <(options "$command")
    local file=false
    [[ -n $command ]] && takes_file "$command" && file=true
    echo "    \"$command\") echo \"$file ${all[*]}\" ;;"
  done
  cat <<TAIL
  esac
}

_zervane() {
  local cur=\${COMP_WORDS[COMP_CWORD]} command="" value i
  local commands="$(commands | tr '\n' ' ' | sed 's/ $//')"
  # The command is the first word that is neither an option nor an option's value.
  for ((i = 1; i < COMP_CWORD; i++)); do
    local word=\${COMP_WORDS[i]}
    if [[ \$word == -* ]]; then
      value=\$(_zervane_value "\$command" "\$word") && [[ \$value != none ]] && ((i++))
    elif [[ -z \$command ]]; then
      command=\$word
    fi
  done
  if ((COMP_CWORD > 1)) && value=\$(_zervane_value "\$command" "\${COMP_WORDS[COMP_CWORD - 1]}") &&
    [[ \$value != none ]]; then
    case \$value in
      port)
        local ports="sim \$(compgen -G '/dev/tty[UAS]*'; compgen -G '/dev/serial/by-id/*')"
        COMPREPLY=(\$(compgen -W "\$ports" -- "\$cur"))
        ;;
      files) COMPREPLY=(\$(compgen -f -- "\$cur")) ;;
      choices*) COMPREPLY=(\$(compgen -W "\${value#choices }" -- "\$cur")) ;;
      *) COMPREPLY=() ;; # a number, an address or a fault: nothing to offer
    esac
    return
  fi
  local options
  options=\$(_zervane_options "\$command") || return
  if [[ \$cur == -* ]]; then
    COMPREPLY=(\$(compgen -W "\${options#* }" -- "\$cur"))
  elif [[ -z \$command ]]; then
    COMPREPLY=(\$(compgen -W "\$commands" -- "\$cur"))
  elif [[ \${options%% *} == true ]]; then
    COMPREPLY=(\$(compgen -f -- "\$cur"))
  fi
}
complete -o filenames -o bashdefault -F _zervane zervane
TAIL
}

# roff: a backslash and a leading dot or quote are special; a dash in an option is \-.
roff() {
  sed -e 's/\\/\\e/g' -e 's/^[.'\'']/\\\&&/' -e 's/-/\\-/g'
}

write_man_commands() {
  local command names argument description
  echo "[COMMANDS]"
  for command in $(commands); do
    local usage summary
    summary=$("$program" "$command" --help | head -n 1)
    usage=$("$program" "$command" --help | sed -n 's/^Usage: //p' | head -n 1)
    echo ".SS \"$(roff <<<"$usage")\""
    roff <<<"$summary"
    while IFS=$'\037' read -r names argument description; do
      echo ".TP"
      local shown=() name
      for name in $names; do shown+=("\\fB$(roff <<<"$name")\\fR"); done
      echo "$(IFS=,; echo "${shown[*]}" | sed 's/,/, /g')${argument:+ \\fI$(roff <<<"$argument")\\fR}"
      roff <<<"$description"
    done < <(options "$command")
    if [[ -n $(examples "$command") ]]; then
      printf '.PP\n.nf\n'
      examples "$command" | roff
      printf '.fi\n'
    fi
  done
  # help2man fills the program's own examples into one paragraph: one a line instead.
  printf '[=EXAMPLES]\n.nf\n'
  examples "" | roff
  printf '.fi\n'
}

case $mode in
  completion) write_completion >"$out.new" ;;
  man-commands) write_man_commands >"$out.new" ;;
  *) echo "help_files.sh: unknown mode $mode" >&2; exit 2 ;;
esac
mv "$out.new" "$out"
