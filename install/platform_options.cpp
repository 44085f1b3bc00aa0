/*
 * Separates the platform's own "--" options from the words meant for the program, which are joined
 * into one command line. The first bad option ends the scan and is reported in `error`. The
 * environment is asked only after the scan, and only for paths that no option gave. The argc/argv
 * form merely drops the program name and supplies getenv, so the other form can be run with a
 * different lookup.
 */
#include "install/platform_options.h"

#include <cstdlib>

namespace varno {

namespace {

// A decimal number without sign, or nothing.
std::optional<long> ParseNumber(const std::string& text) {
  // Six digits keep the value at 999999 or less, so the sum below cannot overflow a long.
  if (text.empty() || text.size() > 6) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Returns "" on success. `geometry` is written only after all three numbers have passed, so a
// failed call leaves it as it was.
std::string ParseGeometry(const std::string& value, DiskGeometry& geometry) {
  const std::string form = "--geometry wants C,H,S (cylinders,heads,sectors per track), got \"" +
                           value + "\"";
  // Starts with one empty part and adds one per comma: "1,2" gives two parts and "1,2,3," four,
  // both refused by the count. "1,,3" gives three, but its empty middle part fails in ParseNumber.
  std::vector<std::string> parts{""};
  for (char c : value) {
    if (c == ',') parts.emplace_back();
    else parts.back() += c;
  }
  if (parts.size() != 3) return form;
  struct Field { const char* name; long low, high; };
  // Both ends are included. The upper limits fit into 16 bits, which the casts below rely on.
  const Field fields[3] = {{"cylinders", 1, 1024}, {"heads", 1, 256}, {"sectors per track", 1, 63}};
  long numbers[3];
  for (int i = 0; i < 3; ++i) {
    const std::optional<long> n = ParseNumber(parts[i]);
    if (!n) return form;
    if (*n < fields[i].low || *n > fields[i].high)
      return std::string("--geometry: ") + fields[i].name + " must be " +
             std::to_string(fields[i].low) + ".." + std::to_string(fields[i].high) + ", got " +
             parts[i];
    numbers[i] = *n;
  }
  geometry.Cylinders = static_cast<std::int16_t>(numbers[0]);
  geometry.Heads = static_cast<std::int16_t>(numbers[1]);
  geometry.SectorsPerTrack = static_cast<std::int16_t>(numbers[2]);
  return "";
}

// The comparison is case-sensitive, and an unknown word leaves `mode` unchanged.
std::string ParseBios(const std::string& value, BiosMode& mode) {
  if (value == "modern") mode = BiosMode::Modern;
  else if (value == "no-extensions") mode = BiosMode::NoExtensions;
  else if (value == "outdated") mode = BiosMode::Outdated;
  else return "--bios wants modern, no-extensions or outdated, got \"" + value + "\"";
  return "";
}

}  // namespace

ParsedOptions ParsePlatformOptions(const std::vector<std::string>& args,
                                   const EnvironmentLookup& environment) {
  ParsedOptions result;
  PlatformOptions& o = result.options;
  bool diskGiven = false, floppyGiven = false, optionsEnded = false;
  std::vector<std::string> words;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Words such as "/FASTINST" or "-x" go this way, and so does everything after a lone "--",
    // even "--help".
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t eq = arg.find('=');
    // Without "=" `eq` is npos and substr takes the whole argument. Only the first "=" splits, so
    // "--disk=a=b" names the path "a=b".
    const std::string name = arg.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const bool takesValue =
        name == "--disk" || name == "--floppy" || name == "--geometry" || name == "--bios";
    const bool isFlag = name == "--help" || name == "--version";
    if (!takesValue && !isFlag) {
      words.push_back(arg);  // not ours: the program's parameter check sees it
      continue;
    }
    if (isFlag) {
      if (hasValue) {
        result.error = name + " takes no value";
        return result;
      }
      (name == "--help" ? o.help : o.version) = true;
      continue;
    }
    std::string value;
    if (hasValue) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // Moving the index on keeps the value from being scanned again as an option or a word.
      value = args[++i];
    } else {
      result.error = name + " needs a value";
      return result;
    }
    // Catches both "--disk=" and an empty argument following "--disk".
    if (value.empty()) {
      result.error = name + " needs a value";
      return result;
    }
    std::string error;
    if (name == "--disk") {
      o.diskPath = value;
      diskGiven = true;
    } else if (name == "--floppy") {
      o.floppyPath = value;
      floppyGiven = true;
    } else if (name == "--geometry") {
      // Parsed into a local first, so `o.geometry` stays unset unless the whole text was valid;
      // OpenDisk takes a set value as an override.
      DiskGeometry g;
      error = ParseGeometry(value, g);
      if (error.empty()) o.geometry = g;
    } else {
      error = ParseBios(value, o.bios);
    }
    if (!error.empty()) {
      result.error = error;
      return result;
    }
  }

  if (!diskGiven) {
    // An empty lookup function counts like an unset variable, and so does an empty value further
    // down.
    const char* env = environment ? environment("VARNO_DISK") : nullptr;
    if (env != nullptr && *env != '\0') {
      o.diskPath = env;
      // A path from the environment counts as named by the user, so it is not treated as the
      // default.
      diskGiven = true;
    }
  }
  if (!floppyGiven) {
    const char* env = environment ? environment("VARNO_FLOPPY") : nullptr;
    if (env != nullptr && *env != '\0') o.floppyPath = env;
  }
  // OpenDisk creates a missing image only when this is true.
  o.diskPathIsDefault = !diskGiven;

  for (std::size_t i = 0; i < words.size(); ++i) {
    // Single blanks join the words, so the borders between arguments are lost: "a b" as one
    // argument reads the same as "a" and "b".
    if (i > 0) o.commandLine += ' ';
    o.commandLine += words[i];
  }
  return result;
}

ParsedOptions ParsePlatformOptions(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // Starts behind the program name. A null pointer becomes an empty word because std::string must
  // not be built from null.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return ParsePlatformOptions(args, [](const char* name) { return std::getenv(name); });
}

// The ranges and the 2 GiB are plain text here and must be kept in step with ParseGeometry and
// kDefaultImageBytes.
std::string UsageText() {
  return "Usage: varno [OPTION]... [WORD]\n"
         "Partition editor and boot manager for BIOS PCs. It works on one disk,\n"
         "BIOS drive 80h: a raw disk image file or a block device.\n"
         "\n"
         "  --disk=PATH        the disk: an image file or a block device\n"
         "                     (default: $VARNO_DISK, else varno-disk.img in the\n"
         "                     current directory, created as an empty 2 GiB image\n"
         "                     when it does not exist)\n"
         "  --floppy=PATH      drive A:, a directory or a FAT floppy image\n"
         "                     (default: $VARNO_FLOPPY, else the directory A)\n"
         "  --geometry=C,H,S   the BIOS geometry of the disk: cylinders 1..1024,\n"
         "                     heads 1..256, sectors per track 1..63 (default: what\n"
         "                     QEMU's BIOS reports for an image, the kernel's\n"
         "                     geometry for a block device)\n"
         "  --bios=MODE        the disk extensions: modern (default), no-extensions,\n"
         "                     or outdated (present, but without a geometry)\n"
         "  --help             show this text and end\n"
         "  --version          show the version and end\n"
         "\n"
         "WORD: /FASTINST installs the boot manager at once and ends;\n"
         "      /TEST, DEBUG and /DEBUG are accepted; any other word is refused.\n";
}

}  // namespace varno
