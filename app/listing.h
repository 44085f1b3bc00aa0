// `varno --list [--json]`: what the main window shows, printed without a
// terminal. The disk is opened read-only under a shared lock and nothing is
// written; the default image is not created.
//
// The JSON form is one object; its shape is kept stable (new members may be
// added, none is renamed or removed):
//   {
//     "disk": {"path": str, "kind": "image"|"block-device", "read_only": bool,
//              "sectors": int},                 // sectors of the file/device
//     "geometry": {"cylinders": int, "heads": int, "sectors_per_track": int,
//                  "total_sectors": int,        // the end of the disk as used
//                  "size": str,                 // as the status pane says it
//                  "extensions": bool,          // disk extensions present
//                  "extended_geometry": bool},  // their geometry was usable
//     "signature": bool,                        // 55h AAh at the end of sector 1
//     "areas": [                                // disk order, free areas between
//       {"kind": "partition", "slot": 1..4, "active": bool, "status": int,
//        "type": int, "type_name": str|null, "start": int, "sectors": int,
//        "size": str},
//       {"kind": "free", "start": int, "sectors": int, "size": str}, ...],
//     "boot_manager": {"installed": bool,
//                      "version": str|null,     // e.g. "V1.6.0"
//                      "this_version": bool,    // the version VARNO configures
//       and when installed:
//                      "menu": [str x 4],        // entry names, slot order
//                      "options": {"beep": bool, "key_click": bool,
//                                  "auto_select": bool, "start_pause": bool,
//                                  "graphic_effects": bool, "extra_infos": bool,
//                                  "german_keyboard": bool},
//                      "countdown": int,          // seconds, 0..9
//                      "mode": "single-user"|"multi-user",
//                      "hide_other_primaries": bool}
//   }
// Sizes are texts as in the window ("100,000 MByte" in a German locale);
// every count of sectors is a number.
#pragma once

#include <iosfwd>
#include <string>

namespace varno {

struct DiskPicture;
struct PlatformOptions;

struct BootCheckReport;

// The listing of a disk's picture, as text or JSON, sizes written with
// decimalSeparator; diskPath names the disk in the text form's first line.
// With a boot check, its result is part of it.
std::string ListingText(const DiskPicture& picture, char decimalSeparator,
                        const std::string& diskPath, const BootCheckReport* check = nullptr);
std::string ListingJson(const DiskPicture& picture, char decimalSeparator,
                        const std::string& diskPath, bool isBlockDevice, bool readOnly,
                        unsigned long long diskSectors, const BootCheckReport* check = nullptr);

// Opens the disk of options, prints the listing to out and returns 0; on a
// problem prints one line to err and returns 1. No window and no UI are made.
int PrintListing(const PlatformOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varno
