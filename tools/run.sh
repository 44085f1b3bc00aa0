#!/usr/bin/env bash
# Fresh Debian machine to a running program on the default disk image
# (varno-disk.img in the current directory, created when missing).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/deps.sh"
bash "$here/tools/build.sh"
exec "$here/build/varno" "$@"
