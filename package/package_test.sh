#!/usr/bin/env bash
# Makes the Debian package from this build tree and checks it: its files and fields, lintian
# without errors, and an unpacked copy that finds its window's executable and its marker from
# wherever it lies.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR PROBE HAS_WINDOW(0|1) VERSION
set -euo pipefail
build=$1 source=$2 probe=$3 has_window=$4 version=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb="$work/corvane-updater_${version}_amd64.deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb")"; ls "$work"; exit 1; }

# Files.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(./usr/bin/corvane-updater ./usr/lib/corvane-updater/package-kind
          ./usr/lib/corvane-updater/corvane-net
          ./usr/share/doc/corvane-updater/copyright
          ./usr/share/doc/corvane-updater/changelog.gz ./usr/share/man/man1/corvane-updater.1.gz)
[ "$has_window" = 1 ] && expected+=(./usr/lib/corvane-updater/corvane-window)
[ -f "$source/data/com.corvane.updater.desktop" ] &&
  expected+=(./usr/share/applications/com.corvane.updater.desktop)
if [ -d "$build/icons/hicolor" ]; then
  while read -r icon; do
    expected+=("./usr/share/icons/hicolor/${icon#"$build/icons/hicolor/"}")
  done < <(find "$build/icons/hicolor" -name com.corvane.updater.png)
fi
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "missing $path"
done
# The window's and the worker's executables stay off PATH; test tooling is never packaged.
grep -qE '^./usr/bin/corvane-(window|net)$' <<<"$contents" && fail "a private executable on PATH"
grep -qE 'testhost|probe|/tests?/' <<<"$contents" && fail "test tooling in the package"
[ "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/corvane-updater/package-kind)" = deb ] ||
  fail "package-kind is not \"deb\""

# Fields; the dependencies come from the shared libraries that the executables link.
[ "$(dpkg-deb -f "$deb" Package)" = corvane-updater ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "Architecture field"
depends=$(dpkg-deb -f "$deb" Depends)
root="$work/unpacked tree"
dpkg-deb -x "$deb" "$root"
for executable in "$root/usr/bin/corvane-updater" "$root/usr/lib/corvane-updater/corvane-window" \
  "$root/usr/lib/corvane-updater/corvane-net"; do
  [ -f "$executable" ] || continue
  for soname in $(objdump -p "$executable" | awk '$1 == "NEEDED" {print $2}'); do
    owners=$(dpkg-query -S "*/$soname" 2>/dev/null | cut -d: -f1 | tr ',' '\n' | tr -d ' ' | sort -u)
    found=0
    for owner in $owners; do
      # Plain text, not a pattern: package names hold "+" and ".".
      case ", $depends," in *", $owner "* | *", $owner,"*) found=1 ;; esac
    done
    [ "$found" = 1 ] || fail "Depends ($depends) lacks the package of $soname ($owners)"
  done
done

# lintian: no errors (warnings and notes are printed for the reader).
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian reports errors"
fi
cat "$work/lintian.log"

# Relocatable: unpacked anywhere, the program's own lookups find its files beside it.
cp "$probe" "$root/usr/bin/corvane-package-probe"
found=$("$root/usr/bin/corvane-package-probe")
if [ "$has_window" = 1 ]; then
  want_window="window $root/usr/lib/corvane-updater/corvane-window"
else
  want_window="window none"
fi
grep -qxF "$want_window" <<<"$found" || fail "window lookup: $found"
grep -qxF "network-worker $root/usr/lib/corvane-updater/corvane-net" <<<"$found" ||
  fail "network worker lookup: $found"
grep -qxF "kind deb" <<<"$found" || fail "marker lookup: $found"
# The self-update starts the program where the package installs it.
installed=$(sed -n 's/^installed //p' <<<"$found")
[[ "$installed" == /* && -f "$root$installed" && -x "$root$installed" ]] ||
  fail "the self-update would start $installed, which is not the package's program"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "package $(basename "$deb") checked"
