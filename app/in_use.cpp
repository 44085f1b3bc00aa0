/*
 * Guards partitions in use around a write of the partition table. Beforehand, RefuseChangeInUse
 * compares the sector on disk with the planned one through FindDisturbedUse and shows the user the
 * first conflict. KernelRefusalText serves the time after the write, when the new table is on the
 * disk but the kernel has not taken over every step.
 */
#include "app/in_use.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/app.h"
#include "base/markup.h"
#include "platform/tones.h"

namespace varno {

namespace {

namespace bm = bootmgr;
constexpr int kEntries = static_cast<int>(bm::kPartitionEntryCount);
constexpr int kShownPathWidth = 50;

// The slot whose entry holds the partition the kernel numbers so: its own
// for a primary one, the entry that contains it for a logical drive; 0
// when the table has none.
int SlotOf(const bm::ConstSectorView& table, const PartitionUse& use) {
  // Numbers 1 to 4 are the slot itself, returned without looking at whether the entry is used.
  if (use.number >= 1 && use.number <= kEntries) return use.number;
  if (use.number <= kEntries) return 0;
  for (int i = 0; i < kEntries; ++i) {
    if (!table.InUse(i)) continue;
    const std::uint64_t start = table.StartLba(i);
    // The end is exclusive: with a start of 2048 and 1000 sectors, 3047 is inside and 3048 is not.
    // Testing the start first keeps the difference from going below zero.
    if (use.start >= start && use.start - start < table.SectorCount(i)) return i + 1;
  }
  return 0;
}

}  // namespace

// The result points into uses, which must therefore outlive it. The same slot is compared before
// and after, so moving an unchanged entry to another slot counts as a disturbance too.
DisturbedUse FindDisturbedUse(const std::uint8_t* onDisk, const std::uint8_t* planned,
                              const std::vector<PartitionUse>& uses) {
  const bm::ConstSectorView before(onDisk), after(planned);
  for (const PartitionUse& use : uses) {
    const int slot = SlotOf(before, use);
    if (slot == 0) continue;
    // Everything but the status byte at offset 0.
    const std::uint8_t* was = before.EntryBytes(slot - 1);
    const std::uint8_t* will = after.EntryBytes(slot - 1);
    // Leaving out the status byte lets the active partition be changed while it is in use; a new
    // type, start or size is a conflict.
    if (!std::equal(was + 1, was + bm::kPartitionEntrySize, will + 1)) return {&use, slot};
  }
  return {};
}

// Needs a result with a use set. A number that differs from the slot means a logical drive, such
// as number 6 inside the entry of slot 2, and the text then names both.
std::string InUseRefusalText(const DisturbedUse& d) {
  const PartitionUse& use = *d.use;
  const bool logical = use.number != d.slot;
  const std::string slot = std::to_string(d.slot);
  std::string text = logical ? "Das logische Laufwerk " + std::to_string(use.number) +
                                   " in der Partition " + slot
                             : "Die Partition " + slot;
  switch (use.kind) {
    case PartitionUse::Kind::Mounted:
      text += " ist eingehängt unter:" + LineBreak + ShownPath(use.user, kShownPathWidth);
      break;
    case PartitionUse::Kind::Swap:
      text += " ist als Auslagerungsspeicher" + LineBreak + "(swap) in Gebrauch.";
      break;
    case PartitionUse::Kind::Holder:
      text += " ist in Gebrauch durch:" + LineBreak + ShownPath(use.user, kShownPathWidth);
      break;
  }
  text += LineBreak + LineBreak;
  if (logical)
    text += "Solange es benutzt wird, bleibt der Eintrag der" + LineBreak + "Partition " + slot +
            " in der Partitionstabelle, wie er ist.";
  else
    text += "Solange sie benutzt wird, bleibt ihr Eintrag in der" + LineBreak +
            "Partitionstabelle, wie er ist.";
  return text;
}

// True means that the change is refused and the user has already been told, so the caller only has
// to stop. Without a partitionUses function nothing is checked and the change goes ahead.
bool RefuseChangeInUse(App& app, const Sector1& planned) {
  if (!app.partitionUses) return false;
  const std::vector<PartitionUse> uses = app.partitionUses();
  const DisturbedUse disturbed = FindDisturbedUse(app.model.SectorOnDisk.data(), planned.data(), uses);
  if (!disturbed.use) return false;
  WarningBeep(app.services.machine);
  app.services.ui.ShowMessage(InUseRefusalText(disturbed), ui::kOkOnly + ui::kCritical,
                              ui::kProgramTitle);
  return true;
}

// An empty text means that the kernel took every step and there is nothing to show.
std::string KernelRefusalText(const KernelUpdate& update) {
  if (update.refused.empty()) return "";
  std::string text = "Die neue Partitionstabelle steht auf der Platte, aber das" + LineBreak +
                     "System hat sie nicht ganz übernommen:" + LineBreak;
  for (const KernelUpdate::Refused& r : update.refused) {
    text += LineBreak + "Partition " + std::to_string(r.step.partition.number);
    switch (r.step.kind) {
      case PartitionStep::Kind::Remove: text += " nicht entfernt"; break;
      case PartitionStep::Kind::Resize: text += ": Größe nicht geändert"; break;
      case PartitionStep::Kind::Add: text += " nicht hinzugefügt"; break;
    }
    // A busy partition gets a German explanation; other errors carry the system's own text, copied
    // at once because strerror may reuse its buffer.
    text += r.error == EBUSY ? std::string(" (sie ist in Gebrauch)")
                             : " (" + std::string(std::strerror(r.error)) + ")";
  }
  return text + LineBreak + LineBreak + "Das System sieht die neue Einteilung nach einem" +
         LineBreak + "Neustart.";
}

}  // namespace varno
