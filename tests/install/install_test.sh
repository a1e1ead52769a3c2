#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed files.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
bash "$source_dir/tests/install/check_installed.sh" "$prefix" "$source_dir"
