/*
 * Turns the entries of sector 1 and the logical drives into the rows of the partition list, and
 * formats the texts shown in them. BuildRows does the main work: it sorts all claimed sector runs,
 * sweeps over them and emits partitions, the gaps between them and fillers. Rows are later found
 * again by slot or area number, which RowItemValue packs into one number and RowOfItemValue
 * unpacks. The lookups return pointers into the picture's own vectors, so these hold only until
 * that vector is rebuilt.
 */
#include "disk/partition_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "disk/type_catalogue.h"

namespace varno {

namespace {

const std::string kInactiveMarker = "\u2022";  // character 07h of the PC set
// Four partitions and the five gaps around them fill nine rows.
constexpr int kVisibleRows = 9;

}  // namespace

// The view is passed by value but writes into the caller's sector buffer.
void RevealAllEntryTypes(bootmgr::SectorView sector) {
  for (int i = 0; i < static_cast<int>(bootmgr::kPartitionEntryCount); ++i)
    sector.SetType(i, RevealType(sector.Type(i)));
}

std::string FormatSize(double bytes, char decimalSeparator) {
  int e = 0;
  const char* unit = "";
  if (bytes >= std::ldexp(1.0, 40)) e = 40, unit = "T";
  else if (bytes >= std::ldexp(1.0, 30)) e = 30, unit = "G";
  else if (bytes >= std::ldexp(1.0, 20)) e = 20, unit = "M";
  else if (bytes > std::ldexp(1.0, 10)) e = 10, unit = "K";
  char number[64];
  std::snprintf(number, sizeof number, "%.3f", bytes / std::ldexp(1.0, e));
  std::string text = number;
  std::replace(text.begin(), text.end(), '.', decimalSeparator);
  return text + " " + unit + "Byte";
}

std::string SizeColumn(std::int64_t sectors, char decimalSeparator) {
  std::string text = FormatSize(static_cast<double>(sectors) * 512.0, decimalSeparator);
  // Padding to 15 and cutting at 12 drops the "yte" and aligns the units: 2048 sectors give "1,000
  // MByte", which becomes four blanks and "1,000 MB".
  if (text.size() < 15) text.insert(0, 15 - text.size(), ' ');
  return text.substr(0, 12) + " ";
}

std::string OccupancyText(int usedCount) {
  const std::string count = usedCount == 0 ? "Keine" : std::to_string(usedCount);
  const std::string verb = usedCount <= 1 ? "ist" : "sind";
  return "\u2514>" + count + " von 4 möglichen Partitionen " + verb;
}

// The sign tells the kinds apart. Areas count from 0, so they are shifted by one to keep area 0
// (-1) distinct from a filler (0); area 2 becomes -3, and RowOfItemValue turns -3 back into 2.
long RowItemValue(const ListRow& row) {
  switch (row.kind) {
    case ListRow::Kind::Partition: return row.entry;
    case ListRow::Kind::Free: return -1L - row.area;
    case ListRow::Kind::Filler: break;
  }
  return 0;
}

RowIdentity RowOfItemValue(long value) {
  if (value > 0) return {ListRow::Kind::Partition, static_cast<int>(value), -1};
  if (value < 0) return {ListRow::Kind::Free, 0, static_cast<int>(-1L - value)};
  return {};
}

const ListRow* DiskPicture::FreeArea(int area) const {
  for (const ListRow& row : Rows)
    if (row.kind == ListRow::Kind::Free && row.area == area) return &row;
  return nullptr;
}

const std::uint8_t* DiskPicture::TrackSector(int d) const {
  const std::size_t at = static_cast<std::size_t>(d - 1) * bootmgr::kBootSectorSize;
  // For d below 1 the offset has wrapped around, so d is tested before the offset is used. Sector
  // 2 starts at byte 512 and needs 1024 bytes in FirstTrack; an empty track gives nullptr for
  // every d.
  if (d < 1 || at + bootmgr::kBootSectorSize > FirstTrack.size()) return nullptr;
  return FirstTrack.data() + at;
}

// A chain that broke off is still returned, so a caller has to look at its problem as well as at
// its drives.
const LogicalChain* DiskPicture::LogicalDrives(int k) const {
  for (const ExtendedDrives& e : Logical)
    if (e.slot == k) return &e.chain;
  return nullptr;
}

// Zero padding makes the text order equal the numeric order, as the largest 32-bit start has
// exactly ten digits; equal starts fall back to the slot. The row must be a partition row, since
// entry 0 is no slot.
std::string OrderListItem(const DiskPicture& picture, const ListRow& row) {
  char key[16];
  std::snprintf(key, sizeof key, "%010u", static_cast<unsigned>(picture.EntryStart(row.entry)));
  return std::string(key) + " " + std::to_string(row.entry) + row.text;
}

void BuildRows(DiskPicture& picture, char decimalSeparator) {
  picture.Rows.clear();
  picture.UsedCount = 0;
  // Every run of sectors that something claims, in disk order: the used
  // slots (a shared start in slot order) and the logical drives (slot 0).
  struct Claim {
    std::int64_t start, end;
    int slot;
  };
  std::vector<Claim> claims;
  for (int k = 1; k <= static_cast<int>(bootmgr::kPartitionEntryCount); ++k) {
    if (picture.EntryType(k) == 0) continue;
    ++picture.UsedCount;
    const std::int64_t start = picture.EntryStart(k);
    claims.push_back({start, start + std::int64_t{picture.EntryCount(k)}, k});
  }
  for (const ExtendedDrives& e : picture.Logical)
    for (const LogicalDrive& d : e.chain.drives)
      claims.push_back({static_cast<std::int64_t>(d.start),
                        static_cast<std::int64_t>(d.start + d.sectors), 0});
  // Stable, so that entries with the same start keep their slot order, with logical drives behind
  // them.
  std::stable_sort(claims.begin(), claims.end(),
                   [](const Claim& a, const Claim& b) { return a.start < b.start; });

  // Sweep in disk order: covered is where the claims so far reach (never
  // less than the first track, which is never free: behind an entry that
  // ends inside it, as a damaged table can have, the gap still begins at
  // SectorsPerTrack, so that no new partition, and no fill sector at its
  // start, lands on sector 1 or the boot track).
  std::int64_t covered = picture.SectorsPerTrack;
  int areas = 0;
  // Emits the gap from covered to end, cut at the end of the disk; an empty or negative gap gives
  // no row and uses up no area number. With 63 sectors per track and a first entry at 2048, area 0
  // starts at 63 and has 1985 sectors.
  auto addFree = [&](std::int64_t end) {
    const std::int64_t gapStart = covered;
    const std::int64_t gapLength = std::min(end, picture.TotalSectors) - gapStart;
    if (gapLength > 0)
      picture.Rows.push_back({ListRow::Kind::Free,
                              " │ │Freier Speicher │" + SizeColumn(gapLength, decimalSeparator),
                              0, gapLength, gapStart, areas++});
  };
  for (const Claim& claim : claims) {
    addFree(claim.start);
    // The maximum matters for nested claims: a drive ending at 5000 inside an entry ending at
    // 12048 must not pull covered back, or used sectors would be listed as free.
    covered = std::max(covered, claim.end);
    const int current = claim.slot;
    // A logical drive bounds the gaps but gets no row of its own.
    if (current == 0) continue;
    const std::string text = (picture.Sector().IsActive(current - 1) ? "A" : kInactiveMarker) +
                             "│" + std::to_string(current) + "│" +
                             TypeColumn(picture.EntryType(current)) + "│" +
                             SizeColumn(picture.EntryCount(current), decimalSeparator);
    picture.Rows.push_back({ListRow::Kind::Partition, text, current, 0, 0});
  }
  addFree(picture.TotalSectors);
  // Only fills up: logical drives outside their extended entry can split the free space further,
  // and then more than nine rows remain.
  while (picture.Rows.size() < kVisibleRows)
    picture.Rows.push_back({ListRow::Kind::Filler, " │ │                │", 0, 0, 0});
}

}  // namespace varno
