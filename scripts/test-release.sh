#!/usr/bin/env bash
# scripts/test-release.sh [ctest options...]: builds the optimised configuration that ./run.sh
# builds (build/release, RelWithDebInfo), with its test programs, and runs every test, so that a
# fault that shows only with optimisation fails. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOLIVEX_TESTS=ON -DFOLIVEX_BENCH=OFF
export QT_QPA_PLATFORM=offscreen
cd "$root/build/release"
ctest --output-on-failure -j "${FOLIVEX_TEST_JOBS:-$(nproc)}" --timeout 600 "$@"
