#include "disk/partition_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "disk/type_catalogue.h"

namespace varno {

namespace {

const std::string kInactiveMarker = "\u2022";  // character 07h of the PC set
constexpr int kVisibleRows = 9;

}  // namespace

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
  if (text.size() < 15) text.insert(0, 15 - text.size(), ' ');
  return text.substr(0, 12) + " ";
}

std::string OccupancyText(int usedCount) {
  const std::string count = usedCount == 0 ? "Keine" : std::to_string(usedCount);
  const std::string verb = usedCount <= 1 ? "ist" : "sind";
  return "\u2514>" + count + " von 4 möglichen Partitionen " + verb;
}

void BuildRows(PartitionModel& model, char decimalSeparator) {
  model.OrderList.clear();
  model.Rows.clear();
  model.UsedCount = 0;
  for (int k = 1; k <= static_cast<int>(bootmgr::kPartitionEntryCount); ++k) {
    if (model.EntryType(k) == 0) continue;
    ++model.UsedCount;
    const std::string row = (model.Sector().IsActive(k - 1) ? "A" : kInactiveMarker) + "│" +
                            std::to_string(k) + "│" + TypeColumn(model.EntryType(k)) + "│" +
                            SizeColumn(model.EntryCount(k), decimalSeparator);
    char key[16];
    std::snprintf(key, sizeof key, "%010u", static_cast<unsigned>(model.EntryStart(k)));
    const std::string item = std::string(key) + " " + std::to_string(k) + row;
    model.OrderList.insert(
        std::upper_bound(model.OrderList.begin(), model.OrderList.end(), item), item);
  }

  int previous = 0;
  for (std::size_t p = 0;; ++p) {
    const int current = p < model.OrderList.size() ? model.OrderList[p][11] - '0' : 0;
    // The first track is never free: behind an entry that ends inside it
    // (start 0 and no sectors, as a damaged table can have) the gap still
    // begins at SectorsPerTrack, so that no new partition, and no fill
    // sector at its start, lands on sector 1 or the boot track.
    const std::int64_t gapStart = std::max<std::int64_t>(
        model.SectorsPerTrack,
        previous == 0 ? 0 : std::int64_t{model.EntryStart(previous)} + model.EntryCount(previous));
    const std::int64_t gapLength =
        (current != 0 ? std::int64_t{model.EntryStart(current)} : model.TotalSectors) - gapStart;
    if (gapLength > 0) {
      model.Rows.push_back({ListRow::Kind::Free,
                            " │ │Freier Speicher │" + SizeColumn(gapLength, decimalSeparator), 0,
                            gapLength, gapStart});
    }
    if (current == 0) break;
    model.Rows.push_back(
        {ListRow::Kind::Partition, model.OrderList[p].substr(12), current, 0, 0});
    previous = current;
  }
  while (model.Rows.size() < kVisibleRows)
    model.Rows.push_back({ListRow::Kind::Filler, " │ │                │", 0, 0, 0});
}

}  // namespace varno
