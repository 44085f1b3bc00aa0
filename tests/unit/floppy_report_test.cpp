// What the program says on stderr about drive A: when a floppy operation
// failed: the path behind A: and the reason, over real floppies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/floppy_report.h"
#include "unit/disk_test_files.h"

namespace varno {
namespace {

// Drives a floppy wrapped in ReportingFloppy into failure over three kinds of bad medium and
// checks the text it collects. Each case tries a complete write, create, append and finish, so the
// failure may surface at whichever step the medium reveals it. The test then repeats the create
// and reads the collected problems. A last part uses a working directory and expects no text.
TEST(FloppyReport, NamesThePathAndTheCause) {
  test::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string missing = dir.File("A");
  const std::string readOnly = dir.File("RO");
  std::filesystem::create_directory(readOnly);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
  const std::string garbage = dir.File("floppy.img");
  // 1474560 / 8 is 184320 bytes of 'x', so the path exists and is readable but its content is no
  // FAT file system.
  std::ofstream(garbage) << std::string(1474560 / 8, 'x');

  struct Case {
    std::string path;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {missing, {"drive A: is \"" + missing + "\": ", "no such directory or image", "--floppy"}},
      {readOnly, {"\"" + readOnly + "\" (a directory): ", "read-only", "BOOTRACK.(!)"}},
      {garbage, {"\"" + garbage + "\" (a floppy image): ", "not a FAT image"}},
  };
  for (const Case& c : cases) {
    ReportingFloppy floppy(OpenFloppy(c.path), c.path);
    std::unique_ptr<FloppyWriter> file;
    FloppyStatus s = floppy.Create("BOOTRACK.(!)", file);
    // The later steps run only while the status is Ok, so s ends as the first failure, or as Ok if
    // the write went through.
    if (s == FloppyStatus::Ok) {
      const std::uint8_t byte = 1;
      s = file->Append(&byte, 1);
      if (s == FloppyStatus::Ok) s = file->Finish();
    }
    EXPECT_NE(s, FloppyStatus::Ok) << c.path;
    // The same problem twice is said once.
    floppy.Create("BOOTRACK.(!)", file);
    ASSERT_EQ(floppy.problems().size(), 1u) << c.path;
    for (const std::string& part : c.says)
      EXPECT_NE(floppy.problems()[0].find(part), std::string::npos)
          << part << " in " << floppy.problems()[0];
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(floppy.problems()[0].rfind("varno: ", 0), 0u);
  }

  // A working floppy says nothing.
  const std::string good = dir.File("B");
  std::filesystem::create_directory(good);
  ReportingFloppy floppy(OpenFloppy(good), good);
  std::unique_ptr<FloppyWriter> file;
  ASSERT_EQ(floppy.Create("BOOTRACK.(!)", file), FloppyStatus::Ok);
  ASSERT_EQ(file->Finish(), FloppyStatus::Ok);
  bool exists = false;
  EXPECT_EQ(floppy.Exists("BOOTRACK.(!)", exists), FloppyStatus::Ok);
  EXPECT_TRUE(exists);
  EXPECT_TRUE(floppy.problems().empty());
}

}  // namespace
}  // namespace varno
