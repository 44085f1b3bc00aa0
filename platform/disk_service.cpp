/*
 * Turns calls made in plain numbers into backend requests, and the packed answers back into plain
 * numbers. Transfers other than the single-attempt write share one retry loop that resets the
 * drive between attempts. CHS transfers cut the cylinder to ten bits on the way, so 1025 reaches
 * the backend as 1, while LBA transfers pass their address whole.
 */
#include "platform/disk_service.h"

namespace varno {

namespace {

// Only bits 0-9 of a cylinder reach the BIOS.
int PackedCylinder(int cylinder) { return cylinder & 0x3FF; }

template <typename Transfer>
DiskStatus WithRetries(DiskBackend& backend, int drive, Transfer transfer) {
  // With kAttempts at 5, a transfer that keeps failing runs five times with four resets between;
  // the fifth status is returned without another reset. Each attempt repeats the whole transfer.
  int attemptsLeft = DiskService::kAttempts;
  for (;;) {
    const DiskStatus status = transfer();
    if (status == 0) return 0;
    if (--attemptsLeft == 0) return status;
    const DiskStatus reset = backend.Reset(drive);
    if (reset != 0) return reset;
  }
}

}  // namespace

DiskStatus DiskService::ReadSectors(int drive, int head, int cylinder, int sector, int count,
                                    std::uint8_t* buffer) {
  return WithRetries(backend_, drive, [&] {
    return backend_.Read(drive, head, PackedCylinder(cylinder), sector, count, buffer);
  });
}

DiskStatus DiskService::WriteSectors(int drive, int head, int cylinder, int sector, int count,
                                     const std::uint8_t* buffer) {
  return WithRetries(backend_, drive, [&] {
    return backend_.Write(drive, head, PackedCylinder(cylinder), sector, count, buffer);
  });
}

DiskStatus DiskService::ExtendedWriteSectors(int drive, std::uint64_t lba, int count,
                                             const std::uint8_t* buffer) {
  return WithRetries(backend_, drive,
                     [&] { return backend_.ExtendedWrite(drive, lba, count, buffer); });
}

DiskStatus DiskService::ExtendedReadSectors(int drive, std::uint64_t lba, int count,
                                            std::uint8_t* buffer) {
  return WithRetries(backend_, drive,
                     [&] { return backend_.ExtendedRead(drive, lba, count, buffer); });
}

DiskStatus DiskService::WriteSectorsOnce(int drive, int head, int cylinder, int sector,
                                         int count, const std::uint8_t* buffer) {
  return backend_.Write(drive, head, PackedCylinder(cylinder), sector, count, buffer);
}

DiskStatus DiskService::GetDriveGeometry(int drive, DiskGeometry& geometry) {
  const DriveParameters p = backend_.GetParameters(drive);
  // A highestCylinder of 1023, highestHead of 254 and sectorByte of FFh give 1024, 255 and 63. The
  // fields are filled whatever the status, so check the result before using them.
  geometry.Cylinders = static_cast<std::int16_t>((p.highestCylinder & 0x3FF) + 1);
  geometry.Heads = static_cast<std::int16_t>(p.highestHead + 1);
  geometry.SectorsPerTrack = static_cast<std::int16_t>(p.sectorByte & 0x3F);
  return p.status & 0xFF;
}

int DiskService::CountHardDisks() {
  const DriveParameters p = backend_.GetParameters(kHardDisk);
  if (p.carry) return -1;
  return p.driveCount;
}

int DiskService::QueryDiskExtensions(int drive) {
  const ExtensionsAnswer a = backend_.CheckExtensions(drive);
  if (a.carry || a.bx != 0xAA55) return 0;
  // Version 21h with bitmap 5 gives 2105h; the mask keeps higher bitmap bits out of the version
  // byte.
  return (a.majorVersion & 0xFF) * 256 + (a.supportBitmap & 0xFF);
}

DiskStatus DiskService::GetExtendedDriveParameters(int drive, ExtendedParameterBuffer& buffer) {
  buffer.fill(0);
  // Function 48h expects the buffer's size in its first word, low byte first.
  buffer[0] = 66;
  buffer[1] = 0;
  return backend_.GetExtendedParameters(drive, buffer) & 0xFF;
}

}  // namespace varno
