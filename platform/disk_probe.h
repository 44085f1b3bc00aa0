// What the disk holds, as libblkid (util-linux) sees it: a partition table,
// or a signature of the whole disk (a file system written directly onto
// it, a "superfloppy" or a partition device given as the disk, an LVM or
// RAID label, an encrypted volume, an ISO 9660 image), which an
// installation or a new partition would overwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk_service.h"

namespace varno {

struct DiskContent {
  // The type libblkid names ("vfat", "ext4", "LVM2_member"), "" for none;
  // several, joined by ", ", where more than one signature was found.
  std::string fileSystem;
  // What libblkid says the signature is used for: "filesystem", "raid"
  // (RAID members and LVM volumes), "crypto", "other" (swap and the like).
  std::string usage;
  std::string partitionTable;   // "dos", "gpt", ..., "" for none
  // A file system found where a partition table should be.
  bool FileSystemOnly() const { return !fileSystem.empty() && partitionTable.empty(); }
};

// Probes the whole medium open at fd (bytes long) for superblocks and
// partition tables, as `blkid -p` does: signatures at the end of the disk
// (RAID metadata 1.0) and far behind the first track (ISO 9660, btrfs)
// included. A probe that cannot run gives an empty result.
DiskContent ProbeMedium(int fd, std::uint64_t bytes);

// Probes a copy of the first bytes of a disk for superblocks and partition
// tables. Nothing found, or a probe that cannot run, gives an empty result.
DiskContent ProbeBytes(const std::uint8_t* data, std::size_t size);

// Reads the first track (sectors 1 to sectorsPerTrack: what the installation
// and the restore write) in one transfer and probes the disk: the whole
// medium where the backend gives a descriptor of it (ProbeMedium), else the
// track's bytes. A failed read gives an empty result; the caller's own
// reads report the failure. With track given, the bytes read go there too
// (empty after a failed read).
DiskContent ProbeDiskStart(DiskService& disk, int sectorsPerTrack,
                           std::vector<std::uint8_t>* track = nullptr);

// What the signature is, in a few German words for a sentence ("ein
// Dateisystem", "ein RAID- oder LVM-Volume", "eine Signatur", ...), with
// the type named:
// "ein Dateisystem (ext4)".
std::string ContentNoun(const DiskContent& content);

// The status pane's line for a disk that holds a file system and no
// partition table, ending in the line break; "" for any other disk.
std::string FileSystemStatusLine(const DiskContent& content);

}  // namespace varno
