/*
 * Checks DiskService against FakeDisk, a disk in memory that counts transfers, resets and flushes
 * and fails them on demand. Each case sets the faults first, then sends calls through the service
 * and compares the returned status with the counters and the stored sectors. The later tests cover
 * how the service passes on cylinder numbers and how it reads the BIOS-style answers about
 * geometry and extensions. The fault maps count from 1, and the counters run on for the life of a
 * FakeDisk, so cases that compare them start with a new one.
 */
#include "platform/disk_service.h"

#include <gtest/gtest.h>

#include "unit/fake_disk.h"

namespace varno {
namespace {

using test::FakeDisk;

// Zero-filled, so a test has to set only the bytes it looks for.
std::vector<std::uint8_t> Buffer(int sectors) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(sectors) * kSectorSize);
}

// The retry policy of ReadSectors, WriteSectors and ExtendedWriteSectors:
// up to five transfers, a reset between two of them, a failing reset ends
// the loop.
TEST(DiskServiceRetry, Cases) {
  // The map keys are the running numbers of the transfer or reset that fails, the values the
  // status it fails with.
  struct Case {
    const char* name;
    std::map<int, DiskStatus> failTransfer;
    std::map<int, DiskStatus> failReset;
    DiskStatus expected;
    int transfers;
    int resets;
  };
  // In the last case transfers 1 to 3 fail with 10h and each is followed by a reset; the third
  // reset fails with AAh, which ends the loop and replaces the status of the transfer: 3
  // transfers, 3 resets.
  const Case cases[] = {
      {"first transfer good", {}, {}, 0, 1, 0},
      {"four fails then good", {{1, 0x80}, {2, 0x80}, {3, 0x80}, {4, 0x80}}, {}, 0, 5, 4},
      {"five fails: status of the fifth, no reset after it",
       {{1, 0x80}, {2, 0x80}, {3, 0x80}, {4, 0x80}, {5, 0x20}}, {}, 0x20, 5, 4},
      {"first fails, reset fails: the reset's status", {{1, 0x80}}, {{1, 0x05}}, 0x05, 1, 1},
      {"third reset fails", {{1, 0x10}, {2, 0x10}, {3, 0x10}}, {{3, 0xAA}}, 0xAA, 3, 3},
  };
  enum Kind { kRead, kWrite, kExtendedWrite };
  for (const Kind kind : {kRead, kWrite, kExtendedWrite}) {
    for (const Case& c : cases) {
      FakeDisk disk(DiskGeometry{100, 16, 63});
      disk.failTransfer = c.failTransfer;
      disk.failReset = c.failReset;
      DiskService service(disk);
      auto buffer = Buffer(1);
      // All three kinds address the same sector: head 0, cylinder 0, sector 1 is LBA 0.
      const DiskStatus status =
          kind == kRead    ? service.ReadSectors(kHardDisk, 0, 0, 1, 1, buffer.data())
          : kind == kWrite ? service.WriteSectors(kHardDisk, 0, 0, 1, 1, buffer.data())
                           : service.ExtendedWriteSectors(kHardDisk, 0, 1, buffer.data());
      SCOPED_TRACE(std::string(c.name) + " (kind " + std::to_string(kind) + ")");
      EXPECT_EQ(status, c.expected);
      EXPECT_EQ(disk.transfers, c.transfers);
      EXPECT_EQ(disk.resets, c.resets);
      // reads and writes count attempts, so retries are included here.
      EXPECT_EQ(kind == kRead ? disk.reads : disk.writes, c.transfers);
      if (kind == kExtendedWrite) {
        // The retries repeat one request and do not count as new ones; the fault maps by request
        // number rely on this.
        EXPECT_EQ(disk.writeRequests, 1) << "one request";
      }
    }
  }
}

TEST(DiskServiceRetry, WriteSectorsOnceMakesOneAttempt) {
  FakeDisk disk(DiskGeometry{100, 16, 63});
  disk.failTransfer[1] = 0x80;
  DiskService service(disk);
  auto buffer = Buffer(8);
  // The status of the failed transfer comes back as it is, with no reset and no second try.
  EXPECT_EQ(service.WriteSectorsOnce(kHardDisk, 0, 0, 3, 8, buffer.data()), 0x80);
  EXPECT_EQ(disk.transfers, 1);
  EXPECT_EQ(disk.resets, 0);
}

TEST(DiskServiceRetry, RetriedWriteLandsOnTheDisk) {
  FakeDisk disk(DiskGeometry{100, 16, 63});
  disk.failTransfer[1] = 0x80;
  DiskService service(disk);
  auto data = Buffer(1);
  data[0] = 0xAB;
  data[511] = 0xCD;
  // The service takes head before cylinder, while ReadChs takes cylinder first: both calls mean
  // cylinder 2, head 1, sector 3.
  ASSERT_EQ(service.WriteSectors(kHardDisk, 1, 2, 3, 1, data.data()), 0);
  const auto stored = disk.ReadChs(2, 1, 3);
  EXPECT_EQ(stored[0], 0xAB);
  EXPECT_EQ(stored[511], 0xCD);
  // The failed attempt and its retry leave one sector in all, so nothing landed at another
  // address.
  EXPECT_EQ(disk.StoredSectors(), 1u);
}

