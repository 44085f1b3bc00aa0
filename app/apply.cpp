/*
 * Plans and carries out a script that describes a wanted partition table, boot manager, settings
 * and users, without the main window. Planner works in memory: each step edits the sector 1 held
 * in work_, builds on what the step before left there, and records either the changes to announce
 * or the refusal that ends the planning. ApplyRun does everything around it: it reads script and
 * passwords, opens the disk, plans, checks for partitions in use, asks for the login and for
 * passwords still wanted, and plans again with those. The changes are printed before the first
 * write, then new partitions get their first sector and the track is written last.
 */
#include "app/apply.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/box_lines.h"
#include "app/in_use.h"
#include "app/listing.h"
#include "app/read_only.h"
#include "app/wiring.h"
#include "base/cp437.h"
#include "base/messages.h"
#include "base/program_end.h"
#include "bootmgr/layout.h"
#include "dialogs/admin_login.h"
#include "dialogs/text_utils.h"
#include "dialogs/users.h"
#include "disk/disk_picture.h"
#include "disk/type_catalogue.h"
#include "platform/disk_open.h"
#include "platform/linux_machine.h"
#include "platform/platform_options.h"
#include "platform/terminal_prompt.h"
#include "trackops/track_plans.h"
#include "ui/line_ui.h"

