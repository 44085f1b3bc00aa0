// The floppy copy of the boot track: "A:\BOOTRACK.(!)" holds sectors 1 to
// SectorsPerTrack of cylinder 0, head 0 of drive 80h, 512 bytes each, and
// nothing else; it is recognised by its length alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varno {

struct Services;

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

// Writes the backup file back to the boot track, with the partition table
// that is on the disk now, every hidden type unhidden. 0 when the whole
// track was written, -1 otherwise (cancelled, no usable file, floppy
// problem; then nothing was written). A copy of the right length whose
// sector 1 lacks the signature 55h AAh is no usable file. A hard-disk
// failure ends the program with a message that the floppy copy is intact.
// With planned (the sector 1 the removal began with), the restore writes
// only while the disk still holds it: otherwise the box of a disk changed
// by another program, nothing written, and kRestoreDiskChanged.
//
// The whole copy is read first. Each sector is then written, flushed and
// read back before the next one, in the order of RestoreOrder, so that the
// disk stays bootable as long as possible: until sector 1 is written the
// boot manager is whole; after it the original MBR has every sector back
// except 3-17. A sector other than sector 1 that lies inside a partition
// of the current table is not written: it belongs to that partition now.
inline constexpr int kRestoreDiskChanged = -2;
int RestoreBootTrack(Services& services, int sectorsPerTrack,
                     const std::uint8_t* planned = nullptr);

// The CHS sectors of track 0 in the order the restore writes them: those
// the boot code never reads at boot (sector 2, sectors 18 to
// sectorsPerTrack), then sector 1, then sectors 3-17.
std::vector<int> RestoreOrder(int sectorsPerTrack);

}  // namespace varno
