// The in-memory picture of disk 80h: geometry, sector 1 and what is derived
// from them, read by ReadDiskPicture (disk/disk_picture.h) without any UI.
// Sector arithmetic is 64-bit; the MBR's start and count fields are
// unsigned 32-bit as on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bootmgr/sector_view.h"
#include "disk/disk_layout.h"
#include "disk/logical_drives.h"
#include "platform/disk_probe.h"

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
  int area = -1;             // Free: the free areas' number in disk order, from 0
};

// What a row stands for, as its list item carries it in the item's value
// (ui::Control::AddItem): a partition by its slot, a free area by its
// number, or a filler row. The row's text is never read back.
struct RowIdentity {
  ListRow::Kind kind = ListRow::Kind::Filler;
  int slot = 0;   // Partition
  int area = -1;  // Free
};
long RowItemValue(const ListRow& row);
RowIdentity RowOfItemValue(long value);


// The boot manager as sector 1 shows it.
struct BootManagerState {
  bool installed = false;    // its signature (ZuriInstalled mode 0)
  // The version this program configures (mode 5), with its own loader code
  // (bootmgr::CarriesOurLoader).
  bool thisVersion = false;
};

struct DiskPicture {
  // What the disk is: only a plain DOS table is ever written.
  DiskLayout kind = DiskLayout::PlainDosTable;
  std::array<std::uint8_t, bootmgr::kBootSectorSize> MbrImage{};  // sector 1
  // Sector 1 exactly as read (MbrImage may get a corrected signature): the
  // copy every operation is planned on and compared with before it writes.
  Sector1 SectorOnDisk{};
  bool Writable() const { return kind == DiskLayout::PlainDosTable; }
  std::int16_t Cylinders = 0, Heads = 0, SectorsPerTrack = 0;
  // The end of the disk as used: what the geometry addresses, but never
  // more than the medium holds.
  std::int64_t TotalSectors = 0;

  // Display strings and findings of the geometry read.
  std::string CylinderText, HeadText, SectorText, DiskSizeText;
  bool ExtensionsPresent = false;
  bool ExtendedGeometryValid = false;

  BootManagerState manager;
  DiskContent content;  // what the probe of the first track found
  // Sectors 1 to SectorsPerTrack of cylinder 0, head 0, as read for the
  // probe: what every operation on the boot track is planned on. Empty
  // when that read failed.
  std::vector<std::uint8_t> FirstTrack;
  // The EBR chain of every extended entry, as it was read with the picture.
  std::vector<ExtendedDrives> Logical;

  // CHS sector d (1-based) of FirstTrack; nullptr when it was not read.
  const std::uint8_t* TrackSector(int d) const;
  // The chain of the extended entry in slot k; nullptr for any other entry.
  const LogicalChain* LogicalDrives(int k) const;

  // The visible rows (disk order, free areas, fillers) and the used entries.
  int UsedCount = 0;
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

  // The free area of that number, nullptr when there is none.
  const ListRow* FreeArea(int area) const;
};

// The picture and what the program keeps beside it for the run.
struct PartitionModel : DiskPicture {
  bool TableChanged = false;
  bool MultiUserFlag = false;
  double NewSizeMB = 0, SizerMaxMB = 0;
  int NewType = 0;
};

// Makes every hidden type of the four entries of a sector image visible.
void RevealAllEntryTypes(bootmgr::SectorView sector);

// "1,500 KByte" with the given decimal separator.
std::string FormatSize(double bytes, char decimalSeparator);

// The 13-character size column of the list.
std::string SizeColumn(std::int64_t sectors, char decimalSeparator);

// The visible rows from the picture's entries (disk order, free gaps,
// filler rows up to nine); also counts UsedCount. A free area lies behind
// the first track, before the end of the disk and outside every sector
// that any entry claims, whatever its type (nested and overlapping entries
// included), and outside every logical drive of the EBR chains (which may
// reach past their extended entry); an entry that starts past the end of
// the disk is shown but bounds nothing.
void BuildRows(DiskPicture& picture, char decimalSeparator);

// The item of the hidden ordering list for a partition row: its start as
// ten digits, its slot, its text (the list sorts them into disk order).
std::string OrderListItem(const DiskPicture& picture, const ListRow& row);

// "└>Keine von 4 möglichen Partitionen ist"
std::string OccupancyText(int usedCount);

}  // namespace varno
