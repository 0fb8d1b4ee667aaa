#!/usr/bin/env bash
# Cross byte order: the same users merged on an emulated big-endian host
# (s390x under qemu-user) and on this host, both read back here (and by
# logview on both hosts).
#
# loggen writes the same agent directory for the same options and seed on
# both hosts, but for its BLOBs, which are in the writing host's order. The
# s390x fixlog_agent converts its agent log to little-endian records; the
# native one leaves its records big-endian. Both agent logs must read back
# here with `loggen --inspect` (every user's events at its start offset, its
# data offset), and `loggen --compare` must find every field, property and
# BLOB name/value of every event the same in both, record by record, and
# logview on either host must show both merges alike.
#
# Needs the native build in build/ and the s390x build in build-s390x/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
native=$root/build
s390x=$root/build-s390x
emulator=(qemu-s390x -L /usr/s390x-linux-gnu)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
options=(--users 5 --events 400 --seed 11 --no-progress)

"${emulator[@]}" "$s390x/loggen/loggen" "${options[@]}" "$work/s390x"
"$native/loggen/loggen" "${options[@]}" "$work/native"
(cd "$work/s390x" && "${emulator[@]}" "$s390x/tool/fixlog_agent" 1)
(cd "$work/native" && "$native/tool/fixlog_agent" 1)

# The agent data files hold the same bytes; the BLOB converter reads command
# data from "<directory>/perfdata\dNN".
cmp "$work/s390x/d01" "$work/native/d01"
for side in s390x native; do ln -s d01 "$work/$side/perfdata\\d01"; done

"$native/loggen/loggen" --inspect --host 1 "$work/s390x" | tee "$work/inspect-s390x.txt"
"$native/loggen/loggen" --inspect --host 1 "$work/native" | tee "$work/inspect-native.txt"
# The two merges really differ in byte order.
if grep -q "big-endian" "$work/inspect-s390x.txt" || ! grep -q "little-endian" "$work/inspect-s390x.txt" ||
  grep -q "little-endian" "$work/inspect-native.txt"; then
  echo "cross byte order: the s390x merge should hold little-endian records, the native one big-endian" >&2
  exit 1
fi

"$native/loggen/loggen" --compare "$work/native" --host 1 "$work/s390x"

# logview on either host shows both merges alike, byte for byte: the records
# of either order through the library, the BLOB fields little-endian in both
# agent logs (the s390x merge converted them, the native one left them).
for command in json tree stats verify report; do
  for side in native s390x; do
    for host in native s390x; do
      if [ "$host" = native ]; then run=("$native/logview/logview"); else run=("${emulator[@]}" "$s390x/logview/logview"); fi
      out="$work/logview-$command-$side-on-$host"
      if [ "$command" = report ]; then
        (cd "$work/$side" && "${run[@]}" report . -o "$out")
      else
        (cd "$work/$side" && "${run[@]}" "$command" . >"$out")
      fi
      if ! cmp -s "$out" "$work/logview-$command-native-on-native"; then
        echo "cross byte order: logview $command of the $side merge on $host differs from the native merge on this host" >&2
        exit 1
      fi
    done
  done
done
echo "cross byte order: the s390x merge reads the same as the native one (loggen and logview)"
