/*
 * Turns the command line and two environment variables into one PlatformOptions, or into a single
 * error message. ParsePlatformOptions lets getopt_long sort options from plain words, checks which
 * options go together, takes the disk out of the words, asks the environment for what is still
 * open, and joins the remaining words into commandLine. The order matters: the rules for words
 * depend on the options, and the environment counts only after both. The helpers before it parse
 * single values and judge whether a word means a disk; the usage and version texts stand at the
 * end.
 */
#include "platform/platform_options.h"

#include <cctype>
#include <cstdlib>
#include <getopt.h>
#include <sys/stat.h>

#include "base/messages.h"

namespace varno {

namespace {

// A decimal number without sign, or nothing.
std::optional<long> ParseNumber(const std::string& text) {
  // Six digits give at most 999999, so the sum below cannot overflow a long. Leading zeros are
  // accepted: "007" is 7.
  if (text.empty() || text.size() > 6) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Returns an empty string on success, else the message. The geometry is written only after all
// three numbers have passed.
std::string ParseGeometry(const std::string& value, DiskGeometry& geometry) {
  const std::string form =
      TrFormat("--geometry wants C,H,S (cylinders,heads,sectors per track), got \"%s\"", {value});
  // Starting with one empty part, each comma opens another, so three parts mean exactly two
  // commas. "1024,,63" also has three, but its empty middle part is refused by ParseNumber.
  std::vector<std::string> parts{""};
  for (char c : value) {
    if (c == ',') parts.emplace_back();
    else parts.back() += c;
  }
  if (parts.size() != 3) return form;
  struct Field { const char* message; long low, high; };
  const Field fields[3] = {{"--geometry: cylinders must be %s..%s, got %s", 1, 1024},
                           {"--geometry: heads must be %s..%s, got %s", 1, 256},
                           {"--geometry: sectors per track must be %s..%s, got %s", 1, 63}};
  long numbers[3];
  for (int i = 0; i < 3; ++i) {
    const std::optional<long> n = ParseNumber(parts[i]);
    // Text that is no number gets the message about the form, a number out of range the one about
    // its field: "1024,300,63" ends with heads must be 1..256, got 300.
    if (!n) return form;
    if (*n < fields[i].low || *n > fields[i].high)
      return TrFormat(fields[i].message, {std::to_string(fields[i].low),
                                          std::to_string(fields[i].high), parts[i]});
    numbers[i] = *n;
  }
  // The ranges above end at 1024, so the narrowing to 16 bits loses nothing.
  geometry.Cylinders = static_cast<std::int16_t>(numbers[0]);
  geometry.Heads = static_cast<std::int16_t>(numbers[1]);
  geometry.SectorsPerTrack = static_cast<std::int16_t>(numbers[2]);
  return "";
}

// The match is exact, in lower case only. As in ParseGeometry, an empty string means success, and
// mode keeps its value on failure.
std::string ParseBios(const std::string& value, BiosMode& mode) {
  if (value == "modern") mode = BiosMode::Modern;
  else if (value == "no-extensions") mode = BiosMode::NoExtensions;
  else if (value == "outdated") mode = BiosMode::Outdated;
  else return TrFormat("--bios wants modern, no-extensions or outdated, got \"%s\"", {value});
  return "";
}

// Codes of the options that have no short form.
enum LongOnly {
  // Starting at 256 keeps these codes apart from every character code getopt_long can return, such
  // as 'h', '?' and the 1 for a plain word. The test of optopt in the parser relies on this too.
  kOptDisk = 256, kOptFloppy, kOptGeometry, kOptBios, kOptReadOnly, kOptList, kOptJson,
  kOptPreview, kOptDump, kOptApply, kOptNoAct, kOptPasswordFd
};

// --help and --version carry the letters of their short forms, so both spellings reach the same
// case. The entry of nulls ends the table for getopt_long and for the loops over it in this file.
const option kLongOptions[] = {
    {"disk", required_argument, nullptr, kOptDisk},
    {"floppy", required_argument, nullptr, kOptFloppy},
    {"geometry", required_argument, nullptr, kOptGeometry},
    {"bios", required_argument, nullptr, kOptBios},
    {"read-only", no_argument, nullptr, kOptReadOnly},
    {"list", no_argument, nullptr, kOptList},
    {"json", no_argument, nullptr, kOptJson},
    {"preview", no_argument, nullptr, kOptPreview},
    {"dump", no_argument, nullptr, kOptDump},
    {"apply", required_argument, nullptr, kOptApply},
    {"no-act", no_argument, nullptr, kOptNoAct},
    {"password-fd", required_argument, nullptr, kOptPasswordFd},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Gives the full name of an option from its code, so that messages show it whole even when it was
// typed abbreviated.
const char* LongName(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (o->val == value) return o->name;
  return "";
}

// The message for a "--" word getopt_long did not take: more than one
// option begins with it, or none does.
std::string UnknownLongOption(const std::string& arg) {
  // Takes what lies between the "--" and the "=", if there is one: in "--pre=x" the "=" is at
  // index 5, so 5 - 2 = 3 characters remain, "pre".
  const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos
                                                                            : arg.find('=') - 2);
  std::string matches;
  int count = 0;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    // Compares only as many characters as were typed, the way getopt_long matches abbreviations.
    // For "--d" both disk and dump match, so count is 2 and the message lists the two.
    if (std::string(o->name).compare(0, name.size(), name) == 0) {
      matches += std::string(" '--") + o->name + "'";
      ++count;
    }
  }
  if (count > 1) return TrFormat("option '--%s' is ambiguous; possibilities:%s", {name, matches});
  return TrFormat("unrecognized option '%s'", {arg});
}

// A regular file or a block device (after symbolic links) is at path.
bool NamesADisk(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 &&
         (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

// The file name endings of disk images.
bool HasImageEnding(const std::string& word) {
  static const char* const kEndings[] = {".img", ".ima", ".raw", ".dd",  ".dsk",  ".hdd", ".bin",
                                         ".iso", ".vhd", ".vhdx", ".vdi", ".vmdk", ".qcow2"};
  std::string lower = word;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold for bytes above 127.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The word must be longer than the ending, so "VM.IMG" counts as an image but the bare word
  // ".img" does not.
  for (const std::string ending : kEndings)
    if (lower.size() > ending.size() &&
        lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
      return true;
  return false;
}

// A word meant as the disk: no start word, and it names an image file or a
// block device, or it looks like a path whether or not anything is there:
// a "/" after its first character, a disk image's ending, or a leading "/"
// with something at that path ("/tmp"). A leading "/" alone is the mark of
// a start word ("/FASTINTS" is a mistyped one).
bool IsDiskWord(const std::string& word) {
  // Start words are ruled out first, so "/TEST" stays a start word even when a file of that name
  // exists.
  if (word.empty() || IsStartWord(word)) return false;
  struct stat st {};
  // The search for "/" starts at index 1 to pass over a leading one: "/dev/sdb" has its second at
  // index 4, while "/FASTINTS" has none and goes on to the later tests.
  return NamesADisk(word) || word.find('/', 1) != std::string::npos || HasImageEnding(word) ||
         (word.front() == '/' && stat(word.c_str(), &st) == 0);
}

}  // namespace

// Only DEBUG is known with and without the slash; "test" or "fastinst" without it comes out as
// kUnknown.
StartWord ClassifyStartWord(const std::string& word) {
  std::string upper = word;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "/FASTINST") return StartWord::kFastInstall;
  if (upper == "/TEST") return StartWord::kTest;
  if (upper == "DEBUG" || upper == "/DEBUG") return StartWord::kDebug;
  return StartWord::kUnknown;
}

bool IsStartWord(const std::string& word) { return ClassifyStartWord(word) != StartWord::kUnknown; }

ParsedOptions ParsePlatformOptions(const std::vector<std::string>& args,
                                   const EnvironmentLookup& environment) {
  ParsedOptions result;
  PlatformOptions& o = result.options;
  bool diskGiven = false, floppyGiven = false;
  std::vector<std::string> words;

  // getopt_long wants a mutable argv; it only permutes the pointers.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.emplace_back("varno");
  for (const std::string& a : args) storage.push_back(a);
  std::vector<char*> argv;
  // The pointers are taken only once storage is complete. Growing it afterwards could move the
  // strings and leave argv pointing at freed memory.
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // "-": words come back in place (code 1), so their order is kept and
  // POSIXLY_CORRECT changes nothing; ":": a missing value is told apart.
  static const char kShortOptions[] = "-:hV";
  // getopt's state is global and points into our copy of the words: leave
  // it reset for whoever parses next (the toolkit parses its own argv).
  struct GetoptState {
    GetoptState() {
      // Keeps getopt_long from printing messages of its own, since errors go back to the caller as
      // text.
      opterr = 0;
      optind = 0;  // glibc: start afresh
    }
    // As a destructor this runs on every way out of the parser, the early returns through fail
    // included.
    ~GetoptState() {
      opterr = 1;
      optind = 0;
      optarg = nullptr;
    }
  } getoptState;
  // Returns a copy of result, which still holds the options read so far, so a caller has to look
  // at ok() before using them.
  auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };
  for (;;) {
    const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    // optarg is null for options without a value, and a std::string must not be built from a null
    // pointer.
    const std::string value = optarg != nullptr ? optarg : "";
    std::string error;
    // Cases that end in continue are finished and fetch the next option. Only options that take a
    // value leave the switch by break and reach the code below it.
    switch (c) {
      case 1:
        words.push_back(value);
        continue;
      case 'h':
        o.help = true;
        continue;
      case 'V':
        o.version = true;
        continue;
      case kOptReadOnly:
        o.readOnly = true;
        continue;
      case kOptList:
        o.list = true;
        continue;
      case kOptJson:
        o.json = true;
        continue;
      case kOptPreview:
        o.preview = true;
        continue;
      case kOptDump:
        o.dump = true;
        continue;
      case kOptNoAct:
        o.noAct = true;
        continue;
      case ':':
        // For a long option optopt holds its code from the table, so "--geo" as the last word is
        // reported as '--geometry'.
        if (optopt >= 256)
          return fail(TrFormat("option '--%s' requires an argument", {LongName(optopt)}));
        return fail(TrFormat("option requires an argument -- '%s'",
                             {std::string(1, static_cast<char>(optopt))}));
      case '?': {
        const std::string current = optind > 0 && optind <= argc ? storage[optind - 1] : "";
        // getopt_long leaves optopt at 0 when a long name matched no option or several, and
        // UnknownLongOption finds out which.
        if (optopt == 0) return fail(UnknownLongOption(current));
        if (current.rfind("--", 0) == 0)
          return fail(TrFormat("option '--%s' doesn't allow an argument", {LongName(optopt)}));
        return fail(TrFormat("invalid option -- '%s'", {std::string(1, static_cast<char>(optopt))}));
      }
      default:
        break;
    }
    // "--disk=" passes getopt_long with an empty value and is refused here. So an apply that is
    // set is never empty.
    if (value.empty()) return fail(TrFormat("--%s needs a value", {LongName(c)}));
    if (c == kOptDisk) {
      o.diskPath = value;
      diskGiven = true;
    } else if (c == kOptFloppy) {
      o.floppyPath = value;
      floppyGiven = true;
    } else if (c == kOptGeometry) {
      // Parsed into a local first, so that o.geometry stays unset unless the whole value is good.
      DiskGeometry g;
      error = ParseGeometry(value, g);
      if (error.empty()) o.geometry = g;
    } else if (c == kOptBios) {
      error = ParseBios(value, o.bios);
    } else if (c == kOptApply) {
      o.apply = value;
    } else if (c == kOptPasswordFd) {
      const std::optional<long> fd = ParseNumber(value);
      // ParseNumber takes no sign, so a given descriptor is 0 or more and -1 keeps its meaning of
      // not given.
      if (!fd) error = TrFormat("--password-fd wants the number of an open file descriptor, got \"%s\"", {value});
      else o.passwordFd = static_cast<int>(*fd);
    }
    if (!error.empty()) return fail(error);
  }
  for (int i = optind; i < argc; ++i) words.push_back(storage[i]);  // after "--"
  if (o.json && !o.list) return fail(Tr("--json goes with --list"));
  if (o.preview && o.list) return fail(Tr("--preview and --list exclude each other"));
  {
    // One thing to do: the listing, the preview, the dump or the script.
    std::vector<std::string> tasks;
    // The tasks are collected in this fixed order, not as typed: "--dump --list" is reported as
    // --list and --dump.
    for (const auto& [given, name] : {std::pair{o.list, "--list"}, {o.preview, "--preview"},
                                      {o.dump, "--dump"}, {o.apply.has_value(), "--apply"}})
      if (given) tasks.push_back(name);
    if (tasks.size() > 1 && (o.dump || o.apply))
      return fail(TrFormat("%s and %s exclude each other", {tasks[0], tasks[1]}));
  }
  if ((o.noAct || o.passwordFd >= 0) && !o.apply)
    return fail(TrFormat("%s goes with --apply", {o.noAct ? "--no-act" : "--password-fd"}));
  // Script and passwords would otherwise both be read from descriptor 0. An unset apply does not
  // compare equal to "-".
  if (o.apply == "-" && o.passwordFd == 0)
    return fail(Tr("--apply=- reads the script from standard input: the passwords need "
                   "another descriptor"));

  // The disk by name, as one types it for other partition tools: the first
  // word, or for --list, --preview, --dump and --apply, which take no other
  // word, any first word that is no start word. Whatever looks like a disk
  // elsewhere is refused rather than passed over, so that no other disk is
  // used instead.
  const bool onlyTheDisk = o.list || o.preview || o.dump || o.apply;
  // How the disk was given, for the messages about a second one. It is shown only when diskGiven
  // is set, so the default path never appears in it.
  std::string diskShown = "--disk=" + o.diskPath;
  // "vm.img" is taken by its ending in any case. A bare "mydisk" is taken only beside --list,
  // --preview, --dump or --apply and without --disk; otherwise it stays among the words.
  if (!words.empty() && (IsDiskWord(words.front()) ||
                          (onlyTheDisk && !diskGiven && !IsStartWord(words.front())))) {
    if (diskGiven)
      return fail(TrFormat("two disks given: %s and %s", {diskShown, words.front()}));
    o.diskPath = diskShown = words.front();
    diskGiven = true;
    // The disk must leave the words, or the loop below would count it as a second disk and it
    // would end up in commandLine.
    words.erase(words.begin());
  }
  // With the first disk word gone, "a.img b.img" fails as two disks, and "/TEST vm.img" because
  // the disk stands behind the start word.
  for (const std::string& word : words) {
    if (!IsDiskWord(word)) continue;
    if (diskGiven) return fail(TrFormat("two disks given: %s and %s", {diskShown, word}));
    if (!onlyTheDisk)
      return fail(TrFormat("the disk '%s' goes before the start word", {word}));
  }
  // The checks above leave at most one of the four tasks set, so the chain of conditions names the
  // right one.
  if (onlyTheDisk && !words.empty())
    return fail(TrFormat("--%s takes no word but the disk, not '%s'",
                         {o.list ? "list" : o.preview ? "preview" : o.dump ? "dump" : "apply",
                          words.front()}));

  if (!diskGiven) {
    // The lookup itself may be an empty function, which must not be called; it then counts as if
    // nothing were set.
    const char* env = environment ? environment("VARNO_DISK") : nullptr;
    if (env != nullptr && *env != '\0') {
      o.diskPath = env;
      // A disk from the environment counts as given too, so diskPathIsDefault becomes false for
      // it.
      diskGiven = true;
    }
  }
  if (!floppyGiven) {
    const char* env = environment ? environment("VARNO_FLOPPY") : nullptr;
    if (env != nullptr && *env != '\0') o.floppyPath = env;
  }
  o.diskPathIsDefault = !diskGiven;

  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) o.commandLine += ' ';
    o.commandLine += words[i];
  }
  return result;
}

