// `varno --list [--json]`: what the main window shows, printed without a
// terminal. The disk is opened read-only and nothing is written; the
// default image is not created. The shared lock is taken when it is free;
// a disk that another program (a VARNO window, a partitioning tool) holds
// open for changes is read at once all the same, and the listing says so.
//
// The JSON form is one object; its shape is kept stable (new members may be
// added, none is renamed or removed):
//   {
//     "disk": {"path": str, "kind": "image"|"block-device", "read_only": bool,
//              "sectors": int,                 // sectors of the file/device
//              "bytes": int,
//              "open_elsewhere": bool},        // another program holds it open
//                                              // for changes (its lock)
//     "geometry": {"cylinders": int, "heads": int, "sectors_per_track": int,
//                  "total_sectors": int,        // the end of the disk as used
//                  "size": str,                 // total_sectors x 512 as a text
//                  "bytes": int,                // total_sectors x 512
//                  "extensions": bool,          // disk extensions present
//                  "extended_geometry": bool},  // their geometry was usable
//     "signature": bool,                        // 55h AAh at the end of sector 1
//     "label": "dos"|"gpt"|"none",              // as sfdisk names the table
//     "content": str|null,                      // a signature of the whole disk
//                                               // ("iso9660", "LVM2_member")
//     "gpt_header_remains": bool,               // behind a DOS table, no EEh
//     "writable": bool,                         // a plain DOS table, nothing else
//     "areas": [                                // disk order, free areas between
//       {"kind": "partition", "slot": 1..4, "active": bool, "status": int,
//        "type": int, "type_name": str|null, "start": int, "sectors": int,
//        "bytes": int, "size": str,
//        and for an extended entry (types 05h, 0Fh, 85h, 15h, 1Fh):
//        "logical": [                           // the EBR chain's order
//          {"number": int,                      // 5.., as sfdisk numbers them
//           "read_only": true,                  // VARNO never writes the chain
//           "active": bool, "type": int, "type_name": str|null,
//           "start": int, "sectors": int, "bytes": int, "size": str}, ...],
//        "logical_problem": str|null},          // why the chain stops early
//       {"kind": "free", "start": int, "sectors": int, "bytes": int,
//        "size": str}, ...],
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
//                      "hide_other_primaries": bool,
//                      "users": [                 // the slots in use, slot order
//                        {"name": str, "entries": [int, ...],  // may start 1..4
//                         "floppy": bool, "administrator": bool,
//                         "password": bool}, ...]}  // whether it has one; never which
//   }
// Sizes are texts as the window writes them, always with "." ("100.000
// MByte", whatever the locale), and numbers of bytes; every count of sectors
// is a number. Strings are UTF-8: a byte of a file name that is no UTF-8
// comes out as \ufffd. The logical drives
// are read from the EBR chain (bounded and loop-safe); start is absolute.
// The text form has the same rows, a logical drive under its extended entry
// with its number in the slot column; its sizes take the locale's decimal
// separator, and its names are the type catalogue's (German, as in the
// window), under the heading "Catalogue name".
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/boot_check.h"
#include "disk/logical_drives.h"