namespace varno {

namespace {

namespace bm = bootmgr;

// The count as a signed number, because slots are counted 1 to kSlots while the script's entries
// and matched_ are indexed 0 to kSlots - 1; most loops below convert between the two.
constexpr int kSlots = static_cast<int>(bm::kPartitionEntryCount);
// A password field of nothing but blanks stands for a user without a password; Users() compares
// with it to see whether one is still to be asked.
const std::string kNoPassword(bm::kUserPasswordLength, ' ');

std::string Number(std::int64_t n) { return std::to_string(n); }

// Hexadecimal without prefix or leading zero: the byte 131 becomes "83", the byte 7 becomes "7".
std::string TypeText(std::uint8_t type) {
  char text[8];
  std::snprintf(text, sizeof text, "%x", type);
  return text;
}

std::string EntryText(std::int64_t start, std::int64_t size, std::uint8_t type) {
  return "start=" + Number(start) + ", size=" + Number(size) + ", type=" + TypeText(type);
}

// Bit i stands for entry i + 1, so the value 5 (bits 0 and 2) gives "1,3". Bits from kSlots
// upwards are ignored, and a value with none of the lower bits gives "none".
std::string EntryNumbers(std::uint8_t entries) {
  std::string text;
  for (int i = 0; i < kSlots; ++i)
    if (entries & (1u << i)) text += (text.empty() ? "" : ",") + std::to_string(i + 1);
  return text.empty() ? "none" : text;
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// Why a disk that is not a plain DOS table takes no script that changes it.
std::string ForeignRefusal(const DiskPicture& p) {
  return LayoutReason(p) + Tr("; nothing was written");
}

// Serves for one Run(), since plan_ and work_ gather results and are not reset. It keeps
// references to picture, script and passwords, so these must outlive it.
class Planner {
 public:
  Planner(const DiskPicture& picture, const Script& script,
          const std::vector<std::optional<std::string>>& passwords)
      : p_(picture), s_(script), pw_(passwords), work_(picture) {
    // Planning starts from the sector as the disk holds it, whatever the picture's own MbrImage
    // contains, and the rows are rebuilt to match that sector.
    work_.MbrImage = picture.SectorOnDisk;
    BuildRows(work_, '.');
  }

  // The order of the steps matters. Slots must hold their final entries before activity and types
  // are compared by slot number, removing the manager may change entry types, settings need the
  // manager that BootManager() may just have installed, LockOut() judges the users that Users()
  // left, and Signature() comes last because it asks whether anything changed at all.
  ApplyPlan Run() {
    for (auto step : {&Planner::Table, &Planner::BootManager, &Planner::ActiveAndHidden,
                      &Planner::Settings, &Planner::Users, &Planner::LockOut,
                      &Planner::Signature}) {
      (this->*step)();
      if (plan_.refusal) return plan_;
    }
    // The empty message is never shown: this branch is for a disk that is not writable, and there
    // Refuse() puts the reason from the disk's layout in its place.
    if (!plan_.changes.empty() && !p_.Writable()) Refuse(plan_.changes.front().line, "");
    plan_.track.basis = p_.SectorOnDisk;
    plan_.track.sector1 = work_.MbrImage;
    return plan_;
  }

 private:
  // The disk cannot take the script. A disk that is not a plain DOS table
  // takes no change at all, and says so whatever the change.
  void Refuse(int line, const std::string& message) {
    // The first refusal stays; a later one does not replace it.
    if (!plan_.refusal)
      plan_.refusal = ScriptProblem{line, p_.Writable() ? message : ForeignRefusal(p_)};
  }
  // The script contradicts itself, whatever the disk.
  void Conflict(int line, const std::string& message) {
    // Sets the problem directly instead of going through Refuse(), so that the contradiction is
    // named even on a disk whose layout takes no changes.
    if (plan_.refusal) return;
    plan_.refusal = ScriptProblem{line, message};
    // Makes the run end with the usage exit code, where a refusal that depends on the disk ends it
    // with 1.
    plan_.scriptError = true;
  }
  void Change(int line, const std::string& text) { plan_.changes.push_back({line, text}); }
  int FirstSlotLine() const {
    int first = 0;
    for (const ScriptEntry& e : s_.slots)
      if (e.line != 0 && (first == 0 || e.line < first)) first = e.line;
    return first;
  }
  // Takes k from 1. A change to a slot the script leaves out, such as a deletion, has no line of
  // its own and is reported at the first slot line instead.
  int SlotLine(int k) const {
    const int line = s_.slots[static_cast<std::size_t>(k - 1)].line;
    return line != 0 ? line : FirstSlotLine();
  }
  // A writing view onto the planned sector: what is set through it is part of the plan at once,
  // without copying back.
  bm::SectorView Sector() { return bm::SectorView(work_.MbrImage.data()); }
  // A type of 0 marks an empty slot, whatever start and size stand beside it.
  bool InUse(int k) const { return work_.EntryType(k) != 0; }
  // Compares start and size but leaves out the type on purpose. An entry that differs in type
  // alone is thereby kept, and ActiveAndHidden() decides later whether hiding or unhiding explains
  // the difference.
  bool Holds(int k, const ScriptEntry& e) const {
    return InUse(k) && work_.EntryStart(k) == e.start && work_.EntryCount(k) == e.size;
  }

  // ---- the table: deleted, created, moved --------------------------
  void Table() {
    // A script without a table leaves the entries alone; one that has a table deletes what it does
    // not list.
    if (!s_.table) return;
    // Indexed by slot number, so element 0 stays unused.
    std::array<bool, kSlots + 1> kept{};
    for (const ScriptEntry& e : s_.slots) {
      if (!e.used) continue;
      for (int k = 1; k <= kSlots; ++k)
        if (!kept[k] && Holds(k, e)) {
          // A disk entry is claimed once. If the script lists the same area twice and the disk has
          // it once, the second listing stays unmatched, counts as new, and fails the overlap test
          // below.
          kept[k] = true;
          // The offset of e within the array is the script's slot index. A value of 0 in matched_
          // means that the disk does not have the entry yet.
          matched_[static_cast<std::size_t>(&e - s_.slots.data())] = k;
          break;
        }
    }
    // A new entry lies apart from every other one. (Those the disk has
    // already may overlap: they are kept as they are.)
    for (int i = 0; i < kSlots; ++i) {
      const ScriptEntry& a = s_.slots[i];
      if (!a.used || matched_[i] != 0) continue;
      for (int j = 0; j < kSlots; ++j) {
        const ScriptEntry& b = s_.slots[j];
        if (j == i || !b.used) continue;
        // Both areas exclude their end, so neighbours may touch: start 63 with size 100 ends
        // before 163, and an entry starting at 163 is accepted. The sums are formed in 64 bits
        // because start plus size can exceed 32 bits and would wrap round.
        if (a.start < std::uint64_t{b.start} + b.size && b.start < std::uint64_t{a.start} + a.size)
          return Conflict(std::max(a.line, b.line),
                          TrFormat("slot %s overlaps slot %s (line %s)",
                                   {Number(a.line > b.line ? i + 1 : j + 1),
                                    Number(a.line > b.line ? j + 1 : i + 1),
                                    Number(std::min(a.line, b.line))}));
      }
    }
    for (int k = 1; k <= kSlots; ++k) {
      if (!InUse(k) || kept[k]) continue;
      const std::string entry =
          EntryText(work_.EntryStart(k), work_.EntryCount(k), work_.EntryType(k));
      // The chain comes from the picture as read, under the same slot number; that fits because
      // the moves between slots are planned only later, in Arrange(). No chain means that the
      // entry is described without logical drives.
      const LogicalChain* chain = p_.LogicalDrives(k);
      const std::string drives = chain ? Number(static_cast<std::int64_t>(chain->drives.size())) : "";
      // A chain with a problem was not followed to its end, so its count is given as "at least".
      Change(SlotLine(k),
             !chain                  ? TrFormat("slot %s: delete the entry %s", {Number(k), entry})
             : chain->problem.empty() ? TrFormat("slot %s: delete the entry %s and its %s logical "
                                                 "drives", {Number(k), entry, drives})
                                      : TrFormat("slot %s: delete the entry %s and at least %s "
                                                 "logical drives in it", {Number(k), entry, drives}));
      work_.MbrImage = PlanDeletion(work_, k);
    }
    // The deletions changed the sector but not the rows. Without rebuilding them, Create() would
    // not find the areas that have just become free.
    BuildRows(work_, '.');
    // In disk order: each new entry begins where the free area before it
    // now begins.
    std::vector<int> created;
    for (int i = 0; i < kSlots; ++i)
      if (s_.slots[i].used && matched_[i] == 0) created.push_back(i);
    // Two new entries may share one free area. The second one's start becomes the beginning of a
    // free area only when the first has been planned, so the reverse order would refuse it.
    std::sort(created.begin(), created.end(),
              [this](int a, int b) { return s_.slots[a].start < s_.slots[b].start; });
    // A failed Create() has set the refusal already, and the slots are not arranged on a
    // half-planned table.
    for (int i : created)
      if (!Create(i)) return;
    Arrange();
  }

  // The refusal of a new entry that does not begin where a free area does.
  std::string NotInFreeArea(int slot, const ScriptEntry& e) const {
    // The refusal itself is already certain here; the tests only choose the most telling reason,
    // special cases first. With 63 sectors per track, starts 0 to 62 are caught by this one.
    if (e.start < static_cast<std::uint32_t>(work_.SectorsPerTrack))
      return TrFormat("slot %s begins in the first track (sectors 0 to %s), where the table and "
                      "the boot manager lie",
                      {Number(slot), Number(work_.SectorsPerTrack - 1)});
    // Sectors count from 0, so a start equal to the total is already one past the last sector.
    if (e.start >= work_.TotalSectors)
      return TrFormat("slot %s begins at sector %s, beyond the end of the disk (%s sectors): it "
                      "does not fit this disk",
                      {Number(slot), Number(e.start), Number(work_.TotalSectors)});
    // The start of a gap itself is left out of the comparison, because Create() has looked for an
    // exact match before it asks for this text.
    for (const ListRow& row : work_.Rows)
      if (row.kind == ListRow::Kind::Free && row.gapStart < e.start &&
          e.start < row.gapStart + row.gapLength)
        return TrFormat("slot %s begins inside the free area at sector %s: VARNO begins a new "
                        "partition where a free area begins",
                        {Number(slot), Number(row.gapStart)});
    return TrFormat("slot %s: sector %s lies in no free area of this disk",
                    {Number(slot), Number(e.start)});
  }

  // Plans one new entry, i counting from 0. On success both work_.MbrImage and its rows include
  // the entry, which the next call relies on; on false the refusal is set and the sector is
  // unchanged.
  bool Create(int i) {
    const ScriptEntry& e = s_.slots[i];
    const int slot = i + 1;
    if (!TypeName(e.type)) {
      Refuse(e.line, TrFormat("slot %s: VARNO creates entries of the types of its catalogue, "
                              "and %s is none of them",
                              {Number(slot), TypeText(e.type)}));
      return false;
    }
    // Points into work_.Rows, so it must not be used after BuildRows() further down has rebuilt
    // them.
    const ListRow* area = nullptr;
    for (const ListRow& row : work_.Rows)
      if (row.kind == ListRow::Kind::Free && row.gapStart == e.start) area = &row;
    if (area == nullptr) {
      Refuse(e.line, NotInFreeArea(slot, e));
      return false;
    }
    if (e.size > area->gapLength) {
      Refuse(e.line, TrFormat("slot %s does not fit: the free area at sector %s has %s sectors, "
                              "the entry wants %s",
                              {Number(slot), Number(area->gapStart), Number(area->gapLength),
                               Number(e.size)}));
      return false;
    }
    // The wanted sectors are handed over as megabytes, and the plan that comes back has its own
    // sector count. The comparison below therefore accepts a size only if it comes back exactly.
    const std::optional<NewEntryPlan> entry =
        PlanNewEntry(work_.Heads, work_.SectorsPerTrack, area->gapStart, area->gapLength,
                     static_cast<double>(e.size) / kSectorsPerMB);
    if (!entry || entry->count != e.size) {
      // What the size dialog would have made of it, or of one cylinder.
      const std::int64_t cylinder = work_.CylinderSize();
      // A partition directly behind the first track gives up that track from its first cylinder,
      // so its end still falls on a cylinder boundary.
      const std::int64_t lead = area->gapStart == work_.SectorsPerTrack ? work_.SectorsPerTrack : 0;
      // Rounds down to whole cylinders, but to one at least. With 16065 sectors per cylinder, 63
      // per track and a wanted size of 40000 behind the first track, (40000 + 63) / 16065 is 2,
      // and the text suggests 2 * 16065 - 63 = 32067.
      const std::int64_t whole = std::max<std::int64_t>(1, (e.size + lead) / cylinder);
      Refuse(e.line, TrFormat("slot %s: VARNO makes a new partition of whole cylinders of %s "
                              "sectors (behind the first track, less that track): size=%s would "
                              "be one",
                              {Number(slot), Number(cylinder), Number(whole * cylinder - lead)}));
      return false;
    }
    // No slot is passed, so the entry may land in another one than the script names; Arrange()
    // moves it to its place afterwards.
    const std::optional<Sector1> sector = PlanCreation(work_, *entry, e.type);
    if (!sector) {
      Refuse(e.line, Tr("all four slots are in use"));
      return false;
    }
    work_.MbrImage = *sector;
    // Remembered for the run, which overwrites the first sector of each new partition before the
    // table that points at it is written.
    plan_.fills.push_back(*entry);
    Change(e.line, TrFormat("slot %s: create the entry %s; its first sector is overwritten",
                            {Number(slot), EntryText(e.start, e.size, e.type)}));
    // Shrinks the free area by the new entry, so that the next entry in disk order finds its
    // start.
    BuildRows(work_, '.');
    return true;
  }

  // Every entry into its slot of the script, by the window's moves.
  void Arrange() {
    // Settles the slots from the first on: it looks for the wanted entry, or for an empty slot, at
    // t or behind it and moves it up step by step. If the disk has A, B, C and the script wants C,
    // A, B, then t = 0 finds C at p = 2 and moves slot 3 and then slot 2, which already gives C,
    // A, B. Slots before t are not touched again.
    for (int t = 0; t < kSlots; ++t) {
      const ScriptEntry& e = s_.slots[t];
      int p = t;
      while (p < kSlots && !(e.used ? Holds(p + 1, e) : !InUse(p + 1))) ++p;
      // Nothing from t on fits, so this slot is left as it is.
      if (p == kSlots) continue;
      for (; p > t; --p)
        work_.MbrImage = PlanMove(work_.MbrImage, p + 1, MoveDirection::TowardsSlot1);
      // Reports entries the disk already had whose final slot differs from the one they were found
      // in. A new entry is left out, since its creation line has named the slot.
      if (e.used && matched_[t] != 0 && matched_[t] != t + 1)
        Change(e.line, TrFormat("slot %s: the entry of slot %s moves here",
                                {Number(t + 1), Number(matched_[t])}));
    }
  }

  // ---- the boot manager installed or removed ----------------------
  void BootManager() {
    // If the script does not say whether the manager is installed, it stays as it is.
    if (!s_.installed.value) return;
    const bm::ConstSectorView v(work_.MbrImage.data());
    const bool installed = v.HasManagerSignature(), ours = v.HasThisVersion();
    const std::string own = ThisManagerVersion();
    const std::optional<std::string>& want = s_.version.value;
    if (!*s_.installed.value) {
      if (installed) Remove();
      return;
    }
    // The version the disk's boot manager names, or none: what a dump said.
    const std::string found = installed ? ScriptVersion(ManagerVersion(v.data())) : "";
    // Nothing is to be done when the script names the version found, even an older one. If it
    // names no version, only this program's own counts as installed, so another one is installed
    // over.
    if (installed && (want ? *want == found || (ours && *want == own) : ours)) return;
    if (want && *want != own) {
      Refuse(s_.version.line, TrFormat("VARNO installs the boot manager %s, not %s", {own, *want}));
      return;
    }
    Install(found);
  }

  // The window's picture with the planned sector 1 as the one found.
  DiskPicture Planned() const {
    // Lets the install and removal plans start from the table changes made so far. The picture in
    // p_ keeps the true sector of the disk, which the final plan needs as its basis.
    DiskPicture planned = work_;
    planned.SectorOnDisk = work_.MbrImage;
    return planned;
  }

  // The text in over is the version being replaced, and is empty when the disk has no manager; it
  // affects the wording of the change alone.
  void Install(const std::string& over) {
    using Refusal = InstallPlan::Refusal;
    const int line = s_.installed.line;
    const InstallPlan install = PlanInstall(Planned());
    switch (install.refusal) {
      case Refusal::TooFewSectors:
        return Refuse(line, TrFormat("the disk has %s sectors per track; the boot manager needs %s",
                                     {Number(work_.SectorsPerTrack), Number(bm::kBootTrackSectors)}));
      case Refusal::PartitionInTrack:
        // The entry in the way may come from a script without slot lines; the line that asked for
        // the installation then has to serve.
        return Refuse(SlotLine(install.partition) != 0 ? SlotLine(install.partition) : line,
                      TrFormat("the entry in slot %s begins in the boot track (sectors 1 to %s), "
                               "whose data the installation would overwrite",
                               {Number(install.partition), Number(bm::kBootTrackSectors)}));
      case Refusal::TrackUnread:
        return Refuse(line, Tr("the first track of the disk could not be read"));
      case Refusal::None: break;
    }
    // Other data in the track stops this run because it makes no backup of the track, unlike the
    // button the text points to.
    if (install.foreignSector != 0)
      return Refuse(line, TrFormat("sector %s of the first track holds data (sectors 2-17 often "
                                   "hold another boot loader's code), which the installation "
                                   "would overwrite without a copy; install with the program's "
                                   "button, which backs the track up to the floppy first",
                                   {Number(install.foreignSector)}));
    work_.MbrImage = install.track.sector1;
    // The part of the track beyond sector 1. Signature() counts a non-empty one as a write, even
    // if sector 1 itself stays the same.
    plan_.track.ahead = install.track.ahead;
    Change(line, over.empty()
                     ? TrFormat("install the boot manager %s", {ThisManagerVersion()})
                     : TrFormat("install the boot manager %s over %s", {ThisManagerVersion(), over}));
  }

  // Changes sector 1 alone and leaves plan_.track.ahead empty.
  void Remove() {
    using Refusal = MbrCopyPlan::Refusal;
    const int line = s_.installed.line;
    const MbrCopyPlan removal = PlanMbrCopy(Planned());
    if (removal.refusal == Refusal::TrackUnread)
      return Refuse(line, Tr("the first track of the disk could not be read"));
    if (removal.refusal == Refusal::InvalidCopy)
      return Refuse(line, Tr("sector 2 holds no master boot record to bring back (no 55h AAh at "
                             "its end); the program's button can restore the floppy copy "
                             "instead"));
    work_.MbrImage = removal.track.sector1;
    Change(line, Tr("remove the boot manager: the master boot record from before its first "
                    "installation comes back from sector 2, hidden entries become visible"));
  }

  // ---- the active entry and the hidden ones -------------------------
  void ActiveAndHidden() {
    // Relies on Arrange(): from here on slot k of the planned sector belongs to element k - 1 of
    // the script.
    if (!s_.table) return;
    std::vector<int> want, now;
    for (int k = 1; k <= kSlots; ++k) {
      if (s_.slots[k - 1].used && s_.slots[k - 1].bootable) want.push_back(k);
      if (InUse(k) && work_.EntryStatus(k) == bm::kPartActive) now.push_back(k);
    }
    // Both lists hold slot numbers in rising order, so they can be compared directly. A disk that
    // has two active entries passes if the script lists the same two; only a change towards two is
    // refused.
    if (want != now) {
      if (want.size() > 1)
        return Refuse(SlotLine(want[1]), TrFormat("slots %s and %s are both bootable; VARNO makes "
                                                  "one entry active",
                                                  {Number(want[0]), Number(want[1])}));
      // Clears the status of the used slots one by one, since PlanActivation() needs a slot to
      // make active.
      if (want.empty()) {
        for (int k = 1; k <= kSlots; ++k)
          if (InUse(k)) work_.SetEntryStatus(k, 0);
        Change(FirstSlotLine(), Tr("no entry is active"));
      } else {
        work_.MbrImage = PlanActivation(work_, want[0]);
        Change(SlotLine(want[0]), TrFormat("slot %s: active (the others not)", {Number(want[0])}));
      }
    }
    for (int k = 1; k <= kSlots; ++k) {
      const ScriptEntry& e = s_.slots[k - 1];
      const std::uint8_t t = work_.EntryType(k);
      // New entries were created with the script's type and drop out here, so what remains are
      // kept entries whose type differs.
      if (!e.used || t == e.type) continue;
      const bool hide = IsVisibleType(t) && HideType(t) == e.type;
      const bool reveal = IsHiddenType(t) && RevealType(t) == e.type;
      // Planned before it is known that the change is a hiding or a revealing at all; the test
      // below drops the result when it is neither.
      const HidingPlan hiding = PlanHiding(work_, k, hide);
      if ((!hide && !reveal) || hiding.refusal != HidingPlan::Refusal::None)
        return Refuse(e.line, TrFormat("slot %s holds type %s: VARNO changes the type of an entry "
                                       "only by hiding or unhiding it, so it does not become %s",
                                       {Number(k), TypeText(t), TypeText(e.type)}));
      work_.MbrImage = hiding.sector;
      Change(e.line, TrFormat(hide ? "slot %s: hidden (type %s)" : "slot %s: visible (type %s)",
                              {Number(k), TypeText(e.type)}));
    }
  }

  // The label: the one the disk has, or a DOS table made of a sector 1
  // without the boot signature. A sector 1 that is written gets the
  // signature where it lacks it, as the window offers, unless the script
  // says 'label: none'.
  void Signature() {
    const std::string now = DiskLabel(p_);
    // A script without a label line wants the label the disk has now, so neither of the next two
    // refusals can arise for it.
    const std::string want = s_.label.value.value_or(now);
    const int line = s_.label.line != 0 ? s_.label.line : FirstSlotLine();
    if (want != now && !p_.Writable()) return Refuse(line, ForeignRefusal(p_));
    if (want != now && want != "dos")
      return Refuse(line, TrFormat("the disk's label is %s: VARNO makes neither GPT nor a disk "
                                   "without a table", {now}));
    if (!p_.Writable() || bm::ConstSectorView(work_.MbrImage.data()).HasBootSignature()) return;
    // True if any earlier step changed sector 1 or the installation adds other sectors, which is
    // why this step must run last.
    const bool written = work_.MbrImage != p_.SectorOnDisk || !plan_.track.ahead.empty();
    // An explicit 'label: dos' sets the signature even if nothing else changes. Without a label
    // line it is set only along with another write. 'label: none' refuses such a write below, and
    // passes if there is none.
    if (want == "dos" || (written && !s_.label.value)) {
      Sector().SetBootSignature();
      Change(line, Tr("sector 1: the boot signature 55h AAh"));
    } else if (written) {
      Refuse(line, Tr("sector 1 has no boot signature (55h AAh): with 'label: none' VARNO writes "
                      "no table; 'label: dos' sets the signature"));
    }
  }

  // ---- the settings of the configuration ----------------------------
  void Settings() {
    const int first = s_.FirstSettingLine();
    if (first == 0) return;
    const bm::SectorView v = Sector();
    // Tested on the planned sector, so a script may install the manager and configure it in one
    // run.
    if (!v.HasThisVersion()) {
      if (v.HasManagerSignature())
        return Refuse(first, TrFormat("the boot manager on the disk is %s, which VARNO does not "
                                      "configure: 'boot-manager: installed' with 'version: %s' "
                                      "installs %s over it",
                                      {ManagerVersion(v.data()), ThisManagerVersion(),
                                       ThisManagerVersion()}));
      return Refuse(first, Tr("the disk has no boot manager to configure: 'boot-manager: "
                              "installed' installs it"));
    }
    for (int i = 0; i < static_cast<int>(bm::kEntryNameCount); ++i) {
      const Given<std::string>& name = s_.menu[i];
      // The name is padded before comparing because the sector holds it with its blanks; otherwise
      // a short name would be reported as changed on every run.
      if (!name.value || v.EntryName(i) == PadTo(*name.value, bm::kEntryNameTextLength)) continue;
      v.SetEntryName(i, *name.value);
      Change(name.line, "menu" + Number(i + 1) + ": " + ScriptQuoted(Cp437ToUtf8(*name.value)));
    }
    for (int i = 0; i < kScriptOptionCount; ++i) {
      const Given<bool>& option = s_.options[i];
      // Element i of ListedOptions() and of the script's options mean the same option, so both
      // must keep the same order.
      const auto bit = static_cast<std::uint8_t>(ListedOptions()[i].bit);
      if (!option.value || ((v.OptionByte() & bit) != 0) == *option.value) continue;
      // The bit operations work on int, and the cast brings the result back to one byte. The other
      // option bits keep their values.
      v.SetOptionByte(static_cast<std::uint8_t>(*option.value ? v.OptionByte() | bit
                                                              : v.OptionByte() & ~bit));
      Change(option.line, ScriptOptionKey(i) + ": " + YesNo(*option.value));
    }
    const std::uint8_t digit = v.CountdownDigit();
    // A stored byte that is not a digit counts as 0. A script with countdown 0 then leaves the
    // byte alone, while 5 replaces it by the character '5'.
    const int countdown = digit >= '0' && digit <= '9' ? digit - '0' : 0;
    if (s_.countdown.value && *s_.countdown.value != countdown) {
      v.SetCountdownDigit(static_cast<std::uint8_t>('0' + *s_.countdown.value));
      Change(s_.countdown.line, "countdown: " + Number(*s_.countdown.value));
    }
    // Changes one bit of the mode byte and keeps the others. The text is built by the caller even
    // when the setting is not given, but it is used only after the early return.
    auto mode = [&](const Given<bool>& given, std::uint32_t bit, const std::string& text) {
      if (!given.value || ((v.ModeByte() & bit) != 0) == *given.value) return;
      v.SetModeByte(static_cast<std::uint8_t>(*given.value ? v.ModeByte() | bit
                                                           : v.ModeByte() & ~bit));
      Change(given.line, text);
    };
    mode(s_.multiUser, bm::kModeMultiUser,
         std::string("mode: ") + (s_.multiUser.value == true ? "multi-user" : "single-user"));
    mode(s_.hidePrimaries, bm::kModeHidePrimaries,
         "hide-other-primaries: " + YesNo(s_.hidePrimaries.value == true));
  }

  // ---- the user table -------------------------------------------------
  void Users() {
    // A script without a user list keeps the users; a list that is given but empty deletes them
    // all.
    if (!s_.usersGiven) return;
    const UserList now = UsersFromSector(work_.MbrImage.data());
    UserList next = now;
    // Marks slots claimed by a user of the script. A second user of the same name thereby has to
    // find another slot, and what stays unmarked is deleted.
    std::array<bool, bm::kUserCount> taken{};
    std::vector<int> slotOf(s_.users.size(), -1);
    for (std::size_t i = 0; i < s_.users.size(); ++i)
      for (int u = 0; u < static_cast<int>(bm::kUserCount); ++u)
        if (now[u].InUse && !taken[u] &&
            now[u].UserName == PadTo(s_.users[i].name, bm::kUserNameLength)) {
          slotOf[i] = u;
          taken[u] = true;
          break;
        }
    for (int u = 0; u < static_cast<int>(bm::kUserCount); ++u) {
      if (!now[u].InUse || taken[u]) continue;
      // Cleared in next, while now keeps the old state for the comparison at the end. Deleting
      // comes before adding so that new users can take the slots set free.
      ClearSlot(next[u]);
      Change(s_.usersLine, TrFormat("user %s: delete", {ScriptQuoted(Cp437ToUtf8(TrimSpaces(now[u].UserName)))}));
    }
    for (std::size_t i = 0; i < s_.users.size(); ++i) {
      const ScriptUser& user = s_.users[i];
      // Fixed before the search below fills slotOf[i], because the reports further down still need
      // to know that the user is new.
      const bool added = slotOf[i] < 0;
      if (added && user.name.empty())
        return Conflict(user.line, Tr("a new user needs a name (one without is only kept as a "
                                      "disk has it)"));
      for (int u = 0; added && slotOf[i] < 0 && u < static_cast<int>(bm::kUserCount); ++u)
        if (!next[u].InUse && !taken[u]) {
          slotOf[i] = u;
          taken[u] = true;
        }
      UserSlot& slot = next[slotOf[i]];
      // A copy of the old slot, needed to tell what changed once the fields are overwritten.
      const UserSlot before = slot;
      slot.InUse = true;
      slot.UserName = PadTo(user.name, bm::kUserNameLength);
      slot.IsAdmin = user.administrator;
      slot.Rights = static_cast<std::uint8_t>(user.entries | (user.floppy ? bm::kRightFloppy : 0));
      // The password list may be shorter than the user list; a user beyond its end counts as
      // having none supplied.
      const std::optional<std::string>& given = i < pw_.size() ? pw_[i] : std::nullopt;
      // A supplied password wins, and an empty one becomes blanks, meaning none. Otherwise
      // password=no clears the field, password=yes keeps an existing password, and a user who has
      // none yet is put on the list to be asked.
      if (given) {
        slot.Password = PadTo(*given, bm::kUserPasswordLength);
      } else if (!user.password) {
        slot.Password = kNoPassword;
      } else if (added || before.Password == kNoPassword) {
        slot.Password = kNoPassword;  // until it is asked
        plan_.passwordsWanted.push_back(static_cast<int>(i));
      }
      const std::string name = ScriptQuoted(Cp437ToUtf8(user.name));
      const std::string rights = "entries=" + EntryNumbers(user.entries) + " floppy=" +
                                 YesNo(user.floppy) + " administrator=" + YesNo(user.administrator);
      // Indexes are added in rising order, so looking at the last one is enough to know whether
      // this user was added just now.
      const bool asked = !plan_.passwordsWanted.empty() &&
                         plan_.passwordsWanted.back() == static_cast<int>(i);
      // Includes the asked case because the field still holds blanks then, and comparing passwords
      // alone would miss the coming change.
      const bool newPassword = added || asked || slot.Password != before.Password;
      const std::string password = user.password ? Tr("a new password") : Tr("no password");
      if (added)
        Change(user.line, TrFormat("user %s: add, %s, %s", {name, rights, password}));
      else if (slot.IsAdmin != before.IsAdmin || slot.Rights != before.Rights)
        Change(user.line, newPassword ? TrFormat("user %s: %s, %s", {name, rights, password})
                                      : TrFormat("user %s: %s", {name, rights}));
      else if (newPassword)
        Change(user.line, TrFormat("user %s: %s", {name, password}));
    }
    // Unused slots count as equal whatever their other fields hold. The table is written back only
    // for a real difference, so a script that changes nothing leaves sector 1 as it was, which
    // LockOut() and Signature() test for.
    bool same = true;
    for (int u = 0; u < static_cast<int>(bm::kUserCount); ++u)
      same = same && next[u].InUse == now[u].InUse &&
             (!now[u].InUse || (next[u].UserName == now[u].UserName &&
                                next[u].Password == now[u].Password &&
                                next[u].IsAdmin == now[u].IsAdmin && next[u].Rights == now[u].Rights));
    if (!same) UsersToSector(next, work_.MbrImage.data());
  }

  // Login mode with nobody to log in: nobody could start the PC. Never
  // stored (a disk that has it already keeps it when nothing changes).
  void LockOut() {
    if (s_.multiUser.line == 0 && !s_.usersGiven) return;
    const bm::ConstSectorView v(work_.MbrImage.data());
    // Passes if the sector is unchanged, if this version's manager is absent, if multi-user mode
    // is off, or if at least one user remains.
    if (work_.MbrImage == p_.SectorOnDisk || !v.HasThisVersion() ||
        (v.ModeByte() & bm::kModeMultiUser) == 0 || AnyUser(UsersFromSector(v.data())))
      return;
    // Here the script alone asks for both the mode and an empty user list, so it is its own
    // contradiction. In other cases part of the state comes from the disk, and the plain refusal
    // below applies.
    if (s_.multiUser.value == true && s_.usersGiven && s_.users.empty())
      return Conflict(s_.multiUser.line,
                      TrFormat("multi-user mode needs a user to log in, and line %s leaves none",
                               {Number(s_.usersLine)}));
    Refuse(s_.multiUser.line != 0 ? s_.multiUser.line : s_.usersLine,
           Tr("multi-user mode with no user: nobody could log in at boot"));
  }

  const DiskPicture& p_;
  const Script& s_;
  const std::vector<std::optional<std::string>>& pw_;
  DiskPicture work_;  // the picture with the planned sector 1 and its rows
  std::array<int, kSlots> matched_{};  // script slot -> the slot (1..4) that holds its entry now
  ApplyPlan plan_;
};

}  // namespace

// Works in memory and writes nothing, so it can be called again when more passwords are known.
// Passwords are matched to the script's users by index, and a missing one is reported through
// passwordsWanted.
ApplyPlan PlanApply(const DiskPicture& picture, const Script& script,
                    const std::vector<std::optional<std::string>>& passwords) {
  return Planner(picture, script, passwords).Run();
}

// Looks at the sector as the disk holds it, not at a planned one, so a script that deletes the
// administrators still needs the login of one of them.
bool ScriptNeedsLogin(const DiskPicture& picture) {
  return picture.manager.installed && picture.manager.thisVersion &&
         AnyAdministrator(UsersFromSector(picture.SectorOnDisk.data()));
}

int PrintDump(const PlatformOptions& options, std::ostream& out, std::ostream& err) {
  OpenedDisk opened;
  const std::optional<Listing> listing = ReadListing(options, opened, err);
  if (!listing) return 1;
  out << DumpScript(*listing);
  // Without the flush an output error could stay hidden in the buffer, and the exit code would
  // report success.
  out.flush();
  return out ? 0 : 1;
}

namespace {

// The run of --apply, from the script's text to the last write.
class ApplyRun {
 public:
  // Needs options.apply to be set, since it is dereferenced here. A "-" stands for standard input
  // and appears as "<stdin>" in front of line numbers.
  ApplyRun(const PlatformOptions& options, std::ostream& out, std::ostream& err)
      : o_(options), out_(out), err_(err),
        name_(*options.apply == "-" ? std::string("<stdin>") : *options.apply) {}

