#!/usr/bin/env bash
# Makes the Debian package with cpack, checks its name, version and dependencies (and that
# a copy whose Depends lacks libstdc++6 is refused), then extracts it into a temporary root
# and uses it there: zervane --version, the man pages, the bash completion, and the C host
# built against the packaged files through pkg-config.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source_dir=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$work/out/zervane_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "no package $(basename "$deb"), cpack made: $(ls "$work/out")"; exit 1; }
test "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)" = "zervane $version"

bash "$source_dir/tests/package/check_depends.sh" "$deb"
# The same package with a runtime library left out of Depends must be refused.
dpkg-deb -R "$deb" "$work/wrong"
sed -i '/^Depends:/s/, *libstdc++6[^,]*//; /^Depends:/s/libstdc++6[^,]*, *//' "$work/wrong/DEBIAN/control"
dpkg-deb -b "$work/wrong" "$work/wrong.deb" >/dev/null
if bash "$source_dir/tests/package/check_depends.sh" "$work/wrong.deb" 2>"$work/wrong.log"; then
  echo "a package whose Depends lacks libstdc++6 passed the dependency check"
  exit 1
fi
grep -q "from libstdc++6, which Depends does not name" "$work/wrong.log" || { cat "$work/wrong.log"; exit 1; }

root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
"$usr/bin/zervane" --version | grep -qw "$version" ||
  { echo "zervane --version does not say $version: $("$usr/bin/zervane" --version 2>&1)"; exit 1; }
for page in zervane radiosim; do
  MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>&1
  grep -q "^NAME" "$work/$page.txt" && grep -q "$page" "$work/$page.txt" ||
    { echo "man -l $page.1.gz:"; cat "$work/$page.txt"; exit 1; }
done
grep -q "zervane write \[OPTIONS\] FILE" "$work/zervane.txt"

bash "$source_dir/tests/package/completion_check.sh" \
  "$usr/share/bash-completion/completions/zervane" "$usr/bin/zervane"
bash "$source_dir/tests/install/check_installed.sh" "$usr" "$source_dir"
echo "the package $(basename "$deb") installs, runs and builds its host"
