#!/usr/bin/env bash
# Builds zervane.dll, zervane.exe and the tests for 32-bit and 64-bit Windows, runs the tests
# under wine, then lets the Windows host program zervane_host.exe program radiosim through
# the DLL and runs zervane.exe as a user would (program_e2e.sh), once for each build.
#   tests/windows/run.sh [--fresh-prefix] [32|64]...
# Without 32 or 64 both builds are tested. Each has its own wine prefix, build/wine (32-bit)
# and build/wine64 (64-bit), with the null graphics driver so that message boxes block until
# the host answers them; --fresh-prefix makes them anew.
set -euo pipefail
cd "$(dirname "$0")/../.."

fresh=false
arches=()
for argument in "$@"; do
  case $argument in
    --fresh-prefix) fresh=true ;;
    32 | 64) arches+=("$argument") ;;
    *)
      echo "usage: tests/windows/run.sh [--fresh-prefix] [32|64]..." >&2
      exit 2
      ;;
  esac
done
((${#arches[@]} > 0)) || arches=(32 64)

export WINEDEBUG=-all
unset DISPLAY
mkdir -p build

# radiosim and the Linux program, for the radio on a pseudo-terminal and the comparisons.
if [[ ! -f build/default/build.ninja ]]; then
  cmake --preset default >/dev/null
fi
cmake --build --preset default --target radiosim zervane-cli

# make_prefix: a wine prefix of $WINEARCH at $WINEPREFIX with the null graphics driver.
make_prefix() {
  echo "Making the wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 </dev/null
  wineserver -w
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  wineserver -w
}

# test_build <preset> <prefix folder> <wine arch> <loader of the build's programs>
test_build() {
  local preset=$1
  export WINEPREFIX="$PWD/build/$2" WINEARCH=$3 ZERVANE_WINE=$4
  if $fresh || [[ ! -f $WINEPREFIX/system.reg ]]; then
    make_prefix
  fi
  # One persistent server for every test, started away from ctest's pipes. It may adopt a
  # radio's pseudo-terminal and write a lot when that closes: its output goes to a file.
  wineserver -p >/dev/null 2>"build/wineserver-$preset.log" </dev/null &
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  wine cmd /c exit >/dev/null 2>&1 </dev/null

  cmake --workflow --preset "$preset"
  tests/windows/host_e2e.sh "build/$preset" build/default/tools/radiosim/radiosim
  tests/windows/program_e2e.sh "build/$preset" build/default

  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  trap - EXIT
}

for arch in "${arches[@]}"; do
  if [[ $arch == 32 ]]; then
    test_build windows wine win32 wine
  else
    test_build windows64 wine64 win64 /usr/lib/wine/wine64
  fi
done