  // Returns the usage exit code for a script that cannot be read, is malformed or contradicts
  // itself and for password lines that do not fit, 1 when the disk or a missing login or password
  // stops the run, and 0 when the work is done or there is none.
  int Run() {
    std::string text;
    if (!ReadScript(text)) return kUsageExitCode;
    const ParsedScript parsed = ParseScript(text);
    if (parsed.problem) return Say(*parsed.problem, kUsageExitCode);
    const Script& script = parsed.script;

    // Looking (--no-act) takes the disk as --list does; changing it, alone.
    PlatformOptions disk = o_;
    // A dry run opens the disk for reading only, which is why it must return before the read-only
    // test further down.
    disk.readOnly = o_.readOnly || o_.noAct;
    disk.diskPathIsDefault = false;  // the default image is not made here
    OpenedDisk opened = OpenDisk(disk);
    if (!opened.ok()) {
      err_ << opened.error << "\n";
      return 1;
    }
    MachineHooks hooks;
    // Tones are dropped, while reports go to the error stream so that the output holds just the
    // list of changes.
    hooks.tone = [](int, int) {};
    hooks.report = [this](const std::string& line) { err_ << line << std::endl; };
    LinuxMachine machine(opened.disk->kind(), opened.disk->path(), hooks);
    DiskService service(*opened.disk);
    const PictureRead read = ReadDiskPicture(service, machine.DecimalSeparator());
    if (!read.ok()) {
      err_ << PictureFailureLine(read) << "\n";
      return 1;
    }
    const DiskPicture& picture = read.picture;
    const bool login = ScriptNeedsLogin(picture);

    // The descriptor: the administrator's name and password first when the
    // disk asks for them, then a line per user of the script.
    std::vector<std::optional<std::string>> passwords(script.users.size());
    std::vector<std::string> loginLines;
    if (o_.passwordFd >= 0) {
      std::vector<std::string> lines;
      if (!ReadDescriptor(lines)) return kUsageExitCode;
      // With a login and three users that makes five lines. A user with password=no needs a line
      // too, an empty one.
      const std::size_t wanted = (login ? 2 : 0) + script.users.size();
      const std::vector<std::string> counts{std::to_string(o_.passwordFd),
                                            std::to_string(lines.size()), std::to_string(wanted)};
      if (lines.size() != wanted)
        return Say({0, login ? TrFormat("descriptor %s holds %s lines, and this disk and script "
                                        "want %s: the administrator's name and password, then "
                                        "one line per user of the script",
                                        {counts[0], counts[1], counts[2]})
                             : TrFormat("descriptor %s holds %s lines, and this script wants %s: "
                                        "one line per user of the script",
                                        {counts[0], counts[1], counts[2]})},
                   kUsageExitCode);
      if (login) loginLines.assign(lines.begin(), lines.begin() + 2);
      for (std::size_t i = 0; i < script.users.size(); ++i) {
        const ScriptUser& user = script.users[i];
        const std::string& line = lines[(login ? 2 : 0) + i];
        const std::optional<std::string> password = Password(line);
        const std::string who = ScriptQuoted(Cp437ToUtf8(user.name));
        if (!password)
          return Say({user.line, TrFormat("the password for user %s on descriptor %s has more "
                                          "than %s characters, blanks at an end, or a character "
                                          "code page 437 does not have",
                                          {who, std::to_string(o_.passwordFd),
                                           std::to_string(bm::kUserPasswordLength)})},
                     kUsageExitCode);
        // Two truths that must differ: an empty line with password=yes and a filled line with
        // password=no are both contradictions, and in both the two sides are equal.
        if (password->empty() == user.password)
          return Say({user.line, TrFormat(user.password
                                              ? "user %s has password=yes, and its line on "
                                                "descriptor %s is empty"
                                              : "user %s has password=no, and its line on "
                                                "descriptor %s is not empty",
                                          {who, std::to_string(o_.passwordFd)})},
                     kUsageExitCode);
        passwords[i] = *password;
      }
    }

    // A first plan, perhaps without some passwords; it shows whether anything is refused before
    // the user is asked for anything.
    ApplyPlan plan = PlanApply(picture, script, passwords);
    if (plan.refusal) return Say(*plan.refusal, plan.scriptError ? kUsageExitCode : 1);
    // The run's wiring: the kernel told of a new table, and asked which
    // partitions of a block device are in use.
    ui::LineUi lines(err_, BoxLineText);
    App app(lines, machine, service);
    // Filled through the wiring and printed at the very end. It is declared first so that it
    // outlives the object that refers to it.
    std::vector<std::string> closing;
    RunWiring wiring(app, closing, opened.disk.get(), nullptr, o_.floppyPath);
    if (app.partitionUses) {
      const std::vector<PartitionUse> uses = app.partitionUses();
      // Compares the table on the disk with the planned one. The check is not repeated after
      // passwords are asked, because they change the user table and no partition entry.
      const DisturbedUse d =
          FindDisturbedUse(picture.SectorOnDisk.data(), plan.track.sector1.data(), uses);
      if (d.use)
        return Say({script.slots[static_cast<std::size_t>(d.slot - 1)].line,
                    TrFormat("slot %s holds partition %s, which is in use (%s): VARNO changes "
                             "nothing of its entry but whether it is active; nothing was written",
                             {std::to_string(d.slot), std::to_string(d.use->number), d.use->user})},
                   1);
    }
    if (plan.changes.empty()) {
      out_ << Tr("Nothing to change.") << "\n";
      return 0;
    }
    // Comes before the read-only test, as the dry run itself opened the disk that way.
    if (o_.noAct) {
      PrintChanges(plan);
      for (int i : plan.passwordsWanted)
        out_ << TrFormat("user %s: the password would be asked on the terminal",
                         {ScriptQuoted(Cp437ToUtf8(script.users[i].name))})
             << "\n";
      out_ << Tr("Nothing was written (--no-act).") << "\n";
      return 0;
    }
    if (opened.disk->readOnly())
      return Say({plan.changes.front().line,
                  Tr("the disk is read-only: VARNO can show it, but not change it; nothing was "
                     "written")},
                 1);
    // Nothing is written before the administrator has logged in.
    if (login && !LoggedIn(picture, loginLines)) return 1;
    if (!plan.passwordsWanted.empty()) {
      for (int i : plan.passwordsWanted) {
        const std::optional<std::string> password = AskPassword(script.users[i]);
        if (!password) return 1;
        passwords[i] = *password;
      }
      // The passwords are part of the planned sector, so the plan has to be made again; now that
      // the wanted ones are supplied, none is left to ask.
      plan = PlanApply(picture, script, passwords);
      if (plan.refusal) return Say(*plan.refusal, 1);
    }
    if (PendingEndSignal() != 0) return 1;  // asked to end before the first write
    // What is done is said first: output that cannot be written stops the
    // run before the disk is.
    PrintChanges(plan);
    if (ExitCodeAfterOutput(0) != 0) return 1;

    int code = 0;
    try {
      // As the window creates an entry: the first sectors of the new
      // partitions filled while the disk still holds the table they are
      // free in, before the sector 1 that points at them. A disk that
      // another program changed meanwhile: its box has said so.
      if (!plan.fills.empty() && !Sector1AsPlanned(app.services, picture.SectorOnDisk.data())) {
        code = 1;
      } else {
        for (const NewEntryPlan& fill : plan.fills)
          FillFirstSector(app.services, picture.ExtensionsPresent, fill);
        if (!WriteTrack(app.services, plan.track)) code = 1;
      }
    } catch (const ProgramEnd& end) {
      // A failed write ends the program by this exception. Catching it here keeps its exit code
      // and still lets the closing lines be printed.
      code = end.code;
    }
    for (const std::string& line : closing) err_ << line << "\n";
    return code;
  }

