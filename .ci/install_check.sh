#!/usr/bin/env bash
# Install check:
# - the native build of the default preset (build/) installed with
#   `cmake --install` into a temporary prefix; examples/ built against that
#   prefix twice, through find_package(fixlog) and through fixlog.pc, and run
#   (log_tree writes and walks a user log, log_agents reads a multi-file log
#   made by the installed programs);
# - the Debian packages of the package preset (build-package/): fixlog and
#   libfixlog-dev, their control fields and contents as a Debian maintainer
#   would lay them out (multiarch libraries, stripped binaries, gzipped
#   manual pages, copyright and changelog), then lintian, which must report
#   no error;
# - libfixlog-dev installed alone with dpkg into a scratch root: both
#   examples built against it alone (find_package and pkg-config) and every
#   installed header compiled on its own;
# - fixlog installed there too, whose package database holds the machine's
#   entries of the declared dependencies (so dpkg checks them); its programs
#   run from there on a sample agent directory, the installed bash completion
#   loaded into a non-interactive bash, the manual pages rendered by man
#   without warnings.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
((jobs > 8)) && jobs=8
build=$root/build
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
strict_flags="-Wall -Wextra -Werror"

fail() {
  echo "install_check: $*" >&2
  exit 1
}

# build_examples <build dir> <cmake arguments...>: configures examples/ with
# the warnings as errors and builds both programs.
build_examples() {
  local dir=$1
  shift
  cmake -S examples -B "$dir" -DCMAKE_CXX_FLAGS="$strict_flags" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}

# run_examples <build dir> <name>: log_tree on a new log, log_agents on the
# sample multi-agent test (every user of both agents found, none empty).
run_examples() {
  local dir=$1 name=$2
  (cd "$scratch" && "$dir/log_tree" "$name.log" >/dev/null) || fail "$name: log_tree failed"
  "$dir/log_agents" "$scratch/test/main" >"$scratch/$name.agents" || fail "$name: log_agents failed"
  local rows
  rows=$(grep -cE '^[12] +u00[12] +[1-9][0-9]* ' "$scratch/$name.agents" || true)
  [[ $rows -eq 4 ]] || fail "$name: log_agents found $rows of the 4 users: $(cat "$scratch/$name.agents")"
}

echo "== build (preset default) and cmake --install into a temporary prefix"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" >/dev/null
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sort)

echo "== a multi-agent test made by the installed programs (the input of log_agents)"
"$prefix/bin/loggen" --agents 2 --users 2 --events 40 "$scratch/test" >/dev/null
for host in 1 2; do
  (cd "$scratch/test/agent0$host" && "$prefix/bin/fixlog_agent" "$host" >/dev/null)
done
"$prefix/bin/loggen" --agents 2 --join "$scratch/test" >/dev/null

echo "== examples/ through find_package(fixlog CONFIG)"
build_examples "$scratch/example-cmake" -DCMAKE_PREFIX_PATH="$prefix"
grep -q "^fixlog_DIR:PATH=$prefix/" "$scratch/example-cmake/CMakeCache.txt" ||
  fail "find_package did not take fixlog from $prefix"
run_examples "$scratch/example-cmake" cmake
cat "$scratch/cmake.agents"

echo "== examples/ through pkg-config"
pc_dir=$(dirname "$(find "$prefix" -name fixlog.pc)")
PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs fixlog
project_version=$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion fixlog)
PKG_CONFIG_PATH=$pc_dir build_examples "$scratch/example-pc" -DUSE_PKG_CONFIG=ON
run_examples "$scratch/example-pc" pc

