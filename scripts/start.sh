#!/bin/sh
# Installs the dependencies, builds everything and starts the console.
# Arguments go to the program (for example -p <profile>). Without a display
# the program runs on a virtual X server (xvfb-run).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}

# The modem data server and its announcement stay on this machine, on ports
# that are free now (settings the profile already holds are kept).
profile=""
prev=""
for arg in "$@"; do
    case "$prev" in -p*) profile="$arg" ;; esac
    prev="$arg"
done
"$BUILD_DIR/app/ulmar_loopback_settings" -p "$profile"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$BUILD_DIR/app/ulmar" "$@"
fi
exec "$BUILD_DIR/app/ulmar" "$@"
