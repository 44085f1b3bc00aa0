// The floppy copy of the boot track: "A:\BOOTRACK.(!)" holds sectors 1 to
// SectorsPerTrack of cylinder 0, head 0 of drive 80h, 512 bytes each, and
// nothing else; it is recognised by its length alone.
#pragma once

#include <string>

namespace varno {

struct Services;
struct DiskPicture;

inline const std::string kBackupFileName = "BOOTRACK.(!)";
// The new copy is written under this name and replaces the old one only
// when it is complete on the floppy.
inline const std::string kBackupTempName = "BOOTRACK.$$$";

// Asks for a floppy and copies the boot track into the backup file. True
// when the copy is complete and has been read back from the floppy byte
// for byte as the track was read; false after a cancel, a refused
// overwrite or a floppy problem, a failed read-back among them (an old
// copy is then left as it was). A hard-disk read failure ends the program.
bool BackupBootTrack(Services& services, int sectorsPerTrack);

// Writes the backup file back to the boot track of the picture's disk,
// with the partition table of the picture, every hidden type unhidden
// (PlanRestore says what is written, and in which order). A copy of the
// right length whose sector 1 lacks the signature 55h AAh is no usable
// file. The whole copy is read before the first sector is written, so that
// a floppy that fails part way leaves the boot track as it was. The
// restore writes only while the disk still holds the picture's sector 1
// (WriteTrack compares before the first write and before sector 1). A
// hard-disk failure ends the program with a message that the floppy copy
// is intact.
enum class TrackRestore {
  Done,         // the whole track was written
  NotRestored,  // cancelled, no usable file, floppy problem: nothing was written
  // Another program changed sector 1: its box, the window read anew. Sector
  // 1 and sectors 3-17 are as they were; sectors the boot code does not
  // read may hold the copy's bytes already.
  DiskChanged,
};
TrackRestore RestoreBootTrack(Services& services, const DiskPicture& picture);

}  // namespace varno
