/*
 * Builds a bootable test disk in memory and offers the helpers that boot tests need around it.
 * ComposeBootTrack lays the images, the settings and the partition table over the first sectors
 * and puts a marker sector at partition starts; MarkerAt later recognises such a sector in the
 * PC's memory. Users are added to the composed disk, while ForceRights changes only the running
 * PC, through hooks on two addresses of the main image.
 */
#include "boot_disk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>

#include "bootmgr/images.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "bootmgr_symbols.h"

namespace varno::boottest {

// The partitions adjoin without gaps: 63 + 1953 = 2016, 2016 + 2016 = 4032, 4032 + 2016 = 6048.
Table DefaultTable() {
  Table t;
  t[0] = {0x00, 0x06, 63, 1953, {}};
  t[1] = {0x00, 0x07, 2016, 2016, {}};
  t[2] = {0x00, 0x0B, 4032, 2016, {}};
  t[3] = {0x00, 0x83, 6048, 2016, {}};
  return t;
}

// The sector byte carries cylinder bits 8 and 9 on top: cylinder 700 (2BCh) gives 80h there and
// BCh in the last byte. Past cylinder 1023 only the cylinder is capped; head and sector stay those
// of the LBA.
std::array<std::uint8_t, 3> ChsFields(const DiskDrive& disk, std::uint32_t lba) {
  const unsigned per_cyl = disk.heads * disk.sectors;
  unsigned c = lba / per_cyl;
  const unsigned h = (lba / disk.sectors) % disk.heads;
  const unsigned s = lba % disk.sectors + 1;
  if (c > 1023) c = 1023;
  return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(s | (c >> 2 & 0xC0)),
          static_cast<std::uint8_t>(c & 0xFF)};
}

