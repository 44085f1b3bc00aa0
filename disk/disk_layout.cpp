#include "disk/disk_layout.h"

#include <array>
#include <cstring>

#include "bootmgr/sector_view.h"

namespace varno {

namespace {

// The fields of a GPT header that say whether it is one.
constexpr char kGptSignature[] = "EFI PART";
constexpr std::size_t kGptSignatureLength = 8;
constexpr std::size_t kGptHeaderSizeField = 12;   // u32
constexpr std::size_t kGptHeaderCrcField = 16;    // u32
constexpr std::uint32_t kGptMinimumHeaderSize = 92;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool IsGptHeader(const std::uint8_t* sector, std::size_t sectorSize) {
  if (sector == nullptr || sectorSize < kGptMinimumHeaderSize) return false;
  if (std::memcmp(sector, kGptSignature, kGptSignatureLength) != 0) return false;
  const std::uint32_t size = bootmgr::ReadLe32(sector + kGptHeaderSizeField);
  if (size < kGptMinimumHeaderSize || size > sectorSize) return false;
  std::array<std::uint8_t, 4096> header{};
  if (size > header.size()) return false;
  std::memcpy(header.data(), sector, size);
  std::memset(header.data() + kGptHeaderCrcField, 0, 4);
  return Crc32(header.data(), size) == bootmgr::ReadLe32(sector + kGptHeaderCrcField);
}

DiskLayout ClassifyDisk(const std::uint8_t* sector1, const std::uint8_t* sector2,
                        const DiskContent& content) {
  const bootmgr::ConstSectorView table(sector1);
  for (int i = 0; i < static_cast<int>(bootmgr::kPartitionEntryCount); ++i)
    if (table.Type(i) == kGptProtectiveType) return DiskLayout::GptOrHybrid;
  if (content.partitionTable == "gpt") return DiskLayout::GptOrHybrid;
  // A file system (or a swap area, an encrypted or LVM volume: whatever
  // libblkid knows as a superblock) on the whole disk, with a DOS table
  // beside it or none.
  if (!content.fileSystem.empty())
    return content.partitionTable == "dos" && table.HasBootSignature()
               ? DiskLayout::TableBesideContent
               : DiskLayout::NoTable;
  // A GPT header behind a DOS MBR (55h AAh, no EEh entry) is what a tool
  // that relabelled the disk left; behind a sector 1 without 55h AAh (a
  // wiped protective MBR) it is still the disk's GUID table.
  if (IsGptHeader(sector2, bootmgr::kBootSectorSize))
    return table.HasBootSignature() ? DiskLayout::StaleGpt : DiskLayout::GptOrHybrid;
  // Another kind of label in a sector 1 without 55h AAh.
  if (!content.partitionTable.empty() && content.partitionTable != "dos" &&
      !table.HasBootSignature())
    return DiskLayout::NoTable;
  return DiskLayout::PlainDosTable;
}

}  // namespace varno
