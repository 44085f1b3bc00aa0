// The floppy copy of the boot track: "A:\BOOTRACK.(!)" holds sectors 1 to
// SectorsPerTrack of cylinder 0, head 0 of drive 80h, 512 bytes each, and
// nothing else; it is recognised by its length alone.
#pragma once

#include <string>

namespace varno {

struct App;

inline const std::string kBackupFileName = "BOOTRACK.(!)";
// The new copy is written under this name and replaces the old one only
// when it is complete on the floppy.
inline const std::string kBackupTempName = "BOOTRACK.$$$";

// Asks for a floppy and copies the boot track into the backup file. True
// when the copy is complete; false after a cancel, a refused overwrite or a
// floppy problem (an old copy is then left as it was). A hard-disk read
// failure ends the program.
bool BackupBootTrack(App& app);

// Writes the backup file back to the boot track, with the partition table
// that is on the disk now, every hidden type unhidden. 0 when the whole
// track was written, -1 otherwise (cancelled, no usable file, floppy
// problem; then nothing was written). A hard-disk failure ends the
// program.
int RestoreBootTrack(App& app);

}  // namespace varno
