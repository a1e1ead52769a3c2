#!/usr/bin/env bash
# Makes the Debian packages with cpack and checks them as Debian and a person installing them
# would: the packages made and what each holds (every file that cmake --install puts under
# the prefix in exactly one of them), their versions, changelogs and relations, their
# dependencies (and that a copy whose Depends lacks libstdc++6 is refused), lintian with no
# error or warning, and apt's view that they install together. Then extracts them all into a
# temporary root and uses them there: zervane --version, the man pages, the bash completion,
# the C host built against the packaged files through pkg-config and CMake, and the Python
# module imported and writing to a simulated radio.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION [WITH_PYTHON]
# WITH_PYTHON 0 says that the build made no Python module, and so no python3-zervane.
set -euo pipefail
build=$1
source_dir=$2
version=$3
with_python=${4:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}
command -v lintian >/dev/null || fail "lintian is missing: tools/setup.sh tests installs it"

# What each package holds besides its copyright file and changelog, as globs under /.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
declare -A holds=(
  [libzervane0]="$lib/libzervane.so.${version%%.*} $lib/libzervane.so.$version"
  [libzervane-dev]="usr/include/zervane/*.h usr/include/zervane/toolkit/*.hpp $lib/libzervane.so
                    $lib/libzervane_toolkit.a $lib/libzervane_core.a $lib/libradiosim_lib.a
                    $lib/pkgconfig/zervane.pc $lib/pkgconfig/zervane-toolkit.pc
                    $lib/cmake/Zervane/*.cmake"
  [zervane]="usr/bin/zervane usr/bin/radiosim usr/share/man/man1/zervane.1.gz
             usr/share/man/man1/radiosim.1.gz usr/share/bash-completion/completions/zervane"
  [python3-zervane]="usr/lib/python3/dist-packages/zervane/__init__.py
                     usr/lib/python3/dist-packages/zervane/__init__.pyi
                     usr/lib/python3/dist-packages/zervane/_errors.py
                     usr/lib/python3/dist-packages/zervane/py.typed
                     usr/lib/python3/dist-packages/zervane/_zervane.cpython-*.so"
)
((with_python)) || unset 'holds[python3-zervane]'

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
made=$(cd "$work/out" && ls ./*.deb | sed 's|^\./||' | sort | paste -sd' ')
wanted=$(printf "%s_${version}_$arch.deb\n" "${!holds[@]}" | sort | paste -sd' ')
[[ $made == "$wanted" ]] || fail "cpack made $made, expected $wanted"
debs=()
for package in "${!holds[@]}"; do debs+=("$work/out/${package}_${version}_$arch.deb"); done
for package in "${!holds[@]}"; do
  deb=$work/out/${package}_${version}_$arch.deb
  test "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)" = "$package $version"

  # Each file where the table puts it, and each line of the table met (the globs are
  # matched against the package's files, never against this folder's).
  set -f
  required=(${holds[$package]} "usr/share/doc/$package/copyright"
            "usr/share/doc/$package/changelog.gz")
  set +f
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' >"$work/$package.files"
  while read -r file; do
    for pattern in "${required[@]}" "usr/share/lintian/overrides/$package"; do
      [[ $file == $pattern ]] && continue 2
    done
    fail "$package holds $file, which its line of the table does not name"
  done <"$work/$package.files"
  for pattern in "${required[@]}"; do
    while read -r file; do [[ $file == $pattern ]] && continue 2; done <"$work/$package.files"
    fail "$package holds nothing at $pattern"
  done

  mkdir "$work/$package"
  dpkg-deb -x "$deb" "$work/$package"
  top=$(zcat "$work/$package/usr/share/doc/$package/changelog.gz" | head -n 1)
  [[ $top == "zervane ($version) "* ]] || fail "$package's changelog begins at $top, not $version"
  bash "$source_dir/tests/package/check_depends.sh" "$deb" "${debs[@]}"
done

# The development files need the library at their own version; the completion needs
# bash-completion, which Debian installs with what recommends it.
[[ $(dpkg-deb -f "$work/out/libzervane-dev_${version}_$arch.deb" Depends) == \
  *"libzervane0 (= $version)"* ]] || fail "libzervane-dev does not depend on libzervane0 $version"
[[ $(dpkg-deb -f "$work/out/zervane_${version}_$arch.deb" Recommends) == *bash-completion* ]] ||
  fail "zervane does not recommend bash-completion"
if ((with_python)); then
  [[ $(dpkg-deb -f "$work/out/python3-zervane_${version}_$arch.deb" Depends) == \
    *"libzervane0 (= $version)"* ]] || fail "python3-zervane does not depend on libzervane0 $version"
fi

# Every file that cmake --install puts under the prefix is in a package.
cmake --install "$build" --prefix "$work/prefix/usr" >/dev/null
(cd "$work/prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed"
sort "$work"/*.files | grep -v '^usr/share/\(doc\|lintian\)/' >"$work/packaged" || true
diff "$work/installed" "$work/packaged" >"$work/unpackaged" ||
  fail "cmake --install (<) and the packages (>) differ:$(echo; cat "$work/unpackaged")"

# Debian's checker, and apt installing the packages together.
lintian --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 ||
  fail "lintian:$(echo; grep -v 'root privileges' "$work/lintian.log")"
apt-get install --simulate -q "${debs[@]}" >"$work/apt.log" 2>&1 ||
  fail "apt-get install --simulate:$(echo; cat "$work/apt.log")"
for package in "${!holds[@]}"; do
  grep -q "^Conf $package ($version " "$work/apt.log" || fail "apt would not install $package"
done

# The same package with a runtime library left out of Depends must be refused.
deb=$work/out/zervane_${version}_$arch.deb
dpkg-deb -R "$deb" "$work/wrong"
sed -i '/^Depends:/s/, *libstdc++6[^,]*//; /^Depends:/s/libstdc++6[^,]*, *//' "$work/wrong/DEBIAN/control"
dpkg-deb -b "$work/wrong" "$work/wrong.deb" >/dev/null
if bash "$source_dir/tests/package/check_depends.sh" "$work/wrong.deb" 2>"$work/wrong.log"; then
  fail "a package whose Depends lacks libstdc++6 passed the dependency check"
fi
grep -q "from libstdc++6, which Depends does not name" "$work/wrong.log" || { cat "$work/wrong.log"; exit 1; }

root=$work/root
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
usr=$root/usr
"$usr/bin/zervane" --version | grep -qw "$version" ||
  fail "zervane --version does not say $version: $("$usr/bin/zervane" --version 2>&1)"
for page in zervane radiosim; do
  MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>&1
  grep -q "^NAME" "$work/$page.txt" && grep -q "$page" "$work/$page.txt" ||
    { echo "man -l $page.1.gz:"; cat "$work/$page.txt"; exit 1; }
done
grep -q "zervane write \[OPTIONS\] FILE" "$work/zervane.txt"

bash "$source_dir/tests/package/completion_check.sh" \
  "$usr/share/bash-completion/completions/zervane" "$usr/bin/zervane"
bash "$source_dir/tests/install/check_installed.sh" "$usr" "$source_dir"

# The Python module from the extracted tree, with the system's python3: imported, and one
# write to a simulated radio read back.
if ((with_python)); then
  PYTHONPATH=$usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import zervane
assert zervane.__file__.startswith("'"$usr"'"), zervane.__file__
sim = zervane.SimulatedRadio()
with zervane.Radio(sim) as radio:
    result = radio.write(zervane.Image.from_bytes(b"packaged", address=0x100), verify=True)
assert result.confirmed == 8 and sim.memory(0x100, 8) == b"packaged", result
' || fail "the packaged Python module does not import and write"
fi
echo "the packages ${!holds[*]} install, pass lintian, run, build their host and import"
