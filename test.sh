#!/usr/bin/env bash
# ./test.sh [ctest options...]: installs what is missing, builds the sanitizer build in
# build/debug and runs every test with CTest. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/debug" -DCMAKE_BUILD_TYPE=Debug -DFOLIVEX_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$root/build/debug"
ctest --output-on-failure -j "${FOLIVEX_TEST_JOBS:-$(nproc)}" --timeout 600 "$@"
