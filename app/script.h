// The disk as a script: `varno --dump` writes the table and the boot
// manager in it, `varno --apply` reads one and makes the disk match. The
// table part has the shape of sfdisk's dump; the boot manager follows as
// one setting a line:
//
//   # VARNO 6.3: vm.img, 520 cylinders, 128 heads, 63 sectors per track
//   label: dos
//   unit: sectors
//
//   slot1 : start=          63, size=     4193217, type=83, bootable
//   slot2 : start=     4193280, size=     2096640, type=5
//   # logical 5 : start=     4193343, size=     2096577, type=82
//   slot3 : empty
//   slot4 : empty
//   # free : start=     6289920, size=      160128
//
//   boot-manager: installed
//   version: V1.6.0
//   menu1: "Linux"                 (menu2 .. menu4 alike)
//   beep: no                       (every option of the option byte)
//   countdown: 9
//   mode: multi-user
//   hide-other-primaries: no
//   user: "anna" entries=1,3 floppy=yes administrator=no password=yes
//   (or "users: none" for an empty user table)
//
// A line is KEY: VALUE; blank lines and lines that begin with "#" are
// comments. Names are quoted ("\"", "\\" and "\xHH" for a byte of code page
// 437) or bare (a menu name: the rest of the line; a user name: one word).
// A setting the script leaves out stays as it is on the disk; the table,
// once a slot line is given, is the whole table (slots not named are
// empty); the user table, once a user line or "users: none" is given, is
// exactly those users. Passwords are never part of a script.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bootmgr/layout.h"

namespace varno {

struct Listing;

// What is wrong with a script, or why the disk cannot take it: the line it
// is about (0: the script as a whole) and the message.
struct ScriptProblem {
  int line = 0;
  std::string message;
};

// A setting and the line that gave it (nothing and 0 when left out).
template <typename T>
struct Given {
  std::optional<T> value;
  int line = 0;
};

struct ScriptEntry {
  int line = 0;  // 0: not named (empty)
  bool used = false;
  std::uint32_t start = 0, size = 0;
  std::uint8_t type = 0;
  bool bootable = false;
};

struct ScriptUser {
  int line = 0;
  std::string name;          // code page 437, 1 to 8 characters
  std::uint8_t entries = 0;  // bit i: may start menu entry i + 1
  bool floppy = false, administrator = false, password = false;
};

inline constexpr int kScriptOptionCount = 7;

struct Script {
  Given<std::string> label;  // "dos", "gpt" or "none"
  bool table = false;        // some slot line was given
  std::array<ScriptEntry, bootmgr::kPartitionEntryCount> slots;
  Given<bool> installed;
  Given<std::string> version;
  std::array<Given<std::string>, bootmgr::kEntryNameCount> menu;  // code page 437
  std::array<Given<bool>, kScriptOptionCount> options;  // in the order of ListedOptions()
  Given<int> countdown;
  Given<bool> multiUser, hidePrimaries;
  bool usersGiven = false;
  int usersLine = 0;  // of "users: none", or of the first user line
  std::vector<ScriptUser> users;

  // The line of the first setting that needs an installed boot manager
  // (a name, an option, the countdown, the mode or the users); 0 for none.
  int FirstSettingLine() const;
};

struct ParsedScript {
  Script script;
  std::optional<ScriptProblem> problem;  // the first one; the script is unusable then
};

// Reads a script; unknown keys, bad values and settings that contradict
// each other are problems naming their line.
ParsedScript ParseScript(std::string_view text);

// The script of a listing: what --dump prints.
std::string DumpScript(const Listing& listing);

// A name as the script writes it, quotes included: UTF-8, with '"', '\'
// and NUL escaped.
std::string ScriptQuoted(std::string_view utf8);

// A boot manager's version as the script writes it (on one line, no blanks
// at its ends), and the version this program installs: "V1.6.0".
std::string ScriptVersion(const std::string& found);
std::string ThisManagerVersion();

// The script's option key of ListedOptions()[i] ("key-click").
std::string ScriptOptionKey(int i);

}  // namespace varno
