#!/bin/sh
# Installs the dependencies, builds everything and starts the console.
# Arguments go to the program (for example -p <profile>). Without a display
# the program runs on a virtual X server (xvfb-run).
set -eu
# The program writes its debug.log into the folder it starts in: the one
# this script was started from, not the clone.
start_dir=$(pwd)
cd "$(dirname "$0")/.."
clone=$(pwd)
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in
    /*) ;;
    *) BUILD_DIR="$clone/$BUILD_DIR" ;;
esac

# The modem data server and its announcement stay on this machine, on ports
# that are free now (settings the profile already holds are kept).
profile=""
prev=""
for arg in "$@"; do
    case "$prev" in -p*) profile="$arg" ;; esac
    prev="$arg"
done
"$BUILD_DIR/app/ulmar_loopback_settings" -p "$profile"

cd "$start_dir"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$BUILD_DIR/app/ulmar" "$@"
fi
exec "$BUILD_DIR/app/ulmar" "$@"