std::vector<std::uint8_t> MarkerSector(int n) {
  std::vector<std::uint8_t> s(512, 0);
  s[0] = 0xEB;  // jmp short over the text
  // The jump counts from offset 2, so 0Eh lands on the hlt at 16.
  s[1] = 0x0E;
  s[2] = 0x90;
  const std::string text = "PBS" + std::to_string(n);
  std::copy(text.begin(), text.end(), s.begin() + 3);
  s[16] = 0xF4;  // hlt
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

std::string MarkerAt(const EmbeddedPc& pc, std::uint32_t at) {
  const auto b = pc.Bytes(at, 512);
  if (b[510] != 0x55 || b[511] != 0xAA || std::memcmp(b.data() + 3, "PBS", 3) != 0) return "";
  return std::string(reinterpret_cast<const char*>(b.data()) + 3, 4);
}

void ComposeBootTrack(DiskDrive& disk, const Table& table, const Config& config) {
  const auto mbr = bootmgr::MbrTemplateImage();
  const auto screen = bootmgr::ScreenBlockImage();
  const auto main = bootmgr::MainImage();
  // The main image may be shorter than its seven sectors, as it is padded below; the other two
  // must match exactly.
  if (mbr.size() != 440 || screen.size() != 3646 || main.size() > 3584)
    throw std::runtime_error("boot images have the wrong size");

  auto s1 = disk.Sector(0);
  std::fill(s1.begin(), s1.end(), 0);
  std::copy(mbr.begin(), mbr.end(), s1.begin());
  // The disk identifier and the two bytes behind it, kept by the installer
  // from the sector it found.
  const std::uint8_t kept[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  std::copy(kept, kept + 6, s1.begin() + 0x1B8);
  s1[0x012] = config.options;
  s1[0x072] = config.countdown_digit;
  s1[0x073] = config.mode;
  for (int i = 0; i < 4; ++i) {
    // Names lie 22 bytes apart and fill 20 of them, padded or cut to fit; the template's two bytes
    // between them survive.
    if (config.names[i].empty()) continue;
    std::string name = config.names[i];
    name.resize(20, ' ');
    std::copy(name.begin(), name.end(), s1.begin() + 0x1B + 22 * i);
  }
  for (int i = 0; i < 4; ++i) {
    const Partition& p = table[i];
    std::uint8_t* e = s1.data() + 0x1BE + 16 * i;
    // Such an entry stays all zero from the fill above, whatever its sector count or chs says.
    if (p.type == 0 && p.lba == 0 && p.status == 0) continue;
    const auto chs = p.chs ? *p.chs : ChsFields(disk, p.lba);
    // The last sector is inclusive: 63 + 1953 - 1 = 2015. A count of zero gives the start itself.
    const std::uint32_t end = p.lba + (p.sectors ? p.sectors - 1 : 0);
    const auto echs = ChsFields(disk, end);
    e[0] = p.status;
    e[1] = chs[0];
    e[2] = chs[1];
    e[3] = chs[2];
    e[4] = p.type;
    e[5] = echs[0];
    e[6] = echs[1];
    e[7] = echs[2];
    for (int b = 0; b < 4; ++b) {
      e[8 + b] = static_cast<std::uint8_t>(p.lba >> (8 * b));
      e[12 + b] = static_cast<std::uint8_t>(p.sectors >> (8 * b));
    }
    // A start of 0 would overwrite sector 1, and one past the end has no sector to hold a marker;
    // the entry itself is stored in both cases.
    if (p.lba != 0 && p.lba < disk.SectorCount()) {
      const auto marker = MarkerSector(i + 1);
      std::copy(marker.begin(), marker.end(), disk.Sector(p.lba).begin());
    }
  }
  s1[0x1FE] = 0x55;
  s1[0x1FF] = 0xAA;

  // sector 2: an "original MBR" that must never be read at boot
  auto s2 = disk.Sector(1);
  std::fill(s2.begin(), s2.end(), 0xEE);

  // Eight sectors from byte offset 1024; the 3646 bytes of the image leave 450 spaces.
  std::vector<std::uint8_t> block(4096, ' ');
  std::copy(screen.begin(), screen.end(), block.begin());
  std::copy(block.begin(), block.end(), disk.bytes.begin() + 2 * 512);

  std::vector<std::uint8_t> program(3584, ' ');
  std::copy(main.begin(), main.end(), program.begin());
  std::copy(program.begin(), program.end(), disk.bytes.begin() + 10 * 512);
}

// Set this up before the boot reaches the main image. The first hook saves the mode byte and
// clears its multi-user bit, the second restores it and replaces AL just before the store. Both
// share the saved byte through a shared_ptr, because they run after this function has returned.
void ForceRights(EmbeddedPc& pc, std::uint8_t rights) {
  // Multi-user mode is hidden from step 9 only, so that the login does not
  // run; the menu and the starts see the mode byte as it is.
  constexpr std::uint32_t kMode = 0x7C00 + bootmgr::kMbrModeByte;
  auto saved = std::make_shared<std::uint8_t>(0);
  pc.OnExecute(bootmgr::symbols::kMain_main_entry, [saved](EmbeddedPc& p) {
    *saved = p.Byte(kMode);
    p.SetByte(kMode, *saved & ~bootmgr::kModeMultiUser);
  });
  // the instruction there is the store of AL to C005h
  pc.OnExecute(bootmgr::symbols::kMain_main_entry_rights, [rights, saved](EmbeddedPc& p) {
    p.SetByte(kMode, *saved);
    p.SetAL(rights);
  });
}

// Call it after ComposeBootTrack, which rebuilds sector 1 and would wipe the record.
void AddUser(DiskDrive& disk, int u, std::string_view name, std::string_view password,
             std::uint8_t rights) {
  bootmgr::SectorView(disk.Sector(0).data()).SetUser(u, name, password, rights);
}

std::vector<Key> LoginKeys(std::string_view name, std::string_view password) {
  std::vector<Key> k;
  for (char c : name) k.push_back(keys::Char(c));
  k.push_back(keys::kEnter);
  for (char c : password) k.push_back(keys::Char(c));
  k.push_back(keys::kEnter);
  return k;
}

// Decodes each UTF-8 sequence to a code point, then looks it up: ö is C3h B6h, so 3 << 6 | 36h =
// F6h, which maps to 94h. The lead byte alone sets the length, so the text must be well-formed.
std::string Cp437(const std::string& utf8) {
  static const std::map<char32_t, std::uint8_t> table = {
      {U'Ç', 0x80}, {U'ü', 0x81}, {U'é', 0x82}, {U'ä', 0x84}, {U'ö', 0x94}, {U'Ä', 0x8E},
      {U'Ö', 0x99}, {U'Ü', 0x9A}, {U'ß', 0xE1}, {U'·', 0xFA}, {U'≡', 0xF0}, {U'█', 0xDB},
      {U'▌', 0xDD}, {U'▐', 0xDE}, {U'♦', 0x04}, {U'─', 0xC4}, {U'│', 0xB3}, {U'┌', 0xDA},
      {U'┐', 0xBF}, {U'└', 0xC0}, {U'┘', 0xD9}, {U'┤', 0xB4}, {U'├', 0xC3}, {U'░', 0xB0},
      {U'•', 0x07}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else { cp = c & 0x07; len = 4; }
    for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      const auto it = table.find(cp);
      // Throwing shows a character missing from the table at once, instead of as a puzzling screen
      // mismatch.
      if (it == table.end()) throw std::invalid_argument("no CP437 for a character in " + utf8);
      out.push_back(static_cast<char>(it->second));
    }
  }
  return out;
}

}  // namespace varno::boottest
