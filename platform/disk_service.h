// Sector operations on BIOS drive 80h, written once against a backend that
// stands for the BIOS disk service (INT 13h). The backend is an image file,
// a block device, or in the tests a disk of bytes with injectable failures.
#pragma once

#include <array>
#include <cstdint>

namespace varno {

// 8-bit BIOS status, 0 = success (e.g. 01h bad command, 03h write-protected,
// 04h sector not found, 80h time-out).
using DiskStatus = int;

inline constexpr int kHardDisk = 0x80;
inline constexpr int kSectorSize = 512;

inline constexpr DiskStatus kStatusBadCommand = 0x01;
inline constexpr DiskStatus kStatusWriteProtected = 0x03;
inline constexpr DiskStatus kStatusSectorNotFound = 0x04;
inline constexpr DiskStatus kStatusControllerFailure = 0x20;
inline constexpr DiskStatus kStatusTimeout = 0x80;
inline constexpr DiskStatus kStatusUndefined = 0xBB;

struct DiskGeometry {
  std::int16_t Cylinders = 0;       // highest cylinder + 1 (at most 1024)
  std::int16_t Heads = 0;           // highest head + 1 (at most 256)
  std::int16_t SectorsPerTrack = 0; // 1..63
};

// The answer of INT 13h function 08h.
struct DriveParameters {
  DiskStatus status = 0;   // AH
  bool carry = false;      // CF: the BIOS signals failure
  int highestCylinder = 0; // 10 bits
  int highestHead = 0;     // DH
  int sectorByte = 0;      // CL: bits 0-5 sectors per track, 6-7 cylinder bits 8-9
  int driveCount = 0;      // DL
};

// The answer of INT 13h function 41h.
struct ExtensionsAnswer {
  bool carry = true;     // CF
  std::uint16_t bx = 0;  // AA55h when the extensions are there
  int majorVersion = 0;  // AH
  int supportBitmap = 0; // CX
};

using ExtendedParameterBuffer = std::array<std::uint8_t, 66>;

// The most sectors one request of the extended services moves (43h).
inline constexpr int kMaxExtendedCount = 127;

// What the BIOS disk service does; one call is one BIOS request.
class DiskBackend {
 public:
  virtual ~DiskBackend() = default;
  // Functions 02h/03h: count sectors at the packed CHS address. The cylinder
  // is the 10-bit value the BIOS sees.
  virtual DiskStatus Read(int drive, int head, int cylinder, int sector, int count,
                          std::uint8_t* buffer) = 0;
  virtual DiskStatus Write(int drive, int head, int cylinder, int sector, int count,
                           const std::uint8_t* buffer) = 0;
  // Function 43h (extended write, no verify): count sectors from the 64-bit
  // LBA, as given in a disk address packet. 01h where the extensions are
  // absent.
  virtual DiskStatus ExtendedWrite(int drive, std::uint64_t lba, int count,
                                   const std::uint8_t* buffer) = 0;
  // 42h: count sectors from lba. A backend without it answers 01h.
  virtual DiskStatus ExtendedRead(int drive, std::uint64_t lba, int count, std::uint8_t* buffer) {
    (void)drive, (void)lba, (void)count, (void)buffer;
    return kStatusBadCommand;
  }
  // Writes that the caller makes durable together: while held, a write may
  // answer 0 before its data are on the medium; Flush makes everything
  // written so far durable (0, or the status of a failed write). A backend
  // whose writes are durable at once ignores both.
  virtual void HoldFlushes(bool hold) { (void)hold; }
  virtual DiskStatus Flush(int drive) {
    (void)drive;
    return 0;
  }
  // The medium behind drive 80h, beside the BIOS view of it (whose
  // geometry may name more sectors than there are): the sectors it really
  // holds, 0 where the backend cannot tell; and a descriptor that reads all
  // of it, for a probe of the whole disk (-1 where there is none, as for a
  // disk of bytes). Reads through the descriptor reach the medium itself,
  // not a cache that another writer of it went around.
  virtual std::uint64_t MediumSectors() { return 0; }
  virtual int MediumDescriptor() { return -1; }
  virtual DiskStatus Reset(int drive) = 0;                       // 00h
  virtual DriveParameters GetParameters(int drive) = 0;          // 08h
  virtual ExtensionsAnswer CheckExtensions(int drive) = 0;       // 41h, BX = 55AAh
  virtual DiskStatus GetExtendedParameters(int drive, ExtendedParameterBuffer& buffer) = 0;  // 48h
};

class DiskService {
 public:
  static constexpr int kAttempts = 5;

  explicit DiskService(DiskBackend& backend) : backend_(backend) {}

  // Up to five attempts with a disk reset between them; a failing reset ends
  // the loop with the reset's status.
  DiskStatus ReadSectors(int drive, int head, int cylinder, int sector, int count,
                         std::uint8_t* buffer);
  DiskStatus WriteSectors(int drive, int head, int cylinder, int sector, int count,
                          const std::uint8_t* buffer);
  // By LBA through the extensions (function 43h), with the retries of
  // WriteSectors. Only for a disk whose extensions are present.
  DiskStatus ExtendedWriteSectors(int drive, std::uint64_t lba, int count,
                                  const std::uint8_t* buffer);
  DiskStatus ExtendedReadSectors(int drive, std::uint64_t lba, int count, std::uint8_t* buffer);
  // One attempt, no retry.
  DiskStatus WriteSectorsOnce(int drive, int head, int cylinder, int sector, int count,
                              const std::uint8_t* buffer);

  // A run of writes made durable by one Flush at its end (see DiskBackend).
  void HoldFlushes(bool hold) { backend_.HoldFlushes(hold); }
  DiskStatus Flush(int drive) { return backend_.Flush(drive); }

  DiskStatus GetDriveGeometry(int drive, DiskGeometry& geometry);
  int CountHardDisks();           // -1 when the BIOS signals failure
  int QueryDiskExtensions(int drive);  // 0 when absent, else major * 256 + bitmap
  DiskStatus GetExtendedDriveParameters(int drive, ExtendedParameterBuffer& buffer);

  DiskBackend& backend() { return backend_; }

 private:
  DiskBackend& backend_;
};

}  // namespace varno
