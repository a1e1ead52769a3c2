#!/usr/bin/env bash
# Builds zervane.dll, zervane.exe and the tests for 32-bit Windows, runs the tests under
# wine, then lets the Windows host program zervane_host.exe program radiosim through the DLL
# and runs zervane.exe as a user would (program_e2e.sh).
#   tests/windows/run.sh [--fresh-prefix]
# The wine prefix is build/wine (32-bit, null graphics driver, so that message boxes block
# until the host answers them); --fresh-prefix makes it anew.
set -euo pipefail
cd "$(dirname "$0")/../.."

export WINEPREFIX="$PWD/build/wine" WINEARCH=win32 WINEDEBUG=-all
unset DISPLAY
mkdir -p build

if [[ ${1:-} == --fresh-prefix || ! -f $WINEPREFIX/system.reg ]]; then
  echo "Making the wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 </dev/null
  wineserver -w
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  wineserver -w
fi

# One persistent server for every test, started away from ctest's pipes. It may adopt a
# radio's pseudo-terminal and write a lot when that closes: its output goes to a file.
wineserver -p >/dev/null 2>build/wineserver.log </dev/null &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null

cmake --workflow --preset windows

# radiosim and the Linux program, for the radio on a pseudo-terminal and the comparisons.
if [[ ! -f build/default/build.ninja ]]; then
  cmake --preset default >/dev/null
fi
cmake --build --preset default --target radiosim zervane-cli
tests/windows/host_e2e.sh build/windows build/default/tools/radiosim/radiosim
tests/windows/program_e2e.sh build/windows build/default
