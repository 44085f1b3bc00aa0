// Composes the boot track of the PC's hard disk from the embedded images the
// way the installer lays it out: sector 1 = MBR template + 32 spaces + the
// kept bytes and the partition table, sectors 3..10 = screen block padded
// with spaces, sectors 11..17 = main image padded with spaces. Every
// partition gets a boot sector that names it, so a test can tell which one
// arrived at 0000:7C00.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcemu/embedded_pc.h"

// The boot tests run the embedded PC of the program.
namespace varno::boottest {
using namespace varno::pcemu;
}

namespace varno::boottest {

struct Partition {
  std::uint8_t status = 0x00;
  std::uint8_t type = 0x00;
  std::uint32_t lba = 0;       // start LBA (dword at byte 8)
  std::uint32_t sectors = 0;
  // CHS start fields as stored (bytes 1..3); computed from lba when unset
  std::optional<std::array<std::uint8_t, 3>> chs;
};

using Table = std::array<Partition, 4>;

// Entries 1..4: FAT16, NTFS, FAT32, Linux; none active.
Table DefaultTable();

// Fields of sector 1 that the tests change; the rest is the template's.
struct Config {
  std::uint8_t options = 0x04;
  std::uint8_t mode = 0x00;
  std::uint8_t countdown_digit = '9';
  std::array<std::string, 4> names;  // empty: keep the installed name
};

// bytes 1..3 of an entry for this LBA on the disk's geometry
std::array<std::uint8_t, 3> ChsFields(const DiskDrive& disk, std::uint32_t lba);

// Writes track 0 and a named boot sector at every partition's start.
void ComposeBootTrack(DiskDrive& disk, const Table& table, const Config& config = {});

// The boot sector ComposeBootTrack puts at a partition: text "PBS<n>" at
// offset 3 (n = 1..4), 55h AAh at the end.
std::vector<std::uint8_t> MarkerSector(int n);
// "PBS<n>" when the 512 bytes at `at` are such a sector, else "".
std::string MarkerAt(const EmbeddedPc& pc, std::uint32_t at);

// For tests of the menu and the starts: the current rights that the
// start-up stores at C005h (step 9) become `rights`, and in multi-user mode
// the login is skipped.
void ForceRights(EmbeddedPc& pc, std::uint8_t rights);

// Writes user record u (0..9) of sector 1 the way the user management
// stores it (masked, padded, rights byte as given).
void AddUser(DiskDrive& disk, int u, std::string_view name, std::string_view password,
             std::uint8_t rights);

// The keys of a login: the name, Enter, the password, Enter.
std::vector<Key> LoginKeys(std::string_view name, std::string_view password);

// CP437 text of a string literal given in UTF-8 (the characters the boot
// screens use: umlauts, box drawing, bullets, blocks).
std::string Cp437(const std::string& utf8);

}  // namespace varno::boottest
