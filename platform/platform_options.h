// The platform's part of the command line:
//   varno [--disk=PATH] [--floppy=PATH] [--geometry=C,H,S]
//         [--bios=modern|no-extensions|outdated] [--read-only] [--list [--json]]
//         [--dump] [--apply=FILE [--no-act] [--password-fd=N]]
//         [-h|--help] [-V|--version] [WORD ...]
// Parsed with getopt_long: long options may be abbreviated to any unique
// prefix, take their value after "=" or as the next word, and "--" ends the
// options. Anything else that starts with "-" is refused. Plain words and
// words starting with "/" are the program's own command line (the start
// word and what follows it), in the order given. A first word that is no
// start word is the disk, as --disk would give it (`varno vm.img`,
// `varno /dev/sdb`), when it names an existing file or block device or
// looks like a path, there or not: a "/" after its first character, a disk
// image's ending (.img, .raw, ...), or a leading "/" with something there
// ("/tmp": refused when it is opened). A leading "/" alone marks a start
// word. --list and --preview take any first word that is no start word as
// the disk, and no other word. A second disk, and a word that looks like a
// disk behind the start word, are refused: no other disk is used instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_backends.h"
#include "platform/disk_service.h"

namespace varno {

inline const std::string kVersionText = "VARNO 6.3";
inline const std::string kDefaultDiskPath = "varno-disk.img";
inline const std::string kDefaultFloppyPath = "A";
// Exit code for a bad command line.
inline constexpr int kUsageExitCode = 2;

struct PlatformOptions {
  std::string diskPath = kDefaultDiskPath;
  bool diskPathIsDefault = true;  // neither --disk nor VARNO_DISK was given
  std::string floppyPath = kDefaultFloppyPath;
  std::optional<DiskGeometry> geometry;  // --geometry=C,H,S
  BiosMode bios = BiosMode::Modern;
  bool readOnly = false;  // --read-only: the disk is never written
  bool list = false;      // --list: print the disk's picture and end
  bool json = false;      // --json (with --list): as one JSON object
  bool preview = false;   // --preview: run the boot track in the embedded PC
  bool dump = false;      // --dump: print the disk as a script (app/script.h)
  std::optional<std::string> apply;  // --apply=FILE: make the disk match it ("-": stdin)
  bool noAct = false;     // --no-act (with --apply): say what would change, write nothing
  int passwordFd = -1;    // --password-fd=N (with --apply): the passwords, a line each
  bool help = false;
  bool version = false;
  // The words that are not the platform's, joined by single blanks.
  std::string commandLine;
};

struct ParsedOptions {
  PlatformOptions options;
  // Empty when the command line is good; else the line for stderr after
  // "varno: " (the caller adds the hint to --help and ends with code 2).
  std::string error;
  bool ok() const { return error.empty(); }
};

// The start words, in any case: "/FASTINST", "/TEST", "DEBUG" or "/DEBUG".
enum class StartWord { kFastInstall, kTest, kDebug, kUnknown };
StartWord ClassifyStartWord(const std::string& word);
bool IsStartWord(const std::string& word);

// Looks up an environment variable; nullptr when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// argv[0] is the program name and is skipped. VARNO_DISK and VARNO_FLOPPY
// stand in for --disk and --floppy when those are not given (an empty value
// counts as unset); a disk named by the first word beats VARNO_DISK, and
// beside --disk it is refused (two disks).
ParsedOptions ParsePlatformOptions(int argc, const char* const* argv);
ParsedOptions ParsePlatformOptions(const std::vector<std::string>& args,
                                   const EnvironmentLookup& environment);

// The text for --help.
std::string UsageText();
// The text for --version, as GNU programs print it: the first line the
// program's name and version (kVersionText; the version is its last word),
// then the copyright and licence, and that there is no warranty, in the
// language of the catalogue.
std::string VersionText();

}  // namespace varno
