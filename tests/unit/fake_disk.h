// A disk of bytes for the unit tests: a DiskBackend with a chosen geometry
// and extension mode whose sectors live in memory (sparse: sectors never
// written read as zeros, so a 2 TiB disk costs nothing), with counters of
// transfers and resets and hooks that fail chosen calls.
//
//   FakeDisk disk(DiskGeometry{1024, 255, 63});            // total = C * H * S
//   disk.failTransfer[1] = 0x80;               // the first transfer times out
//   DiskService service(disk);
//   service.ReadSectors(0x80, 0, 0, 1, 1, buf);
//   EXPECT_EQ(disk.transfers, 2);
//
// Write faults can also be placed by write request, whatever reads and
// retries happen around them: one request is one WriteSectors,
// WriteSectorsOnce or ExtendedWriteSectors call with all its attempts (an attempt that follows a
// failed write of the same sectors and a good reset is a retry).
//
//   disk.failWriteRequest[3] = {0x80, FakeDisk::kPermanent};  // 3rd request fails
//   disk.failFlush[1] = {0x20, FakeDisk::kTransient};  // 1st flush fails, its retry works
//
// Every write attempt that stores its data ends with a flush; a failed flush
// leaves the data stored (as the page cache does after a failed fdatasync)
// and answers with its status.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/disk_backends.h"
#include "platform/disk_service.h"
#include "forwarding_backend.h"

namespace varno::test {

class FakeDisk final : public DiskBackend {
 public:
  using SectorBytes = std::array<std::uint8_t, kSectorSize>;

  struct Transfer {
    bool write = false;
    int drive = 0, head = 0, cylinder = 0, sector = 0, count = 0;
    bool ok = false;  // carried out (set after the transfer)
    int request = 0;  // writes: the write request this attempt belongs to
    bool retry = false;  // writes: not the request's first attempt
    bool extended = false;  // by LBA (function 43h); head, cylinder and sector are 0
    std::uint64_t lba = 0;  // the first sector, either way
    bool held = false;  // made while the flushes were held (HoldFlushes)
    int flushCallsBefore = 0;  // the Flush calls made before it
  };

  // A fault placed by write request or by flush: transient hits only the
  // first attempt (its retry works), permanent every attempt of the request.
  static constexpr bool kTransient = false, kPermanent = true;
  struct Fault {
    DiskStatus status = kStatusTimeout;
    bool permanent = kTransient;
  };

  explicit FakeDisk(DiskGeometry g = {1024, 255, 63}, std::uint64_t total = 0,
                    BiosMode m = BiosMode::Modern)
      : geometry(g),
        totalSectors(total != 0 ? total
                                : static_cast<std::uint64_t>(g.Cylinders) * g.Heads *
                                      g.SectorsPerTrack),
        mode(m) {}
  // Cylinders, heads and sectors per track; total sectors (0 = C * H * S).
  explicit FakeDisk(int cylinders, int heads, int sectors, std::uint64_t total = 0,
           BiosMode m = BiosMode::NoExtensions)
      : FakeDisk(DiskGeometry{static_cast<std::int16_t>(cylinders),
                              static_cast<std::int16_t>(heads),
                              static_cast<std::int16_t>(sectors)},
                 total, m) {}

  // --- what the disk is -------------------------------------------------
  DiskGeometry geometry;
  std::uint64_t totalSectors;
  BiosMode mode;
  bool readOnly = false;  // writes answer 03h

  // --- failures ---------------------------------------------------------
  // Transfer k (1-based, reads and writes counted together) answers with
  // this status instead of moving data; the same for reset k.
  std::map<int, DiskStatus> failTransfer;
  std::map<int, DiskStatus> failReset;
  // Write request k (1-based, reads and retries not counted) answers with
  // the fault's status and stores nothing; flush k (1-based, one per write
  // attempt that stored its data) stores the data and answers the status.
  std::map<int, Fault> failWriteRequest;
  std::map<int, Fault> failFlush;
  // Optional: decides a transfer's status (0 = carry it out); runs after
  // failTransfer and failWriteRequest found nothing.
  std::function<DiskStatus(const Transfer&)> onTransfer;
  // Raw answers of 08h, 41h and 48h instead of those built from geometry
  // and mode (48h: a non-zero status fails the call).
  std::optional<DriveParameters> parameters;
  std::optional<ExtensionsAnswer> extensions;
  std::optional<DiskStatus> extendedStatus;
  // Replaces the filled 48h buffer (after the status check).
  std::function<void(ExtendedParameterBuffer&)> extendedBuffer;

  // --- what happened ----------------------------------------------------
  int transfers = 0, reads = 0, writes = 0, resets = 0;
  int writeRequests = 0, flushes = 0;
  std::vector<Transfer> log;
  // HoldFlushes and Flush as the caller made them (the bytes are stored at
  // once either way).
  bool holding = false;
  int flushCalls = 0;