ParsedOptions ParsePlatformOptions(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty word, because a std::string cannot be built from it.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return ParsePlatformOptions(args, [](const char* name) { return std::getenv(name); });
}

// The text repeats the option names, the geometry ranges and the default paths as plain words, so
// a change to any of these has to be made here as well.
std::string UsageText() {
  return "Usage: varno [OPTION]... [DISK] [WORD]\n"
         "Partition editor and boot manager for BIOS PCs. It works on one disk,\n"
         "BIOS drive 80h: a raw disk image file or a whole-disk block device.\n"
         "\n"
         "  --disk=PATH        the disk: an image file or a block device\n"
         "                     (default: $VARNO_DISK, else varno-disk.img in the\n"
         "                     current directory, created as an empty 2 GiB image\n"
         "                     with an empty partition table when it does not exist)\n"
         "  --floppy=PATH      drive A:, a directory or a FAT floppy image\n"
         "                     (default: $VARNO_FLOPPY, else the directory A)\n"
         "  --geometry=C,H,S   the BIOS geometry of the disk: cylinders 1..1024,\n"
         "                     heads 1..256, sectors per track 1..63 (default: what\n"
         "                     QEMU's BIOS reports for an image, the kernel's\n"
         "                     geometry for a block device)\n"
         "  --bios=MODE        the disk extensions: modern (default), no-extensions,\n"
         "                     or outdated (present, but without a geometry)\n"
         "  --read-only        open the disk read-only; every change is refused\n"
         "  --list             print the partition table and the boot manager's\n"
         "                     state without the window, and end (read-only)\n"
         "  --json             with --list: print it as one JSON object\n"
         "  --preview          run the disk's boot manager in an embedded PC and show\n"
         "                     its screen here (read-only); prints what would start\n"
         "  --dump             print the partition table and the boot manager as a\n"
         "                     script for --apply=FILE (read-only; never a password)\n"
         "  --apply=FILE       make the disk match the script FILE (- for standard\n"
         "                     input): all of it is checked before anything is written\n"
         "  --no-act           print what --apply=FILE would change, write nothing\n"
         "  --password-fd=N    the passwords for --apply=FILE from descriptor N, one\n"
         "                     line per user of the script (else asked on the terminal)\n"
         "  -h, --help         show this text and end\n"
         "  -V, --version      show the version and end\n"
         "\n"
         "DISK: the first word is the disk, as with --disk=DISK, when it names an\n"
         "      image file or a block device or looks like a path (a \"/\" inside,\n"
         "      an ending such as .img), there or not; for --list and --preview\n"
         "      any first word that is no start word.\n"
         "WORD: /FASTINST installs the boot manager at once and ends (with no\n"
         "      terminal at hand it needs none); /TEST, DEBUG and /DEBUG are\n"
         "      accepted; any other word is refused.\n"
         "\n"
         "Exit status: 0 done, 1 the disk or the terminal could not be used, the\n"
         "output could not be written or the program ended on an error\n"
         "(--apply=FILE: refused, nothing written), 2 a bad command line\n"
         "(--apply=FILE: or script).\n";
}

std::string VersionText() {
  // The first line stays outside Tr, so no catalogue can change the name or the version.
  return kVersionText + "\n" +
         Tr("Copyright (C) 2026 VARNO developers.\n"
            "License GPL-3.0-or-later: GNU GPL version 3 or later "
            "<https://gnu.org/licenses/gpl.html>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace varno
