#include "app/listing.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "app/box_lines.h"
#include "app/picture.h"
#include "base/cp437.h"
#include "base/json_writer.h"
#include "base/messages.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "dialogs/fatal.h"
#include "dialogs/users.h"
#include "disk/type_catalogue.h"
#include "platform/disk_open.h"
#include "platform/disk_service.h"
#include "platform/linux_machine.h"
#include "platform/platform_options.h"
#include "ui/line_ui.h"

namespace varno {

namespace {

namespace bm = bootmgr;

// Cuts blanks at the end only; leading blanks stay, and a text of nothing but blanks becomes
// empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

ListedExtent Extent(std::int64_t start, std::int64_t sectors, char decimalSeparator) {
  return {start, sectors, static_cast<unsigned long long>(sectors) * kSectorSize,
          FormatSize(static_cast<double>(sectors) * kSectorSize, decimalSeparator)};
}

}  // namespace

std::string ManagerVersion(const std::uint8_t* sector1) {
  const bm::ConstSectorView v(sector1);
  const std::uint32_t at =
      (std::memcmp(v.data() + bm::kMbrSignature, bm::kSignatureWordText,
                   bm::kMbrSignatureWordLength) == 0
           ? bm::kMbrSignature
           : bm::kMbrSignature - 1) +
      bm::kMbrSignatureWordLength;
  std::string text(reinterpret_cast<const char*>(v.data() + at),
                   bm::kMbrSignatureLength - bm::kMbrSignatureWordLength);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  if (!text.empty() && text.front() == '_') text.erase(0, 1);
  return Cp437ToUtf8(text);
}

namespace {

ListedManager Manager(const DiskPicture& m) {
  const bm::ConstSectorView v(m.MbrImage.data());
  ListedManager s;
  s.installed = m.manager.installed;
  s.thisVersion = m.manager.thisVersion;
  if (!s.installed) return s;
  s.version = ManagerVersion(m.MbrImage.data());
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
    s.menu[static_cast<size_t>(i)] = Trimmed(Cp437ToUtf8(v.EntryName(i)));
  s.options = v.OptionByte();
  const int c = v.CountdownDigit();
  s.countdown = c >= '0' && c <= '9' ? c - '0' : 0;
  s.multiUser = (v.ModeByte() & bm::kModeMultiUser) != 0;
  s.hidePrimaries = (v.ModeByte() & bm::kModeHidePrimaries) != 0;
  for (const UserSlot& u : UsersFromSector(m.MbrImage.data())) {
    if (!u.InUse) continue;
    s.users.push_back({Trimmed(Cp437ToUtf8(u.UserName)),
                       static_cast<std::uint8_t>(u.Rights & bm::kRightEntriesMask),
                       (u.Rights & bm::kRightFloppy) != 0, u.IsAdmin,
                       u.Password != std::string(bm::kUserPasswordLength, ' ')});
  }
  return s;
}

const ListedOption kOptionBits[] = {
    {"beep", "beep", bm::kOptBeep},
    {"key_click", "key click", bm::kOptKeyClick},
    {"auto_select", "auto-select", bm::kOptAutoSelect},
    {"start_pause", "start pause", bm::kOptStartPause},
    {"graphic_effects", "graphic effects", bm::kOptGraphicEffects},
    {"extra_infos", "extra infos", bm::kOptExtraInfos},
    {"german_keyboard", "German keyboard", bm::kOptGermanKeyboard},
};

// "1, 3" for the entries of bits 0 and 2.
std::string EntryNumbers(std::uint8_t entries, const char* none) {
  std::string text;
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
    if (entries & (1u << i)) text += (text.empty() ? "" : ", ") + std::to_string(i + 1);
  return text.empty() ? none : text;
}

// The EBR chain of the slot, or nullptr when it is no extended entry.
const ExtendedDrives* LogicalOf(const std::vector<ExtendedDrives>& logical, int slot) {
  for (const ExtendedDrives& e : logical)
    if (e.slot == slot) return &e;
  return nullptr;
}

// sfdisk's numbers: 5 for the first logical drive, on through every chain.
int FirstLogicalNumber(const std::vector<ExtendedDrives>& logical, int slot) {
  int number = 5;
  for (const ExtendedDrives& e : logical) {
    if (e.slot == slot) break;
    number += static_cast<int>(e.chain.drives.size());
  }
  return number;
}

std::vector<ListedArea> Areas(const DiskPicture& m, const std::vector<ExtendedDrives>& logical,
                              char decimalSeparator) {
  const bm::ConstSectorView v(m.MbrImage.data());
  std::vector<ListedArea> areas;
  for (const ListRow& row : m.Rows) {
    ListedArea a;
    if (row.kind == ListRow::Kind::Free) {
      a.free = true;
      a.extent = Extent(row.gapStart, row.gapLength, decimalSeparator);
    } else if (row.kind == ListRow::Kind::Partition) {
      const int i = row.entry - 1;
      a.slot = row.entry;
      a.status = v.Status(i);
      a.type = v.Type(i);
      a.extent = Extent(v.StartLba(i), v.SectorCount(i), decimalSeparator);
      if (const ExtendedDrives* e = LogicalOf(logical, a.slot)) {
        int number = FirstLogicalNumber(logical, a.slot);
        a.logical.emplace();
        for (const LogicalDrive& d : e->chain.drives)
          a.logical->push_back({number++, d.active, d.type,
                                Extent(static_cast<std::int64_t>(d.start),
                                       static_cast<std::int64_t>(d.sectors), decimalSeparator)});
        a.logicalProblem = e->chain.problem;
      }
    } else {
      continue;
    }
    areas.push_back(std::move(a));
  }
  return areas;
}

// "Boot check: ..." of the text form; nothing without a check.
std::string BootCheckLine(const std::optional<BootCheckReport>& check) {
  if (!check) return "";
  if (!check->available) return "Boot check: not available (" + check->reason + ")\n";
  if (check->reaches == "nothing") return "Boot check: reaches nothing: " + check->reason + "\n";
  return "Boot check: reaches the " + check->reaches + " (" + std::to_string(check->instructions) +
         " instructions)\n";
}

// One row of the text form's table.
std::string TextRow(const std::string& slot, bool active, const std::string& type,
                    const std::string& name, const ListedExtent& x) {
  char line[200];
  std::snprintf(line, sizeof line, "%-4s %-6s %-4s %-16s %12lld %12lld %15llu  %s\n",
                slot.c_str(), active ? "*" : "", type.c_str(), name.c_str(),
                static_cast<long long>(x.start), static_cast<long long>(x.sectors), x.bytes,
                x.size.c_str());
  return line;
}

std::string EntryRow(const std::string& slot, bool active, std::uint8_t type,
                    const ListedExtent& x) {
  char id[8];
  std::snprintf(id, sizeof id, "%02x", type);
  return TextRow(slot, active, id, Trimmed(TypeColumn(type)), x);
}

void WriteExtent(JsonWriter& w, const ListedExtent& x) {
  w.Key("start").Number(x.start).Key("sectors").Number(x.sectors);
  w.Key("bytes").Number(x.bytes).Key("size").String(x.size);
}

void WriteType(JsonWriter& w, std::uint8_t type) {
  const std::optional<std::string> name = TypeName(type);
  w.Key("type").Number(type).Key("type_name");
  if (name)
    w.String(Trimmed(*name));
  else
    w.Null();
}

// The text, or null when it is empty.
std::optional<std::string> NonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::span<const ListedOption> ListedOptions() { return kOptionBits; }

// The label as the picture decided it: a GUID table (or a hybrid one), a
// DOS table, or none (no 55h AAh, or a file system where the table is).
std::string DiskLabel(const DiskPicture& m) {
  // The layout is asked before the signature: a GUID disk normally has 55h AAh in its protective
  // sector 1 too and would otherwise be called "dos".
  if (m.kind == DiskLayout::GptOrHybrid) return "gpt";
  if (m.kind == DiskLayout::NoTable) return "none";
  // A DOS table with a GPT header or a whole-disk signature beside it is
  // what sfdisk reads: "dos" (the kind keeps it from being written).
  return bm::ConstSectorView(m.MbrImage.data()).HasBootSignature() ? "dos" : "none";
}

std::vector<ExtendedDrives> ReadExtendedDrives(DiskService& disk, const DiskPicture& m) {
  std::vector<ExtendedDrives> logical;
  const bm::ConstSectorView v(m.MbrImage.data());
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
    if (IsExtendedType(v.Type(i)) && v.SectorCount(i) != 0)
      logical.push_back({i + 1, ReadLogicalChain(disk, v.StartLba(i), v.SectorCount(i))});
  return logical;
}

Listing MakeListing(const DiskPicture& m, const std::vector<ExtendedDrives>& logical,
                    char decimalSeparator, Listing::Disk disk) {
  Listing l;
  l.disk = std::move(disk);
  Listing::Geometry& g = l.geometry;
  g.cylinders = std::stoull(m.CylinderText);
  g.heads = std::stoull(m.HeadText);
  g.sectorsPerTrack = std::stoull(m.SectorText);
  g.totalSectors = m.TotalSectors;
  // The disk as used: its end is TotalSectors, also where the geometry
  // reaches past the 2^32 sectors an MBR can address.
  g.bytes = static_cast<unsigned long long>(m.TotalSectors) * kSectorSize;
  g.size = FormatSize(static_cast<double>(g.bytes), decimalSeparator);
  g.extensions = m.ExtensionsPresent;
  g.extendedGeometry = m.ExtendedGeometryValid;
  l.signature = bm::ConstSectorView(m.MbrImage.data()).HasBootSignature();
  l.label = DiskLabel(m);
  l.content = m.content.fileSystem;
  l.gptHeaderRemains = m.kind == DiskLayout::StaleGpt;
  l.writable = m.Writable();
  l.areas = Areas(m, logical, decimalSeparator);
  l.manager = Manager(m);
  return l;
}

std::string ListingText(const Listing& l) {
  const Listing::Geometry& g = l.geometry;
  std::string out = "Disk " + l.disk.path + ": " + g.size + ", " + std::to_string(g.cylinders) +
                    " cylinders, " + std::to_string(g.heads) + " heads, " +
                    std::to_string(g.sectorsPerTrack) + " sectors per track, " +
                    std::to_string(g.totalSectors) + " sectors, label " + l.label + "\n";
  if (l.disk.openElsewhere)
    out += "Note: the disk is open for changes in another program; it may change while it is "
           "read\n";
  if (g.extensions && !g.extendedGeometry)
    out += "Note: the disk extensions give no geometry; the classic geometry is used\n";
  if (!l.signature) out += "Note: sector 1 has no boot signature (55h AAh)\n";
  if (!l.content.empty())
    out += "Note: the whole disk holds a signature (" + l.content + ")" +
           (l.label == "dos" ? " beside the DOS table" : "") + "; VARNO only shows this disk\n";
  if (l.gptHeaderRemains)
    out += "Note: a GPT header remains in sector 2 (LBA 1) behind the DOS table; VARNO only "
           "shows this disk\n";
  // The chains that end early, in slot order.
  for (int slot = 1; slot <= static_cast<int>(bm::kPartitionEntryCount); ++slot)
    for (const ListedArea& a : l.areas)
      if (a.slot == slot && a.logical && !a.logicalProblem.empty())
        out += "Note: the logical drives of slot " + std::to_string(slot) +
               " end early: " + a.logicalProblem + "\n";
  char header[200];
  // The names are the type catalogue's, German as in the window.
  std::snprintf(header, sizeof header, "%-4s %-6s %-4s %-16s %12s %12s %15s  %s\n", "Slot",
                "Active", "Type", "Catalogue name", "Start", "Sectors", "Bytes", "Size");
  out += header;
  for (const ListedArea& a : l.areas) {
    if (a.free) {
      out += TextRow("-", false, "", "free", a.extent);
      continue;
    }
    out += EntryRow(std::to_string(a.slot), a.status == bm::kPartActive, a.type, a.extent);
    if (a.logical)
      for (const ListedDrive& d : *a.logical)
        out += EntryRow(std::to_string(d.number), d.active, d.type, d.extent);
  }
  const ListedManager& s = l.manager;
  if (!s.installed) return out + "Boot manager: not installed\n" + BootCheckLine(l.check);
  out += "Boot manager: installed, version " + s.version +
         (s.thisVersion ? "" : " (not the version this program configures)") + "\n";
  for (size_t i = 0; i < s.menu.size(); ++i)
    out += "  Menu " + std::to_string(i + 1) + ": " + s.menu[i] + "\n";
  std::string options;
  for (const ListedOption& o : kOptionBits)
    if (s.options & o.bit) options += std::string(options.empty() ? "" : ", ") + o.text;
  out += "  Options: " + (options.empty() ? std::string("none") : options) + "; countdown " +
         std::to_string(s.countdown) + "\n";
  out += std::string("  Mode: ") + (s.multiUser ? "multi-user" : "single-user") +
         (s.hidePrimaries ? ", other primaries hidden" : "") + "\n";
  if (s.users.empty()) out += "  Users: none\n";
  for (const ListedUser& u : s.users)
    out += "  User " + u.name + ": " + (u.administrator ? "administrator, " : "") + "entries " +
           EntryNumbers(u.entries, "none") + (u.floppy ? ", floppy" : "") +
           (u.password ? "; password" : "; no password") + "\n";
  return out + BootCheckLine(l.check);
}

std::string ListingJson(const Listing& l) {
  JsonWriter w;
  w.BeginObject();
  w.NewLine(2).Key("disk").BeginObject();
  w.Key("path").String(l.disk.path);
  w.Key("kind").String(l.disk.blockDevice ? "block-device" : "image");
  w.Key("read_only").Bool(l.disk.readOnly);
  w.Key("sectors").Number(l.disk.sectors).Key("bytes").Number(l.disk.sectors * kSectorSize);
  w.Key("open_elsewhere").Bool(l.disk.openElsewhere);
  w.EndObject();
  const Listing::Geometry& g = l.geometry;
  w.NewLine(2).Key("geometry").BeginObject();
  w.Key("cylinders").Number(g.cylinders).Key("heads").Number(g.heads);
  w.Key("sectors_per_track").Number(g.sectorsPerTrack);
  w.Key("total_sectors").Number(g.totalSectors);
  w.Key("size").String(g.size).Key("bytes").Number(g.bytes);
  w.Key("extensions").Bool(g.extensions).Key("extended_geometry").Bool(g.extendedGeometry);
  w.EndObject();
  w.NewLine(2).Key("signature").Bool(l.signature);
  w.NewLine(2).Key("label").String(l.label);
  w.Key("content").StringOrNull(NonEmpty(l.content));
  w.Key("gpt_header_remains").Bool(l.gptHeaderRemains).Key("writable").Bool(l.writable);
  w.NewLine(2).Key("areas").BeginArray();
  for (const ListedArea& a : l.areas) {
    w.NewLine(4).BeginObject();
    if (a.free) {
      w.Key("kind").String("free");
      WriteExtent(w, a.extent);
      w.EndObject();
      continue;
    }
    w.Key("kind").String("partition").Key("slot").Number(a.slot);
    w.Key("active").Bool(a.status == bm::kPartActive).Key("status").Number(a.status);
    WriteType(w, a.type);
    WriteExtent(w, a.extent);
    if (a.logical) {
      w.NewLine(5).Key("logical").BeginArray();
      for (const ListedDrive& d : *a.logical) {
        w.NewLine(6).BeginObject();
        w.Key("number").Number(d.number).Key("read_only").Bool(true).Key("active").Bool(d.active);
        WriteType(w, d.type);
        WriteExtent(w, d.extent);
        w.EndObject();
      }
      w.NewLine(5).EndArray();
      w.Key("logical_problem").StringOrNull(NonEmpty(a.logicalProblem));
    }
    w.EndObject();
  }
  w.NewLine(2).EndArray();
  const ListedManager& s = l.manager;
  w.NewLine(2).Key("boot_manager").BeginObject();
  w.Key("installed").Bool(s.installed);
  w.Key("version").StringOrNull(s.installed ? std::optional<std::string>(s.version) : std::nullopt);
  w.Key("this_version").Bool(s.thisVersion);
  if (s.installed) {
    w.NewLine(4).Key("menu").BeginArray();
    for (const std::string& name : s.menu) w.String(name);
    w.EndArray();
    w.NewLine(4).Key("options").BeginObject();
    for (const ListedOption& b : kOptionBits) w.Key(b.json).Bool((s.options & b.bit) != 0);
    w.EndObject();
    w.NewLine(4).Key("countdown").Number(s.countdown);
    w.Key("mode").String(s.multiUser ? "multi-user" : "single-user");
    w.Key("hide_other_primaries").Bool(s.hidePrimaries);
    w.NewLine(4).Key("users").BeginArray();
    for (const ListedUser& u : s.users) {
      w.NewLine(6).BeginObject();
      w.Key("name").String(u.name).Key("entries").BeginArray();
      for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
        if (u.entries & (1u << i)) w.Number(i + 1);
      w.EndArray();
      w.Key("floppy").Bool(u.floppy).Key("administrator").Bool(u.administrator);
      w.Key("password").Bool(u.password);
      w.EndObject();
    }
    w.NewLine(4).EndArray();
  }
  w.EndObject();
  if (const std::optional<BootCheckReport>& c = l.check) {
    w.NewLine(2).Key("boot_check").BeginObject();
    w.Key("available").Bool(c->available);
    w.Key("reaches").StringOrNull(c->available ? std::optional<std::string>(c->reaches)
                                               : std::nullopt);
    w.Key("reason").StringOrNull(NonEmpty(c->reason));
    w.Key("instructions").Number(c->instructions);
    w.EndObject();
  }
  w.NewLine(0).EndObject();
  return w.Text() + "\n";
}

std::string PictureFailureLine(const PictureRead& read) {
  return InLocaleCharset(
      "varno: " + BoxLineText(ui::OneLineText(FatalBoxText(PictureFailureMessage(read)))));
}

std::optional<Listing> ReadListing(const PlatformOptions& options, OpenedDisk& opened,
                                   std::ostream& err) {
  PlatformOptions readOnly = options;
  readOnly.readOnly = true;
  opened = OpenDisk(readOnly, false);  // a listing never creates the default image
  if (!opened.ok()) {
    err << opened.error << "\n";
    return std::nullopt;
  }
  MachineHooks hooks;
  hooks.tone = [](int, int) {};
  hooks.report = [&err](const std::string& line) { err << line << "\n"; };
  LinuxMachine machine(opened.disk->kind(), opened.disk->path(), hooks);
  DiskService disk(*opened.disk);
  // The text follows the locale's decimal separator, as the window does;
  // the JSON never depends on the locale.
  const char separator = options.json ? '.' : machine.DecimalSeparator();
  const PictureRead read = ReadDiskPicture(disk, separator);
  if (!read.ok()) {
    err << PictureFailureLine(read) << "\n";
    return std::nullopt;
  }
  return MakeListing(read.picture, ReadExtendedDrives(disk, read.picture), separator,
                     {opened.disk->path(), opened.disk->kind() == DiskKind::BlockDevice,
                      opened.disk->readOnly(), opened.disk->totalSectors(), opened.openElsewhere});
}

int PrintListing(const PlatformOptions& options, std::ostream& out, std::ostream& err) {
  OpenedDisk opened;
  std::optional<Listing> listing = ReadListing(options, opened, err);
  if (!listing) return 1;
  listing->check = CheckInstalledTrack(*opened.disk, listing->manager.installed);
  out << (options.json ? ListingJson(*listing) : ListingText(*listing));
  return out ? 0 : 1;
}

}  // namespace varno
