// A disk drive of the embedded PC and the disk in it, addressed by CHS or
// LBA: the bytes in memory, or a disk behind a reader (copy on write): a
// sector is read from `backing` when it is first touched and kept in
// `overlay`, where the guest's writes stay.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace varno::pcemu {

struct DiskDrive {
  std::vector<std::uint8_t> bytes;
  unsigned cylinders = 0, heads = 0, sectors = 0;
  bool present = true;  // a disk is in the drive
  std::function<bool(std::uint64_t lba, std::uint8_t* sector)> backing;
  std::uint64_t backing_sectors = 0;
  std::map<std::uint64_t, std::array<std::uint8_t, 512>> overlay;
  std::set<std::uint64_t> written;  // sectors the guest wrote (behind a reader)

  static DiskDrive HardDisk(unsigned cylinders = 64, unsigned heads = 16, unsigned sectors = 63);
  static DiskDrive Floppy144();
  // The drive of Floppy144() with no disk in it.
  static DiskDrive EmptyFloppy144();
  // The copy-on-write view of a disk of `sectors` sectors read by `read`.
  static DiskDrive Behind(std::function<bool(std::uint64_t, std::uint8_t*)> read,
                          std::uint64_t sectors, unsigned cylinders, unsigned heads,
                          unsigned sectorsPerTrack);

  std::uint64_t SectorCount() const { return backing ? backing_sectors : bytes.size() / 512; }
  std::span<std::uint8_t> Sector(std::uint64_t lba);  // LBA from 0
  std::span<std::uint8_t> Chs(unsigned c, unsigned h, unsigned s);
  std::uint64_t Lba(unsigned c, unsigned h, unsigned s) const;
  // count sectors from lba, to or from memory; false when the reader fails
  bool Load(std::uint64_t lba, unsigned count, std::uint8_t* to);
  bool Store(std::uint64_t lba, unsigned count, const std::uint8_t* from);
};

}  // namespace varno::pcemu