// Faults placed by write request and by flush: reads, retries and faults of
// other requests do not move the count. The run: a read, a retried write of
// sector 5, a read, a retried write of sector 6, a single-attempt write of
// sector 7, a read; sector 6 once by CHS and once by LBA (function 43h).
TEST(FakeDiskFaults, ByWriteRequestAndByFlush) {
  using Fault = FakeDisk::Fault;
  constexpr bool T = FakeDisk::kTransient, P = FakeDisk::kPermanent;
  // failTransfer counts reads and writes alike, attempt by attempt; failWriteRequest and failFlush
  // count by request, and their flag tells whether the fault passes after one attempt or stays for
  // all retries.
  struct Case {
    const char* name;
    std::map<int, DiskStatus> failTransfer;
    std::map<int, Fault> failWriteRequest, failFlush;
    std::vector<DiskStatus> statuses;  // of the three writes
    int attempts, flushes;
    std::vector<bool> stored;          // sectors 5, 6, 7 hold the data
  };
  // In the case with a retry of request 1, transfer 1 is the opening read and transfer 2 the first
  // write, which fails and is repeated. Request 2 then fails five times and request 3 works: 2 + 5
  // + 1 = 8 attempts, but 2 flushes, since a failed write is not flushed. With flush 2 always
  // failing, each of the five attempts stores the data before its flush fails, so 1 + 5 + 1 = 7
  // attempts make 7 flushes and sector 6 holds the data despite the error.
  const Case cases[] = {
      {"no fault", {}, {}, {}, {0, 0, 0}, 3, 3, {true, true, true}},
      {"request 2 once: its retry works", {}, {{2, {0x80, T}}}, {}, {0, 0, 0}, 4, 3,
       {true, true, true}},
      {"request 2 always: five attempts fail", {}, {{2, {0x80, P}}}, {}, {0, 0x80, 0}, 7, 2,
       {true, false, true}},
      {"request 3 once: a single attempt has no retry", {}, {{3, {0x04, T}}}, {}, {0, 0, 0x04}, 3,
       2, {true, true, false}},
      {"a retry of request 1 does not shift request 2", {{2, 0x80}}, {{2, {0x20, P}}}, {},
       {0, 0x20, 0}, 8, 2, {true, false, true}},
      {"flush 2 once: stored, the retry flushes", {}, {}, {{2, {0x20, T}}}, {0, 0, 0}, 4, 4,
       {true, true, true}},
      {"flush 2 always: stored, the write fails", {}, {}, {{2, {0x20, P}}}, {0, 0x20, 0}, 7, 7,
       {true, true, true}},
  };
  for (const bool extended : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (extended ? " (by LBA)" : ""));
      FakeDisk disk(DiskGeometry{100, 16, 63});
      disk.failTransfer = c.failTransfer;
      disk.failWriteRequest = c.failWriteRequest;
      disk.failFlush = c.failFlush;
      DiskService service(disk);
      auto in = Buffer(1), data = Buffer(1);
      data[0] = 0xA5;
      std::vector<DiskStatus> statuses;
      EXPECT_EQ(service.ReadSectors(kHardDisk, 0, 0, 1, 1, in.data()), 0);
      statuses.push_back(service.WriteSectors(kHardDisk, 0, 0, 5, 1, data.data()));
      EXPECT_EQ(service.ReadSectors(kHardDisk, 0, 0, 2, 1, in.data()), 0);
      // LBA counts from 0 and sectors from 1, so LBA 5 is sector 6 of the first track and both
      // forms expect the same results.
      statuses.push_back(extended ? service.ExtendedWriteSectors(kHardDisk, 5, 1, data.data())
                                  : service.WriteSectors(kHardDisk, 0, 0, 6, 1, data.data()));
      statuses.push_back(service.WriteSectorsOnce(kHardDisk, 0, 0, 7, 1, data.data()));
      EXPECT_EQ(service.ReadSectors(kHardDisk, 0, 0, 3, 1, in.data()), 0);
      EXPECT_EQ(statuses, c.statuses);
      EXPECT_EQ(disk.writeRequests, 3);
      EXPECT_EQ(disk.writes, c.attempts);
      EXPECT_EQ(disk.flushes, c.flushes);
      EXPECT_EQ(disk.reads, 3);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(disk.ReadChs(0, 0, 5 + k)[0] == 0xA5, c.stored[k]) << "sector " << 5 + k;
    }
  }
}

