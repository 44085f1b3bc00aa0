/*
 * Converts between a script text and the partition slots and boot manager settings it describes.
 * ParseScript cuts the text into lines and feeds them to a Parser, which fills a Script and stops
 * at the first problem; its Finish then checks settings that contradict each other across lines.
 * DumpScript goes the other way, from a Listing to text with the same keys, and puts what cannot
 * be set into comment lines. Values are stored with the number of their line, where 0 means not
 * given; the defaults, the duplicate checks and the messages rest on that.
 */
#include "app/script.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "app/listing.h"
#include "base/cp437.h"
#include "base/messages.h"
#include "base/text.h"
#include "platform/platform_options.h"

namespace varno {

namespace {

namespace bm = bootmgr;

constexpr int kSlots = static_cast<int>(bm::kPartitionEntryCount);

// ---- writing ----------------------------------------------------------

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// A run of sectors as sfdisk's dump writes it.
std::string Extent(std::int64_t start, std::int64_t sectors) {
  // The room suffices for any values: 13 characters of fixed text, at most 20 for each 64-bit
  // number and the closing zero make 54.
  char text[64];
  // The width of 12 pads with blanks on the left, so 2048 gets eight of them; Slot trims them off
  // when it reads the field.
  std::snprintf(text, sizeof text, "start=%12lld, size=%12lld", static_cast<long long>(start),
                static_cast<long long>(sectors));
  return text;
}

// Begins with its comma so that it can be appended to Extent. The type is hexadecimal without a
// prefix, as Slot reads it: 131 becomes ", type=83".
std::string TypeField(std::uint8_t type) {
  char text[16];
  std::snprintf(text, sizeof text, ", type=%x", type);
  return text;
}

// A text for a comment line: nothing in it can end the line.
std::string OnOneLine(const std::string& text) {
  // The cast to unsigned char matters: where char is signed, the bytes of a UTF-8 character would
  // be negative, count as below 20h and turn into question marks.
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// The pointer leads into l.areas and holds only while the listing is unchanged. Null means the
// slot is empty; free areas are passed over whatever slot number they carry.
const ListedArea* AreaOfSlot(const Listing& l, int slot) {
  for (const ListedArea& a : l.areas)
    if (!a.free && a.slot == slot) return &a;
  return nullptr;
}

// Bit 0 stands for entry 1, so 05h gives "1,3" and 0 gives "none". Bits beyond the last slot are
// ignored. User reads the same form back.
std::string EntryList(std::uint8_t entries) {
  std::string text;
  for (int i = 0; i < kSlots; ++i)
    if (entries & (1u << i)) text += (text.empty() ? "" : ",") + std::to_string(i + 1);
  return text.empty() ? "none" : text;
}

// ---- reading ----------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the same characters, so it must not outlive them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a script line by line into a Script that must outlive it. A method that returns false has
// gone through Fail, so a caller only passes the false on and never has to record a problem
// itself.
class Parser {
 public:
  explicit Parser(Script& script) : s_(script) {}

  // One line (without its end); false after the first problem.
  bool Line(int number, std::string_view text) {
    // Set before anything else, since Fail and the stored values take their line number from here.
    line_ = number;
    text = Trim(text);
    // A '#' begins a comment only at the start of a line. After a value it belongs to the value,
    // so "countdown: 5 # short" is refused.
    if (text.empty() || text.front() == '#') return true;
    // The first colon parts key and value; later ones stay in the value, so a menu name may
    // contain a colon.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
      return Fail(Tr("a line is KEY: VALUE, or a comment beginning with '#'"));
    const std::string key(Trim(text.substr(0, colon)));
    const std::string_view value = Trim(text.substr(colon + 1));
    // Only "user" may come again, one line for each user. A failed emplace leaves the old number
    // in the map, which is how the message can name the first line.
    if (key != "user" && !seen_.emplace(key, number).second)
      return Fail(TrFormat("'%s' is given twice (first on line %s)",
                           {key, std::to_string(seen_[key])}));
    return Key(key, value);
  }

  std::optional<ScriptProblem> problem;

  // The settings against each other, once every line is read.
  void Finish() {
    // After a problem the remaining lines were not read, so comparing the settings would judge
    // half a script.
    if (problem) return;
    const int setting = s_.FirstSettingLine();
    // The value is optional, and an empty optional is not equal to false: a script without a
    // boot-manager line passes this check, only an explicit "none" is held against the settings.
    if (s_.installed.value == false && setting != 0) {
      // Moves the problem from the last line read to the line of the setting that contradicts.
      line_ = setting;
      Fail(TrFormat("a setting of the boot manager, but line %s says it is not installed",
                    {std::to_string(s_.installed.line)}));
      return;
    }
    // Checked separately because FirstSettingLine does not count the version as a setting.
    if (s_.installed.value == false && s_.version.line != 0) {
      line_ = s_.version.line;
      Fail(TrFormat("a version, but line %s says the boot manager is not installed",
                    {std::to_string(s_.installed.line)}));
      return;
    }
  }

 private:
  // Keeps the first problem and ignores later ones. The constant false lets callers report and
  // leave in one statement.
  bool Fail(const std::string& message) {
    if (!problem) problem = ScriptProblem{line_, message};
    return false;
  }

  bool BadValue(const std::string& key, std::string_view value, const std::string& wanted) {
    return Fail(TrFormat("'%s' wants %s, not '%s'", {key, wanted, std::string(value)}));
  }

  // Besides the value this stores the line, by which User later tells a field that was given from
  // one left out.
  bool Flag(const std::string& key, std::string_view value, Given<bool>& into) {
    if (value != "yes" && value != "no") return BadValue(key, value, Tr("yes or no"));
    into = {value == "yes", line_};
    return true;
  }

  bool Key(const std::string& key, std::string_view value) {
    if (key == "label") {
      if (value != "dos" && value != "gpt" && value != "none")
        return BadValue(key, value, Tr("dos (or gpt or none, as a dump says them)"));
      s_.label = {std::string(value), line_};
      return true;
    }
    // The unit is checked but not stored: sectors is the only one accepted.
    if (key == "unit") return value == "sectors" ? true : BadValue(key, value, Tr("sectors"));
    // Slots are counted from 1 in the text and from 0 in the array, so "slot3" fills slots[2].
    // "slot5" matches nothing here and ends as an unknown key.
    if (key.size() == 5 && key.compare(0, 4, "slot") == 0 && key[4] >= '1' && key[4] <= '4')
      return Slot(key[4] - '1', value);
    if (key == "boot-manager") {
      if (value != "installed" && value != "none") return BadValue(key, value, Tr("installed or none"));
      s_.installed = {value == "installed", line_};
      return true;
    }
    if (key == "version") {
      // Empty as well: what a dump says of a boot manager that names none.
      s_.version = {std::string(value), line_};
      return true;
    }
    if (key.size() == 5 && key.compare(0, 4, "menu") == 0 && key[4] >= '1' && key[4] <= '4')
      return Menu(key[4] - '1', value);
    // The keys come from the same table that DumpScript writes from, so an option renamed there
    // changes in both directions at once.
    for (int i = 0; i < kScriptOptionCount; ++i)
      if (key == ScriptOptionKey(i)) return Flag(key, value, s_.options[i]);
    if (key == "countdown") {
      // Exactly one digit is taken: "10" and "05" are both refused.
      if (value.size() != 1 || value[0] < '0' || value[0] > '9')
        return BadValue(key, value, Tr("a number of seconds from 0 to 9"));
      s_.countdown = {value[0] - '0', line_};
      return true;
    }
    if (key == "mode") {
      if (value != "single-user" && value != "multi-user")
        return BadValue(key, value, Tr("single-user or multi-user"));
      s_.multiUser = {value == "multi-user", line_};
      return true;
    }
    if (key == "hide-other-primaries") return Flag(key, value, s_.hidePrimaries);
    if (key == "users") {
      if (value != "none") return BadValue(key, value, Tr("none (users are given one a line: user: NAME ...)"));
      // Refuses "none" after a user line; the opposite order is caught at the start of User.
      if (!s_.users.empty())
        return Fail(TrFormat("'users: none', but line %s names a user",
                             {std::to_string(s_.users.front().line)}));
      // Given with an empty list is a state of its own: the script asks for no users, which
      // differs from saying nothing about them.
      s_.usersGiven = true;
      s_.usersLine = line_;
      return true;
    }
    if (key == "user") return User(value);
    return Fail(TrFormat("unknown key '%s'", {key}));
  }

  // "start=S, size=N, type=T[, bootable]" or "empty".
  bool Slot(int i, std::string_view value) {
    ScriptEntry& e = s_.slots[i];
    e.line = line_;
    // Set for an "empty" slot too, since that line also says something about the table.
    s_.table = true;
    if (value == "empty") return true;
    bool start = false, size = false, type = false;
    // Takes one field up to the next comma in each round, in any order. A comma after the last
    // field leaves nothing to read and does no harm, while two commas in a row make an empty
    // field, which is refused as unknown.
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      const std::string_view field = Trim(value.substr(0, comma));
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      const std::size_t eq = field.find('=');
      const std::string name(Trim(field.substr(0, eq)));
      const std::string_view v =
          eq == std::string_view::npos ? std::string_view() : Trim(field.substr(eq + 1));
      if (name == "bootable" && eq == std::string_view::npos) {
        e.bootable = true;
      } else if ((name == "start" || name == "size") && eq != std::string_view::npos) {
        std::uint64_t n = 0;
        // Ten digits are enough for 4294967295 and keep n far below the limit of 64 bits, so the
        // sum cannot overflow before the range is checked.
        if (v.empty() || v.size() > 10) return BadValue(name, v, Tr("a number of sectors"));
        for (char c : v) {
          if (c < '0' || c > '9') return BadValue(name, v, Tr("a number of sectors"));
          n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // 0 as well: an entry another tool left so is read back as it is.
        if (n > 0xFFFFFFFFull)
          return BadValue(name, v, Tr("a number of sectors from 0 to 4294967295"));
        (name == "start" ? e.start : e.size) = static_cast<std::uint32_t>(n);
        (name == "start" ? start : size) = true;
      } else if (name == "type" && eq != std::string_view::npos) {
        std::string_view hex = v;
        // The prefix goes only when something follows it: "0x83" becomes "83", while a bare "0x"
        // stays and fails at the x as a digit.
        if (hex.size() > 2 && (hex.substr(0, 2) == "0x" || hex.substr(0, 2) == "0X"))
          hex.remove_prefix(2);
        unsigned t = 0;
        // Two digits at most keep t within a byte: "83" gives 8 * 16 + 3 = 131.
        if (hex.empty() || hex.size() > 2) return BadValue(name, v, Tr("a type in hexadecimal, 1 to ff"));
        for (char c : hex) {
          const int d = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
          if (d < 0) return BadValue(name, v, Tr("a type in hexadecimal, 1 to ff"));
          t = t * 16 + static_cast<unsigned>(d);
        }
        if (t == 0) return Fail(Tr("type 0 is an empty slot: write 'empty' for it"));
        e.type = static_cast<std::uint8_t>(t);
        type = true;
      } else {
        return Fail(TrFormat("unknown field '%s' of a slot (start=, size=, type=, bootable)",
                             {std::string(field)}));
      }
    }
    // Separate flags are needed because 0 is a valid start or size, so the numbers cannot show
    // whether a field was given.
    if (!start || !size || !type)
      return Fail(Tr("a slot wants start=, size= and type=, or 'empty'"));
    // Set last, so that an entry with a faulty or missing field is not marked as used.
    e.used = true;
    return true;
  }

  // A quoted or bare name into code page 437; rest is what follows it.
  bool Name(std::string_view value, bool oneWord, std::string& name, std::string_view& rest) {
    name.clear();
    std::size_t i = 0;
    std::string utf8;  // what is not escaped, converted as a whole at its end
    // Characters are collected and converted in one go, because a UTF-8 character of several bytes
    // cannot be converted byte by byte. Call it before appending an escaped byte, or the order is
    // lost: in "A\x81B" it adds A, then the byte 81h follows, and the last call adds B.
    auto flush = [&]() {
      const std::optional<std::string> bytes = Utf8ToCp437Exact(utf8);
      if (!bytes) return Fail(TrFormat("'%s' holds a character that code page 437, the boot menu's "
                                       "character set, does not have", {utf8}));
      name += *bytes;
      utf8.clear();
      return true;
    };
    if (!value.empty() && value.front() == '"') {
      for (i = 1; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] != '\\') {
          utf8 += value[i];
          continue;
        }
        if (!flush()) return false;
        if (i + 1 >= value.size()) break;
        const char e = value[++i];
        if (e == '"' || e == '\\') {
          name += e;
        } else if (e == 'x' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
          // The byte goes into the name as a code page 437 value without conversion, so even 00h
          // can be written this way.
          name += static_cast<char>(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
          // Stops on the second digit; the loop's own step then moves past it.
          i += 2;
        } else {
          return Fail(TrFormat("unknown escape '\\%s' in a name (\\\", \\\\ and \\xHH are known)",
                               {std::string(1, e)}));
        }
      }
      if (i >= value.size()) return Fail(Tr("a name that opens a quote and does not close it"));
      rest = Trim(value.substr(i + 1));
    } else {
      // A bare user name ends at the first blank because fields follow it, while a bare menu name
      // takes the whole value, blanks included. The min turns "no blank found" into the length of
      // the value.
      const std::size_t end = oneWord ? std::min(value.find_first_of(" \t"), value.size()) : value.size();
      utf8 = std::string(value.substr(0, end));
      rest = Trim(value.substr(end));
    }
    // Converts what is left after the last escape, and for a bare name the whole of it.
    return flush();
  }

  bool Menu(int i, std::string_view value) {
    std::string name;
    std::string_view rest;
    if (!Name(value, false, name, rest)) return false;
    if (!rest.empty()) return Fail(TrFormat("'%s' after the name", {std::string(rest)}));
    // The length is counted after the conversion, one byte for each character: an Ü takes two
    // bytes in UTF-8 but only one here. An empty name is accepted.
    if (name.size() > bm::kEntryNameTextLength)
      return Fail(TrFormat("a menu name has at most %s characters; '%s' has %s",
                           {std::to_string(bm::kEntryNameTextLength), Cp437ToUtf8(name),
                            std::to_string(name.size())}));
    s_.menu[i] = {name, line_};
    return true;
  }

  // NAME entries=1,3|none floppy=yes|no administrator=yes|no password=yes|no
  bool User(std::string_view value) {
    // A given but empty list can only come from "users: none", as a user line sets the flag
    // together with its entry.
    if (s_.usersGiven && s_.users.empty())
      return Fail(TrFormat("a user, but line %s says 'users: none'", {std::to_string(s_.usersLine)}));
    ScriptUser u;
    u.line = line_;
    std::string_view rest;
    if (!Name(value, true, u.name, rest)) return false;
    if (u.name.size() > bm::kUserNameLength)
      return Fail(TrFormat("a user name has at most %s characters",
                           {std::to_string(bm::kUserNameLength)}));
    // Blanks at its end are the padding of the stored name (one of blanks
    // only is what a dump says of such a record).
    const std::size_t last = u.name.find_last_not_of(' ');
    // With nothing but blanks there is no last character to keep, and the name becomes empty.
    u.name.erase(last == std::string::npos ? 0 : last + 1);
    // Two users may have one name, as in the window (the login at boot
    // takes the first that matches).
    if (s_.users.size() == bm::kUserCount)
      return Fail(TrFormat("the boot manager has room for %s users", {std::to_string(bm::kUserCount)}));
    bool entries = false, password = false;
    // Their line stays 0 until the field is read, which serves as the mark for duplicates and
    // defaults below.
    Given<bool> floppy, admin, pw;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
      const std::string_view field = rest.substr(0, end);
      // Trimming here means the next field starts at a character, so several blanks between fields
      // make no empty field.
      rest = Trim(rest.substr(end));
      const std::size_t eq = field.find('=');
      const std::string name(field.substr(0, eq));
      const std::string_view v = eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1);
      if (eq == std::string_view::npos) {
        return Fail(TrFormat("unknown field '%s' of a user (entries=, floppy=, administrator=, "
                             "password=)", {name}));
      } else if (name == "entries") {
        if (entries) return Fail(Tr("'entries=' is given twice"));
        entries = true;
        // Counts as given although no bit is set, so an administrator with "entries=none" does not
        // get the default of all entries below.
        if (v == "none") continue;
        std::string_view list = v;
        while (true) {
          const std::size_t comma = list.find(',');
          const std::string_view n = list.substr(0, comma);
          if (n.size() != 1 || n[0] < '1' || n[0] > '4')
            return BadValue(name, v, Tr("entry numbers 1 to 4 parted by commas, or none"));
          // Entry n sets bit n - 1: "1,3" gives 1 + 4 = 5. Naming an entry twice changes nothing.
          u.entries = static_cast<std::uint8_t>(u.entries | (1u << (n[0] - '1')));
          if (comma == std::string_view::npos) break;
          list = list.substr(comma + 1);
        }
      } else if (name == "floppy" || name == "administrator" || name == "password") {
        Given<bool>& into = name == "floppy" ? floppy : name == "administrator" ? admin : pw;
        if (into.line != 0) return Fail(TrFormat("'%s=' is given twice", {name}));
        if (!Flag(name, v, into)) return false;
      } else {
        return Fail(TrFormat("unknown field '%s' of a user (entries=, floppy=, administrator=, "
                             "password=)", {name}));
      }
    }
    password = pw.line != 0;
    // Whether a user has a password is always said: never left to a default.
    if (!password) return Fail(Tr("a user wants password=yes or password=no"));
    // The value can be read directly only because the check above has made sure that the field was
    // given.
    u.password = *pw.value;
    u.administrator = admin.value.value_or(false);
    // An administrator may start everything unless the line says otherwise,
    // as the window's administrator box gives every right.
    if (!entries && u.administrator) u.entries = static_cast<std::uint8_t>(bm::kRightEntriesMask);
    // Left out, the floppy right follows the administrator flag: yes for an administrator, no for
    // another user.
    u.floppy = floppy.value.value_or(u.administrator);
    // Keeps the line of the first user, which FirstSettingLine needs to name the earliest setting.
    if (s_.users.empty()) s_.usersLine = line_;
    s_.usersGiven = true;
    s_.users.push_back(u);
    return true;
  }

