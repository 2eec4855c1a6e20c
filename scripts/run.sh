#!/usr/bin/env bash
# Installs what building and running need, builds the program and its window executable (no
# tests, no benchmarks), and starts the program in the graphical session it is run from.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCHMARKS=OFF
cmake --build build -j"$(nproc)" --target corvane-updater corvane-window
exec ./build/corvane-updater "$@"
