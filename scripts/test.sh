#!/usr/bin/env bash
# Installs what the tests need when it is missing (scripts/install_deps.sh
# test), builds the project and runs every test natively.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/install_deps.sh test
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