echo "== Debian packages (preset package, cpack -G DEB)"
cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs" >/dev/null
(cd "$root/build-package" && cpack -G DEB -B "$scratch/deb" >/dev/null)
tools_deb=$(ls "$scratch"/deb/fixlog_*.deb)
dev_deb=$(ls "$scratch"/deb/libfixlog-dev_*.deb)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for deb in "$tools_deb" "$dev_deb"; do
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  package=$(dpkg-deb --field "$deb" Package)
  [[ $(dpkg-deb --field "$deb" Version) == "$project_version" ]] ||
    fail "$package: version is not the project's $project_version"
  for field in Maintainer Section Priority Description; do
    [[ -n $(dpkg-deb --field "$deb" $field) ]] || fail "$package: no $field"
  done
  dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/$package.files"
  for doc in copyright changelog.gz; do
    grep -qx "/usr/share/doc/$package/$doc" "$scratch/$package.files" ||
      fail "$package: no /usr/share/doc/$package/$doc"
  done
done
tools_files=$scratch/fixlog.files
dev_files=$scratch/libfixlog-dev.files

depends=$(dpkg-deb --field "$tools_deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] ||
  fail "fixlog declares no dependency on libc6 and libstdc++6: '$depends'"
dev_relations=$(dpkg-deb --field "$dev_deb" Depends Pre-Depends Recommends)
[[ -z $dev_relations ]] || fail "libfixlog-dev depends on something: $dev_relations"
shared=$(comm -12 <(grep -v '/$' "$tools_files" | sort) <(grep -v '/$' "$dev_files" | sort))
[[ -z $shared ]] || fail "files in both packages: $shared"
for program in fixlog_agent loggen logview; do
  grep -qx "/usr/bin/$program" "$tools_files" || fail "fixlog holds no /usr/bin/$program"
  grep -qx "/usr/share/man/man1/$program.1.gz" "$tools_files" ||
    fail "fixlog holds no gzipped manual page of $program"
done
for program in loggen logview; do
  grep -qx "/usr/share/bash-completion/completions/$program" "$tools_files" ||
    fail "fixlog holds no bash completion of $program"
  grep -qx "/usr/share/zsh/vendor-completions/_$program" "$tools_files" ||
    fail "fixlog holds no zsh completion of $program"
done
grep -q '^/usr/share/fixlog/msg/C/KOVA_logevent.dat$' "$tools_files" || fail "fixlog holds no catalog"
grep -E '\.a$|\.pc$|/cmake/' "$dev_files" | grep -v "^/usr/lib/$multiarch/" &&
  fail "libfixlog-dev has libraries outside /usr/lib/$multiarch"
grep -qx "/usr/include/fixlog/fixlog.h" "$dev_files" || fail "libfixlog-dev holds no fixlog.h"
grep -qx "/usr/lib/$multiarch/pkgconfig/fixlog.pc" "$dev_files" || fail "libfixlog-dev holds no fixlog.pc"

echo "== lintian"
lintian_out=$scratch/lintian.txt
lintian --pedantic --display-info "$tools_deb" "$dev_deb" 2>&1 | grep -v 'running with root privileges' \
  >"$lintian_out" || true
cat "$lintian_out"
! grep -q '^E:' "$lintian_out" || fail "lintian reports errors"
echo "lintian: no error ($(grep -c '^W:' "$lintian_out" || true) warnings)"

# make_root <dir> <deb>: an empty package database whose status holds the
# machine's entries of the packages <deb> depends on.
make_root() {
  local droot=$1 deb=$2 name
  mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
  : >"$droot/var/lib/dpkg/available"
  : >>"$droot/var/lib/dpkg/status"
  local names
  names=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | sort -u)
  for name in $names; do
    grep -qx "Package: $name" "$droot/var/lib/dpkg/status" && continue
    dpkg-query --status "$name" >>"$droot/var/lib/dpkg/status" || fail "dependency $name is not installed here"
    echo >>"$droot/var/lib/dpkg/status"
    : >"$droot/var/lib/dpkg/info/$(dpkg-query -W -f='${binary:Package}' "$name").list"
  done
}
dpkg_as=()
[[ $(id -u) -eq 0 ]] || dpkg_as=(--force-not-root)
droot=$scratch/root
dpkg_install() {
  PATH=$PATH:/usr/sbin:/sbin dpkg --root="$droot" "${dpkg_as[@]}" --install "$1" >/dev/null
  dpkg --root="$droot" --status "$(dpkg-deb --field "$1" Package)" | grep -q '^Status: install ok installed' ||
    fail "$(dpkg-deb --field "$1" Package) is not installed in the scratch root"
}

