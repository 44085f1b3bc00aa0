#include "install/platform_options.h"

#include <gtest/gtest.h>

#include <map>

namespace varno {
namespace {

ParsedOptions Parse(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) {
  return ParsePlatformOptions(args, [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(PlatformOptions, Defaults) {
  const ParsedOptions p = Parse({});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.diskPath, "varno-disk.img");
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
      // Unknown "--" options are ordinary words for the parameter check.
      {{"--verbose"}, {}, "varno-disk.img", true, "A", BiosMode::Modern, "--verbose"},
      {{"--DISK=x", "--diskette=y"}, {}, "varno-disk.img", true, "A", BiosMode::Modern,
       "--DISK=x --diskette=y"},
      // A single dash and "--" itself.
      {{"-h", "-"}, {}, "varno-disk.img", true, "A", BiosMode::Modern, "-h -"},
      {{"--disk=a.img", "--", "--disk=b.img", "/TEST"}, {}, "a.img", false, "A",
       BiosMode::Modern, "--disk=b.img /TEST"},
      // Words are joined with single blanks, whatever they hold.
      {{"a b", "", "c"}, {}, "varno-disk.img", true, "A", BiosMode::Modern, "a b  c"},
      {{"--disk=with=equals.img"}, {}, "with=equals.img", false, "A", BiosMode::Modern, ""},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = Parse(c.args, c.env);
    std::string shown;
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
    const ParsedOptions p = Parse({std::string("--geometry=") + c.value, "/TEST"});
    if (c.c == 0) {
      EXPECT_FALSE(p.ok()) << c.value;
      EXPECT_NE(p.error.find(c.says), std::string::npos) << c.value << ": " << p.error;
      continue;
    }
    ASSERT_TRUE(p.ok()) << c.value << ": " << p.error;
    ASSERT_TRUE(p.options.geometry) << c.value;
    EXPECT_EQ(p.options.geometry->Cylinders, c.c);
    EXPECT_EQ(p.options.geometry->Heads, c.h);
    EXPECT_EQ(p.options.geometry->SectorsPerTrack, c.s);
    EXPECT_EQ(p.options.commandLine, "/TEST");
  }
}

TEST(PlatformOptions, BadValuesOfKnownOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--bios=legacy"}, "modern, no-extensions or outdated"},
      {{"--bios=Modern"}, "modern, no-extensions or outdated"},
      {{"--bios="}, "--bios needs a value"},
      {{"--disk="}, "--disk needs a value"},
      {{"--disk"}, "--disk needs a value"},
      {{"/TEST", "--floppy"}, "--floppy needs a value"},
      {{"--geometry"}, "--geometry needs a value"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--version=2"}, "--version takes no value"},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = Parse(c.args);
    EXPECT_FALSE(p.ok()) << c.args[0];
    EXPECT_NE(p.error.find(c.says), std::string::npos) << c.args[0] << ": " << p.error;
  }
}

TEST(PlatformOptions, HelpAndVersion) {
  ParsedOptions p = Parse({"--help"});
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p.options.help);
  p = Parse({"/TEST", "--version"});
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p.options.version);
  EXPECT_EQ(p.options.commandLine, "/TEST");
  EXPECT_EQ(kVersionText, "VARNO 6.3");
  const std::string usage = UsageText();
  for (const char* option : {"--disk=PATH", "--floppy=PATH", "--geometry=C,H,S", "--bios=",
                             "no-extensions", "outdated", "--help", "--version", "VARNO_DISK",
                             "VARNO_FLOPPY", "varno-disk.img"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(PlatformOptions, ArgvFormSkipsTheProgramName) {
  const char* argv[] = {"varno", "--bios=outdated", "/test", nullptr};
  const ParsedOptions p = ParsePlatformOptions(3, argv);
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.bios, BiosMode::Outdated);
  EXPECT_EQ(p.options.commandLine, "/test");
}

}  // namespace
}  // namespace varno
