#!/usr/bin/env bash
# Installs the Debian 12 packages that Corvane Updater needs for one or more purposes:
#   build     building the program and running it
#   test      what the tests add: archive tools, a private X server with a window manager and a
#             session bus, the page's browser and its driver's Node, signatures, the package
#             test's tools, the fuzzer
#   package   what making the Debian package adds
# e.g. `bash scripts/install-deps.sh build test`. Runs apt-get only for what is missing; uses sudo
# when not root.
set -euo pipefail

build=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libdeflate-dev liblzma-dev libzstd-dev libbz2-dev libbrotli-dev libsodium-dev
  libglib2.0-dev libdbusmenu-glib-dev libgtk-3-dev libwebkit2gtk-4.1-dev libcairo2-dev
  ca-certificates fonts-dejavu-core
)
test=(
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang-16 libclang-rt-16-dev
  zip unzip p7zip-full libarchive-tools xz-utils zstd bzip2 python3 openssl minisign
  xvfb xauth xdotool x11-utils imagemagick dbus dbus-x11 chromium
  mutter  # the window tests' window manager, strict about which window may come to the front
  at-spi2-core libatspi2.0-dev  # the folder picker's test reads its buttons and side bar
  dpkg-dev file lintian desktop-file-utils  # the package test makes the package too
)
package=(dpkg-dev file)

[ $# -gt 0 ] || { echo "usage: $0 build|test|package ..." >&2; exit 2; }
packages=()
for purpose in "$@"; do
  case "$purpose" in
    build) packages+=("${build[@]}") ;;
    test)
      packages+=("${test[@]}")
      # The page tests' driver runs on Node: Debian's own, unless one is there already.
      command -v node >/dev/null || packages+=(nodejs)
      command -v npm >/dev/null || packages+=(npm)
      ;;
    package) packages+=("${package[@]}") ;;
    *) echo "$0: unknown purpose '$purpose' (build, test or package)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
