// The logical drives of an extended entry, read from its chain of extended
// boot records (EBRs): each EBR holds the drive in its first entry (start
// counted from that EBR) and the link to the next EBR in its second (start
// counted from the extended entry's start). The walk is bounded and visits
// every EBR once, so a damaged or looping chain ends with a reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/type_catalogue.h"  // IsExtendedType: the entries that hold a chain

namespace varno {

class DiskService;

struct LogicalDrive {
  std::uint64_t start = 0;    // absolute LBA
  std::uint64_t sectors = 0;
  std::uint8_t type = 0;
  bool active = false;        // status byte 80h
};

struct LogicalChain {
  std::vector<LogicalDrive> drives;  // in chain order
  // Empty when the chain ended with an empty link; otherwise why the walk
  // stopped early (a read failure, an EBR without 55h AAh, a link outside
  // the extended area, a loop, too many links).
  std::string problem;
};

// The logical drives of the extended entry in slot 1..4.
struct ExtendedDrives {
  int slot = 0;
  LogicalChain chain;
};

// The most EBRs followed.
inline constexpr int kMaxLogicalDrives = 256;

// Reads one sector at an LBA into sector (512 bytes); false on failure.
using SectorReader = std::function<bool(std::uint64_t lba, std::uint8_t* sector)>;

LogicalChain ReadLogicalChain(const SectorReader& read, std::uint64_t extendedStart,
                              std::uint64_t extendedSectors);
// The same through the disk service: by LBA where the BIOS offers the
// extensions, otherwise by CHS within the geometry.
LogicalChain ReadLogicalChain(DiskService& disk, std::uint64_t extendedStart,
                              std::uint64_t extendedSectors);

}  // namespace varno
