// The in-memory picture of disk 80h: geometry, sector 1 and what is derived
// from them. Sector arithmetic is 64-bit; the MBR's start and count fields
// are unsigned 32-bit as on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varno {

inline constexpr int kEntryCount = 4;
inline constexpr int kTableOffset = 0x1BE;
inline constexpr int kSignatureOffset = 0x1FE;
inline constexpr std::int64_t kSectorsPerMB = 2048;
// The last sector an MBR entry can address, plus one.
inline constexpr std::int64_t kMbrAddressLimit = 0xFFFFFFFFLL;

// A little-endian 32-bit field of a sector.
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

struct PackedChs {
  std::uint8_t head = 0, sector = 0, cylinder = 0;
};
// Cylinders of 1024 or more keep only their low ten bits.
PackedChs PackChs(int cylinder, int head, int sector);
int UnpackCylinder(std::uint8_t sectorByte, std::uint8_t cylinderByte);

// One row of the visible partition list.
struct ListRow {
  enum class Kind { Partition, Free, Filler };
  Kind kind = Kind::Filler;
  std::string text;          // as shown
  int entry = 0;             // Partition: slot 1..4
  std::int64_t gapLength = 0;  // Free: sectors
  std::int64_t gapStart = 0;   // Free: LBA
};

struct PartitionModel {
  std::array<std::uint8_t, 512> MbrImage{};
  std::int16_t Cylinders = 0, Heads = 0, SectorsPerTrack = 0;
  std::int64_t TotalSectors = 0;
  int UsedCount = 0;
  bool TableChanged = false;
  bool MultiUserFlag = false;
  double NewSizeMB = 0, SizerMaxMB = 0;
  int NewType = 0;

  // Display strings and findings of the last geometry read.
  std::string CylinderText, HeadText, SectorText, DiskSizeText;
  bool ExtensionsPresent = false;
  bool ExtendedGeometryValid = false;

  // Items of the hidden sorted ordering list, and the visible rows.
  std::vector<std::string> OrderList;
  std::vector<ListRow> Rows;

  std::int64_t CylinderSize() const { return std::int64_t{Heads} * SectorsPerTrack; }

  // Entry k = 1..4.
  std::uint8_t EntryStatus(int k) const { return MbrImage[kTableOffset + 16 * (k - 1)]; }
  std::uint8_t EntryType(int k) const { return MbrImage[kTableOffset + 16 * (k - 1) + 4]; }
  std::uint32_t EntryStart(int k) const { return Dword(kTableOffset + 16 * (k - 1) + 8); }
  std::uint32_t EntryCount(int k) const { return Dword(kTableOffset + 16 * (k - 1) + 12); }
  void SetEntryStatus(int k, std::uint8_t v) { MbrImage[kTableOffset + 16 * (k - 1)] = v; }
  void SetEntryType(int k, std::uint8_t v) { MbrImage[kTableOffset + 16 * (k - 1) + 4] = v; }
  bool HasSignature() const {
    return MbrImage[kSignatureOffset] == 0x55 && MbrImage[kSignatureOffset + 1] == 0xAA;
  }

 private:
  std::uint32_t Dword(int offset) const { return ReadLe32(MbrImage.data() + offset); }
};

// Makes every hidden type of the four entries of a sector image visible.
void RevealAllEntryTypes(std::uint8_t* sector);

// "1,500 KByte" with the given decimal separator.
std::string FormatSize(double bytes, char decimalSeparator);

// The 13-character size column of the list.
std::string SizeColumn(std::int64_t sectors, char decimalSeparator);

// The visible rows from the model's entries (disk order, free gaps, filler
// rows up to nine); also fills OrderList and UsedCount.
void BuildRows(PartitionModel& model, char decimalSeparator);

// "└>Keine von 4 möglichen Partitionen ist"
std::string OccupancyText(int usedCount);

}  // namespace varno
