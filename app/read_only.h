// A disk that is only shown, never written: one that cannot be written (an
// image without write permission, a read-only device, or --read-only), and
// one that is not a plain DOS table (a GUID table or a hybrid, content
// without any table). Every operation that would write is refused at once,
// before it asks the user anything.
#pragma once

#include <string>

#include "disk/partition_model.h"

namespace varno {

struct App;

// The line of the status pane, and the box of a refused operation.
extern const std::string kReadOnlyStatusLine;
extern const std::string kReadOnlyRefusal;

// Why a disk of that kind is only shown: the status pane's line (ending in
// the line break; "" for a plain DOS table), the box of a refused
// operation, and the line "/FASTINST" leaves on stderr.
std::string LayoutStatusLine(const DiskPicture& picture);
std::string LayoutRefusal(const DiskPicture& picture);
std::string LayoutFastInstallLine(const DiskPicture& picture);
// The reason of the line, in the language of the messages ("" for a plain
// DOS table): what --apply says too.
std::string LayoutReason(const DiskPicture& picture);

// Whether the button of this index writes to the disk (its row of the
// button table says so).
bool IsWritingOperation(int index);

// Whether a writing operation is refused, decided from app.ReadOnlyDisk
// and the kind of disk of the picture; refused: the box, and for
// "/FASTINST" the end of the program with code 1 (for a disk that is not a
// plain DOS table with a line on stderr too). Asked before every writing
// operation of an App whose WritingGuarded is on.
bool RefuseWriting(App& app);

}  // namespace varno
