#!/usr/bin/env bash
# Runs each libFuzzer harness for a bounded time: tools/fuzz.sh [SECONDS]
# (per harness; default 15, so a little over a minute for the five together).
# Builds with clang into build-fuzz; the start corpus is the harnesses'
# seeds. A crash stops with its input under build-fuzz/artifacts/NAME/;
# copy it to tests/fuzz/crashers/NAME/ so that the replay test (ctest
# fuzz_replay) keeps running it. Without clang it says so and skips.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
jobs="${FUZZ_JOBS:-6}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found (Debian package clang); the fuzzers are skipped"
  exit 0
fi
probe="$(mktemp -d "${TMPDIR:-/tmp}/varno-fuzz-probe-XXXXXX")"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "fuzz: clang++ cannot link libFuzzer here; the fuzzers are skipped"
  exit 0
fi

harnesses=(startup restore sizer config script)
names=(Startup Restore Sizer Config Script)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNO_FUZZ=ON >/dev/null
targets=(varno_fuzz_replay)
for h in "${harnesses[@]}"; do targets+=("varno_fuzz_$h"); done
cmake --build build-fuzz -j"$jobs" --target "${targets[@]}" >/dev/null

status=0
for i in "${!harnesses[@]}"; do
  h="${harnesses[$i]}"
  corpus="build-fuzz/corpus/$h"
  artifacts="build-fuzz/artifacts/$h"
  mkdir -p "$corpus" "$artifacts"
  build-fuzz/tests/fuzz/varno_fuzz_replay --seeds "${names[$i]}" "$corpus" >/dev/null
  echo "fuzz: $h for ${seconds}s"
  if ! build-fuzz/tests/fuzz/"varno_fuzz_$h" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
      >"build-fuzz/$h.log" 2>&1; then
    echo "fuzz: $h FAILED; input and log:"
    ls "$artifacts"
    tail -40 "build-fuzz/$h.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "build-fuzz/$h.log" | sed "s/^/fuzz: $h: /"
  fi
done
exit $status