  Script& s_;
  int line_ = 0;
  // Each key with the line it first stood on.
  std::map<std::string, int> seen_;
};

}  // namespace

// Trim returns a view into the temporary text, so the copy has to be made within the same
// expression. Trimming matches what the parser does to the value of a version line, so both forms
// can be compared.
std::string ScriptVersion(const std::string& found) {
  return std::string(Trim(OnOneLine(found)));
}

// Cuts off the leading word of the signature and the one character after it. The text must be at
// least that long, or substr throws.
std::string ThisManagerVersion() {
  return std::string(bm::kSignatureText).substr(bm::kMbrSignatureWordLength + 1);
}

// Takes the option's name in the JSON output and turns underscores into hyphens, so "a_b" becomes
// "a-b". The index must lie within ListedOptions.
std::string ScriptOptionKey(int i) {
  std::string key = ListedOptions()[static_cast<std::size_t>(i)].json;
  for (char& c : key)
    if (c == '_') c = '-';
  return key;
}

int Script::FirstSettingLine() const {
  int first = 0;
  auto take = [&first](int line) {
    if (line != 0 && (first == 0 || line < first)) first = line;
  };
  for (const Given<std::string>& m : menu) take(m.line);
  for (const Given<bool>& o : options) take(o.line);
  take(countdown.line);
  take(multiUser.line);
  take(hidePrimaries.line);
  if (usersGiven) take(usersLine);
  return first;
}

