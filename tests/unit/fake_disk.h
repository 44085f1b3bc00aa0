// An in-memory disk 80h for the tests: chosen geometry and extension
// answers, every byte kept, transfers and resets counted, and any transfer
// or reset made to fail with a chosen status.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "install/disk_service.h"

namespace varno::test {

class FakeDisk : public DiskBackend {
 public:
  enum class Extensions { Modern, None, Outdated };

  FakeDisk(int cylinders, int heads, int sectors, std::int64_t totalSectors = 0)
      : cylinders_(cylinders), heads_(heads), sectors_(sectors) {
    total_ = totalSectors ? totalSectors : std::int64_t{cylinders} * heads * sectors;
  }

  Extensions extensions = Extensions::None;
  int driveCount = 1;
  DiskStatus geometryStatus = 0;
  DiskStatus extendedStatus = 0;
  // Answers of the extensions check: AA55h unless changed.
  std::uint16_t extensionsSignature = 0xAA55;

  // Transfer number n (1-based, reads and writes counted together) fails
  // with the mapped status; likewise reset number n.
  std::map<int, DiskStatus> failTransfer, failReset;
  // Or decide per call: return non-zero to fail.
  std::function<DiskStatus(bool write, int cylinder, int head, int sector, int count)> failIf;

  int transfers = 0, resets = 0, writes = 0, reads = 0;
  // Every successful write: first LBA and sector count.
  std::vector<std::pair<std::int64_t, int>> writeLog;

  std::int64_t Lba(int cylinder, int head, int sector) const {
    return (std::int64_t{cylinder} * heads_ + head) * sectors_ + sector - 1;
  }
  std::uint8_t* Sector(std::int64_t lba) {
    auto& s = data_[lba];
    if (s.empty()) s.assign(kSectorSize, 0);
    return s.data();
  }
  std::vector<std::uint8_t> SectorCopy(std::int64_t lba) {
    return {Sector(lba), Sector(lba) + kSectorSize};
  }
  void SetSector(std::int64_t lba, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(Sector(lba), bytes.data(), std::min<std::size_t>(bytes.size(), kSectorSize));
  }
  std::int64_t total() const { return total_; }

  DiskStatus Read(int, int head, int cylinder, int sector, int count,
                  std::uint8_t* buffer) override {
    ++transfers;
    ++reads;
    if (DiskStatus s = Failure(false, cylinder, head, sector, count)) return s;
    for (int i = 0; i < count; ++i)
      std::memcpy(buffer + i * kSectorSize, Sector(Lba(cylinder, head, sector) + i), kSectorSize);
    return 0;
  }

  DiskStatus Write(int, int head, int cylinder, int sector, int count,
                   const std::uint8_t* buffer) override {
    ++transfers;
    ++writes;
    if (DiskStatus s = Failure(true, cylinder, head, sector, count)) return s;
    for (int i = 0; i < count; ++i)
      std::memcpy(Sector(Lba(cylinder, head, sector) + i), buffer + i * kSectorSize, kSectorSize);
    writeLog.push_back({Lba(cylinder, head, sector), count});
    return 0;
  }

  DiskStatus Reset(int) override {
    ++resets;
    auto it = failReset.find(resets);
    return it == failReset.end() ? 0 : it->second;
  }

  DriveParameters GetParameters(int) override {
    DriveParameters p;
    p.status = geometryStatus;
    p.carry = geometryStatus != 0;
    p.highestCylinder = cylinders_ - 1;
    p.highestHead = heads_ - 1;
    p.sectorByte = sectors_ | (((cylinders_ - 1) >> 2) & 0xC0);
    p.driveCount = driveCount;
    return p;
  }

  ExtensionsAnswer CheckExtensions(int) override {
    ExtensionsAnswer a;
    if (extensions == Extensions::None) return a;
    a.carry = false;
    a.bx = extensionsSignature;
    a.majorVersion = 0x30;
    a.supportBitmap = 1;
    return a;
  }

  DiskStatus GetExtendedParameters(int, ExtendedParameterBuffer& buffer) override {
    if (extendedStatus) return extendedStatus;
    auto put = [&](int at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) buffer[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    if (extensions == Extensions::Modern) {
      put(4, static_cast<std::uint32_t>(total_ / (std::int64_t{heads_} * sectors_)));
      put(8, heads_);
      put(12, sectors_);
    }
    return 0;
  }

 private:
  DiskStatus Failure(bool write, int cylinder, int head, int sector, int count) {
    auto it = failTransfer.find(transfers);
    if (it != failTransfer.end()) return it->second;
    if (failIf) return failIf(write, cylinder, head, sector, count);
    if (Lba(cylinder, head, sector) + count > total_) return kStatusSectorNotFound;
    return 0;
  }

  int cylinders_, heads_, sectors_;
  std::int64_t total_;
  std::map<std::int64_t, std::vector<std::uint8_t>> data_;
};

// Writes a partition entry into a sector image.
inline void PutEntry(std::uint8_t* mbr, int k, std::uint8_t status, std::uint8_t type,
                     std::uint32_t start, std::uint32_t count) {
  std::uint8_t* e = mbr + 0x1BE + 16 * (k - 1);
  e[0] = status;
  e[4] = type;
  for (int i = 0; i < 4; ++i) {
    e[8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    e[12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  }
}

inline void PutSignature(std::uint8_t* mbr) {
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
}

}  // namespace varno::test
