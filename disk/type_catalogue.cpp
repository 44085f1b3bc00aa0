/*
 * Maps partition type ids to display names and decides which ids can be hidden or hold logical
 * drives. The name functions scan one constant table from the top and stop at its end row. The
 * hiding functions don't consult that table: they rest on the fixed list in IsHideableType, from
 * which the tests for hidden and visible, the two conversions and IsExtendedType are built.
 */
#include "disk/type_catalogue.h"

#include <array>
#include <cstdio>

namespace varno {

namespace {

// The end row must stay last, because the scans stop there. A name longer than 16 characters would
// be cut by TypeColumn, and idText needs its two hex digits at positions 2 and 3 for TypeListRows.
// Of two rows with the same id, lookups find only the first: 63h is "Unix,Mach", while "GNU HURD"
// appears only in the type list.
constexpr std::array<TypeRow, 75> kRows{{
    {"&H01", 0x01, "FAT12"},
    {"&H02", 0x02, "XENIX"},
    {"&H03", 0x03, "XENIX"},
    {"&H04", 0x04, "FAT16 <32M"},
    {"&H05", 0x05, "Erweiterte Part."},
    {"&H06", 0x06, "FAT16 >32M"},
    {"&H07", 0x07, "HPFS, NTFS"},
    {"&H08", 0x08, "OS/2, AIX, DELL"},
    {"&H09", 0x09, "AIX,Coherent"},
    {"&H0A", 0x0A, "OS/2 BootManager"},
    {"&H0B", 0x0B, "FAT32"},
    {"&H0C", 0x0C, "FAT32"},
    {"&H0E", 0x0E, "FAT32 LBA"},
    {"&H0F", 0x0F, "Erw. Part. LBA"},
    {"&H10", 0x10, "OPUS"},
    {"&H11", 0x11, "Versteckte FAT12"},
    {"&H12", 0x12, "Compaq"},
    {"&H14", 0x14, "Vstk. FAT16 <32M"},
    {"&H15", 0x15, "Vstk. erw. Part."},
    {"&H16", 0x16, "Vstk. FAT16 >32M"},
    {"&H17", 0x17, "Vstk. HPFS, NTFS"},
    {"&H18", 0x18, "AST"},
    {"&H1B", 0x1B, "Versteckte FAT32"},
    {"&H1C", 0x1C, "Versteckte FAT32"},
    {"&H1E", 0x1E, "Verst. FAT32 LBA"},
    {"&H1F", 0x1F, "Vst. erw. P. LBA"},
    {"&H24", 0x24, "NEC MS-DOS 3.x"},
    {"&H3C", 0x3C, "PowerQuest"},
    {"&H40", 0x40, "VENIX 80286"},
    {"&H41", 0x41, "Personal RISC"},
    {"&H42", 0x42, "SFS"},
    {"&H50", 0x50, "OnTrack"},
    {"&H51", 0x51, "OnTrack,NOVEL"},
    {"&H52", 0x52, "CP/M,Microport"},
    {"&H53", 0x53, "OnTrack"},
    {"&H54", 0x54, "OnTrack"},
    {"&H56", 0x56, "GoldenBow"},
    {"&H61", 0x61, "SpeedStor"},
    {"&H63", 0x63, "Unix,Mach"},
    {"&H63", 0x63, "GNU HURD"},
    {"&H64", 0x64, "Novell"},
    {"&H65", 0x65, "Novell"},
    {"&H67", 0x67, "Novell"},
    {"&H68", 0x68, "Novell"},
    {"&H69", 0x69, "Novell"},
    {"&H70", 0x70, "DiskSecure"},
    {"&H75", 0x75, "PC/IX"},
    {"&H80", 0x80, "Minix"},
    {"&H81", 0x81, "Minix,Linux"},
    {"&H82", 0x82, "Linux,Prime"},
    {"&H83", 0x83, "Linux"},
    {"&H84", 0x84, "OS/2"},
    {"&H87", 0x87, "HPFS"},
    {"&H93", 0x93, "Amoeba"},
    {"&H94", 0x94, "Amoeba"},
    {"&HA5", 0xA5, "FreeBSD"},
    {"&HB7", 0xB7, "BSDI"},
    {"&HB8", 0xB8, "BSDI"},
    {"&HC1", 0xC1, "DR DOS 6.0"},
    {"&HC4", 0xC4, "DR DOS 6.0"},
    {"&HC6", 0xC6, "DR DOS 6.0"},
    {"&HC7", 0xC7, "Syrinx"},
    {"&HD8", 0xD8, "CP/M-86"},
    {"&HDB", 0xDB, "CP/M"},
    {"&HDB", 0xDB, "CTOS"},
    {"&HE1", 0xE1, "SpeedStor"},
    {"&HE3", 0xE3, "DOS read-only"},
    {"&HE3", 0xE3, "Storage Dim."},
    {"&HE4", 0xE4, "SpeedStor"},
    {"&HF1", 0xF1, "Storage Dim."},
    {"&HF2", 0xF2, "DOS 3.3+"},
    {"&HF4", 0xF4, "SpeedStor"},
    {"&HFE", 0xFE, "LANstep,PS/2"},
    {"&HFF", 0xFF, "Xenix"},
    {"", -1, ""},
}};

}  // namespace

std::span<const TypeRow> TypeCatalogue() { return kRows; }

std::optional<std::string> TypeName(int id) {
  for (const TypeRow& row : kRows) {
    // Stopping before the comparison keeps an id of -1 from matching the end row.
    if (row.id == -1) break;
    if (row.id == id) return std::string(row.name);
  }
  return std::nullopt;
}

std::string TypeColumn(int id) {
  if (auto name = TypeName(id)) {
    std::string column = *name;
    column.resize(16, ' ');
    return column;
  }
  char text[20];
  // The mask limits the number to three digits, which keeps the text at 16 characters like a
  // padded name: 85h has no row and gives "ID 133 unbekannt".
  std::snprintf(text, sizeof text, "ID %03d unbekannt", id & 0xFF);
  return text;
}

std::vector<std::string> TypeListRows() {
  std::vector<std::string> rows;
  for (const TypeRow& row : kRows) {
    if (row.name[0] == '\0') break;
    rows.push_back(std::string(row.idText).substr(2, 2) + "h " + row.name);
  }
  return rows;
}

bool IsHideableType(std::uint8_t t) {
  // The hidden bit is cleared first, so both forms of a type give the same answer: 17h and 07h are
  // both tested as 07h. 12h is tested as 02h and refused, although it has the bit set.
  switch (t & ~kHiddenTypeBit & 0xFF) {
    case 0x01: case 0x04: case 0x05: case 0x06: case 0x07:
    case 0x0B: case 0x0C: case 0x0E: case 0x0F:
      return true;
    default:
      return false;
  }
}

// The bit alone proves nothing, since ids such as 12h or 83h are neither hidden nor visible; both
// tests are false for them.
bool IsHiddenType(std::uint8_t t) { return IsHideableType(t) && (t & kHiddenTypeBit); }
bool IsVisibleType(std::uint8_t t) { return IsHideableType(t) && !(t & kHiddenTypeBit); }

// Hiding twice changes nothing: 07h becomes 17h, and 17h stays.
std::uint8_t HideType(std::uint8_t t) {
  return IsVisibleType(t) ? static_cast<std::uint8_t>(t | kHiddenTypeBit) : t;
}

// Undoes HideType, 17h becoming 07h, but leaves 12h alone, because clearing its bit would turn it
// into a different type.
std::uint8_t RevealType(std::uint8_t t) {
  return IsHiddenType(t) ? static_cast<std::uint8_t>(t & ~kHiddenTypeBit) : t;
}

bool IsExtendedType(std::uint8_t t) {
  // Revealing first lets 15h and 1Fh match as 05h and 0Fh. 85h is not hideable, so 95h is not
  // reduced to it and doesn't count as extended.
  const std::uint8_t visible = RevealType(t);
  return visible == 0x05 || visible == 0x0F || visible == 0x85;
}

}  // namespace varno
