#!/usr/bin/env bash
# Installs what is missing, builds the program and its window executable, and starts the program
# in the graphical session it is run from.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target corvane-updater corvane-window
exec ./build/corvane-updater "$@"
