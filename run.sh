#!/usr/bin/env bash
# ./run.sh [FILE.pdf...]: installs what is missing, builds in build/release and starts Folivex.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOLIVEX_TESTS=OFF -DFOLIVEX_BENCH=OFF
"$root/scripts/install-desktop.sh" "$root/build/release/app/folivex" || true
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$root/build/release/app/folivex" "$@"