 private:
  int Say(const ScriptProblem& problem, int code) {
    err_ << "varno: ";
    if (problem.line != 0) err_ << name_ << ":" << problem.line << ": ";
    err_ << problem.message << "\n";
    return code;
  }

  void PrintChanges(const ApplyPlan& plan) {
    for (const ScriptChange& change : plan.changes) out_ << change.text << "\n";
  }

  // The whole of what fd holds, up to limit bytes: 0, or the errno of what
  // failed (EFBIG beyond the limit).
  static int ReadAll(int fd, std::string& all, std::size_t limit) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) return 0;
      // A read interrupted by a signal is not an error and is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      all.append(buffer, static_cast<std::size_t>(n));
      // Tested after appending, so all may exceed the limit by up to one buffer before the read
      // stops. Exactly limit bytes are accepted.
      if (all.size() > limit) return EFBIG;
    }
  }

  bool ReadScript(std::string& text) {
    const bool standardInput = *o_.apply == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(o_.apply->c_str(), O_RDONLY | O_CLOEXEC);
    // The error number is taken at once, before the close below can change it. The limit is 1 MiB.
    const int error = fd < 0 ? errno : ReadAll(fd, text, 1u << 20);
    // Standard input was not opened here and is therefore left open.
    if (fd >= 0 && !standardInput) ::close(fd);
    if (error == 0) return true;
    err_ << "varno: " << TrFormat("cannot read the script %s: %s", {name_, std::strerror(error)})
         << "\n";
    return false;
  }

