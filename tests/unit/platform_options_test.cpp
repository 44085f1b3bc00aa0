/*
 * Checks how command line words and environment variables become parsed options, by running the
 * parser on small inputs and comparing the resulting fields or the error text. Most tests go
 * through one helper that supplies a made-up environment; the last one uses the argc/argv form.
 * Larger groups are tables of rows walked by a loop, so a new rule usually means a new row. A
 * parse counts as good when ok() holds; only then are the option fields compared, while refused
 * input is judged by ok() and a piece of its message.
 */
#include "platform/platform_options.h"

#include <gtest/gtest.h>

#include <map>

namespace varno {
namespace {

// Runs the parser with a lookup over the given map in place of the process environment. The lambda
// holds env by reference and returns pointers into its strings, so they are good only while the
// map lives, which covers the call.
ParsedOptions Parse(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) {
  return ParsePlatformOptions(args, [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    // An absent name gives nullptr, a name set to nothing gives a pointer to an empty string. The
    // parser must treat both as not given: the row with VARNO_DISK and VARNO_FLOPPY set to ""
    // expects the built-in paths.
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(PlatformOptions, Defaults) {
  const ParsedOptions p = Parse({});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.diskPath, "varno-disk.img");
  // The flag is kept apart from the path: it turns false as soon as an option, a word or a
  // non-empty variable names the disk.
  EXPECT_TRUE(p.options.diskPathIsDefault);
  EXPECT_EQ(p.options.floppyPath, "A");
  EXPECT_FALSE(p.options.geometry);
  EXPECT_EQ(p.options.bios, BiosMode::Modern);
  EXPECT_FALSE(p.options.help);
  EXPECT_FALSE(p.options.version);
  EXPECT_EQ(p.options.commandLine, "");
}

TEST(PlatformOptions, GoodCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string disk;
    bool diskIsDefault;
    std::string floppy;
    BiosMode bios;
    std::string commandLine;
  };
  // Rows worth tracing: with --bios given twice the later one counts; "--disk=with=equals.img" is
  // split at the first equals sign only; "a b", "" and "c" join to "a b  c", the empty word
  // leaving two blanks in a row. In "vm --preview" the option comes after the word and still makes
  // it the disk, so a word cannot be judged finally before the options are all read.
  const Case cases[] = {
      {{"/FASTINST"}, {}, "varno-disk.img", true, "A", BiosMode::Modern, "/FASTINST"},
      {{"--disk=/tmp/x.img", "/test", "more"}, {}, "/tmp/x.img", false, "A", BiosMode::Modern,
       "/test more"},
      {{"/TEST", "--disk=d.img", "DEBUG"}, {}, "d.img", false, "A", BiosMode::Modern,
       "/TEST DEBUG"},
      {{"--disk", "d.img", "--floppy", "fl.img"}, {}, "d.img", false, "fl.img",
       BiosMode::Modern, ""},
      {{"--floppy=B", "--bios=no-extensions"}, {}, "varno-disk.img", true, "B",
       BiosMode::NoExtensions, ""},
      {{"--bios=outdated"}, {}, "varno-disk.img", true, "A", BiosMode::Outdated, ""},
      {{"--bios=outdated", "--bios=modern"}, {}, "varno-disk.img", true, "A", BiosMode::Modern,
       ""},
      // The environment stands in for missing options, the options win.
      {{}, {{"VARNO_DISK", "/dev/sdz"}, {"VARNO_FLOPPY", "floppy.img"}}, "/dev/sdz", false,
       "floppy.img", BiosMode::Modern, ""},
      {{"--disk=mine.img"}, {{"VARNO_DISK", "/dev/sdz"}}, "mine.img", false, "A",
       BiosMode::Modern, ""},
      {{}, {{"VARNO_DISK", ""}, {"VARNO_FLOPPY", ""}}, "varno-disk.img", true, "A",
       BiosMode::Modern, ""},
      // Unique prefixes of the long options, the value as the next word.
      {{"--dis=x.img", "--flo", "f.img", "--b=outdated"}, {}, "x.img", false, "f.img",
       BiosMode::Outdated, ""},
      // A single dash is a word; "--" ends the options.
      {{"-", "/TEST"}, {}, "varno-disk.img", true, "A", BiosMode::Modern, "- /TEST"},
      {{"--disk=a.img", "--", "--disk=b", "/TEST"}, {}, "a.img", false, "A",
       BiosMode::Modern, "--disk=b /TEST"},
      // A word that looks like a disk is the disk, whether or not it exists;
      // "/" first is the mark of a start word, and a word without a path's
      // look stays a word.
      {{"nothing-here.IMG", "/TEST"}, {}, "nothing-here.IMG", false, "A", BiosMode::Modern,
       "/TEST"},
      {{"no/such/disk"}, {}, "no/such/disk", false, "A", BiosMode::Modern, ""},
      {{"/dev/null", "DEBUG"}, {}, "/dev/null", false, "A", BiosMode::Modern, "DEBUG"},
      {{"/FASTINTS", "img"}, {}, "varno-disk.img", true, "A", BiosMode::Modern, "/FASTINTS img"},
      {{"/TEST", "/FASTINST", "more"}, {}, "varno-disk.img", true, "A", BiosMode::Modern,
       "/TEST /FASTINST more"},
      // --list and --preview take any first word that is no start word as the disk.
      {{"--list", "vm"}, {}, "vm", false, "A", BiosMode::Modern, ""},
      {{"vm", "--preview"}, {{"VARNO_DISK", "other.img"}}, "vm", false, "A", BiosMode::Modern,
       ""},
      // Words are joined with single blanks, whatever they hold.
      {{"a b", "", "c"}, {}, "varno-disk.img", true, "A", BiosMode::Modern, "a b  c"},
      {{"--disk=with=equals.img"}, {}, "with=equals.img", false, "A", BiosMode::Modern, ""},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = Parse(c.args, c.env);
    std::string shown;
    // Brackets keep empty words and inner blanks visible in a failure message: the words "a b", ""
    // and "c" show as [a b][][c].
    for (const auto& a : c.args) shown += "[" + a + "]";
    ASSERT_TRUE(p.ok()) << shown << ": " << p.error;
    EXPECT_EQ(p.options.diskPath, c.disk) << shown;
    EXPECT_EQ(p.options.diskPathIsDefault, c.diskIsDefault) << shown;
    EXPECT_EQ(p.options.floppyPath, c.floppy) << shown;
    EXPECT_EQ(p.options.bios, c.bios) << shown;
    EXPECT_EQ(p.options.commandLine, c.commandLine) << shown;
  }
}

TEST(PlatformOptions, Geometry) {
  struct Case {
    const char* value;
    int c, h, s;  // c = 0: refused
    const char* says;
  };
  // Both ends of each range are tried from inside and outside, such as 1024 and 1025 cylinders. A
  // value that is not three plain numbers gets the message about the form instead; -1 and
  // 99999999999 belong there too, not with the range errors.
  const Case cases[] = {
      {"615,4,17", 615, 4, 17, ""},       {"1,1,1", 1, 1, 1, ""},
      {"1024,256,63", 1024, 256, 63, ""}, {"0,16,63", 0, 0, 0, "cylinders must be 1..1024"},
      {"1025,16,63", 0, 0, 0, "cylinders must be 1..1024"},
      {"100,0,63", 0, 0, 0, "heads must be 1..256"},
      {"100,257,63", 0, 0, 0, "heads must be 1..256"},
      {"100,16,0", 0, 0, 0, "sectors per track must be 1..63"},
      {"100,16,64", 0, 0, 0, "sectors per track must be 1..63"},
      {"100,16", 0, 0, 0, "C,H,S"},       {"100,16,63,1", 0, 0, 0, "C,H,S"},
      {"100,,63", 0, 0, 0, "C,H,S"},      {"-1,16,63", 0, 0, 0, "C,H,S"},
      {"100,16,6x", 0, 0, 0, "C,H,S"},    {" 100,16,63", 0, 0, 0, "C,H,S"},
      {"99999999999,16,63", 0, 0, 0, "C,H,S"},
      {"100x16x63", 0, 0, 0, "C,H,S"},
  };
  for (const Case& c : cases) {
    // The start word rides along to show that the geometry option leaves the other words alone.
    const ParsedOptions p = Parse({std::string("--geometry=") + c.value, "/TEST"});
    if (c.c == 0) {
      EXPECT_FALSE(p.ok()) << c.value;
      EXPECT_NE(p.error.find(c.says), std::string::npos) << c.value << ": " << p.error;
      continue;
    }
    ASSERT_TRUE(p.ok()) << c.value << ": " << p.error;
    // Must stop the test when no geometry is set, because the lines below dereference it.
    ASSERT_TRUE(p.options.geometry) << c.value;
    EXPECT_EQ(p.options.geometry->Cylinders, c.c);
    EXPECT_EQ(p.options.geometry->Heads, c.h);
    EXPECT_EQ(p.options.geometry->SectorsPerTrack, c.s);
    EXPECT_EQ(p.options.commandLine, "/TEST");
  }
}

TEST(PlatformOptions, RefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Unknown long options are quoted whole, value included, and case matters. "--diskette" is
  // longer than "--disk" and so is no prefix of it. After --disk=a, "b.img" looks like a path and
  // counts as a second disk, while plain "b" is merely a word too many for --list.
  const Case cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"/TEST", "--verbose=1"}, "unrecognized option '--verbose=1'"},
      {{"--DISK=x"}, "unrecognized option '--DISK=x'"},
      {{"--diskette=y"}, "unrecognized option '--diskette=y'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-hq"}, "invalid option -- 'q'"},
      {{"--bios=legacy"}, "modern, no-extensions or outdated"},
      {{"--bios=Modern"}, "modern, no-extensions or outdated"},
      {{"--bios="}, "--bios needs a value"},
      {{"--disk="}, "--disk needs a value"},
      {{"--disk"}, "option '--disk' requires an argument"},
      {{"/TEST", "--floppy"}, "option '--floppy' requires an argument"},
      {{"--geometry"}, "option '--geometry' requires an argument"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"--version=2"}, "option '--version' doesn't allow an argument"},
      {{"--json"}, "--json goes with --list"},
      {{"--j"}, "--json goes with --list"},
      // A second disk, a disk behind the start word, and words beside the
      // disk of --list and --preview.
      {{"a.img", "b.img"}, "two disks given: a.img and b.img"},
      {{"a.img", "/FASTINST", "x/y"}, "two disks given: a.img and x/y"},
      {{"--disk=a", "/TEST", "b.img"}, "two disks given: --disk=a and b.img"},
      {{"--list", "--disk=a", "b.img"}, "two disks given: --disk=a and b.img"},
      {{"--list", "--disk=a", "b"}, "--list takes no word but the disk, not 'b'"},
      {{"/FASTINST", "vm.img"}, "the disk 'vm.img' goes before the start word"},
      {{"--list", "a.img", "/FASTINST"}, "--list takes no word but the disk, not '/FASTINST'"},
      {{"--list", "a.img", "extra"}, "--list takes no word but the disk, not 'extra'"},
      {{"--list", "DEBUG"}, "--list takes no word but the disk, not 'DEBUG'"},
      {{"--preview", "vm", "/TEST"}, "--preview takes no word but the disk, not '/TEST'"},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = Parse(c.args);
    // The first word labels the row, so a row needs at least one argument.
    EXPECT_FALSE(p.ok()) << c.args[0];
    EXPECT_NE(p.error.find(c.says), std::string::npos) << c.args[0] << ": " << p.error;
  }
  // Every unique prefix stands for its option.
  ParsedOptions p = Parse({"--li", "--js", "--re"});
  // "--js" passes here only because "--li" brings in --list; alone, "--j" is refused above.
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_TRUE(p.options.list);
  EXPECT_TRUE(p.options.json);
  EXPECT_TRUE(p.options.readOnly);
  // Two letters are the shortest that work: "--di" fits --disk alone, while "--d" also fits
  // --dump.
  p = Parse({"--di=x"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.diskPath, "x");
}

