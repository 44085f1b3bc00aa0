#!/usr/bin/env bash
# The demo: a disk image with three partitions holding real file systems,
# VARNO on it, and then the disk booted in QEMU in this terminal.
#
#   tools/demo.sh [DIR]           all of it, in DIR (default ./varno-demo)
#   tools/demo.sh --disk-only DIR only make the disk and the floppy image
#
# In VARNO: press "i" (Installieren), Enter for the floppy backup, Enter at
# the end, then "d" (Beenden). QEMU then shows the boot menu: choose an entry
# with the arrow keys or F1-F4 and Enter. Leave QEMU with Alt+2 (its
# monitor), then type "quit" and Enter.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
diskOnly=no
if [ "${1:-}" = "--disk-only" ]; then diskOnly=yes; shift; fi
dir="$(realpath -m "${1:-varno-demo}")"
mkdir -p "$dir"
disk="$dir/demo-disk.img"
floppy="$dir/demo-floppy.img"

if [ "$diskOnly" = no ]; then
  bash "$here/tools/deps.sh" --program
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  missing=()
  for p in fdisk dosfstools e2fsprogs qemu-system-x86; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
fi

# 256 MiB, cylinder-aligned partitions (16 heads x 63 sectors, the geometry
# QEMU's BIOS gives this disk): FAT16, Linux ext4, FAT32.
rm -f "$disk" "$floppy"
truncate -s 256M "$disk"
cyl=1008
p1=$((1 * cyl));   n1=$((60 * cyl))
p2=$((61 * cyl));  n2=$((200 * cyl))
p3=$((261 * cyl)); n3=$((258 * cyl))
sfdisk -q --no-reread --no-tell-kernel "$disk" >/dev/null <<TABLE
label: dos
start=$p1, size=$n1, type=6, bootable
start=$p2, size=$n2, type=83
start=$p3, size=$n3, type=c
TABLE
mkfs.fat -F 16 -n DEMO-DOS --offset=$p1 "$disk" $((n1 / 2)) >/dev/null 2>&1
mkfs.ext4 -q -F -L demo-linux -E offset=$((p2 * 512)) "$disk" $((n2 / 2))k
mkfs.fat -F 32 -n DEMO-FAT32 --offset=$p3 "$disk" $((n3 / 2)) >/dev/null 2>&1
echo "Made by the VARNO demo." >"$dir/README.TXT"
MTOOLSRC=/dev/null mcopy -i "$disk@@$((p1 * 512))" "$dir/README.TXT" ::README.TXT
rm -f "$dir/README.TXT"
# Drive A: for the backup of the first track.
MTOOLSRC=/dev/null mformat -C -f 1440 -i "$floppy" ::
[ "$diskOnly" = yes ] && exit 0

# Build the program (as tools/run.sh does) and start it on the demo disk.
log="$here/build-run/build.log"
mkdir -p "$here/build-run"
if ! { cmake -S "$here" -B "$here/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DBUILD_TESTING=OFF && cmake --build "$here/build-run" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "tools/demo.sh: the build failed; the whole log is in $log" >&2
  exit 1
fi
varno="$here/build-run/varno"
"$varno" --disk="$disk" --floppy="$floppy" || true

if ! "$varno" --list --json --disk="$disk" | grep -q '"installed": true'; then
  echo "The boot manager is not installed on $disk; nothing to boot." >&2
  exit 0
fi
echo "Booting $disk in QEMU (leave it with Alt+2, then \"quit\" and Enter)..." >&2
sleep 2
exec qemu-system-i386 -display curses -m 32 -boot c \
  -drive "file=$disk,format=raw,if=ide,index=0"
