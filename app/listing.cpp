#include "app/listing.h"

#include "app/preview.h"

#include <cstdio>
#include <ctime>
#include <ostream>

#include "app/picture.h"
#include "dialogs/fatal.h"
#include "disk/type_catalogue.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "base/cp437.h"
#include "platform/disk_open.h"
#include "platform/linux_machine.h"
#include "platform/platform_options.h"

namespace varno {

namespace {

namespace bm = bootmgr;

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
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

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One row of the table: a partition (slot 1..4) or a free area.
struct Area {
  bool free = false;
  int slot = 0;
  std::uint8_t status = 0, type = 0;
  std::int64_t start = 0, sectors = 0;
};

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
      const int i = row.entry - 1;
      a.slot = row.entry;
      a.status = v.Status(i);
      a.type = v.Type(i);
      a.start = v.StartLba(i);
      a.sectors = v.SectorCount(i);
    } else {
      continue;
    }
    areas.push_back(a);
  }
  return areas;
}

struct ManagerState {
  bool installed = false, thisVersion = false;
  std::string version;
};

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
    std::string text(reinterpret_cast<const char*>(v.data() + at),
                     bm::kMbrSignatureLength - bm::kMbrSignatureWordLength);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (!text.empty() && text.front() == '_') text.erase(0, 1);
    s.version = Cp437ToUtf8(text);
  }
  return s;
}

struct OptionBit {
  const char* json;
  const char* text;
  std::uint32_t bit;
};
const OptionBit kOptionBits[] = {
    {"beep", "beep", bm::kOptBeep},
    {"key_click", "key click", bm::kOptKeyClick},
    {"auto_select", "auto-select", bm::kOptAutoSelect},
    {"start_pause", "start pause", bm::kOptStartPause},
    {"graphic_effects", "graphic effects", bm::kOptGraphicEffects},
    {"extra_infos", "extra infos", bm::kOptExtraInfos},
    {"german_keyboard", "German keyboard", bm::kOptGermanKeyboard},
};

int CountdownDigit(const bm::ConstSectorView& v) {
  const int c = v.CountdownDigit();
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

std::string Size(char decimalSeparator, std::int64_t sectors) {
  return FormatSize(static_cast<double>(sectors) * kSectorSize, decimalSeparator);
}


// "Boot check: ..." of the text form; nothing without a check.
std::string BootCheckLine(const BootCheckReport* check) {
  if (!check) return "";
  if (!check->available) return "Boot check: not available (" + check->reason + ")\n";
  if (check->reaches == "nothing") return "Boot check: reaches nothing: " + check->reason + "\n";
  return "Boot check: reaches the " + check->reaches + " (" + std::to_string(check->instructions) +
         " instructions)\n";
}

}  // namespace

std::string ListingText(const DiskPicture& m, char decimalSeparator,
                        const std::string& diskPath, const BootCheckReport* check) {
  std::string out = "Disk " + diskPath + ": " + m.DiskSizeText + ", " + m.CylinderText +
                    " cylinders, " + m.HeadText + " heads, " + m.SectorText +
                    " sectors per track, " + std::to_string(m.TotalSectors) + " sectors\n";
  if (m.ExtensionsPresent && !m.ExtendedGeometryValid)
    out += "Note: the disk extensions give no geometry; the classic geometry is used\n";
  if (!bm::ConstSectorView(m.MbrImage.data()).HasBootSignature())
    out += "Note: sector 1 has no boot signature (55h AAh)\n";
  char line[160];
  std::snprintf(line, sizeof line, "%-4s %-6s %-4s %-16s %12s %12s  %s\n", "Slot", "Active",
                "Type", "Name", "Start", "Sectors", "Size");
  out += line;
  for (const Area& a : Areas(m)) {
    if (a.free) {
      std::snprintf(line, sizeof line, "%-4s %-6s %-4s %-16s %12lld %12lld  %s\n", "-", "", "",
                    "free", static_cast<long long>(a.start), static_cast<long long>(a.sectors),
                    Size(decimalSeparator, a.sectors).c_str());
    } else {
      char type[8];
      std::snprintf(type, sizeof type, "%02x", a.type);
      std::snprintf(line, sizeof line, "%-4d %-6s %-4s %-16s %12lld %12lld  %s\n", a.slot,
                    a.status == bm::kPartActive ? "*" : "", type,
                    Trimmed(TypeColumn(a.type)).c_str(), static_cast<long long>(a.start),
                    static_cast<long long>(a.sectors), Size(decimalSeparator, a.sectors).c_str());
    }
    out += line;
  }
  const ManagerState s = Manager(m);
  if (!s.installed) return out + "Boot manager: not installed\n" + BootCheckLine(check);
  out += "Boot manager: installed, version " + s.version +
         (s.thisVersion ? "" : " (not the version this program configures)") + "\n";
  const bm::ConstSectorView v(m.MbrImage.data());
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
    out += "  Menu " + std::to_string(i + 1) + ": " + Trimmed(Cp437ToUtf8(v.EntryName(i))) + "\n";
  std::string options;
  for (const OptionBit& o : kOptionBits)
    if (v.OptionByte() & o.bit) options += std::string(options.empty() ? "" : ", ") + o.text;
  out += "  Options: " + (options.empty() ? std::string("none") : options) + "; countdown " +
         std::to_string(CountdownDigit(v)) + "\n";
  out += std::string("  Mode: ") +
         ((v.ModeByte() & bm::kModeMultiUser) ? "multi-user" : "single-user") +
         ((v.ModeByte() & bm::kModeHidePrimaries) ? ", other primaries hidden" : "") + "\n";
  return out + BootCheckLine(check);
}

