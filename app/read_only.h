// A disk that cannot be written (an image without write permission, a
// read-only device, or --read-only): every operation that would write is
// refused at once, before it asks the user anything.
#pragma once

#include <string>

namespace varno {

struct App;

// The line of the status pane, and the box of a refused operation.
extern const std::string kReadOnlyStatusLine;
extern const std::string kReadOnlyRefusal;

// Whether the button of this index (Part of the main window's table) may
// write to the disk.
bool IsWritingOperation(int index);

// Puts a refusal in front of every writing operation in app.operations
// when app.ReadOnlyDisk is set: the box, and for "/FASTINST" the end of the
// program with code 1. Call it after all operations are registered.
void GuardWritingOperations(App& app);

}  // namespace varno