namespace varno {

class DiskService;
struct DiskPicture;
struct OpenedDisk;
struct PictureRead;
struct PlatformOptions;

// The version of the boot manager in sector1 ("V1.6.0"): the text behind
// "VARNOTRK" up to the end of the signature field, at 003h or, for older
// versions, at 002h.
std::string ManagerVersion(const std::uint8_t* sector1);

// The EBR chain of every extended entry of the picture, in slot order.
std::vector<ExtendedDrives> ReadExtendedDrives(DiskService& disk, const DiskPicture& picture);

// The label as the picture's kind of disk gives it, as sfdisk names it:
// "gpt" for a GUID table or a hybrid one, "none" for a disk without a DOS
// table (no 55h AAh, or a file system where the table belongs), otherwise
// "dos" (a GPT header left behind a DOS table without an EEh entry
// included).
std::string DiskLabel(const DiskPicture& picture);

// A run of sectors with its size both ways.
struct ListedExtent {
  std::int64_t start = 0, sectors = 0;
  unsigned long long bytes = 0;
  std::string size;  // as the window writes it
};

struct ListedDrive {
  int number = 0;  // 5.., on through every chain in slot order
  bool active = false;
  std::uint8_t type = 0;
  ListedExtent extent;
};

// A row of the table: a primary entry or a free area, in disk order.
struct ListedArea {
  bool free = false;
  int slot = 0;  // 1..4 for an entry
  std::uint8_t status = 0, type = 0;
  ListedExtent extent;
  // For an extended entry: its logical drives, and why the chain ended
  // early ("" when it did not).
  std::optional<std::vector<ListedDrive>> logical;
  std::string logicalProblem;
};

// A user of the boot manager's table; its password is never read out.
struct ListedUser {
  std::string name;          // trailing blanks cut
  std::uint8_t entries = 0;  // bit i: may start menu entry i + 1
  bool floppy = false, administrator = false, password = false;
};

struct ListedManager {
  bool installed = false, thisVersion = false;
  // When installed:
  std::string version;               // e.g. "V1.6.0"
  std::array<std::string, 4> menu;   // entry names, slot order, trailing blanks cut
  std::uint8_t options = 0;          // the option byte
  int countdown = 0;                 // seconds, 0..9
  bool multiUser = false, hidePrimaries = false;
  std::vector<ListedUser> users;     // the slots in use, slot order
};

// The seven options of the option byte in bit order: the JSON member, the
// text form's words, the bit.
struct ListedOption {
  const char* json;
  const char* text;
  std::uint32_t bit;
};
std::span<const ListedOption> ListedOptions();

// Everything the listing says about a disk; the text and the JSON form
// both render it.
struct Listing {
  struct Disk {
    std::string path;
    bool blockDevice = false, readOnly = false;
    unsigned long long sectors = 0;  // of the file or device
    bool openElsewhere = false;      // another program holds it open for changes
  } disk;
  struct Geometry {
    unsigned long long cylinders = 0, heads = 0, sectorsPerTrack = 0;
    std::int64_t totalSectors = 0;  // the end of the disk as used
    std::string size;               // bytes as a text
    unsigned long long bytes = 0;   // totalSectors x 512
    bool extensions = false, extendedGeometry = false;
  } geometry;
  bool signature = false;  // 55h AAh at the end of sector 1
  std::string label;       // DiskLabel
  // What libblkid finds on the whole disk besides a table ("" for
  // nothing), and whether a GPT header remains behind a DOS table without
  // an EEh entry: both keep the disk from being written.
  std::string content;
  bool gptHeaderRemains = false;
  bool writable = false;  // the picture's kind is a plain DOS table
  std::vector<ListedArea> areas;
  ListedManager manager;
  std::optional<BootCheckReport> check;
};

// The listing of a disk's picture and the chains of its extended entries,
// sizes written with decimalSeparator; without a boot check.
Listing MakeListing(const DiskPicture& picture, const std::vector<ExtendedDrives>& logical,
                    char decimalSeparator, Listing::Disk disk);

std::string ListingText(const Listing& listing);
std::string ListingJson(const Listing& listing);

// The line for stderr of a picture that could not be read.
std::string PictureFailureLine(const PictureRead& read);

// The listing of the disk of options, opened read-only under a shared lock
// (the default image is never made; opened keeps the disk open), without
// the boot check; on a problem one line to err and nothing.
std::optional<Listing> ReadListing(const PlatformOptions& options, OpenedDisk& opened,
                                   std::ostream& err);

// Opens the disk of options, prints the listing to out and returns 0; on a
// problem prints one line to err and returns 1. No window and no UI are made.
int PrintListing(const PlatformOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varno
