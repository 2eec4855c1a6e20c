#!/usr/bin/env bash
# Installs what building and the tests need, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=ON \
  -DCORVANE_BUILD_BENCHMARKS=ON
cmake --build build -j"$(nproc)"
# The archive reader under the fuzzer and the sanitizers, for a bounded number of inputs.
bash fuzz/run.sh
# The page tests' browser driver, exactly as the lock file pins it.
[ -d tests/page/node_modules ] || (cd tests/page && npm ci --no-audit --no-fund)
# ctest last, so that its summary closes the output.
ctest --test-dir build --output-on-failure -j"$(nproc)"
