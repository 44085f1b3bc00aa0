// What kind of disk the picture shows: a plain DOS table, the only kind
// this program changes, or one of the kinds it only shows (a GUID table or
// a hybrid of both, a DOS table over a GPT header that remains, a DOS
// table beside a signature of the whole disk, and content without any
// partition table).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/disk_probe.h"

namespace varno {

enum class DiskLayout {
  PlainDosTable,
  // An entry of type EEh, a GUID table as libblkid reads it, or a valid
  // GPT header behind a sector 1 without 55h AAh.
  GptOrHybrid,
  // A DOS MBR (55h AAh) without an entry of type EEh, but a GPT header
  // that is still valid in the second sector: a GPT disk relabelled by a
  // tool that left the header. Other tools read the DOS table; a GPT
  // reader may still take the GPT.
  StaleGpt,
  // A DOS table beside a signature that libblkid finds on the whole disk
  // (an ISO 9660 image with a table for USB sticks, an LVM or RAID label):
  // the table's free areas and the first track may be that content's.
  TableBesideContent,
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
// could not be read) and what libblkid found on the disk.
DiskLayout ClassifyDisk(const std::uint8_t* sector1, const std::uint8_t* sector2,
                        const DiskContent& content);

}  // namespace varno