  // --- the bytes --------------------------------------------------------
  std::uint64_t Lba(int cylinder, int head, int sector) const {
    return ChsByteOffset(geometry, cylinder, head, sector) / kSectorSize;
  }
  SectorBytes ReadLba(std::uint64_t lba) const {
    const auto it = sectors_.find(lba);
    return it == sectors_.end() ? SectorBytes{} : it->second;
  }
  void WriteLba(std::uint64_t lba, const SectorBytes& data) { sectors_[lba] = data; }
  void WriteLba(std::uint64_t lba, const std::vector<std::uint8_t>& data) {
    SectorBytes s{};
    std::memcpy(s.data(), data.data(), std::min(data.size(), s.size()));
    sectors_[lba] = s;
  }
  SectorBytes ReadChs(int cylinder, int head, int sector) const {
    return ReadLba(Lba(cylinder, head, sector));
  }
  void WriteChs(int cylinder, int head, int sector, const SectorBytes& data) {
    WriteLba(Lba(cylinder, head, sector), data);
  }
  // Sector 1 (cylinder 0, head 0, sector 1), the MBR.
  SectorBytes Mbr() const { return ReadLba(0); }
  void SetMbr(const SectorBytes& data) { WriteLba(0, data); }
  // The stored bytes of one sector, zeros until written.
  std::uint8_t* Sector(std::uint64_t lba) { return sectors_[lba].data(); }
  std::vector<std::uint8_t> SectorCopy(std::uint64_t lba) const {
    const SectorBytes s = ReadLba(lba);
    return {s.begin(), s.end()};
  }
  void SetSector(std::uint64_t lba, const std::vector<std::uint8_t>& data) { WriteLba(lba, data); }
  // Every successful write (by CHS or by LBA) as (first LBA, sector
  // count), in order.
  std::vector<std::pair<std::uint64_t, int>> WriteLog() const {
    std::vector<std::pair<std::uint64_t, int>> out;
    for (const Transfer& t : log)
      if (t.write && t.ok) out.push_back({t.lba, t.count});
    return out;
  }
  // How many sectors were ever written or set.
  std::size_t StoredSectors() const { return sectors_.size(); }

  // --- DiskBackend ------------------------------------------------------
  DiskStatus Read(int drive, int head, int cylinder, int sector, int count,
                  std::uint8_t* buffer) override {
    Transfer t{false, drive, head, cylinder, sector, count};
    t.lba = Lba(cylinder, head, sector);
    last_ = Last::Other;
    if (const DiskStatus s = Begin(t)) return s;
    log.back().ok = true;
    const std::uint64_t first = t.lba;
    for (int i = 0; i < count; ++i) {
      const SectorBytes data = ReadLba(first + i);
      std::memcpy(buffer + static_cast<std::size_t>(i) * kSectorSize, data.data(), kSectorSize);
    }
    return 0;
  }

  DiskStatus Write(int drive, int head, int cylinder, int sector, int count,
                   const std::uint8_t* buffer) override {
    Transfer t{true, drive, head, cylinder, sector, count};
    t.lba = Lba(cylinder, head, sector);
    return WriteRequest(t, buffer);
  }

  DiskStatus ExtendedWrite(int drive, std::uint64_t lba, int count,
                           const std::uint8_t* buffer) override {
    Transfer t{true, drive, 0, 0, 0, count};
    t.extended = true;
    t.lba = lba;
    return WriteRequest(t, buffer);
  }

  void HoldFlushes(bool hold) override { holding = hold; }
  DiskStatus Flush(int /*drive*/) override {
    ++flushCalls;
    return 0;
  }

  DiskStatus Reset(int /*drive*/) override {
    ++resets;
    const auto it = failReset.find(resets);
    const DiskStatus s = it == failReset.end() ? 0 : it->second;
    last_ = last_ == Last::FailedWrite && s == 0 ? Last::ResetAfterFailedWrite : Last::Other;
    return s;
  }

  // The medium holds totalSectors, whatever the geometry says.
  std::uint64_t MediumSectors() override { return totalSectors; }

  DriveParameters GetParameters(int /*drive*/) override {
    return parameters ? *parameters : ParametersFor(geometry);
  }

  ExtensionsAnswer CheckExtensions(int /*drive*/) override {
    return extensions ? *extensions : ExtensionsFor(mode);
  }

  DiskStatus GetExtendedParameters(int /*drive*/, ExtendedParameterBuffer& buffer) override {
    if (extendedStatus && *extendedStatus != 0) return *extendedStatus;
    const DiskStatus s = FillExtendedParameters(mode, geometry, totalSectors, buffer);
    if (s == 0 && extendedBuffer) extendedBuffer(buffer);
    return s;
  }

