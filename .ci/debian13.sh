#!/usr/bin/env bash
# Runs the README's test command in a Debian 13 (trixie) root on this
# machine, from a fresh clone of this checkout's HEAD:
#
#   .ci/debian13.sh [COMMAND...]      (default: bash tools/test.sh)
#
# The root is made once with debootstrap from the machine's own Debian
# mirror (read from its apt sources) and kept in $VARNO_TRIXIE_ROOT
# (default /var/cache/varno-ci/trixie); a missing or half-made one is made
# again. Run as root. Environment for the run inside: VARNO_CMAKE_ARGS and
# VARNO_PACKAGING_INSTALL are passed through.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
root=${VARNO_TRIXIE_ROOT:-/var/cache/varno-ci/trixie}

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: must run as root (debootstrap, chroot, mounts)" >&2
  exit 1
fi

# The mirror: the first URIs of a Debian main archive in the apt sources
# (deb822 files or one-line entries), never a host written in here.
mirror() {
  local uri
  uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:/) { print $i; exit } }' \
          /etc/apt/sources.list | head -n1)
  fi
  [ -n "$uri" ] || { echo "$0: no Debian mirror in the apt sources" >&2; return 1; }
  echo "$uri"
}

# One run at a time in the root (apt, the mounts): a second one waits.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9

if [ ! -f "$root/.varno-root-complete" ]; then
  command -v debootstrap >/dev/null || {
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
  }
  url=$(mirror)
  echo "debian13: making the root $root from $url" >&2
  # Nothing mounted below a root that is made anew (a run that was killed
  # before its clean-up), and nothing removed beyond its file system.
  if [ -d "$root" ]; then
    awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r |
      while read -r m; do umount -l "$m" || true; done
  fi
  rm -rf --one-file-system "$root"
  start=$(date +%s)
  debootstrap --variant=minbase trixie "$root" "$url" >"$root.debootstrap.log" 2>&1 || {
    tail -20 "$root.debootstrap.log" >&2
    exit 1
  }
  # git to clone, the rest comes with tools/test.sh's own deps step.
  chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive bash -c \
    'apt-get update -qq && apt-get install -y -qq git ca-certificates >/dev/null'
  touch "$root/.varno-root-complete"
  echo "debian13: root made in $(( $(date +%s) - start )) s" >&2
fi

mounted=()
cleanup() {
  local i
  for (( i=${#mounted[@]}-1; i>=0; i-- )); do
    umount -l "${mounted[$i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for m in proc sys dev dev/pts; do
  mkdir -p "$root/$m"
  if mount --bind "/$m" "$root/$m"; then mounted+=("$root/$m"); fi
done

# A fresh clone of what is checked in here, as a new user's.
work=/work/varno
rm -rf "${root:?}$work"
mkdir -p "$(dirname "$root$work")"
git clone -q --no-hardlinks "$repo" "$root$work"
git -C "$root$work" checkout -q "$(git -C "$repo" rev-parse HEAD)"

cmd=("$@")
[ ${#cmd[@]} -gt 0 ] || cmd=(bash tools/test.sh)
chroot "$root" /usr/bin/env -i \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
  VARNO_CMAKE_ARGS="${VARNO_CMAKE_ARGS:-}" VARNO_PACKAGING_INSTALL="${VARNO_PACKAGING_INSTALL:-}" \
  DEBIAN_FRONTEND=noninteractive \
  bash -c 'cd "$0" && apt-get update -qq && exec "$@"' "$work" "${cmd[@]}"