  // The lines of the descriptor up to its end.
  bool ReadDescriptor(std::vector<std::string>& lines) {
    std::string all;
    if (const int error = ReadAll(o_.passwordFd, all, 64u << 10); error != 0) {
      err_ << "varno: "
           << TrFormat("cannot read the passwords from descriptor %s: %s",
                       {std::to_string(o_.passwordFd), std::strerror(error)})
           << "\n";
      return false;
    }
    std::string_view rest = all;
    // A newline ends a line and does not begin another: "a\nb" and "a\nb\n" both give two lines,
    // and "a\n\n" gives "a" and an empty one. An empty last line, for a user without a password,
    // thus needs its own newline.
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string line(rest.substr(0, end));
      // Accepts lines ending in CR LF, whose carriage return would otherwise become part of the
      // password.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return true;
  }

  // A password as typed or read (UTF-8) in code page 437; nothing when it
  // cannot be stored as it is.
  static std::optional<std::string> Password(const std::string& utf8) {
    const std::optional<std::string> bytes = Utf8ToCp437Exact(utf8);
    // The length is counted after conversion, where each character takes one byte; an umlaut that
    // is two bytes in UTF-8 counts once.
    if (!bytes || bytes->size() > bm::kUserPasswordLength) return std::nullopt;
    // The field is padded with blanks, so blanks at an end could not be told from the padding.
    if (!bytes->empty() && (bytes->front() == ' ' || bytes->back() == ' ')) return std::nullopt;
    return bytes;
  }