ParsedScript ParseScript(std::string_view text) {
  ParsedScript parsed;
  // The parser writes straight into parsed.script, so after a problem the script holds whatever
  // was read up to that line and must not be used as complete.
  Parser parser(parsed.script);
  int number = 0;
  // An empty text still goes round once, as a single blank line. A line break at the very end adds
  // no further line, since nothing is left after it.
  while (!text.empty() || number == 0) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Accepts lines that end in CR LF; Trim would leave the CR in the value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!parser.Line(number, line)) break;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  parser.Finish();
  parsed.problem = parser.problem;
  return parsed;
}

// Escapes the quote and the backslash, the two characters with a meaning inside quotes in Name,
// and writes a zero byte as an escape instead of putting it into the text.
std::string ScriptQuoted(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\0') {
      out += "\\x00";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Writes the slots first and then as much of the boot manager as applies: it ends early when none
// is installed or when the installed one is of another version, whose settings are not
// interpreted.
std::string DumpScript(const Listing& l) {
  std::string out = "# " + kVersionText + ": " + OnOneLine(l.disk.path) + ", " +
                    std::to_string(l.geometry.cylinders) + " cylinders, " +
                    std::to_string(l.geometry.heads) + " heads, " +
                    std::to_string(l.geometry.sectorsPerTrack) + " sectors per track\n";
  out += "label: " + l.label + "\nunit: sectors\n\n";
  // All slots are written, the unused ones as "empty", so the dump describes the whole table. The
  // blank before the colon is trimmed away on reading.
  for (int slot = 1; slot <= kSlots; ++slot) {
    const ListedArea* a = AreaOfSlot(l, slot);
    out += "slot" + std::to_string(slot) + " : ";
    if (a == nullptr) {
      out += "empty\n";
      continue;
    }
    out += Extent(a->extent.start, a->extent.sectors) + TypeField(a->type) +
           (a->status == bm::kPartActive ? ", bootable" : "") + "\n";
    if (!a->logical) continue;
    // Read only: a comment, as the table holds them nowhere.
    for (const ListedDrive& d : *a->logical)
      out += "# logical " + std::to_string(d.number) + " : " +
             Extent(d.extent.start, d.extent.sectors) + TypeField(d.type) +
             (d.active ? ", bootable" : "") + "\n";
    if (!a->logicalProblem.empty())
      out += "# the logical drives end early: " + OnOneLine(a->logicalProblem) + "\n";
  }
  // Free areas belong to no slot and follow as comments, for the reader's information only.
  for (const ListedArea& a : l.areas)
    if (a.free) out += "# free : " + Extent(a.extent.start, a.extent.sectors) + "\n";
  out += "\n";

  const ListedManager& m = l.manager;
  if (!m.installed) return out + "boot-manager: none\n";
  out += "boot-manager: installed\nversion: " + ScriptVersion(m.version) + "\n";
  if (!m.thisVersion)
    return out + "# " + kVersionText + " configures only " + ThisManagerVersion() +
           ": the settings of this version are left out\n";
  for (int i = 0; i < kSlots; ++i)
    out += "menu" + std::to_string(i + 1) + ": " + ScriptQuoted(m.menu[i]) + "\n";
  for (int i = 0; i < kScriptOptionCount; ++i)
    out += ScriptOptionKey(i) + ": " + YesNo((m.options & ListedOptions()[i].bit) != 0) + "\n";
  out += "countdown: " + std::to_string(m.countdown) + "\n";
  out += std::string("mode: ") + (m.multiUser ? "multi-user" : "single-user") + "\n";
  out += "hide-other-primaries: " + YesNo(m.hidePrimaries) + "\n";
  // Said outright, because a script without any users line leaves the users open instead of asking
  // for none.
  if (m.users.empty()) out += "users: none\n";
  // All the fields are written for each user, so none of the defaults in User applies when the
  // line is read back: an administrator without entries stays one with "entries=none".
  for (const ListedUser& u : m.users)
    out += "user: " + ScriptQuoted(u.name) + " entries=" + EntryList(u.entries) +
           " floppy=" + YesNo(u.floppy) + " administrator=" + YesNo(u.administrator) +
           " password=" + YesNo(u.password) + "\n";
  return out;
}

}  // namespace varno