echo "== libfixlog-dev alone: dpkg --install into a scratch root"
make_root "$droot" "$dev_deb"
dpkg_install "$dev_deb"
[[ ! -e $droot/usr/bin ]] || fail "the scratch root has programs before fixlog is installed"

echo "== examples/ against libfixlog-dev alone (find_package in the scratch root)"
build_examples "$scratch/example-deb" -DCMAKE_PREFIX_PATH="$droot/usr"
grep -q "^fixlog_DIR:PATH=$droot/usr/lib/$multiarch/cmake/fixlog" "$scratch/example-deb/CMakeCache.txt" ||
  fail "find_package did not take fixlog from the scratch root's multiarch directory"
run_examples "$scratch/example-deb" deb

echo "== examples/ against libfixlog-dev alone (fixlog.pc in the scratch root)"
PKG_CONFIG_SYSROOT_DIR=$droot PKG_CONFIG_LIBDIR=$droot/usr/lib/$multiarch/pkgconfig \
  build_examples "$scratch/example-deb-pc" -DUSE_PKG_CONFIG=ON
run_examples "$scratch/example-deb-pc" deb-pc

echo "== every installed header compiles on its own"
grep '^/usr/include/.*\.h$' "$dev_files" | sed 's|^/usr/include/fixlog/||' >"$scratch/headers"
xargs -P "$jobs" -I{} sh -c "printf '#include <fixlog/{}>\n' |
  c++ -std=c++17 $strict_flags -fsyntax-only -I'$droot/usr/include' -I'$droot/usr/include/fixlog' -x c++ - ||
  { echo 'does not compile alone: {}' >&2; exit 255; }" <"$scratch/headers"
echo "$(wc -l <"$scratch/headers") headers"

echo "== fixlog: dpkg --install into the same root"
make_root "$droot" "$tools_deb"
dpkg_install "$tools_deb"
du -sk "$droot/usr" | awk '{print "installed: " $1 " KiB under /usr"}'

echo "== the packaged programs"
bin=$droot/usr/bin
file "$bin"/* | grep -v ', stripped' && fail "unstripped programs"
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
version=$("$bin/logview" --version)
echo "$version"
[[ $version == *"$project_version"* ]] ||
  fail "logview --version does not name the project's version: '$version'"
(cd "$scratch/agent" && env -u KOVA_KVHOME "$bin/logview" --no-color tree u001 >/dev/null) ||
  fail "the packaged logview cannot show a user log"
coloured=$(cd "$scratch/agent" && TERM=dumb "$bin/logview" --color=always verify . | grep -c $'\033\[' || true)
[[ $coloured -gt 0 ]] || fail "logview --color=always gives no colour"

echo "== the installed bash completion, in a non-interactive bash"
completions=$droot/usr/share/bash-completion/completions
# complete <program> <words...>: the candidates for the last word.
complete_words() {
  local program=$1
  shift
  bash --norc --noprofile -c '
    source "$1/$2"
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    "_$(basename "${COMP_WORDS[0]}")"
    printf "%s\n" "${COMPREPLY[@]}"' complete "$completions" "$program" "$program" "$@"
}
[[ $(complete_words logview st) == stats ]] ||
  fail "logview st<TAB> gives '$(complete_words logview st)', not stats"
complete_words logview --color=al | grep -qx -- --color=always || fail "logview --color=al<TAB> misses always"
complete_words logview verify --q | grep -qx -- --quiet || fail "logview verify --q<TAB> misses --quiet"
complete_words loggen --ag | grep -qx -- --agents || fail "loggen --ag<TAB> misses --agents"
echo "logview st<TAB>: $(complete_words logview st)"

echo "== manual pages"
for page in "$droot"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man warns on $page: $warnings"
  echo "$page: rendered without warnings"
done

echo "== install check passed"