std::string ListingJson(const DiskPicture& m, char decimalSeparator, const std::string& diskPath,
                        bool isBlockDevice, bool readOnly, unsigned long long diskSectors,
                        const BootCheckReport* check) {
  const bm::ConstSectorView v(m.MbrImage.data());
  std::string o = "{\n";
  o += "  \"disk\": {\"path\": " + JsonString(diskPath) + ", \"kind\": \"" +
       (isBlockDevice ? "block-device" : "image") + "\", \"read_only\": " + Bool(readOnly) +
       ", \"sectors\": " + std::to_string(diskSectors) + "},\n";
  o += "  \"geometry\": {\"cylinders\": " + m.CylinderText + ", \"heads\": " + m.HeadText +
       ", \"sectors_per_track\": " + m.SectorText +
       ", \"total_sectors\": " + std::to_string(m.TotalSectors) +
       ", \"size\": " + JsonString(m.DiskSizeText) +
       ", \"extensions\": " + Bool(m.ExtensionsPresent) +
       ", \"extended_geometry\": " + Bool(m.ExtendedGeometryValid) + "},\n";
  o += "  \"signature\": " + Bool(v.HasBootSignature()) + ",\n";
  o += "  \"areas\": [";
  bool first = true;
  for (const Area& a : Areas(m)) {
    o += first ? "\n    " : ",\n    ";
    first = false;
    if (a.free) {
      o += "{\"kind\": \"free\", \"start\": " + std::to_string(a.start) +
           ", \"sectors\": " + std::to_string(a.sectors) +
           ", \"size\": " + JsonString(Size(decimalSeparator, a.sectors)) + "}";
      continue;
    }
    const std::optional<std::string> name = TypeName(a.type);
    o += "{\"kind\": \"partition\", \"slot\": " + std::to_string(a.slot) +
         ", \"active\": " + Bool(a.status == bm::kPartActive) +
         ", \"status\": " + std::to_string(a.status) + ", \"type\": " + std::to_string(a.type) +
         ", \"type_name\": " + (name ? JsonString(Trimmed(*name)) : std::string("null")) +
         ", \"start\": " + std::to_string(a.start) +
         ", \"sectors\": " + std::to_string(a.sectors) +
         ", \"size\": " + JsonString(Size(decimalSeparator, a.sectors)) + "}";
  }
  o += first ? "],\n" : "\n  ],\n";
  const ManagerState s = Manager(m);
  o += "  \"boot_manager\": {\"installed\": " + Bool(s.installed) +
       ", \"version\": " + (s.installed ? JsonString(s.version) : std::string("null")) +
       ", \"this_version\": " + Bool(s.thisVersion);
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
  readOnly.readOnly = true;
  readOnly.diskPathIsDefault = false;  // a listing never creates the default image
  OpenedDisk opened = OpenDisk(readOnly);
  if (!opened.ok()) {
    err << opened.error << "\n";
    return 1;
  }
  MachineHooks hooks;
  hooks.tone = [](int, int) {};
  hooks.report = [&err](const std::string& line) { err << line << "\n"; };
  LinuxMachine machine(opened.disk->kind(), opened.disk->path(), hooks);
  DiskService disk(*opened.disk);
  const PictureRead read = ReadDiskPicture(disk, machine.DecimalSeparator());
  if (!read.ok()) {
    std::string text = FatalBoxText(PictureFailureMessage(read));
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    err << "varno: " << text << "\n";
    return 1;
  }
  const bool block = opened.disk->kind() == DiskKind::BlockDevice;
  const BootCheckReport check = CheckInstalledTrack(*opened.disk);
  out << (options.json ? ListingJson(read.picture, machine.DecimalSeparator(), opened.disk->path(),
                                     block, opened.disk->readOnly(), opened.disk->totalSectors(),
                                     &check)
                       : ListingText(read.picture, machine.DecimalSeparator(), opened.disk->path(),
                                     &check));
  out.flush();
  return out ? 0 : 1;
}

}  // namespace varno
