"""Disk images for the boot tests: partition tables and the boot track.

compose_track() lays out track 0 the way the installer does:
  sector 1      MBR template (440 bytes; a shorter one of an older build
                filled up with spaces) + bytes 440..511 of the sector found
                on the disk (disk identifier and the two bytes after it,
                partition table, boot signature)
  sector 2      the sector 1 found on the disk, unchanged
  sectors 3-10  screen block, filled up with spaces to 4096 bytes
  sectors 11-17 main image, filled up with spaces to 3584 bytes
"""

import os
import struct

SECTOR = 512
INSTALL_LENGTH = 440
SCREEN_BLOCK_SIZE = 3646
SCREEN_BLOCK_SPACE = 8 * SECTOR
MAIN_IMAGE_SPACE = 7 * SECTOR
TABLE = 0x1BE

# Fields of the boot-manager MBR used by the tests.
OPTION_BYTE = 0x012
ENTRY_NAMES = 0x01A
COUNTDOWN_DIGIT = 0x072
MODE_BYTE = 0x073

HIDEABLE = {0x01, 0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E}


def chs_pack(lba, geometry):
    """Start/end CHS bytes (head, sector byte, cylinder byte) of an LBA."""
    cyls, heads, spt = geometry
    c, rest = divmod(lba, heads * spt)
    h, s = divmod(rest, spt)
    if c > 1023:
        c, h, s = 1023, heads - 1, spt - 1
    return bytes([h, (s + 1) | ((c >> 2) & 0xC0), c & 0xFF])


def partition_entry(status, ptype, start, count, geometry, chs_start=None):
    chs_start = start if chs_start is None else chs_start
    return (bytes([status]) + chs_pack(chs_start, geometry) + bytes([ptype])
            + chs_pack(start + count - 1, geometry) + struct.pack("<II", start, count))


class Part:
    """One table entry. chs_start: the LBA whose CHS goes into the start
    fields, when they are meant to disagree with the start LBA."""

    def __init__(self, ptype, start, count, status=0x00, chs_start=None):
        self.ptype, self.start, self.count, self.status = ptype, start, count, status
        self.chs_start = start if chs_start is None else chs_start


def build_mbr(parts, geometry, code=b"", disk_id=b"\x12\x34\x56\x78"):
    """A plain MBR: boot code (may be empty), disk id at 1B8h, four entries, 55AAh."""
    mbr = bytearray(SECTOR)
    mbr[0:len(code)] = code
    mbr[0x1B8:0x1BC] = disk_id
    for i, p in enumerate(parts):
        if p is not None:
            mbr[TABLE + 16 * i:TABLE + 16 * i + 16] = partition_entry(
                p.status, p.ptype, p.start, p.count, geometry, p.chs_start)
    mbr[510:512] = b"\x55\xAA"
    return bytes(mbr)


def table_entries(sector):
    """[(status, type, start_lba, count), ...] of a 512-byte sector."""
    out = []
    for i in range(4):
        e = sector[TABLE + 16 * i:TABLE + 16 * i + 16]
        out.append((e[0], e[4], struct.unpack_from("<I", e, 8)[0],
                    struct.unpack_from("<I", e, 12)[0]))
    return out


def compose_track(sector1, template, screen, main):
    """Bytes of sectors 1..17 as the installer writes them over `sector1`."""
    if len(sector1) != SECTOR:
        raise ValueError("sector 1 must be 512 bytes")
    if len(template) > INSTALL_LENGTH:
        raise ValueError("MBR template is %d bytes, more than 440" % len(template))
    if len(screen) != SCREEN_BLOCK_SIZE:
        raise ValueError("screen block is %d bytes, not 3646" % len(screen))
    if len(main) > MAIN_IMAGE_SPACE:
        raise ValueError("main image is %d bytes, more than 3584" % len(main))
    s1 = bytes(template) + b" " * (INSTALL_LENGTH - len(template)) + bytes(sector1[INSTALL_LENGTH:510])
    s1 += b"\x55\xaa"  # always set, whatever the sector had
    track = (s1 + bytes(sector1)
             + bytes(screen) + b" " * (SCREEN_BLOCK_SPACE - len(screen))
             + bytes(main) + b" " * (MAIN_IMAGE_SPACE - len(main)))
    assert len(track) == 17 * SECTOR
    return track


class BootImages:
    """The three built images, read from the paths the build passes on."""

    ENV = ("VARNO_BM_MBR", "VARNO_BM_SCREEN", "VARNO_BM_MAIN")

    def __init__(self, template, screen, main):
        self.template, self.screen, self.main = template, screen, main

    @classmethod
    def from_environment(cls):
        """The images, or None when the build did not pass (all of) them."""
        paths = [os.environ.get(name) for name in cls.ENV]
        if not all(paths) or not all(os.path.exists(p) for p in paths):
            return None
        data = []
        for p in paths:
            with open(p, "rb") as f:
                data.append(f.read())
        return cls(*data)

    @staticmethod
    def missing_reason():
        return ", ".join("%s=%s" % (n, os.environ.get(n)) for n in BootImages.ENV)


def install_track(image_path, images, patch=None):
    """Write the boot track over the image's current sector 1.

    patch(sector1: bytearray) may change fields of the new sector 1 (options,
    mode byte, names) the way the configuration dialog would.
    Returns the sector 1 written.
    """
    with open(image_path, "r+b") as f:
        old = f.read(SECTOR)
        track = bytearray(compose_track(old, images.template, images.screen, images.main))
        if patch is not None:
            s1 = bytearray(track[:SECTOR])
            patch(s1)
            track[:SECTOR] = s1
        f.seek(0)
        f.write(track)
    return bytes(track[:SECTOR])
