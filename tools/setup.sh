#!/usr/bin/env bash
# Installs the Debian packages that the project needs and this machine lacks. This is the
# one list of them: .ci/run and the README's commands call this script.
#   tools/setup.sh [--list] [GROUP...]
# Without a group it installs what the default build and its whole test suite need
# (program, tests, render and python). It asks for nothing that is already installed, runs
# apt-get update only when something is missing, and uses sudo when not run as root.
set -euo pipefail

declare -A packages=(
  # The library, the zervane program and radiosim.
  [program]="cmake ninja-build g++ libcli11-dev nlohmann-json3-dev libyaml-cpp-dev"
  # The test suite (its configure step looks for GoogleTest), the S-record interoperability
  # tests (srec_cat), the install test (pkg-config) and the Debian package with its test:
  # man pages made by help2man, dependencies found by dpkg-shlibdeps (cpack tells the
  # package's programs and libraries by file), pages read by man.
  [tests]="libgtest-dev libgmock-dev srecord pkg-config help2man dpkg-dev file man-db lintian"
  # Renderers for the layout picture's tests: rsvg-convert and headless Chromium, and the
  # libraries with which the tests read the SVG and the rendered PNG.
  [render]="librsvg2-bin chromium libxml2-dev libpng-dev"
  # The Python module (pybind11 against the system's python3) and its pytest suite.
  [python]="pybind11-dev python3-dev python3-pytest"
  # The clang build and the formatting check.
  [clang]="clang clang-format"
  # The 32-bit and 64-bit Windows builds: the mingw-w64 cross compilers with posix threads,
  # GoogleTest's sources for the cross builds, and wine to run their tests (32-bit wine is
  # an i386 package).
  [windows]="g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest wine wine32:i386 wine64"
  # The libFuzzer targets: clang with its sanitizer and libFuzzer runtimes.
  [fuzz]="clang libclang-rt-14-dev"
  # The benchmarks: Google Benchmark, srec_cat to measure the S-record figures against, and
  # heaptrack for the program's peak heap.
  [bench]="libbenchmark-dev srecord heaptrack"
)
group_order=(program tests render python clang windows fuzz bench)
declare -A aliases=(
  [default]="program tests render python"
  [ci]="program tests render python clang windows fuzz"
  [all]="${group_order[*]}"
)

usage() {
  cat <<EOF
usage: tools/setup.sh [--list] [GROUP...]
Installs the Debian packages of the groups named that this machine lacks.

Groups:
EOF
  for group in "${group_order[@]}"; do
    printf '  %-9s %s\n' "$group" "${packages[$group]}"
  done
  for alias in default ci all; do
    printf '  %-9s the groups %s\n' "$alias" "${aliases[$alias]}"
  done
  echo
  echo "Without a group: default. --list prints the packages of the groups and installs nothing."
}

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

list_only=false
groups=()
for argument in "$@"; do
  case $argument in
    -h | --help) usage; exit 0 ;;
    --list) list_only=true ;;
    *)
      if [[ -n ${aliases[$argument]:-} ]]; then
        read -ra expanded <<<"${aliases[$argument]}"
        groups+=("${expanded[@]}")
      elif [[ -n ${packages[$argument]:-} ]]; then
        groups+=("$argument")
      else
        echo "tools/setup.sh: no group named \"$argument\"" >&2
        usage >&2
        exit 2
      fi
      ;;
  esac
done
if ((${#groups[@]} == 0)); then
  read -ra groups <<<"${aliases[default]}"
fi

wanted=()
for group in "${group_order[@]}"; do
  [[ " ${groups[*]} " == *" $group "* ]] || continue
  read -ra group_packages <<<"${packages[$group]}"
  for package in "${group_packages[@]}"; do
    [[ " ${wanted[*]} " == *" $package "* ]] || wanted+=("$package")
  done
done
if $list_only; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

missing=()
for package in "${wanted[@]}"; do
  is_installed "$package" || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  echo "setup: every package of ${groups[*]} is installed"
  exit 0
fi

as_root=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: run this script as root, or install sudo, to install them" >&2
    exit 1
  fi
  as_root=(sudo)
fi

echo "setup: installing ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
started=$SECONDS
add_i386=false
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture for 32-bit wine"
  add_i386=true
fi
{
  if $add_i386; then
    "${as_root[@]}" dpkg --add-architecture i386
  fi
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
} >"$log" 2>&1 || {
  cat "$log" >&2
  echo "setup: installing failed (the apt-get output is above)" >&2
  exit 1
}
echo "setup: installed ${#missing[@]} packages in $((SECONDS - started)) s"