  bool LoggedIn(const DiskPicture& picture, const std::vector<std::string>& fromDescriptor) {
    std::optional<std::string> name, password;
    // An empty list means that no descriptor was given; with one, the line count has been checked
    // and both lines are present.
    if (!fromDescriptor.empty()) {
      name = fromDescriptor[0];
      password = fromDescriptor[1];
    } else {
      name = AskOnTerminal(Tr("The boot manager has an administrator. Name: "), false);
      if (name) password = AskOnTerminal(Tr("Password: "), true);
      // Covers both questions: without a name the password is not asked for and stays empty.
      if (!password) {
        err_ << "varno: "
             << Tr("the disk's boot manager has an administrator, whose name and password are "
                   "asked before anything is written: give them on the terminal or first on "
                   "--password-fd; nothing was written")
             << "\n";
        return false;
      }
    }
    const std::optional<std::string> n = Utf8ToCp437Exact(*name), p = Utf8ToCp437Exact(*password);
    LoginEntry entry;
    // Too long or not convertible ends in the same message as a wrong password, and the lengths
    // are tested before PadTo() brings both to field size.
    const bool fits = n && p && n->size() <= bm::kUserNameLength &&
                      p->size() <= bm::kUserPasswordLength;
    if (fits) entry = {PadTo(*n, bm::kUserNameLength), PadTo(*p, bm::kUserPasswordLength)};
    if (fits && AdministratorAccepted(UsersFromSector(picture.SectorOnDisk.data()), entry))
      return true;
    err_ << "varno: " << Tr("name or password not accepted: nothing was written") << "\n";
    return false;
  }

