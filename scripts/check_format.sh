#!/usr/bin/env bash
# Checks that every C++ source and header the repository tracks is laid out
# as clang-format (.clang-format) lays it out. Tables aligned by hand are
# kept between "// clang-format off" and "// clang-format on".
#
# Usage: bash scripts/check_format.sh [--fix]
#   --fix  rewrite the files that differ instead of listing them
# CLANG_FORMAT names the program (default clang-format). Exit status 1 when
# a file differs (without --fix), 2 when clang-format is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null ||
  { echo "check_format: $clang_format not found (Debian package clang-format)" >&2; exit 2; }

fix=0
[ "${1:-}" = --fix ] && fix=1

differ=0
while IFS= read -r -d '' file; do
  if [ $fix = 1 ]; then
    "$clang_format" -i "$file"
  elif ! "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file" >&2
    differ=1
  fi
done < <(git ls-files -z '*.cpp' '*.h')
[ $differ = 0 ] || { echo "check_format: run bash scripts/check_format.sh --fix" >&2; exit 1; }
echo "check_format: every source as clang-format lays it out"
