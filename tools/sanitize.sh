#!/usr/bin/env bash
# The unit and boot suites once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize: any error of either stops
# the test it happens in. tools/sanitize.sh [CTEST ARGUMENT]...
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck disable=SC2086 # VARNO_CMAKE_ARGS is a list of words
# Warnings are not errors here whatever VARNO_CMAKE_ARGS says: GCC's
# sanitizer instrumentation gives false -Wmaybe-uninitialized in its own headers.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNO_SANITIZE=ON \
  ${VARNO_CMAKE_ARGS:-} -DVARNO_WERROR=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target varno_unit_tests varno_boot_tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-sanitize -L '^(unit|boot)$' --output-on-failure -j"$(nproc)" "$@"
