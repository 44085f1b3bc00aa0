// The embedded PC's BIOS disk service (INT 13h) on drives 00h (the floppy)
// and 80h (the first hard disk): functions 00h, 02h, 03h, 08h and, on the
// hard disk, the extensions 41h, 42h, 43h and 48h. What it offers, the
// faults it is told to answer with, and the record of one call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace varno::pcemu {

// One INT 13h call as the BIOS saw it.
struct DiskCall {
  std::uint8_t function = 0;
  std::uint8_t drive = 0;
  std::uint8_t count = 0;     // AL for 02h/03h, packet count for 42h
  std::uint16_t cx = 0, dx = 0;
  std::uint16_t buffer_segment = 0, buffer_offset = 0;
  std::uint64_t lba = 0;      // 42h: from the packet; 02h/03h: from CHS
  std::uint8_t status = 0;    // AH returned
  bool carry = false;
};

// Makes calls fail: the next `times` calls (or every call when times < 0)
// of `function` on `drive` return CF = 1 and AH = status.
struct DiskFault {
  std::uint8_t drive = 0x80;
  std::uint8_t function = 0x02;
  std::uint8_t status = 0x01;
  int times = 1;
  // when set, only calls that address this sector (LBA from 0) fail
  std::optional<std::uint64_t> lba;
};

inline DiskFault Fail(std::uint8_t drive, std::uint8_t function, std::uint8_t status, int times) {
  DiskFault f;
  f.drive = drive;
  f.function = function;
  f.status = status;
  f.times = times;
  return f;
}

// A digest of 512 bytes, to tell a sector read from any other.
std::uint64_t SectorDigest(const std::uint8_t* sector);

struct DiskBios {
  bool extensions = true;            // INT 13h/41h on drive 80h
  std::uint8_t extension_version = 0x30;
  bool extension_check_broken = false;  // 41h: carry clear but BX left at 55AAh
  std::vector<DiskFault> faults;
};

}  // namespace varno::pcemu
