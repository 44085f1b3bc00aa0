#!/usr/bin/env bash
# Configures and builds into ./build. VARNO_CMAKE_ARGS adds configuration
# options (CI: -DVARNO_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck disable=SC2086 # VARNO_CMAKE_ARGS is a list of words
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNO_WERROR=OFF ${VARNO_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
