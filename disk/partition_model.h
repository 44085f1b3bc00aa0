// The in-memory picture of disk 80h: geometry, sector 1 and what is derived
// from them. Sector arithmetic is 64-bit; the MBR's start and count fields
// are unsigned 32-bit as on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bootmgr/sector_view.h"

namespace varno {

inline constexpr std::int64_t kSectorsPerMB = 2048;
// The last sector an MBR entry can address, plus one.
inline constexpr std::int64_t kMbrAddressLimit = 0xFFFFFFFFLL;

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
  std::array<std::uint8_t, bootmgr::kBootSectorSize> MbrImage{};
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

  // MbrImage through the typed view of sector 1 (entries 0..3).
  bootmgr::SectorView Sector() { return bootmgr::SectorView(MbrImage.data()); }
  bootmgr::ConstSectorView Sector() const { return bootmgr::ConstSectorView(MbrImage.data()); }

  // Entry k = 1..4.
  std::uint8_t EntryStatus(int k) const { return Sector().Status(k - 1); }
  std::uint8_t EntryType(int k) const { return Sector().Type(k - 1); }
  std::uint32_t EntryStart(int k) const { return Sector().StartLba(k - 1); }
  std::uint32_t EntryCount(int k) const { return Sector().SectorCount(k - 1); }
  void SetEntryStatus(int k, std::uint8_t v) { Sector().SetStatus(k - 1, v); }
  void SetEntryType(int k, std::uint8_t v) { Sector().SetType(k - 1, v); }
  bool HasSignature() const { return Sector().HasBootSignature(); }
};

// Makes every hidden type of the four entries of a sector image visible.
void RevealAllEntryTypes(bootmgr::SectorView sector);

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