TEST(PlatformOptions, AmbiguousPrefix) {
  // A prefix of two options names both; an empty name matches them all.
  for (const auto& [arg, both] : {std::pair{"--=x", "'--disk'"}, {"--d=x", "'--disk' '--dump'"},
                                  {"--p", "'--preview' '--password-fd'"}}) {
    const ParsedOptions p = Parse({arg});
    EXPECT_FALSE(p.ok()) << arg;
    EXPECT_NE(p.error.find("ambiguous"), std::string::npos) << p.error;
    // The names are sought as one string, so their order in the message matters: '--preview' has
    // to come directly before '--password-fd'. For "--=x" only '--disk' is looked for.
    EXPECT_NE(p.error.find(both), std::string::npos) << p.error;
  }
}

TEST(PlatformOptions, HelpAndVersion) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--he"}}) {
    const ParsedOptions p = Parse(args);
    ASSERT_TRUE(p.ok()) << args[0] << ": " << p.error;
    EXPECT_TRUE(p.options.help) << args[0];
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/TEST", "--version"}, {"/TEST", "-V"}}) {
    const ParsedOptions p = Parse(args);
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_TRUE(p.options.version);
    // Asking for the version does not drop the words given before it.
    EXPECT_EQ(p.options.commandLine, "/TEST");
  }
  EXPECT_EQ(kVersionText, "VARNO 6.3");
  const std::string usage = UsageText();
  // Only the presence of these pieces is checked, so the wording and layout of the usage text may
  // change freely around them.
  for (const char* option : {"--disk=PATH", "--floppy=PATH", "--geometry=C,H,S", "--bios=",
                             "no-extensions", "outdated", "--help", "--version", "VARNO_DISK",
                             "VARNO_FLOPPY", "varno-disk.img", "--read-only", "--list", "--json"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// The count of 3 leaves out the closing nullptr, and "varno" must not turn up as a word: the
// command line is "/test", not "varno /test". No lookup is passed in this form, and the test
// compares neither the disk nor the floppy path, the two fields that VARNO_DISK and VARNO_FLOPPY
// fill.
TEST(PlatformOptions, ArgvFormSkipsTheProgramName) {
  const char* argv[] = {"varno", "--bios=outdated", "/test", nullptr};
  const ParsedOptions p = ParsePlatformOptions(3, argv);
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.bios, BiosMode::Outdated);
  EXPECT_EQ(p.options.commandLine, "/test");
}

}  // namespace
}  // namespace varno