// Only bits 0-9 of the cylinder reach the disk.
TEST(DiskServiceAddress, CylinderAbove1023Wraps) {
  FakeDisk disk(DiskGeometry{1024, 16, 63});
  DiskService service(disk);
  auto buffer = Buffer(1);
  // Pairs of the cylinder given and the one the disk must see, for example 3000 - 2 * 1024 = 952.
  for (const auto& [given, seen] : std::vector<std::pair<int, int>>{
           {1024, 0}, {1025, 1}, {2047, 1023}, {3000, 3000 % 1024}, {5, 5}}) {
    disk.log.clear();
    // The low byte of the given cylinder marks the sector, B8h for 3000, so the check below can
    // tell which write reached it.
    buffer[0] = static_cast<std::uint8_t>(given);
    ASSERT_EQ(service.WriteSectors(kHardDisk, 2, given, 4, 1, buffer.data()), 0) << given;
    ASSERT_EQ(service.ReadSectors(kHardDisk, 2, given, 4, 1, buffer.data()), 0) << given;
    // One entry for the write and one for the read, in this order; both directions have to wrap
    // alike, or data would be read back from another cylinder.
    ASSERT_EQ(disk.log.size(), 2u);
    EXPECT_EQ(disk.log[0].cylinder, seen) << given;
    EXPECT_EQ(disk.log[1].cylinder, seen) << given;
    EXPECT_EQ(disk.ReadChs(seen, 2, 4)[0], static_cast<std::uint8_t>(given)) << given;
  }
  disk.log.clear();
  ASSERT_EQ(service.WriteSectorsOnce(kHardDisk, 0, 1024, 1, 1, buffer.data()), 0);
  EXPECT_EQ(disk.log.at(0).cylinder, 0);
}

TEST(DiskServiceGeometry, FromTheParametersAnswer) {
  FakeDisk disk;
  DriveParameters p;
  p.highestCylinder = 1023;
  p.highestHead = 254;
  // The low six bits are the sectors per track, the top two are bits 8-9 of the highest cylinder.
  // The service must mask them off, or it would report 255 sectors instead of 63.
  p.sectorByte = 63 | 0xC0;
  p.driveCount = 1;
  disk.parameters = p;
  DiskService service(disk);
  DiskGeometry g;
  EXPECT_EQ(service.GetDriveGeometry(kHardDisk, g), 0);
  // The answer holds the highest numbers, counted from 0 for cylinders and heads, so both gain
  // one; sectors count from 1 and stay as they are.
  EXPECT_EQ(g.Cylinders, 1024);
  EXPECT_EQ(g.Heads, 255);
  EXPECT_EQ(g.SectorsPerTrack, 63);
  EXPECT_EQ(service.CountHardDisks(), 1);

  p.status = 0x07;
  p.carry = true;
  disk.parameters = p;
  EXPECT_EQ(service.GetDriveGeometry(kHardDisk, g), 0x07);
  // A failed query gives -1, which a caller can tell from a count of 0.
  EXPECT_EQ(service.CountHardDisks(), -1);
}

// Every geometry a backend reports through ParametersFor comes back whole,
// the cylinder bits 8-9 travelling in the sector byte.
TEST(DiskServiceGeometry, RoundTripThroughTheBiosAnswer) {
  // For 519 cylinders the highest is 518 = 206h: the low byte is 06h, and the upper bits make the
  // sector byte 80h + 3Fh = BFh. 256 cylinders are the most that need no upper bits, and 256 heads
  // give the largest head byte, FFh.
  for (const DiskGeometry& g : std::vector<DiskGeometry>{
           {1, 1, 1}, {129, 16, 63}, {256, 2, 17}, {519, 128, 63}, {1023, 32, 63},
           {1024, 256, 63}, {1024, 255, 63}}) {
    FakeDisk disk(g);
    DiskService service(disk);
    DiskGeometry got;
    ASSERT_EQ(service.GetDriveGeometry(kHardDisk, got), 0);
    EXPECT_EQ(got.Cylinders, g.Cylinders);
    EXPECT_EQ(got.Heads, g.Heads);
    EXPECT_EQ(got.SectorsPerTrack, g.SectorsPerTrack);
  }
}

TEST(DiskServiceExtensions, PresenceAndModes) {
  FakeDisk modern(DiskGeometry{1024, 255, 63}, 0, BiosMode::Modern);
  FakeDisk none(DiskGeometry{1024, 255, 63}, 0, BiosMode::NoExtensions);
  FakeDisk outdated(DiskGeometry{1024, 255, 63}, 0, BiosMode::Outdated);
  EXPECT_EQ(DiskService(modern).QueryDiskExtensions(kHardDisk), 0x2101);
  EXPECT_EQ(DiskService(none).QueryDiskExtensions(kHardDisk), 0);
  // Only the high byte is compared, which carries the version: 2101h / 256 = 21h.
  EXPECT_EQ(DiskService(outdated).QueryDiskExtensions(kHardDisk) / 256, 0x21);

  // Answer without the AA55h signature: absent.
  ExtensionsAnswer noSignature;
  noSignature.carry = false;
  // The signature with its bytes swapped. The clear carry, the version and the support bit all
  // speak for extensions, so the signature alone must decide.
  noSignature.bx = 0x55AA;
  noSignature.majorVersion = 0x30;
  noSignature.supportBitmap = 1;
  modern.extensions = noSignature;
  EXPECT_EQ(DiskService(modern).QueryDiskExtensions(kHardDisk), 0);
}

}  // namespace
}  // namespace varno
