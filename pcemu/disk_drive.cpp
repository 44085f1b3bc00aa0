/*
 * Gives the PC's drives one sector interface over two kinds of storage: a flat byte image, or a
 * reader with an overlay of sectors already fetched or written. Whether `backing` is set picks the
 * branch. Behind a reader, guest writes end in the overlay and never reach the disk.
 */
#include "pcemu/disk_drive.h"

#include <algorithm>
#include <stdexcept>

namespace varno::pcemu {

DiskDrive DiskDrive::HardDisk(unsigned cylinders, unsigned heads, unsigned sectors) {
  DiskDrive d;
  d.cylinders = cylinders;
  d.heads = heads;
  d.sectors = sectors;
  d.bytes.assign(std::size_t{cylinders} * heads * sectors * 512, 0);
  return d;
}

DiskDrive DiskDrive::Floppy144() { return HardDisk(80, 2, 18); }

// `bytes` stays empty, so SectorCount() is 0 and Sector() throws for every LBA.
DiskDrive DiskDrive::EmptyFloppy144() {
  DiskDrive d;
  d.cylinders = 80;
  d.heads = 2;
  d.sectors = 18;
  d.present = false;
  return d;
}

DiskDrive DiskDrive::Behind(std::function<bool(std::uint64_t, std::uint8_t*)> read,
                            std::uint64_t sectors, unsigned cylinders, unsigned heads,
                            unsigned sectorsPerTrack) {
  DiskDrive d;
  d.backing = std::move(read);
  d.backing_sectors = sectors;
  d.cylinders = cylinders;
  d.heads = heads;
  d.sectors = sectorsPerTrack;
  return d;
}

// The span is the drive's own storage: changes through it stay, but are not noted in `written`.
// Later map insertions leave it valid.
std::span<std::uint8_t> DiskDrive::Sector(std::uint64_t lba) {
  if (lba >= SectorCount()) throw std::out_of_range("sector beyond the disk");
  if (!backing) return {bytes.data() + lba * 512, 512};
  auto it = overlay.find(lba);
  if (it == overlay.end()) {
    std::array<std::uint8_t, 512> sector{};
    if (!backing(lba, sector.data())) throw std::runtime_error("the disk cannot be read");
    it = overlay.emplace(lba, sector).first;
  }
  return it->second;
}

bool DiskDrive::Load(std::uint64_t lba, unsigned count, std::uint8_t* to) {
  if (!backing) {
    std::copy_n(bytes.begin() + lba * 512, std::size_t{count} * 512, to);
    return true;
  }
  try {
    for (unsigned i = 0; i < count; ++i) std::copy_n(Sector(lba + i).begin(), 512, to + 512 * i);
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

// The caller keeps the range within the disk; neither branch tests it.
bool DiskDrive::Store(std::uint64_t lba, unsigned count, const std::uint8_t* from) {
  if (!backing) {
    std::copy_n(from, std::size_t{count} * 512, bytes.begin() + lba * 512);
    return true;
  }
  for (unsigned i = 0; i < count; ++i) {
    // A missing entry is created without asking the reader, as all 512 bytes are replaced.
    std::copy_n(from + 512 * i, 512, overlay[lba + i].begin());
    written.insert(lba + i);
  }
  return true;
}

std::uint64_t DiskDrive::Lba(unsigned c, unsigned h, unsigned s) const {
  // Sectors count from 1: with 16 heads and 63 sectors, C1 H2 S3 is 18 * 63 + 2 = 1136.
  return (std::uint64_t{c} * heads + h) * sectors + (s - 1);
}

std::span<std::uint8_t> DiskDrive::Chs(unsigned c, unsigned h, unsigned s) {
  return Sector(Lba(c, h, s));
}

}  // namespace varno::pcemu
