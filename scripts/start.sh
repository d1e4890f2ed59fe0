#!/bin/sh
# Installs the dependencies, builds everything and starts the console.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
if [ -x "$BUILD_DIR/app/ulmar" ]; then
    exec "$BUILD_DIR/app/ulmar" "$@"
fi
echo "start: the engine libraries are built; the console program does not exist yet, so there is nothing to start."
