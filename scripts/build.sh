#!/bin/sh
# Configures and builds the whole tree into build/ (or $BUILD_DIR).
# Extra arguments go to the CMake configure step, e.g. -DULMAR_SANITIZER=thread.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja "$@"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
