#!/usr/bin/env bash
# Fresh Debian machine to passing tests: packages, build, every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/build.sh
# The fuzz harnesses, about a minute together (skipped without clang); the
# stored crashers are replayed by the test run below as well.
bash tools/fuzz.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