  // Called for users with password=yes, so an empty answer is turned down and asked again. The
  // loop ends with two equal answers, or with nothing when the terminal gives no answer.
  std::optional<std::string> AskPassword(const ScriptUser& user) {
    const std::string who = ScriptQuoted(Cp437ToUtf8(user.name));
    for (;;) {
      const std::optional<std::string> first =
          AskOnTerminal(TrFormat("Password for user %s: ", {who}), true);
      if (!first) break;
      const std::optional<std::string> password = Password(*first);
      if (!password || password->empty()) {
        err_ << "varno: "
             << TrFormat("a password has 1 to %s characters of code page 437, no blank at an end",
                         {std::to_string(bm::kUserPasswordLength)})
             << "\n";
        continue;
      }
      const std::optional<std::string> again =
          AskOnTerminal(TrFormat("Password for user %s again: ", {who}), true);
      if (!again) break;
      // Compares the two answers as typed; the converted first one is returned.
      if (*again == *first) return password;
      err_ << "varno: " << Tr("the two passwords differ") << "\n";
    }
    err_ << "varno: "
         << TrFormat("user %s wants a password: give it on the terminal or on --password-fd; "
                     "nothing was written",
                     {who})
         << "\n";
    return std::nullopt;
  }

  // References to the caller's objects, which must exist until Run() returns.
  const PlatformOptions& o_;
  std::ostream& out_;
  std::ostream& err_;
  const std::string name_;
};

}  // namespace

// The result is meant as the exit code of the program. Requires options.apply to hold a path or
// "-".
int RunApply(const PlatformOptions& options, std::ostream& out, std::ostream& err) {
  return ApplyRun(options, out, err).Run();
}

}  // namespace varno
