// What the start of the disk holds, as libblkid (util-linux) sees it: a
// partition table, or a file system written directly onto the whole disk
// (a "superfloppy", or a partition device given as the disk), whose boot
// sector and management data an installation would overwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk_service.h"

namespace varno {

struct DiskContent {
  std::string fileSystem;       // the type libblkid names ("vfat", "ext4"), "" for none
  std::string partitionTable;   // "dos", "gpt", ..., "" for none
  // A file system found where a partition table should be.
  bool FileSystemOnly() const { return !fileSystem.empty() && partitionTable.empty(); }
};

// Probes a copy of the first bytes of a disk for superblocks and partition
// tables. Nothing found, or a probe that cannot run, gives an empty result.
DiskContent ProbeBytes(const std::uint8_t* data, std::size_t size);

// Reads the first track (sectors 1 to sectorsPerTrack: what the installation
// and the restore write) in one transfer and probes it. A failed read gives
// an empty result; the caller's own reads report the failure. With track
// given, the bytes read go there too (empty after a failed read).
DiskContent ProbeDiskStart(DiskService& disk, int sectorsPerTrack,
                           std::vector<std::uint8_t>* track = nullptr);

// The status pane's line for a disk that holds a file system and no
// partition table, ending in the line break; "" for any other disk.
std::string FileSystemStatusLine(const DiskContent& content);

}  // namespace varno
