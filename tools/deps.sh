#!/usr/bin/env bash
# Installs the Debian packages that are missing:
#   tools/deps.sh            what the build and every test need
#   tools/deps.sh --program  only what building and running the program needs
set -euo pipefail
program=(g++ cmake make pkgconf nasm python3 libfinal-dev libgpm-dev libblkid-dev mtools gettext
         libunicorn-dev)  # its header: the embedded PC (the library is opened at run time)
tests=(libgtest-dev tmux fdisk dosfstools e2fsprogs qemu-system-x86 syslinux-common
       locales ncurses-term time man-db dpkg-dev lintian clang libclang-rt-dev
       # disks other tools made, for the corpus of foreign disks
       lvm2 mdadm btrfs-progs xorriso cryptsetup-bin xfsprogs gdisk)
packages=("${program[@]}")
[ "${1:-}" = "--program" ] || packages+=("${tests[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
[ "${1:-}" = "--program" ] && exit 0
# The tests check the German number format and messages, also in a German
# locale whose character set is not UTF-8, so both German locales must exist.
generate=0
for entry in "de_DE.UTF-8 UTF-8:de_DE\.utf-\?8" "de_DE ISO-8859-1:de_DE\.iso-\?8859-\?1"; do
  line=${entry%%:*} name=${entry#*:}
  locale -a 2>/dev/null | grep -qi "^$name\$" && continue
  $sudo sed -i "s/^# *\($line\)\$/\1/" /etc/locale.gen
  grep -q "^$line\$" /etc/locale.gen || echo "$line" | $sudo tee -a /etc/locale.gen >/dev/null
  generate=1
done
[ $generate -eq 0 ] || $sudo locale-gen >/dev/null
