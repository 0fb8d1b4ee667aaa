#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those still missing.
#
#   bash scripts/install_deps.sh [PROFILE | PACKAGE]...
#
# Each argument is a profile or a Debian package name:
#   sample  the native build of the library and the tools, logview included
#   test    sample, and what the tests use (GoogleTest, time zones)
#   ci      test, and what only CI needs: the s390x cross compiler and qemu,
#           clang for the fuzz harnesses, Google Benchmark, Chromium for the
#           report check, the packaging and manual page tools
# With no argument: sample.
#
# Runs `apt-get update` once, then `apt-get install` of the missing packages:
# as root, or through sudo when there is one. Otherwise it prints the one
# command to run and exits with 2. Exit status 0: everything is installed.
set -euo pipefail

# The packages of each profile; "@name" takes in another profile. A helper
# that needs a package in CI adds it to profile_ci.
profile_sample=(cmake make g++ libc-bin libcli11-dev nlohmann-json3-dev)
profile_test=(@sample libgtest-dev tzdata)
profile_ci=(@test googletest libbenchmark-dev g++-s390x-linux-gnu qemu-user libc-dev-bin
  dpkg-dev file pkgconf man-db lintian groff-base clang-format clang libclang-rt-14-dev chromium python3)

# Prints the packages of a profile or a package name, one a line.
expand() {
  local name=$1
  case "$name" in
    @*) name=${name#@} ;;
    sample | test | ci) ;;
    *)
      echo "$name"
      return
      ;;
  esac
  local -n list="profile_$name"
  local item
  for item in "${list[@]}"; do expand "$item"; done
}

[ $# -gt 0 ] || set -- sample
wanted=()
for arg in "$@"; do
  mapfile -t -O "${#wanted[@]}" wanted < <(expand "$arg")
done

missing=()
for pkg in $(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++'); do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install_deps.sh: missing Debian packages; as root, run:" >&2
  echo "  $command_line" >&2
  exit 2
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "install_deps.sh: no apt-get here; install the Debian packages ${missing[*]}" >&2
  exit 2
fi

echo "== installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
