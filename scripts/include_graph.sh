#!/usr/bin/env bash
# The include graph of the sources, from the compiler's dependency output
# (g++ -MM), and three checks over the sources:
#   - no file of loglib/event includes (directly or through another header)
#     a header of loglib/logfile: the event layer lies below the log file;
#   - no two files include each other (a pair of headers each on the
#     other's dependency list);
#   - no function body longer than 80 lines outside tests/ and fuzz/ (the
#     braces are counted with comments, strings and characters taken out).
#
# Usage: bash scripts/include_graph.sh [--print]
#   --print  also write the graph: one line "file: its project headers"
# CXX names the compiler (default g++). Exit status 1 when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=${CXX:-g++}
print=0
[ "${1:-}" = --print ] && print=1

graph=$(mktemp "${TMPDIR:-/tmp}/include-graph.XXXXXX")
trap 'rm -f "$graph"' EXIT

# One line per file: the file, then every project header it depends on.
git ls-files '*.cpp' '*.h' | while IFS= read -r file; do
  deps=$("$cxx" -std=c++17 -I. -MM -MG -x c++ "$file" 2>/dev/null | tr -d '\\\n' |
    sed 's/^[^:]*: *//' | tr -s ' ' '\n' | grep -v "^$file\$" | grep -v '^$' | grep -v '^/' |
    sort -u | tr '\n' ' ' || true)
  echo "$file: $deps"
done >"$graph"
[ $print = 1 ] && cat "$graph"

python3 - "$graph" <<'PY'
import re
import subprocess
import sys

graph = {}
for line in open(sys.argv[1]):
    name, _, deps = line.partition(":")
    graph[name] = set(deps.split())

failed = False

for name, deps in sorted(graph.items()):
    if name.startswith("loglib/event/"):
        for dep in sorted(deps):
            if dep.startswith("loglib/logfile/"):
                print(f"layering: {name} includes {dep}")
                failed = True

for name, deps in sorted(graph.items()):
    for dep in sorted(deps):
        if dep > name and name in graph.get(dep, ()):
            print(f"mutual includes: {name} and {dep}")
            failed = True

LIMIT = 80
CONTROL = re.compile(r"\b(if|for|while|switch|catch|do|else|try)\s*(\(.*\))?\s*$", re.S)
NOT_FUNCTION = re.compile(r"\b(namespace|class|struct|union|enum)\b|=\s*$|\[[^\]]*\]\s*(\(.*\))?[^)]*$",
                          re.S)


def strip(text):
    """The text with comments, strings and characters blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        elif c == "#" and (i == 0 or text[i - 1] == "\n"):
            # A preprocessor line (with its continuations) holds no body.
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    j = n
                    break
                if text[k - 1] != "\\":
                    j = k
                    break
                j = k + 1
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def long_functions(path):
    text = strip(open(path, encoding="utf-8", errors="replace").read())
    found = []
    depth = 0
    head_start = 0  # where the text before the next '{' begins
    body = None  # (depth, line, head) of the function being counted
    line = 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            head = text[head_start:i].strip()
            if body is None and head.endswith(("const", "override", "noexcept", "final")) or (
                    body is None and re.search(r"\)\s*(->\s*[\w:<>*& ]+)?$", head)):
                if not CONTROL.search(head) and not NOT_FUNCTION.search(head):
                    body = (depth, line, " ".join(head.split())[-70:])
            depth += 1
            head_start = i + 1
        elif c == "}":
            depth -= 1
            if body is not None and depth == body[0]:
                lines = line - body[1] - 1
                if lines > LIMIT:
                    found.append((body[1], lines, body[2]))
                body = None
            head_start = i + 1
        elif c == ";":
            head_start = i + 1
    return found


sources = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], capture_output=True, text=True,
                         check=True).stdout.split()
for path in sources:
    if path.startswith(("tests/", "fuzz/")):
        continue
    for at, lines, head in long_functions(path):
        print(f"long function: {path}:{at}: {lines} lines: {head}")
        failed = True

if failed:
    sys.exit(1)
print(f"include graph: {len(graph)} files; layering, mutual includes and function lengths hold")
PY
