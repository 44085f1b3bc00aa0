// The floppy copy of the boot track: "A:\BOOTRACK.(!)" holds sectors 1 to
// SectorsPerTrack of cylinder 0, head 0 of drive 80h, 512 bytes each, and
// nothing else; it is recognised by its length alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varno {

struct Services;
struct DiskPicture;
class Floppy;

inline const std::string kBackupFileName = "BOOTRACK.(!)";
// The new copy is written under this name and replaces the old one only
// when it is complete on the floppy.
inline const std::string kBackupTempName = "BOOTRACK.$$$";

// Asks for a floppy and copies the boot track of the picture's disk into
// the backup file. True when the copy is complete and has been read back
// from the floppy byte for byte as the track was read; false after a
// cancel, a refused overwrite or a floppy problem, a failed read-back among
// them (an old copy is then left as it was). A hard-disk read failure ends
// the program.
//
// A track that holds what an installation writes ahead of sector 1 while
// sector 1 has no boot manager (InstallationTraces: an installation cut
// short before sector 1, or what a removal through the MBR copy leaves)
// has lost what those sectors held before; a whole copy on the floppy that
// differs from it is never replaced by a copy of it. When that copy's sector 1 carries
// the boot code now in sector 1, it is the track from before and is kept
// as this installation's copy (true, nothing written to the floppy);
// otherwise the user is told to use another floppy (false).
bool BackupBootTrack(Services& services, const DiskPicture& picture);

// The copy on the floppy that a restore takes: BOOTRACK.(!) when it is
// whole (readable, SectorsPerTrack x 512 bytes, sector 1 ending in 55h
// AAh), else BOOTRACK.$$$ when that is whole: a backup leaves its new copy
// complete and flushed under that name before it deletes the old one (a
// FAT floppy has no rename over a file), so a power cut or a failed rename
// can leave the only copy there, or an old copy whose deletion was cut
// short beside it. Nothing else can be checked: the file has no checksum,
// so data that never reached the floppy under a directory entry that did
// (a copy written without the flush) read as whatever the floppy held.
struct BackupCopy {
  enum class State {
    Whole,
    Missing,      // neither name holds a whole copy, and BOOTRACK.(!) is not there
    WrongLength,  // BOOTRACK.(!) is of another length
    NoSignature,  // BOOTRACK.(!) lacks 55h AAh in its sector 1
    Unreadable,   // a floppy problem
  };
  State state = State::Missing;
  std::string name;                 // Whole: the file it was read from
  std::vector<std::uint8_t> bytes;  // Whole: the copy
};
// `reading` is told of each sector g = 1.. before it is read.
BackupCopy ReadBackupCopy(Floppy& floppy, int sectorsPerTrack,
                          const std::function<void(int g)>& reading = {});

// Writes the floppy copy (ReadBackupCopy) back to the boot track of the
// picture's disk, with the partition table of the picture, every hidden
// type unhidden (PlanRestore says what is written, and in which order). A
// copy of the right length whose sector 1 lacks the signature 55h AAh is
// no usable file. Nothing is ever created on the floppy. The whole copy is
// read before the first sector is written, so that a floppy that fails
// part way leaves the boot track as it was. The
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
