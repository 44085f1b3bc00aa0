#!/usr/bin/env bash
# Prints the figures of the boot images: each image's size against its
# budget, then (when the test helpers have built them) the emulator's
# instruction count from 7C00h to the first complete menu and the QEMU
# time from hand-over to the menu. Figures only; nothing here asserts.
#
# Usage: bootmgr/bench.sh [build-dir]      (default: build)
# Hooks, run when present:
#   <build>/tests/boot/varno_boot_figures  the emulator figures ("[figure]" lines)
#   tests/e2e/bench_boot.py --mbr .. --screen .. --main ..
#                                          the QEMU figures
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
[ -d "$build" ] || build="$root/$build"
out="$build/bootmgr"
if [ ! -f "$out/main.bin" ]; then
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" --target varno_bootmgr_images -j4 >/dev/null
fi

size() { stat -c %s "$1"; }
row() {  # name, file, budget, exact?
  local n; n=$(size "$2")
  printf '%-14s %5d bytes  budget %5d  %s\n' "$1" "$n" "$3" \
    "$([ "$4" = exact ] && { [ "$n" -eq "$3" ] && echo "exact" || echo "WRONG SIZE"; } \
       || echo "$(( $3 - n )) free")"
}
echo "== boot image sizes"
row "MBR template" "$out/mbr.bin" 440 exact
printf '%-14s %5d bytes  budget %5d  exact (guarded in mbr.asm)\n' "loader stub" 76 76
row "screen block" "$out/screen.bin" 3646 exact
row "main image" "$out/main.bin" 3584 free
# the keyboard driver block lies inside the main image, from kbd_block to
# kbd_prev (the fields behind it are filled at installation)
addr() { awk -v l="$1" '$3 == l { print $1; exit }' "$out/main.map"; }
if [ -f "$out/main.map" ] && [ -n "$(addr kbd_block)" ]; then
  printf '%-14s %5d bytes  budget %5d  (inside the main image)\n' "driver block" \
    $(( 0x$(addr kbd_prev) - 0x$(addr kbd_block) + 6 )) 520
fi

if [ -x "$build/tests/boot/varno_boot_figures" ]; then
  echo "== emulator (unicorn)"
  "$build/tests/boot/varno_boot_figures"
else
  echo "== emulator figures: $build/tests/boot/varno_boot_figures not built"
fi
if [ -f "$root/tests/e2e/bench_boot.py" ]; then
  echo "== QEMU"
  python3 "$root/tests/e2e/bench_boot.py" --mbr "$out/mbr.bin" --screen "$out/screen.bin" \
    --main "$out/main.bin"
else
  echo "== QEMU figures: tests/e2e/bench_boot.py not present"
fi
