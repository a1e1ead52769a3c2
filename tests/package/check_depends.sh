#!/usr/bin/env bash
# Checks a Debian package's dependencies against what its files really need: every shared
# library that an ELF file in it links against, and that the package does not hold itself,
# must come from a package named in Depends; and every Depends clause must be met on this
# machine or by a package installed with it, as dpkg -i would require. Says what is wrong
# and fails otherwise.
#   check_depends.sh PACKAGE.deb [PACKAGE_INSTALLED_WITH_IT.deb...]
set -euo pipefail
deb=$1
shift
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/self"
dpkg-deb -x "$deb" "$root/self"
# The packages installed with it: name and version, each extracted in a root of its own.
declare -A with_version=()
for other in "$@"; do
  name=$(dpkg-deb -f "$other" Package)
  [[ $name != "$(dpkg-deb -f "$deb" Package)" ]] || continue
  with_version[$name]=$(dpkg-deb -f "$other" Version)
  mkdir -p "$root/with/$name"
  dpkg-deb -x "$other" "$root/with/$name"
done
depends=$(dpkg-deb -f "$deb" Depends)
problems=0
problem() {
  echo "$(basename "$deb"): $*" >&2
  problems=$((problems + 1))
}

# The package names that Depends offers, alternatives included, without versions.
offered=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | sed '/^$/d')

# The package that holds the library file $1: one installed with this package, or one
# installed on this machine (through the merged /usr too).
library_owner() {
  local path candidates
  path=$(readlink -f "$1")
  if [[ $path == "$root"/with/* ]]; then
    path=${path#"$root"/with/}
    echo "${path%%/*}"
    return 0
  fi
  for candidate in "$1" "$path" "${1#/usr}" "${path#/usr}" "/usr${1#/usr}" "/usr${path#/usr}"; do
    dpkg-query -S "$candidate" 2>/dev/null | sed -n '1s/[:,].*//p' | grep . && return 0
  done
  return 1
}

while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]] || continue
  shown=${file#"$root"/self}
  # ldd resolves the libraries for this file's own architecture.
  resolved=$(LD_LIBRARY_PATH=$(find "$root" -name '*.so*' -printf '%h\n' | sort -u | paste -sd:) \
    ldd "$file" 2>/dev/null || true)
  for library in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v name="$library" '$1 == name && $2 == "=>" { print $3 }' <<<"$resolved")
    if [[ -z $path || $path == "not" ]]; then
      problem "$shown needs $library, which this machine does not have"
    elif [[ $path == "$root"/self/* ]]; then
      continue
    elif ! owner=$(library_owner "$path"); then
      problem "$shown needs $library ($path), which no installed package holds"
    elif ! grep -qx "$owner" <<<"$offered"; then
      problem "$shown needs $library from $owner, which Depends does not name"
    fi
  done
done < <(find "$root/self" -type f -print0)

# Every clause has an alternative that is installed at a version it accepts.
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  met=false
  IFS='|' read -ra alternatives <<<"$clause"
  for alternative in "${alternatives[@]}"; do
    name=$(sed 's/(.*)//; s/:any//; s/[[:space:]]//g' <<<"$alternative")
    installed=${with_version[$name]:-$(dpkg-query -W -f='${Status} ${Version}\n' "$name" 2>/dev/null |
      sed -n 's/^install ok installed //p' | head -n 1 || true)}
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