 private:
  enum class Last { Other, FailedWrite, ResetAfterFailedWrite };

  static bool SameAddress(const Transfer& a, const Transfer& b) {
    return a.drive == b.drive && a.extended == b.extended && a.head == b.head &&
           a.cylinder == b.cylinder && a.sector == b.sector && a.lba == b.lba &&
           a.count == b.count;
  }

  // One write attempt, counted as a new request unless it repeats the
  // failed write before it after a good reset.
  DiskStatus WriteRequest(Transfer t, const std::uint8_t* buffer) {
    t.retry = last_ == Last::ResetAfterFailedWrite && SameAddress(t, failedWrite_) &&
              buffer == failedBuffer_;
    if (!t.retry) {
      ++writeRequests;
      flushFault_.reset();
    }
    t.request = writeRequests;
    const DiskStatus s = WriteAttempt(t, buffer);
    last_ = s != 0 ? Last::FailedWrite : Last::Other;
    failedWrite_ = t;
    failedBuffer_ = buffer;
    return s;
  }

  DiskStatus WriteAttempt(const Transfer& t, const std::uint8_t* buffer) {
    if (const DiskStatus s = Begin(t)) return s;
    if (readOnly) return kStatusWriteProtected;
    log.back().ok = true;
    const std::uint64_t first = t.lba;
    for (int i = 0; i < t.count; ++i) {
      SectorBytes data;
      std::memcpy(data.data(), buffer + static_cast<std::size_t>(i) * kSectorSize, kSectorSize);
      sectors_[first + i] = data;
    }
    ++flushes;
    if (const auto it = failFlush.find(flushes); it != failFlush.end()) {
      if (it->second.permanent) flushFault_ = it->second.status;
      return it->second.status;
    }
    return t.retry && flushFault_ ? *flushFault_ : 0;
  }

  DiskStatus Begin(const Transfer& t) {
    ++transfers;
    ++(t.write ? writes : reads);
    log.push_back(t);
    log.back().held = holding;
    log.back().flushCallsBefore = flushCalls;
    const auto it = failTransfer.find(transfers);
    if (it != failTransfer.end()) return it->second;
    if (t.write) {
      const auto f = failWriteRequest.find(t.request);
      if (f != failWriteRequest.end() && (f->second.permanent || !t.retry)) return f->second.status;
    }
    if (onTransfer) {
      if (const DiskStatus s = onTransfer(t)) return s;
    }
    if (t.drive != kHardDisk) return kStatusBadCommand;
    if (t.extended) {
      const ExtensionsAnswer a = extensions ? *extensions : ExtensionsFor(mode);
      if (a.carry || a.bx != 0xAA55) return kStatusBadCommand;
      return CheckExtendedTransfer(totalSectors, t.lba, t.count);
    }
    return CheckTransfer(geometry, totalSectors, t.cylinder, t.head, t.sector, t.count);
  }

  std::map<std::uint64_t, SectorBytes> sectors_;
  // What the last call was, to tell a retry from a new write request.
  Last last_ = Last::Other;
  Transfer failedWrite_;
  const std::uint8_t* failedBuffer_ = nullptr;
  // A permanent flush fault of the current write request.
  std::optional<DiskStatus> flushFault_;
};

// Writes partition entry k (1..4) into a sector image.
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

// A disk that stores something other than it was given: one bit of sector
// corruptLba flips after every good write over it (-1 = none).
class CorruptingDisk final : public ForwardingBackend {
 public:
  explicit CorruptingDisk(FakeDisk& disk, std::int64_t lba = -1)
      : ForwardingBackend(disk), corruptLba(lba), disk_(disk) {}
  std::int64_t corruptLba;

  DiskStatus Write(int drive, int head, int cylinder, int sector, int count,
                   const std::uint8_t* buffer) override {
    return Corrupt(ForwardingBackend::Write(drive, head, cylinder, sector, count, buffer),
                   disk_.Lba(cylinder, head, sector), count);
  }
  DiskStatus ExtendedWrite(int drive, std::uint64_t lba, int count,
                           const std::uint8_t* buffer) override {
    return Corrupt(ForwardingBackend::ExtendedWrite(drive, lba, count, buffer), lba, count);
  }

 private:
  DiskStatus Corrupt(DiskStatus s, std::uint64_t lba, int count) {
    const auto first = static_cast<std::int64_t>(lba);
    if (s == 0 && corruptLba >= first && corruptLba < first + count)
      disk_.Sector(static_cast<std::uint64_t>(corruptLba))[100] ^= 1;
    return s;
  }
  FakeDisk& disk_;
};

}  // namespace varno::test
