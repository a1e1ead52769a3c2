#!/usr/bin/env bash
# Checks installed files as a host developer uses them: builds the C host against them
# through pkg-config and runs it against the installed radiosim, then checks the program,
# the SONAME and the CMake package configuration, and builds and runs the README's toolkit
# example through both.
#   check_installed.sh PREFIX SOURCE_DIR    (PREFIX holds bin/, include/, lib/)
set -euo pipefail
prefix=$1
source_dir=$2
work=$(mktemp -d)
sim_pid=
trap '[[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

pc_dir=$(dirname "$(find "$prefix" -name zervane.pc)")
export PKG_CONFIG_PATH=$pc_dir
version=$(pkg-config --modversion zervane)
libdir=$(pkg-config --variable=libdir zervane)
cc -std=c11 -Wall -Werror "$source_dir/tests/install/host.c" -o "$work/host" \
  $(pkg-config --cflags --libs zervane) -Wl,-rpath,"$libdir"

soname=$(readelf -d "$libdir/libzervane.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
test "$soname" = "libzervane.so.${version%%.*}"
"$prefix/bin/zervane" --help | grep -q "zervane write"

# radiosim serves until its standard input ends.
coproc SIM { exec "$prefix/bin/radiosim" --ignore-stdin; }
sim_pid=$SIM_PID
read -r device <&"${SIM[0]}"
"$work/host" "$device"
"$prefix/bin/zervane" status --port "$device" | grep -q "answers"
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=

# The CMake package finds the same library, at the version that pkg-config gives.
mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(Zervane $version EXACT REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE Zervane::zervane)
CMAKE
cp "$source_dir/tests/install/host.c" "$work/consumer/"
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null

# The README's toolkit example, built from the README's own text through pkg-config and
# through the CMake package, writes the sample files to its simulated radio and checks them.
awk '/<!-- toolkit example -->/ { on = 1; next } on && /^```cpp/ { code = 1; next }
     code && /^```/ { exit } code' "$source_dir/README.md" >"$work/example.cpp"
grep -q "CRadio radio" "$work/example.cpp" || { echo "README.md holds no toolkit example" >&2; exit 1; }
c++ -std=c++20 -Wall -Wextra -Werror "$work/example.cpp" -o "$work/example-pc" \
  $(pkg-config --cflags --libs zervane-toolkit)
mkdir "$work/toolkit-consumer"
cp "$work/example.cpp" "$work/toolkit-consumer/"
cat >"$work/toolkit-consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(toolkit_consumer CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Zervane $version EXACT REQUIRED)
add_executable(example example.cpp)
target_compile_options(example PRIVATE -Wall -Wextra -Werror)
target_link_libraries(example PRIVATE Zervane::toolkit)
CMAKE
cmake -S "$work/toolkit-consumer" -B "$work/toolkit-consumer/build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/toolkit-consumer/build" >/dev/null
for example in "$work/example-pc" "$work/toolkit-consumer/build/example"; do
  "$example" "$source_dir/tools/zervane/sample.srec" | grep -q "^wrote 256 bytes in 8 pieces; verify: 0 of 256 bytes differ; diff: 0$"
  "$example" "$source_dir/tools/zervane/sample-rdk.srec" | grep -q "verify: 0 of 311 bytes differ; diff: 0$"
done
echo "installed files build and run"
