#!/usr/bin/env bash
# Fresh Debian machine to a running program: installs only what the program
# needs, builds it without the tests into build-run/, and starts it on the
# default disk image (varno-disk.img in the current directory, created when
# missing) or on what the arguments name.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/deps.sh" --program
log="$here/build-run/build.log"
mkdir -p "$here/build-run"
if ! { cmake -S "$here" -B "$here/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DBUILD_TESTING=OFF && cmake --build "$here/build-run" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "tools/run.sh: the build failed; the whole log is in $log" >&2
  exit 1
fi
exec "$here/build-run/varno" "$@"
