// A disk image that is deleted or replaced while the program runs: the
// writes go to a file nobody will see again, so no operation may end as a
// success.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/partition_ops.h"
#include "bootmgr/sector_view.h"
#include "platform/disk_open.h"
#include "trackops/installer.h"
#include "dialogs/version.h"
#include "disk_test_files.h"
#include "install_rig.h"
#include "program_rig.h"

namespace varno {
namespace {

using test::EndCode;

const std::string kWriteFailed =
    "Auf die Festplatte konnte nicht geschrieben werden.\r\rDas Programm wird daher abgebrochen.";

// A 64 MiB image with an MBR: one partition at 2048, the signature.
void MakeImage(const std::string& path) {
  ASSERT_TRUE(test::MakeSparseFile(path, 64 << 20));
  std::array<std::uint8_t, 512> mbr{};
  bootmgr::SectorView v(mbr.data());
  v.SetType(0, 0x0C);
  v.SetStartLba(0, 2048);
  v.SetSectorCount(0, 100000);
  v.SetBootSignature();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, mbr.data(), mbr.size(), 0), 512);
  ::close(fd);
}

// The image, made and opened as --disk opens it.
OpenedDisk MakeAndOpen(const std::string& path) {
  MakeImage(path);
  DiskRequest request;
  request.path = path;
  return OpenDisk(request);
}

enum class Fate { Kept, Deleted, Replaced };

TEST(DiskVanished, FastInstallOnAnImageThatIsGoneReportsFailure) {
  for (Fate fate : {Fate::Kept, Fate::Deleted, Fate::Replaced}) {
    SCOPED_TRACE(static_cast<int>(fate));
    test::ScratchDir dir;
    const std::string path = dir.File("disk.img");
    OpenedDisk opened = MakeAndOpen(path);
    ASSERT_TRUE(opened.ok()) << opened.error;
    test::ProgramOver r(*opened.disk);
    App& app = r.app;
    test::ScriptedUi& ui = r.ui;
    r.Prepare();

    if (fate == Fate::Deleted) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    if (fate == Fate::Replaced) {
      MakeImage(dir.File("other.img"));
      ASSERT_EQ(::rename(dir.File("other.img").c_str(), path.c_str()), 0);
    }
    app.FastInstall = true;
    ui.answers = {ui::kResultOk};
    const int code = EndCode([&] { InstallFromMainWindow(app); });
    if (fate == Fate::Kept) {
      EXPECT_EQ(code, -1000);
      EXPECT_TRUE(ZuriInstalled(r.service, ui, r.machine, kAnyVersion));
      continue;
    }
    EXPECT_EQ(code, 1) << "no success for a disk that is gone";
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text, kWriteFailed);
    if (fate == Fate::Replaced) {
      EXPECT_EQ(test::ReadAt(path, 0, 3), (std::vector<std::uint8_t>{0, 0, 0}))
          << "the new file at the path is not written";
    }
    CloseNotice(ui);
  }
}

// An image that shrank while the program runs is neither written nor grown
// again: an activation on an image truncated to nothing, a new partition
// on one truncated to half (its fill sector lay beyond the new end), a
// single write by CHS or LBA. Each ends with the fatal box and code 1.
TEST(DiskShrunk, NoWriteAndNoGrowth) {
  struct Case {
    const char* what;
    off_t newSize;
    int button;  // 2 activate, 0 new
  };
  const Case cases[] = {
      {"activate on 0 bytes", 0, 2},
      {"activate on 1 MiB", 1 << 20, 2},
      {"new partition on 32 MiB", 32 << 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir.File("disk.img");
    OpenedDisk opened = MakeAndOpen(path);
    ASSERT_TRUE(opened.ok()) << opened.error;
    test::ProgramOver r(*opened.disk);
    r.Prepare();
    // The first partition row, or the free area behind entry 1.
    int row = -1;
    for (std::size_t i = 0; i < r.app.model.Rows.size() && row < 0; ++i)
      if (r.app.model.Rows[i].kind ==
          (c.button == 0 ? ListRow::Kind::Free : ListRow::Kind::Partition) &&
          r.app.model.Rows[i].gapStart * 512 >= (c.button == 0 ? 100000 * 512 : 0))
        row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    test::Choose(r.app.mainForm, "PartLst", 0, row);
    const std::vector<std::uint8_t> sector1 = test::ReadAt(path, 0, 512);
    ASSERT_EQ(::truncate(path.c_str(), c.newSize), 0);
    r.ui.answers = {ui::kResultOk};
    r.ui.modalScripts["Sizer"].push_back([](ui::Form& f) { test::Click(f, "Btn", 0); });
    EXPECT_EQ(EndCode([&] { DispatchButton(r.app, c.button); }), 1);
    ASSERT_FALSE(r.ui.messages.empty());
    EXPECT_EQ(r.ui.messages.back().text.rfind("Das Programm wird daher abgebrochen."),
              r.ui.messages.back().text.size() - 36)
        << r.ui.messages.back().text;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, c.newSize) << "the image did not grow";
    if (c.newSize >= 512) {
      EXPECT_EQ(test::ReadAt(path, 0, 512), sector1);
    }
  }
  test::ScratchDir dir;
  OpenedDisk opened = MakeAndOpen(dir.File("disk.img"));
  ASSERT_TRUE(opened.ok()) << opened.error;
  ASSERT_EQ(::truncate(dir.File("disk.img").c_str(), 1 << 20), 0);
  std::array<std::uint8_t, 512> sector{};
  EXPECT_EQ(opened.disk->Write(kHardDisk, 0, 0, 5, 1, sector.data()), kStatusDiskGone);
  EXPECT_EQ(opened.disk->ExtendedWrite(kHardDisk, 4, 1, sector.data()), kStatusDiskGone);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("disk.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1 << 20);
}

// The same for the write of a single sector, on the backend itself, by CHS
// and by LBA.
TEST(DiskVanished, AWriteToADeletedImageFails) {
  test::ScratchDir dir;
  const std::string path = dir.File("disk.img");
  OpenedDisk opened = MakeAndOpen(path);
  ASSERT_TRUE(opened.ok()) << opened.error;
  std::array<std::uint8_t, 512> sector{};
  EXPECT_EQ(opened.disk->Write(kHardDisk, 0, 0, 5, 1, sector.data()), 0);
  EXPECT_EQ(opened.disk->ExtendedWrite(kHardDisk, 4, 1, sector.data()), 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_NE(opened.disk->Write(kHardDisk, 0, 0, 5, 1, sector.data()), 0);
  EXPECT_EQ(opened.disk->ExtendedWrite(kHardDisk, 4, 1, sector.data()), kStatusDiskGone);
}

}  // namespace
}  // namespace varno
