// A disk write that takes long (a slow device, a flush that waits for a
// large cache) is said on the screen: while it has not ended after
// kSlowWriteMs, the notice window stands with one line saying what is being
// written; it goes when the write has ended.
//
// The write runs on the calling thread, as every disk call does. A watch
// thread waits beside it and opens the notice when the time is up; the
// calling thread does nothing else meanwhile (it is inside the write), and
// it waits for the watch to finish drawing before it goes on, so the
// toolkit is never used by two threads at once. The watch thread takes no
// signal: they stay with the program's own thread, whose wait they wake.
#pragma once

#include <functional>
#include <string>

#include "platform/disk_service.h"

namespace varno {

struct Services;

inline constexpr int kSlowWriteMs = 300;

// The notice's lines for the writes of the program (at most 31 characters,
// the notice's width).
inline const std::string kWritingDisk = "Schreibe auf die Festplatte ...";
inline const std::string kWritingTable = "Schreibe die Partitionstabelle";

// Runs write (disk writes and flushes, and nothing that shows or asks
// anything) and returns its status; the notice with the line what stands
// while it takes longer than kSlowWriteMs, unless a notice is open already
// (the operation's own says what happens).
DiskStatus WhileNoticed(Services& services, const std::string& what,
                        const std::function<DiskStatus()>& write);

}  // namespace varno
