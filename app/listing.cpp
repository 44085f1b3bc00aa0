/*
 * Formats one disk's partition table and boot manager settings as a text table or a JSON object.
 * PrintListing opens the disk, reads its picture, gathers the label and the EBR chains with
 * ReadListingExtras, and passes these to ListingText or ListingJson together with the boot check.
 * Those two read nothing from the disk themselves. They build one string from what they are given,
 * and both take their rows from Areas and the manager's state from Manager, so the two forms
 * agree. A failure to open or read the disk becomes a message on the error stream and the return
 * value 1.
 */
#include "app/listing.h"

#include "app/preview.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>

#include "app/picture.h"
#include "dialogs/fatal.h"
#include "disk/type_catalogue.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "base/cp437.h"
#include "platform/disk_open.h"
#include "platform/disk_service.h"
#include "platform/linux_machine.h"
#include "platform/platform_options.h"

namespace varno {

namespace {

namespace bm = bootmgr;

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as C3h would be negative and fall into the control
    // character branch below.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// Cuts blanks at the end only; leading blanks stay, and a text of nothing but blanks becomes
// empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One row of the table: a partition (slot 1..4) or a free area.
struct Area {
  // When set, only start and sectors are filled; slot, status and type keep their zeros.
  bool free = false;
  int slot = 0;
  std::uint8_t status = 0, type = 0;
  std::int64_t start = 0, sectors = 0;
};

// Keeps the order of the picture's rows. A row supplies only the slot number of a partition;
// status, type, start and length come from the sector image. A free area exists only in the row,
// so its numbers are taken from there.
std::vector<Area> Areas(const DiskPicture& m) {
  const bm::ConstSectorView v(m.MbrImage.data());
  std::vector<Area> areas;
  for (const ListRow& row : m.Rows) {
    Area a;
    if (row.kind == ListRow::Kind::Free) {
      a.free = true;
      a.start = row.gapStart;
      a.sectors = row.gapLength;
    } else if (row.kind == ListRow::Kind::Partition) {
      // Rows count slots from 1, the sector view from 0: slot 3 is read at index 2.
      const int i = row.entry - 1;
      a.slot = row.entry;
      a.status = v.Status(i);
      a.type = v.Type(i);
      a.start = v.StartLba(i);
      a.sectors = v.SectorCount(i);
    } else {
      // Rows of another kind stand for no area of the disk and would otherwise be listed as an
      // empty partition.
      continue;
    }
    areas.push_back(a);
  }
  return areas;
}

// version stays empty unless installed is set.
struct ManagerState {
  bool installed = false, thisVersion = false;
  std::string version;
};

// Whether a manager is there, and whether it is this version, was decided when the picture was
// made; only the version text is cut out of the sector here.
ManagerState Manager(const DiskPicture& m) {
  const bm::ConstSectorView v(m.MbrImage.data());
  ManagerState s;
  s.installed = m.manager.installed;
  s.thisVersion = m.manager.thisVersion;
  if (s.installed) {
    // The text behind "VARNOTRK" up to the end of the signature field,
    // at 003h or, for older versions, at 002h.
    const std::uint32_t at =
        (std::memcmp(v.data() + bm::kMbrSignature, bm::kSignatureWordText,
                     bm::kMbrSignatureWordLength) == 0
             ? bm::kMbrSignature
             : bm::kMbrSignature - 1) +
        bm::kMbrSignatureWordLength;
    // The length is given because the field need not end in a zero byte. It is the same for both
    // positions, so the text read for 002h also ends one byte earlier.
    std::string text(reinterpret_cast<const char*>(v.data() + at),
                     bm::kMbrSignatureLength - bm::kMbrSignatureWordLength);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    // One underscore between the signature word and the version is dropped: "_V1.6.0" becomes
    // "V1.6.0".
    if (!text.empty() && text.front() == '_') text.erase(0, 1);
    s.version = Cp437ToUtf8(text);
  }
  return s;
}

// json is the member name in the JSON form and is written without escaping, so it must hold no
// quote or backslash; text is the wording of the text form.
struct OptionBit {
  const char* json;
  const char* text;
  std::uint32_t bit;
};
// Both forms walk this table, so its order is the order of output and a new row appears in both.
// The json names are part of the stable JSON shape.
const OptionBit kOptionBits[] = {
    {"beep", "beep", bm::kOptBeep},
    {"key_click", "key click", bm::kOptKeyClick},
    {"auto_select", "auto-select", bm::kOptAutoSelect},
    {"start_pause", "start pause", bm::kOptStartPause},
    {"graphic_effects", "graphic effects", bm::kOptGraphicEffects},
    {"extra_infos", "extra infos", bm::kOptExtraInfos},
    {"german_keyboard", "German keyboard", bm::kOptGermanKeyboard},
};

// The sector holds the countdown as a character: '7' gives 7, and anything outside '0' to '9'
// counts as 0.
int CountdownDigit(const bm::ConstSectorView& v) {
  const int c = v.CountdownDigit();
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

std::string Size(char decimalSeparator, std::int64_t sectors) {
  return FormatSize(static_cast<double>(sectors) * kSectorSize, decimalSeparator);
}

// Multiplies in unsigned long long, so sectors must not be negative: a negative count would wrap
// to a huge number.
std::string Bytes(std::int64_t sectors) {
  return std::to_string(static_cast<unsigned long long>(sectors) * kSectorSize);
}

// The bytes the geometry's size text stands for: cylinders x heads x sectors
// as the texts give them (the extended geometry may pass the MBR's limit).
std::string GeometryBytes(const DiskPicture& m) {
  // stoull throws when a text does not start with a number, so the picture must have filled in all
  // three.
  const unsigned long long c = std::stoull(m.CylinderText), h = std::stoull(m.HeadText),
                           sp = std::stoull(m.SectorText);
  return std::to_string(c * h * sp * kSectorSize);
}

// The EBR chain of the area's slot, or nullptr when it is no extended entry.
const ExtendedDrives* LogicalOf(const ListingExtras& extras, int slot) {
  // The pointer returned points into extras and is good only while that list is unchanged.
  for (const ExtendedDrives& e : extras.logical)
    if (e.slot == slot) return &e;
  return nullptr;
}

// sfdisk's numbers: 5 for the first logical drive, on through every chain.
int FirstLogicalNumber(const ListingExtras& extras, int slot) {
  // Adds up the drives of the chains before this slot, which relies on the list being in slot
  // order. With three drives under slot 2, those of slot 4 start at 5 + 3 = 8.
  int number = 5;
  for (const ExtendedDrives& e : extras.logical) {
    if (e.slot == slot) break;
    number += static_cast<int>(e.chain.drives.size());
  }
  return number;
}

// "Boot check: ..." of the text form; nothing without a check.
std::string BootCheckLine(const BootCheckReport* check) {
  // An empty string lets ListingText append the result without asking whether a check was made.
  if (!check) return "";
  if (!check->available) return "Boot check: not available (" + check->reason + ")\n";
  if (check->reaches == "nothing") return "Boot check: reaches nothing: " + check->reason + "\n";
  return "Boot check: reaches the " + check->reaches + " (" + std::to_string(check->instructions) +
         " instructions)\n";
}

}  // namespace

// The label as the picture decided it: a GUID table (or a hybrid one), a
// DOS table, or none (no 55h AAh, or a file system where the table is).
std::string DiskLabel(const DiskPicture& m) {
  // The layout is asked before the signature: a GUID disk normally has 55h AAh in its protective
  // sector 1 too and would otherwise be called "dos".
  if (m.kind == DiskLayout::GptOrHybrid) return "gpt";
  if (m.kind == DiskLayout::NoTable) return "none";
  return bm::ConstSectorView(m.MbrImage.data()).HasBootSignature() ? "dos" : "none";
}

ListingExtras ReadListingExtras(DiskService& disk, const DiskPicture& m) {
  ListingExtras extras;
  extras.label = DiskLabel(m);
  const bm::ConstSectorView v(m.MbrImage.data());
  // Going up by slot gives the order FirstLogicalNumber counts on. An extended type with a length
  // of 0 gets no chain, and so no "logical" member in the JSON form.
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
    if (IsExtendedType(v.Type(i)) && v.SectorCount(i) != 0)
      extras.logical.push_back({i + 1, ReadLogicalChain(disk, v.StartLba(i), v.SectorCount(i))});
  return extras;
}

std::string ListingText(const DiskPicture& m, const ListingExtras& extras, char decimalSeparator,
                        const std::string& diskPath, const BootCheckReport* check) {
  std::string out = "Disk " + diskPath + ": " + m.DiskSizeText + ", " + m.CylinderText +
                    " cylinders, " + m.HeadText + " heads, " + m.SectorText +
                    " sectors per track, " + std::to_string(m.TotalSectors) + " sectors, label " +
                    extras.label + "\n";
  if (m.ExtensionsPresent && !m.ExtendedGeometryValid)
    out += "Note: the disk extensions give no geometry; the classic geometry is used\n";
  if (!bm::ConstSectorView(m.MbrImage.data()).HasBootSignature())
    out += "Note: sector 1 has no boot signature (55h AAh)\n";
  for (const ExtendedDrives& e : extras.logical)
    if (!e.chain.problem.empty())
      out += "Note: the logical drives of slot " + std::to_string(e.slot) +
             " end early: " + e.chain.problem + "\n";
  // One buffer serves the heading and the rows; each is appended to out before the next overwrites
  // it. The columns before the size take 77 characters at their set widths.
  char line[200];
  // These widths are repeated in the two row formats below; change all three together or the
  // columns no longer line up.
  std::snprintf(line, sizeof line, "%-4s %-6s %-4s %-16s %12s %12s %15s  %s\n", "Slot", "Active",
                "Type", "Name", "Start", "Sectors", "Bytes", "Size");
  out += line;
  // Serves primary partitions and logical drives alike; the slot text is the slot number for the
  // first and the running number from 5 for the second.
  auto row = [&](const std::string& slot, bool active, std::uint8_t typeId, std::int64_t start,
                 std::int64_t sectors) {
    char type[8];
    std::snprintf(type, sizeof type, "%02x", typeId);
    std::snprintf(line, sizeof line, "%-4s %-6s %-4s %-16s %12lld %12lld %15s  %s\n",
                  slot.c_str(), active ? "*" : "", type, Trimmed(TypeColumn(typeId)).c_str(),
                  static_cast<long long>(start), static_cast<long long>(sectors),
                  Bytes(sectors).c_str(), Size(decimalSeparator, sectors).c_str());
    out += line;
  };
  for (const Area& a : Areas(m)) {
    if (a.free) {
      std::snprintf(line, sizeof line, "%-4s %-6s %-4s %-16s %12lld %12lld %15s  %s\n", "-", "",
                    "", "free", static_cast<long long>(a.start),
                    static_cast<long long>(a.sectors), Bytes(a.sectors).c_str(),
                    Size(decimalSeparator, a.sectors).c_str());
      out += line;
      continue;
    }
    // Only the exact active value gets the star. Another status byte looks inactive here, while
    // the JSON form also gives the raw number.
    row(std::to_string(a.slot), a.status == bm::kPartActive, a.type, a.start, a.sectors);
    if (const ExtendedDrives* e = LogicalOf(extras, a.slot)) {
      int number = FirstLogicalNumber(extras, a.slot);
      for (const LogicalDrive& d : e->chain.drives)
        row(std::to_string(number++), d.active, d.type, static_cast<std::int64_t>(d.start),
            static_cast<std::int64_t>(d.sectors));
    }
  }
  const ManagerState s = Manager(m);
  // Without a manager the menu, option and mode fields are not interpreted. The boot check line is
  // added on this way out as well as at the end.
  if (!s.installed) return out + "Boot manager: not installed\n" + BootCheckLine(check);
  out += "Boot manager: installed, version " + s.version +
         (s.thisVersion ? "" : " (not the version this program configures)") + "\n";
  const bm::ConstSectorView v(m.MbrImage.data());
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
    out += "  Menu " + std::to_string(i + 1) + ": " + Trimmed(Cp437ToUtf8(v.EntryName(i))) + "\n";
  std::string options;
  // Set bits are joined in table order: beep and auto-select give "beep, auto-select", no known
  // bit gives "none".
  for (const OptionBit& o : kOptionBits)
    if (v.OptionByte() & o.bit) options += std::string(options.empty() ? "" : ", ") + o.text;
  out += "  Options: " + (options.empty() ? std::string("none") : options) + "; countdown " +
         std::to_string(CountdownDigit(v)) + "\n";
  out += std::string("  Mode: ") +
         ((v.ModeByte() & bm::kModeMultiUser) ? "multi-user" : "single-user") +
         ((v.ModeByte() & bm::kModeHidePrimaries) ? ", other primaries hidden" : "") + "\n";
  return out + BootCheckLine(check);
}

// Puts the object together by hand: texts go through JsonString, numbers and true, false or null
// are written bare. The decimal separator reaches only the quoted size texts, so a comma there
// cannot break the syntax.
std::string ListingJson(const DiskPicture& m, const ListingExtras& extras, char decimalSeparator,
                        const std::string& diskPath, bool isBlockDevice, bool readOnly,
                        unsigned long long diskSectors, const BootCheckReport* check) {
  const bm::ConstSectorView v(m.MbrImage.data());
  // A type without a name gives a bare null, not the string "null".
  auto typeName = [](std::uint8_t type) {
    const std::optional<std::string> name = TypeName(type);
    return name ? JsonString(Trimmed(*name)) : std::string("null");
  };
  // Starts with a comma, so it must follow a member already written in the same object.
  auto extent = [&](std::int64_t start, std::int64_t sectors) {
    return ", \"start\": " + std::to_string(start) + ", \"sectors\": " + std::to_string(sectors) +
           ", \"bytes\": " + Bytes(sectors) +
           ", \"size\": " + JsonString(Size(decimalSeparator, sectors));
  };
  std::string o = "{\n";
  // This count is the caller's diskSectors; total_sectors below comes from the picture, and the
  // two may differ.
  o += "  \"disk\": {\"path\": " + JsonString(diskPath) + ", \"kind\": \"" +
       (isBlockDevice ? "block-device" : "image") + "\", \"read_only\": " + Bool(readOnly) +
       ", \"sectors\": " + std::to_string(diskSectors) +
       ", \"bytes\": " + std::to_string(diskSectors * kSectorSize) + "},\n";
  // The three geometry texts go in unquoted as JSON numbers, so they must consist of digits only.
  o += "  \"geometry\": {\"cylinders\": " + m.CylinderText + ", \"heads\": " + m.HeadText +
       ", \"sectors_per_track\": " + m.SectorText +
       ", \"total_sectors\": " + std::to_string(m.TotalSectors) +
       ", \"size\": " + JsonString(m.DiskSizeText) + ", \"bytes\": " + GeometryBytes(m) +
       ", \"extensions\": " + Bool(m.ExtensionsPresent) +
       ", \"extended_geometry\": " + Bool(m.ExtendedGeometryValid) + "},\n";
  o += "  \"signature\": " + Bool(v.HasBootSignature()) + ",\n";
  o += "  \"label\": " + JsonString(extras.label) + ",\n";
  o += "  \"areas\": [";
  // Decides the comma before an area and, after the loop, how the bracket closes: with no area the
  // result is "[]".
  bool first = true;
  for (const Area& a : Areas(m)) {
    o += first ? "\n    " : ",\n    ";
    first = false;
    if (a.free) {
      o += "{\"kind\": \"free\"" + extent(a.start, a.sectors) + "}";
      continue;
    }
    o += "{\"kind\": \"partition\", \"slot\": " + std::to_string(a.slot) +
         ", \"active\": " + Bool(a.status == bm::kPartActive) +
         ", \"status\": " + std::to_string(a.status) + ", \"type\": " + std::to_string(a.type) +
         ", \"type_name\": " + typeName(a.type) + extent(a.start, a.sectors);
    // An extended entry with a chain gets "logical" even when no drive was found, as "[]"; for
    // other partitions the member is left out.
    if (const ExtendedDrives* e = LogicalOf(extras, a.slot)) {
      o += ",\n     \"logical\": [";
      int number = FirstLogicalNumber(extras, a.slot);
      bool firstDrive = true;
      for (const LogicalDrive& d : e->chain.drives) {
        o += firstDrive ? "\n      " : ",\n      ";
        firstDrive = false;
        o += "{\"number\": " + std::to_string(number++) + ", \"read_only\": true" +
             ", \"active\": " + Bool(d.active) +
             ", \"type\": " + std::to_string(d.type) + ", \"type_name\": " + typeName(d.type) +
             extent(static_cast<std::int64_t>(d.start), static_cast<std::int64_t>(d.sectors)) +
             "}";
      }
      o += firstDrive ? "]" : "\n     ]";
      // The drives found before the chain broke off are still listed; this member tells a
      // shortened list from a complete one.
      o += ", \"logical_problem\": " +
           (e->chain.problem.empty() ? std::string("null") : JsonString(e->chain.problem));
    }
    o += "}";
  }
  o += first ? "],\n" : "\n  ],\n";
  const ManagerState s = Manager(m);
  o += "  \"boot_manager\": {\"installed\": " + Bool(s.installed) +
       ", \"version\": " + (s.installed ? JsonString(s.version) : std::string("null")) +
       ", \"this_version\": " + Bool(s.thisVersion);
  // menu, options, countdown and mode are present only with a manager installed, so a reader must
  // test "installed" first.
  if (s.installed) {
    o += ",\n    \"menu\": [";
    for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
      o += (i ? ", " : "") + JsonString(Trimmed(Cp437ToUtf8(v.EntryName(i))));
    o += "],\n    \"options\": {";
    bool firstOption = true;
    for (const OptionBit& b : kOptionBits) {
      o += std::string(firstOption ? "" : ", ") + "\"" + b.json +
           "\": " + Bool((v.OptionByte() & b.bit) != 0);
      firstOption = false;
    }
    o += "},\n    \"countdown\": " + std::to_string(CountdownDigit(v)) +
         ", \"mode\": \"" + ((v.ModeByte() & bm::kModeMultiUser) ? "multi-user" : "single-user") +
         "\", \"hide_other_primaries\": " + Bool((v.ModeByte() & bm::kModeHidePrimaries) != 0);
  }
  o += "}";
  // The comma comes first because boot_manager was closed without one. reaches is null when the
  // check could not run, but the string "nothing" when it ran and reached nothing.
  if (check) {
    o += ",\n  \"boot_check\": {\"available\": " + Bool(check->available) + ", \"reaches\": " +
         (check->available ? JsonString(check->reaches) : std::string("null")) +
         ", \"reason\": " + (check->reason.empty() ? std::string("null") : JsonString(check->reason)) +
         ", \"instructions\": " + std::to_string(check->instructions) + "}";
  }
  o += "\n}\n";
  return o;
}

int PrintListing(const PlatformOptions& options, std::ostream& out, std::ostream& err) {
  PlatformOptions readOnly = options;
  // Set on a copy, whatever the caller's options say, so the disk is opened without write access.
  readOnly.readOnly = true;
  readOnly.diskPathIsDefault = false;  // a listing never creates the default image
  OpenedDisk opened = OpenDisk(readOnly);
  if (!opened.ok()) {
    err << opened.error << "\n";
    return 1;
  }
  MachineHooks hooks;
  hooks.tone = [](int, int) {};
  // Reports go to err, so that out carries nothing but the listing and JSON output stays
  // parseable.
  hooks.report = [&err](const std::string& line) { err << line << "\n"; };
  LinuxMachine machine(opened.disk->kind(), opened.disk->path(), hooks);
  DiskService disk(*opened.disk);
  const PictureRead read = ReadDiskPicture(disk, machine.DecimalSeparator());
  if (!read.ok()) {
    std::string text = FatalBoxText(PictureFailureMessage(read));
    // The message is worded for a box and may have several lines; its line breaks become blanks so
    // that the error stays on one line.
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    err << "varno: " << text << "\n";
    return 1;
  }
  const bool block = opened.disk->kind() == DiskKind::BlockDevice;
  const ListingExtras extras = ReadListingExtras(disk, read.picture);
  const char separator = machine.DecimalSeparator();
  // The outcome only appears in the listing; an unavailable check does not change the return
  // value.
  const BootCheckReport check = CheckInstalledTrack(*opened.disk);
  out << (options.json ? ListingJson(read.picture, extras, separator, opened.disk->path(), block,
                                     opened.disk->readOnly(), opened.disk->totalSectors(), &check)
                       : ListingText(read.picture, extras, separator, opened.disk->path(), &check));
  // Flushed before the stream is tested: an error that shows only when the buffer is written out,
  // as on a full disk, then still gives 1.
  out.flush();
  return out ? 0 : 1;
}

}  // namespace varno
