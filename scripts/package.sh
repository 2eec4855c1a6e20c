#!/usr/bin/env bash
# Installs what building and packaging need, builds the program for release and makes its Debian
# package, build/corvane-updater_VERSION_amd64.deb. The release tree is built without the tests,
# so no test hook reaches the package. cmake settings pass through, e.g. the release key:
#   bash scripts/package.sh -DCORVANE_UPDATER_PUBKEY=BASE64
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build package
tree=build/release-package
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCHMARKS=OFF "$@"
cmake --build "$tree" -j"$(nproc)"
rm -f "$tree"/cpack/corvane-updater_*.deb
cpack --config "$tree/CPackConfig.cmake" -B "$tree/cpack"
cp "$tree"/cpack/corvane-updater_*_amd64.deb build/
ls build/corvane-updater_*_amd64.deb
