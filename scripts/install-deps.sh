#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run, test and package Corvane Updater.
# Runs apt-get only for what is missing; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libdeflate-dev liblzma-dev libzstd-dev libbz2-dev libbrotli-dev libsodium-dev
  libglib2.0-dev libdbusmenu-glib-dev libgtk-3-dev libwebkit2gtk-4.1-dev libcairo2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang-14 libclang-rt-14-dev clang-16 libclang-rt-16-dev
  zip unzip p7zip-full libarchive-tools xz-utils zstd bzip2 python3 openssl ca-certificates
  fonts-dejavu-core
  # tests: a real X server, a private session bus, the page in a browser, signatures, packaging
  xvfb xauth xdotool x11-utils imagemagick dbus dbus-x11 chromium minisign
  dpkg-dev fakeroot file lintian desktop-file-utils
)
# The page tests run on node; Debian's own only when none is there.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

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
