// The one writer of the boot track (sectors 1 to SectorsPerTrack of
// cylinder 0, head 0 of drive 80h). Every operation that changes it (the
// installation, both restores, the configuration, the users, the partition
// table) plans its change on the picture of the disk and hands the plan
// here; the dialogs only ask and show.
//
// The order survives a power cut: what the new sector 1 needs is on the
// medium and read back before sector 1 is written, and sector 1 is written
// only while the disk still holds the sector 1 the plan was made on.
//
// Bytes 1B8h-1BDh of sector 1 (the disk identifier, by which PARTUUID= on
// a kernel command line or in fstab and Windows' boot configuration find
// the disk, and the two bytes behind it) are never changed: sector 1 goes
// out with those of the sector it replaces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bootmgr/sector_view.h"
#include "dialogs/write_notice.h"

namespace varno {

struct Services;

// One write of a plan: count sectors from CHS sector `first` of cylinder 0,
// head 0.
struct TrackWrite {
  int first = 0;
  int count = 1;
  std::vector<std::uint8_t> bytes;  // count x 512
  bool once = false;  // a single attempt (WriteSectorsOnce), else with the retries
};

// A change of the boot track, as data.
struct TrackPlan {
  Sector1 basis{};  // the sector 1 the plan was made on
  // What the new sector 1 needs, in the order written.
  std::vector<TrackWrite> ahead;
  Sector1 sector1{};  // the sector that makes the change visible
  // What only the old sector 1 used: written once the new one is on the disk.
  std::vector<TrackWrite> behind;
  // Each write flushed and read back before the next one. Otherwise the
  // writes of a run go out with the flushes held, one flush makes them
  // durable, and then they are read back.
  bool oneByOne = false;
  // Added to the fatal box of every failure from the first write on.
  std::string failureNote;
  // A change of the boot manager's own configuration: sector 1 must carry
  // this version's boot manager, checked on each reading of it that the
  // comparison with basis makes (right before the writes).
  bool managerRequired = false;
  // What the notice says while a write takes long (write_notice.h).
  std::string what = kWritingDisk;
};

// Carries the plan out: sector 1 compared with basis (every byte); the
// writes ahead; sector 1 compared once more (when anything was written
// ahead); sector 1, read back as well with oneByOne; the writes behind.
// False when another program changed sector 1 meanwhile (or, with
// managerRequired, it holds no boot manager of this version): its box,
// the window read anew (services.diskChanged), and nothing more written.
// A failed transfer, or a sector that reads back different, ends the
// program with the fatal box.
bool WriteTrack(Services& services, const TrackPlan& plan);

// The plan of a new sector 1 alone, made on planned (for a dialog: the
// sector it opened on, so that what another program wrote while it was
// open is never written over): WriteTrack of it; what is the notice's line
// should the write take long.
bool WriteSector1(Services& services, const std::uint8_t* planned, const std::uint8_t* sector,
                  bool managerRequired = false, const std::string& what = kWritingDisk);

// Sector 1 of the hard disk into sector (512 bytes); a failed read ends the
// program through the fatal boxes.
void ReadSector1(Services& services, std::uint8_t* sector);

// The box of an operation that found the disk changed by another program.
extern const std::string kDiskChangedMessage;

// Rereads sector 1 and compares it with planned, the copy the operation
// was planned on. The same: true. Different: the box, the window is read
// anew (services.diskChanged), false, and the caller writes nothing.
bool Sector1AsPlanned(Services& services, const std::uint8_t* planned);

}  // namespace varno
