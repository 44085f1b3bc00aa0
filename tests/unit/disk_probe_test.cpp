// Telling a file system on the whole disk from a partition table, with
// real file systems made by mkfs and real tables made by sfdisk.
#include "platform/disk_probe.h"

#include <gtest/gtest.h>

#include "app/read_only.h"
#include "base/markup.h"
#include "platform/disk_open.h"
#include "platform/processes.h"
#include "dialogs/version.h"
#include "install_rig.h"

namespace varno {
namespace {

using test::Bytes;
using test::EndCode;
using test::InstallRig;
using test::ScratchDir;

constexpr int kTrack = 63;

// A 64 MiB image made by the given commands (the image's path is appended
// to each); its first track.
Bytes MadeTrack(const ScratchDir& dir, const std::vector<std::vector<std::string>>& commands,
                const std::string& stdinText = "") {
  const std::string image = dir.File("disk.img");
  std::filesystem::remove(image);
  test::WriteHostFile(image, {});
  std::filesystem::resize_file(image, 64 << 20);
  for (std::vector<std::string> c : commands) {
    c.push_back(image);
    if (!stdinText.empty()) {
      const std::string input = dir.File("input.txt");
      test::WriteHostFile(input, Bytes(stdinText.begin(), stdinText.end()));
      std::string line;
      for (const std::string& w : c) line += w + " ";
      EXPECT_EQ(RunProcess({"sh", "-c", line + "< " + input + " >/dev/null 2>&1"}, nullptr,
                           nullptr),
                0);
    } else {
      EXPECT_EQ(RunProcess(c, nullptr, nullptr), 0) << c[0];
    }
  }
  Bytes all = test::ReadHostFile(image);
  all.resize(kTrack * 512);
  return all;
}

TEST(DiskProbe, FileSystemsAndPartitionTables) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> commands;
    std::string input;
    std::string fileSystem, table;
  };
  const Case cases[] = {
      {"FAT16 superfloppy", {{"mkfs.vfat", "-I"}}, "", "vfat", ""},
      {"FAT32 superfloppy", {{"mkfs.vfat", "-I", "-F", "32"}}, "", "vfat", ""},
      {"ext4 on the whole disk", {{"mkfs.ext4", "-q", "-F"}}, "", "ext4", ""},
      {"swap on the whole disk", {{"mkswap"}}, "", "swap", ""},
      {"a DOS table with a FAT partition at 2048",
       {{"sfdisk", "-q"}, {"mkfs.vfat", "--offset=2048"}},
       "start=2048, type=c\n", "", "dos"},
      {"nothing at all", {}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes track = MadeTrack(dir, c.commands, c.input);
    const DiskContent content = ProbeBytes(track.data(), track.size());
    EXPECT_EQ(content.fileSystem, c.fileSystem);
    EXPECT_EQ(content.partitionTable, c.table);
    EXPECT_EQ(content.FileSystemOnly(), !c.fileSystem.empty());
  }
}

// The boot manager's own track and a plain MBR are no file system.
TEST(DiskProbe, OurTrackIsATable) {
  InstallRig r(kTrack, 16, 200);
  r.ClearLoaderArea();
  r.Prepare();
  EXPECT_FALSE(ProbeDiskStart(r.service, kTrack).FileSystemOnly());
  r.app.FastInstall = true;
  InstallFromMainWindow(r.app);
  const DiskContent content = ProbeDiskStart(r.service, kTrack);
  EXPECT_EQ(content.partitionTable, "dos");
  EXPECT_EQ(content.fileSystem, "");
}

// A superfloppy given as the disk: the status pane says what it holds, and
// the installation, from the button or the start word, is refused before
// anything is asked or written, with the box of a disk without a table.
TEST(DiskProbe, AFileSystemOnTheWholeDiskIsNotInstalledOver) {
  ScratchDir dir;
  const Bytes track = MadeTrack(dir, {{"mkfs.vfat", "-I"}});
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    InstallRig r(kTrack, 16, 200);
    for (int d = 1; d <= kTrack; ++d)
      r.disk.SetSector(d - 1, Bytes(track.begin() + (d - 1) * 512, track.begin() + d * 512));
    r.DirectoryFloppy();
    r.app.WritingGuarded = true;  // as the program runs its buttons
    r.Prepare();
    EXPECT_NE(r.app.mainForm("Status").text.find(
                  "■ Die Platte enthält ein Dateisystem (vfat) und keine Partitionstabelle."),
              std::string::npos)
        << r.app.mainForm("Status").text;
    r.ui.answers = {ui::kResultOk};
    testing::internal::CaptureStderr();
    const int code = EndCode([&] {
      if (!fast) return DispatchButton(r.app, 3);
      r.app.CommandLine = "/FASTINST";
      ParseStartParameter(r.app);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, fast ? 1 : -1000);
    EXPECT_EQ(r.disk.writes, 0);
    EXPECT_TRUE(r.FloppyNames().empty());
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].style, ui::kOkOnly + ui::kCritical);
    EXPECT_EQ(r.ui.messages[0].text,
              ExpandMarkup("Die Festplatte enthält keine Partitionstabelle, sondern\\ndirekt ein "
                           "Dateisystem (vfat). VARNO kann sie\\nnur anzeigen, aber nichts auf "
                           "ihr ändern."));
    if (fast) {
      EXPECT_NE(err.find("holds no DOS partition table"), std::string::npos) << err;
    }
  }
}

