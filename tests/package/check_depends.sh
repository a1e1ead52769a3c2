#!/usr/bin/env bash
# Checks a Debian package's dependencies against what its files really need: every shared
# library that an ELF file in it links against, and that the package does not hold itself,
# must come from a package named in Depends; and every Depends clause must be met on this
# machine, as dpkg -i would require. Says what is wrong and fails otherwise.
#   check_depends.sh PACKAGE.deb
set -euo pipefail
deb=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
problems=0
problem() {
  echo "$(basename "$deb"): $*" >&2
  problems=$((problems + 1))
}

# The package names that Depends offers, alternatives included, without versions.
offered=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | sed '/^$/d')

# The installed package that holds the library file $1 (through the merged /usr too).
library_owner() {
  local path candidates
  path=$(readlink -f "$1")
  for candidate in "$1" "$path" "${1#/usr}" "${path#/usr}" "/usr${1#/usr}" "/usr${path#/usr}"; do
    dpkg-query -S "$candidate" 2>/dev/null | sed -n '1s/[:,].*//p' | grep . && return 0
  done
  return 1
}

while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]] || continue
  shown=${file#"$root"}
  # ldd resolves the libraries for this file's own architecture.
  resolved=$(LD_LIBRARY_PATH=$(find "$root" -name '*.so*' -printf '%h\n' | sort -u | paste -sd:) \
    ldd "$file" 2>/dev/null || true)
  for library in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v name="$library" '$1 == name && $2 == "=>" { print $3 }' <<<"$resolved")
    if [[ -z $path || $path == "not" ]]; then
      problem "$shown needs $library, which this machine does not have"
    elif [[ $path == "$root"/* ]]; then
      continue
    elif ! owner=$(library_owner "$path"); then
      problem "$shown needs $library ($path), which no installed package holds"
    elif ! grep -qx "$owner" <<<"$offered"; then
      problem "$shown needs $library from $owner, which Depends does not name"
    fi
  done
done < <(find "$root" -type f -print0)

# Every clause has an alternative that is installed at a version it accepts.
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  met=false
  IFS='|' read -ra alternatives <<<"$clause"
  for alternative in "${alternatives[@]}"; do
    name=$(sed 's/(.*)//; s/:any//; s/[[:space:]]//g' <<<"$alternative")
    installed=$(dpkg-query -W -f='${Status} ${Version}\n' "$name" 2>/dev/null |
      sed -n 's/^install ok installed //p' | head -n 1)
    [[ -n $installed ]] || continue
    if [[ $alternative =~ \(([<>=]+)[[:space:]]*([^\)]+)\) ]]; then
      dpkg --compare-versions "$installed" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]// /}" || continue
    fi
    met=true
  done
  $met || problem "Depends asks for$clause, which this machine does not have"
done

if ((problems)); then
  exit 1
fi
echo "$(basename "$deb"): Depends names every library its files need: $depends"
