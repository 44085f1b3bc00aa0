"""Disks other tools made, one per kind, by the real tools from Debian's
packages (Python 3 stdlib plus those tools):

  lvm-pv           pvcreate (lvm2) on a loop device over the image (root)
  md-1.2, md-1.0   an md RAID member's superblock (metadata 1.2 at 4 KiB,
                   1.0 near the end), checked by mdadm --examine
  btrfs            mkfs.btrfs (btrfs-progs)
  iso-plain        xorriso -as mkisofs
  iso-hybrid       xorriso with a DOS table (-partition_offset 16), copied
                   onto a larger disk as onto a USB stick
  luks             cryptsetup luksFormat (cryptsetup-bin)
  xfs              mkfs.xfs (xfsprogs)
  sgdisk-hybrid    a GPT with a hybrid MBR made by sgdisk -h (gdisk)
  stale-gpt        a GPT relabelled DOS by sfdisk --wipe never: the GPT
                   header stays valid at LBA 1

mdadm writes its superblocks only through the kernel's md driver (mdadm
--create assembles the array), which kernels without md lack; the member
is therefore written here from the documented superblock layout, and
mdadm --examine and blkid, the real readers, must accept it.

usage as a module: make(kind, path) makes the disk (a Skip where its tool
or the right to set up loop devices is missing); KINDS lists the kinds.
By hand: python3 corpus.py DIR makes them all in DIR.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid

MIB = 1 << 20

# The configuration that lets lvm2 work without udev.
LVM_CONFIG = ("devices{obtain_device_list_from_udev=0} "
              "activation{udev_sync=0 udev_rules=0}")


class Skip(Exception):
    """The kind cannot be made here (its tool is missing, or it needs root)."""


def _need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Skip("%s is not installed" % tool)


def _run(*argv, stdin=None):
    r = subprocess.run(argv, input=stdin, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(argv), r.stderr.decode(errors="replace")))
    return r.stdout.decode(errors="replace")


def _sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def _iso_tree(directory):
    tree = os.path.join(directory, "tree")
    os.makedirs(tree, exist_ok=True)
    with open(os.path.join(tree, "README.TXT"), "w") as f:
        f.write("a file on the image\n")
    return tree


def md_superblock(sectors, version):
    """(byte offset, bytes) of the superblock of an md RAID 1 member with
    metadata 1.2 or 1.0 on a device of `sectors` sectors: the layout of
    struct mdp_superblock_1, its checksum the 32-bit sum of its little-endian
    words folded once."""
    max_dev = 128
    if version == "1.2":
        super_offset, data_offset = 8, 2048
        data_size = sectors - data_offset
    else:
        super_offset = (sectors - 16) & ~7  # 8 KiB before the end, 4 KiB aligned
        data_offset, data_size = 0, super_offset
    sb = bytearray(256 + 2 * max_dev)
    struct.pack_into("<IIII", sb, 0, 0xA92B4EFC, 1, 0, 0)  # magic, major version, features
    sb[16:32] = uuid.UUID(int=0x27).bytes                     # set uuid
    sb[32:64] = b"corpus:0".ljust(32, b"\0")                 # set name
    struct.pack_into("<QIIQIII", sb, 64, 1700000000, 1, 0, data_size, 0, 2, 0)
    # ctime, level 1, layout, size, chunk, raid disks 2, bitmap offset
    struct.pack_into("<QQQ", sb, 128, data_offset, data_size, super_offset)
    sb[168:184] = uuid.UUID(int=0x2701).bytes                # device uuid
    struct.pack_into("<QQQ", sb, 192, 1700000000, 1, (1 << 64) - 1)  # utime, events, resync done
    struct.pack_into("<I", sb, 220, max_dev)
    struct.pack_into("<%dH" % max_dev, sb, 256, 0, *([0xFFFF] * (max_dev - 1)))  # role 0, rest none
    total = sum(struct.unpack_from("<%dI" % (len(sb) // 4), sb))
    struct.pack_into("<I", sb, 216, ((total & 0xFFFFFFFF) + (total >> 32)) & 0xFFFFFFFF)
    return super_offset * 512, bytes(sb)


def _md(path, version):
    _sparse(path, 64 * MIB)
    offset, sb = md_superblock(64 * MIB // 512, version)
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(sb)
    if shutil.which("mdadm"):
        out = _run("mdadm", "--examine", path)
        if "Version : " + version not in out or "Checksum" not in out:
            raise RuntimeError("mdadm --examine does not take the superblock:\n" + out)


def _lvm(path):
    _need("pvcreate", "losetup")
    if os.geteuid() != 0 or not os.path.exists("/dev/loop-control"):
        raise Skip("pvcreate needs a loop device (root)")
    _sparse(path, 64 * MIB)
    loop = _run("losetup", "--show", "-f", path).strip()
    try:
        _run("pvcreate", "-q", "--config", LVM_CONFIG, loop)
    finally:
        subprocess.run(["losetup", "-d", loop], capture_output=True)


def _btrfs(path):
    _need("mkfs.btrfs")
    _sparse(path, 128 * MIB)
    _run("mkfs.btrfs", "-q", "-f", path)


def _iso(path, options, disk_size):
    _need("xorriso")
    with tempfile.TemporaryDirectory() as d:
        iso = os.path.join(d, "image.iso")
        _run("xorriso", "-as", "mkisofs", "-quiet", *options, "-o", iso, _iso_tree(d))
        shutil.copyfile(iso, path)
    if disk_size:
        os.truncate(path, disk_size)


def _luks(path):
    _need("cryptsetup")
    _sparse(path, 64 * MIB)
    _run("cryptsetup", "luksFormat", "-q", "--pbkdf", "pbkdf2", "--pbkdf-force-iterations",
         "1000", "--key-file", "-", path, stdin=b"corpus")


def _xfs(path):
    _need("mkfs.xfs")
    _sparse(path, 320 * MIB)
    _run("mkfs.xfs", "-q", "-f", path)


def _sgdisk_hybrid(path):
    _need("sgdisk")
    _sparse(path, 64 * MIB)
    _run("sgdisk", "-n", "1:2048:+10M", "-t", "1:0700", "-n", "2:0:+10M", path)
    _run("sgdisk", "-h", "1:2", path)


def _stale_gpt(path):
    _sparse(path, 64 * MIB)
    _run("sfdisk", "-q", path, stdin=b"label: gpt\nstart=2048, size=8192, type=L\n")
    _run("sfdisk", "-q", "--wipe", "never", path,
         stdin=b"label: dos\nstart=2048, size=8192, type=83\n")


# kind -> (maker, what `varno --list --json` must say: label, content)
KINDS = {
    "lvm-pv": (_lvm, "none", "LVM2_member"),
    "md-1.2": (lambda p: _md(p, "1.2"), "none", "linux_raid_member"),
    "md-1.0": (lambda p: _md(p, "1.0"), "none", "linux_raid_member"),
    "btrfs": (_btrfs, "none", "btrfs"),
    "iso-plain": (lambda p: _iso(p, [], 0), "none", "iso9660"),
    "iso-hybrid": (lambda p: _iso(p, ["-partition_offset", "16"], 64 * MIB), "dos", "iso9660"),
    "luks": (_luks, "none", "crypto_LUKS"),
    "xfs": (_xfs, "none", "xfs"),
    "sgdisk-hybrid": (_sgdisk_hybrid, "gpt", None),
    "stale-gpt": (_stale_gpt, "dos", None),
}


def make(kind, path):
    KINDS[kind][0](path)


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name in KINDS:
        try:
            make(name, os.path.join(out, name + ".img"))
            print(name)
        except Skip as e:
            print("%s skipped: %s" % (name, e))