// The whole disk is probed where the backend gives it, as `blkid -p`
// does: signatures far behind the first track (btrfs at 64 KiB, ISO 9660
// at 32 KiB, xfs and LUKS at the start) are found, each with what it is
// used for; a table with a file system inside its partition is only a
// table; a descriptor for a disk of bytes there is none.
TEST(DiskProbe, TheWholeMediumAsBlkidSeesIt) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> command;  // the image's path appended
    std::string input;
    std::string fileSystem, usage, table;
  };
  const std::string tree = dir.File("tree");
  std::filesystem::create_directory(tree);
  test::WriteHostFile(tree + "/README", Bytes(10, 'x'));
  const Case cases[] = {
      {"btrfs", {"mkfs.btrfs", "-q", "-f"}, "", "btrfs", "filesystem", ""},
      {"xfs", {"mkfs.xfs", "-q", "-f"}, "", "xfs", "filesystem", ""},
      {"LUKS",
       {"cryptsetup", "luksFormat", "-q", "--pbkdf", "pbkdf2", "--pbkdf-force-iterations",
        "1000", "--key-file", "-"},
       "secret", "crypto_LUKS", "crypto", ""},
      {"ISO 9660 with a DOS table",
       {"sh", "-c", "xorriso -as mkisofs -quiet -partition_offset 16 -o \"$0.iso\" " + tree +
                        " && dd if=\"$0.iso\" of=\"$0\" conv=notrunc status=none"},
       "", "iso9660", "filesystem", "dos"},
      {"a DOS table with FAT at 2048",
       {"sh", "-c", "sfdisk -q \"$0\" && mkfs.vfat --offset=2048 \"$0\" >/dev/null"},
       "start=2048, type=c\n", "", "", "dos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = dir.File("whole.img");
    std::filesystem::remove(image);
    ASSERT_TRUE(test::MakeSparseFile(image, 320ull << 20));
    std::vector<std::string> command = c.command;
    command.push_back(image);
    if (c.input.empty()) {
      ASSERT_EQ(RunProcess(command, nullptr, nullptr), 0);
    } else {
      const std::string input = dir.File("input.txt");
      test::WriteHostFile(input, Bytes(c.input.begin(), c.input.end()));
      std::string line;
      for (const std::string& w : command) line += "'" + w + "' ";
      ASSERT_EQ(RunProcess({"sh", "-c", line + "< " + input}, nullptr, nullptr), 0);
    }
    DiskRequest request;
    request.path = image;
    request.readOnly = true;
    OpenedDisk opened = OpenDisk(request);
    ASSERT_TRUE(opened.ok()) << opened.error;
    DiskService service(*opened.disk);
    const DiskContent content = ProbeDiskStart(service, kTrack);
    EXPECT_EQ(content.fileSystem, c.fileSystem);
    EXPECT_EQ(content.usage, c.usage);
    EXPECT_EQ(content.partitionTable, c.table);
  }
}

}  // namespace
}  // namespace varno
