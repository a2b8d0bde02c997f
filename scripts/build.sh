#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}. Warnings are errors when CI is set.
# NMPASAL_SANITIZE=1 configures the sanitizer build instead (Debug, clang when installed, so that
# the fuzz targets are built too); give it a folder of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
type=${BUILD_TYPE:-RelWithDebInfo}
extra=()
if [ "${NMPASAL_SANITIZE:-0}" = 1 ]; then
  type=${BUILD_TYPE:-Debug}
  extra=(-DNMPASAL_SANITIZE=ON)
  if command -v clang++ >/dev/null; then
    extra+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${extra[@]+"${extra[@]}"} >/dev/null
fi
cmake --build "$build" -j "$(nproc)" "$@"
