#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/ and
# runs the whole test suite against that build: the GoogleTest layers, the window tests (the
# program and corvane-window under Xvfb), the page tests (corvane-testhost under Chromium) and the
# package test. Any report, a bad access, undefined behaviour or a leak at a process's end, fails
# the run, whether or not a test looks at the exit status of the process that made it.
# Run it after scripts/test.sh, which installs what it needs and runs the fuzzer (itself a
# sanitizer build).
#
# Skipped (ctest label "no-sanitizer"):
#   zip.LyingDeflateSize.IsRefusedWithinAMemoryLimit: it reads under a 1 GiB address-space limit,
#   and the sanitizer's shadow memory alone reserves far more address space than that.
#   install.Builds/AddressSpaceLimit.*: each installs in a child under a 400 MB address-space
#   limit, for the same reason.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/build-sanitize"
reports="$out/sanitizer-reports"

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
# Every instrumented process reads these: the build's tools, the tests and what they start. Reports
# go to files named after the process, so that none is lost in a process whose output or status
# no test reads (the window process, the page tests' test host); they are shown at the end.
# tests/sanitizer/lsan.supp holds the system libraries' own leaks, nothing of this program.
# Allocation stacks are taken the fast way, through frame pointers: unwinding each one fully makes
# GTK's file chooser in the window process so slow that the folder-picker test types into a dialog
# that does not take keys yet.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
rm -rf "$reports"
mkdir -p "$reports"

show_reports() {
  local status=$?
  local found=("$reports"/*)
  if [ -e "${found[0]}" ]; then
    for report in "${found[@]}"; do
      echo "=== sanitizer report: $(basename "$report")"
      cat "$report"
    done
    echo "sanitizer reports: ${#found[@]} (in $reports)"
    [ "$status" -ne 0 ] || status=1
  fi
  exit "$status"
}
trap show_reports EXIT

cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=ON \
  -DCORVANE_BUILD_BENCHMARKS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$out" -j"$(nproc)"
[ -d tests/page/node_modules ] || (cd tests/page && npm ci --no-audit --no-fund)
echo "skipped under the sanitizers:" $(ctest --test-dir "$out" -N -L no-sanitizer | sed -n 's/^ *Test *#[0-9]*: //p')
ctest --test-dir "$out" --output-on-failure -j"$(nproc)" -LE no-sanitizer
