#!/usr/bin/env bash
# Install check, on the native build of the default preset (build/):
# - `cmake --install` into a temporary prefix;
# - examples/ built against that prefix twice, through find_package(fixlog)
#   and through fixlog.pc, and run;
# - the Debian package (cpack -G DEB): its control fields and contents, then
#   installed with dpkg into a scratch root whose package database holds the
#   machine's entries of the declared dependencies (so dpkg checks them); the
#   example built against the library there, and the programs run from there
#   on a sample agent directory;
# - both manual pages rendered by man without warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
build=$root/build
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "install_check: $*" >&2
  exit 1
}

echo "== build (preset default) and cmake --install into a temporary prefix"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" >/dev/null
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sort)

echo "== examples/ through find_package(fixlog CONFIG)"
cmake -S examples -B "$scratch/example-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
grep -q "^fixlog_DIR:PATH=$prefix/" "$scratch/example-cmake/CMakeCache.txt" ||
  fail "find_package did not take fixlog from $prefix"
cmake --build "$scratch/example-cmake" -j "$jobs" >/dev/null
(cd "$scratch" && ./example-cmake/log_tree cmake.log)

echo "== examples/ through pkg-config"
pc_dir=$(dirname "$(find "$prefix" -name fixlog.pc)")
PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs fixlog
project_version=$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion fixlog)
PKG_CONFIG_PATH=$pc_dir cmake -S examples -B "$scratch/example-pc" -DUSE_PKG_CONFIG=ON >/dev/null
cmake --build "$scratch/example-pc" -j "$jobs" >/dev/null
(cd "$scratch" && ./example-pc/log_tree pc.log)

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/fixlog_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
[[ $depends == *libc6* ]] || fail "the package declares no dependency on libc6: '$depends'"

echo "== dpkg --install into a scratch root"
droot=$scratch/root
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
: >"$droot/var/lib/dpkg/available"
# The database knows just the declared dependencies, as the machine has them.
names=$(echo "$depends" | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | sort -u)
for name in $names; do
  dpkg-query --status "$name" >>"$droot/var/lib/dpkg/status" || fail "dependency $name is not installed here"
  echo >>"$droot/var/lib/dpkg/status"
  : >"$droot/var/lib/dpkg/info/$(dpkg-query -W -f='${binary:Package}' "$name").list"
done
dpkg_as=()
[[ $(id -u) -eq 0 ]] || dpkg_as=(--force-not-root)
PATH=$PATH:/usr/sbin:/sbin dpkg --root="$droot" "${dpkg_as[@]}" --install "$deb"
dpkg --root="$droot" --status fixlog | grep -q '^Status: install ok installed' ||
  fail "fixlog is not installed in the scratch root"

echo "== examples/ against the packaged library (find_package in the scratch root)"
cmake -S examples -B "$scratch/example-deb" -DCMAKE_PREFIX_PATH="$droot/usr" >/dev/null
grep -q "^fixlog_DIR:PATH=$droot/usr/" "$scratch/example-deb/CMakeCache.txt" ||
  fail "find_package did not take fixlog from the scratch root"
cmake --build "$scratch/example-deb" -j "$jobs" >/dev/null
(cd "$scratch" && ./example-deb/log_tree deb.log >/dev/null)

echo "== the packaged programs"
bin=$droot/usr/bin
set +e
"$bin/fixlog_agent" >"$scratch/out" 2>"$scratch/err"
status=$?
set -e
[[ $status -eq 1 && $(cat "$scratch/err") == "Usage: $bin/fixlog_agent <host number>" ]] ||
  fail "fixlog_agent without argument: status $status, '$(cat "$scratch/err")'"
[[ $("$bin/loggen" --version) == "loggen $project_version" ]] ||
  fail "loggen --version: '$("$bin/loggen" --version)', not the project's version $project_version"
"$bin/loggen" --users 2 --events 40 "$scratch/agent" >/dev/null
(cd "$scratch/agent" && "$bin/fixlog_agent" 1)
"$bin/loggen" --inspect --host 1 "$scratch/agent"
if [[ -x $bin/logview ]]; then
  version=$("$bin/logview" --version)
  echo "$version"
  [[ $version == *"$project_version"* ]] ||
    fail "logview --version does not name the project's version: '$version'"
  (cd "$scratch/agent" && env -u KOVA_KVHOME "$bin/logview" --no-color tree u001 >/dev/null) ||
    fail "the packaged logview cannot show a user log"
fi

echo "== manual pages"
pages=("$droot"/usr/share/man/man1/*.1)
[[ -e $droot/usr/share/man/man1/logview.1 ]] || pages+=("$build/man/logview.1")
for page in "${pages[@]}"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man warns on $page: $warnings"
  echo "$page: rendered without warnings"
done

echo "== install check passed"
