// What kind of disk the picture shows: a plain DOS table, the only kind
// this program changes, or one of the kinds it only shows (a GUID table or
// a hybrid of both, and content without any partition table).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/disk_probe.h"

namespace varno {

enum class DiskLayout {
  PlainDosTable,
  GptOrHybrid,  // an entry of type EEh, or a valid GPT header in the second sector
  NoTable,      // a file system or other content where the table should be
};

// The protective (or hybrid) entry of a GUID table.
inline constexpr std::uint8_t kGptProtectiveType = 0xEE;

// CRC-32 as GPT (and zlib) compute it: reflected polynomial EDB88320h,
// initial value and final XOR FFFFFFFFh.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// Whether the sector holds a GPT header as a GPT reader accepts it: the
// signature "EFI PART", a header size from 92 bytes to the sector, and the
// header's CRC-32 (computed with its own field as zero) matching.
bool IsGptHeader(const std::uint8_t* sector, std::size_t sectorSize);

// The kind of disk from sector 1, the sector behind it (nullptr when it
// could not be read) and what libblkid found in the first track.
DiskLayout ClassifyDisk(const std::uint8_t* sector1, const std::uint8_t* sector2,
                        const DiskContent& content);

}  // namespace varno
