// A damaged table whose entry ends inside the first track (start 0, no
// sectors; or start 0 and a few sectors): the free area behind it still
// begins at SectorsPerTrack, and a partition created there leaves sector 1
// and the boot track alone.
#include <gtest/gtest.h>

#include "app/app.h"
#include "disk/partition_model.h"
#include "fake_disk.h"
#include "program_rig.h"
#include "scripted_ui.h"

namespace varno {
namespace {

using test::FakeDisk;

TEST(FirstTrack, NoFreeAreaAndNoNewPartitionInsideIt) {
  struct Case { std::uint32_t start, count; };
  for (const Case c : {Case{0, 0}, Case{0, 5}, Case{1, 30}}) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
    test::ProgramRig r(FakeDisk(1024, 255, 63));
    FakeDisk& disk = r.disk;
    App& app = r.app;
    test::PutEntry(disk.Sector(0), 1, 0x00, 0x1F, c.start, c.count);
    test::PutSignature(disk.Sector(0));
    for (int lba = 1; lba < 63; ++lba) disk.SetSector(lba, std::vector<std::uint8_t>(512, 0x33));
    r.Prepare();

    int freeRow = -1;
    for (std::size_t i = 0; i < app.model.Rows.size(); ++i)
      if (app.model.Rows[i].kind == ListRow::Kind::Free) {
        EXPECT_GE(app.model.Rows[i].gapStart, 63) << "a free area inside the first track";
        if (freeRow < 0) freeRow = static_cast<int>(i);
      }
    ASSERT_GE(freeRow, 0);

    // Create in the first free area with the proposed size.
    test::Choose(app.mainForm, "PartLst", 0, freeRow);
    r.ui.modalScripts["Sizer"].push_back([](ui::Form& f) {
      test::Focus(f, "Eingabe");
      ui::user::KeyPress(f, f("Eingabe"), ui::kKeyEnter);
    });
    test::Click(app.mainForm, "Btn", 0);
    for (const auto& [lba, count] : disk.WriteLog())
      if (lba != 0) {
        EXPECT_GE(lba, 63u) << "a write into the first track";
      }
    const auto mbr = disk.Mbr();
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    const bootmgr::ConstSectorView table(mbr.data());
    EXPECT_EQ(table.Type(0), 0x1F) << "the damaged entry stays as it was";
    EXPECT_GE(table.StartLba(1), 63u) << "the new partition starts behind the first track";
    for (int lba = 1; lba < 63; ++lba) EXPECT_EQ(disk.ReadLba(lba)[0], 0x33) << lba;
  }
}

}  // namespace
}  // namespace varno
