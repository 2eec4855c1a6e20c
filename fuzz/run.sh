#!/usr/bin/env bash
# Builds the zip reader's fuzz target with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/, seeds it with archives made by zip and Python, and runs it for a bounded number of
# inputs. Exits non-zero when the fuzzer finds a crash, a leak or undefined behaviour.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
runs="${FUZZ_RUNS:-50000}"
mkdir -p "$out"

# clang 16 is the first that compiles libstdc++'s std::expected (conditionally trivial special
# members); it still reports the older concepts level, which libstdc++ checks for.
cxx=clang++-16
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Wno-builtin-macro-redefined -Wno-macro-redefined -D__cpp_concepts=202002L -I"$root/src")
sources=("$root"/src/zip/*.cpp "$root"/src/base/{text_rules,os_error,file_system,ended_process_files}.cpp "$root/fuzz/zip_reader_fuzz.cpp")
libs=($(pkg-config --libs libdeflate liblzma libzstd) -lbz2 -lfmt)
"$cxx" "${flags[@]}" "${sources[@]}" "${libs[@]}" -o "$out/zip_reader_fuzz" 2> "$out/build.log" || {
  cat "$out/build.log" >&2
  exit 1
}

# Seeds: small archives of each kind the tools write.
seeds="$out/seeds"
rm -rf "$seeds" "$out/work"
mkdir -p "$seeds" "$out/work/MyAddon/Locales"
(
  cd "$out/work"
  printf '## Title: My Addon\nCore.lua\n' > MyAddon/MyAddon.toc
  for i in $(seq 1 40); do echo "local frame$i = CreateFrame('Frame') -- $i"; done > MyAddon/Core.lua
  printf 'L["Hello"] = "Hallo"\n' > MyAddon/Locales/deDE.lua
  zip -q -X -r "$seeds/deflate.zip" MyAddon
  zip -q -X -0 -r "$seeds/stored.zip" MyAddon
  zip -q -X -Z bzip2 -r "$seeds/bzip2.zip" MyAddon
  zip -q -X -P secret -r "$seeds/zipcrypto.zip" MyAddon
  python3 - "$seeds" <<'PY'
import sys, zipfile
seeds = sys.argv[1]
for name, method in (("lzma", zipfile.ZIP_LZMA), ("python-deflate", zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(f"{seeds}/{name}.zip", "w", compression=method) as archive:
        for path in ("MyAddon/MyAddon.toc", "MyAddon/Core.lua", "MyAddon/Locales/deDE.lua"):
            with open(path, "rb") as source, archive.open(path, "w", force_zip64=True) as target:
                target.write(source.read())
PY
  7z a -tzip -bd -mm=Deflate64 "$seeds/deflate64.zip" MyAddon > /dev/null
)

mkdir -p "$out/corpus"
status=0
"$out/zip_reader_fuzz" -runs="$runs" -max_len=16384 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -artifact_prefix="$out/" "$out/corpus" "$seeds" > "$out/fuzz.log" 2>&1 || status=$?
tail -n 25 "$out/fuzz.log"
exit "$status"
