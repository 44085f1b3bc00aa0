// The removal from a floppy copy of any length and content, over an
// installed track with any partition table and any number of sectors per
// track (17..63); the questions are answered from the input. Afterwards:
//   - nothing was written outside the track, nor into a sector of the track
//     (other than sector 1) that lies inside a partition of the table;
//   - a copy of the wrong length wrote nothing from the floppy;
//   - every sector written from the copy holds the copy's bytes, sector 1
//     with the table that was on the disk, its hidden types revealed.
#include "app/app.h"
#include "disk/type_catalogue.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "trackops/backup.h"
#include "trackops/track_plans.h"
#include "fake_disk.h"
#include "fuzz_support.h"
#include "program_rig.h"
#include "base/program_end.h"

namespace varno::fuzz {
namespace {

namespace bm = bootmgr;
using test::FakeDisk;

bool Inside(const std::uint8_t* sector1, std::uint64_t lba) {
  const bm::ConstSectorView t(sector1);
  for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i)
    if (t.InUse(i) && lba >= t.StartLba(i) && lba < std::uint64_t{t.StartLba(i)} + t.SectorCount(i))
      return true;
  return false;
}

}  // namespace

VARNO_FUZZ_TARGET(Restore) {
  Input in(data, size);
  const int sectors = 17 + in.Byte() % 47;
  const Bytes table = in.Take(bm::kPartitionEntryCount * bm::kPartitionEntrySize);
  const Bytes answers = in.Take(4);
  const Bytes copy = in.Rest();

  FakeDisk disk(300, 16, sectors);
  // The original sector 1, the manager over it, its images; every other
  // sector of the track and the one behind it with a mark of its own.
  Bytes original(kSectorSize, 0x4F);
  std::copy(table.begin(), table.end(), original.begin() + bm::kMbrPartitionTable);
  original[510] = 0x55;
  original[511] = 0xAA;
  disk.SetSector(0, ComposeBootManagerMbr(original.data()));
  disk.SetSector(1, original);
  Bytes images = PaddedScreenBlock();
  const Bytes main = PaddedMainImage();
  images.insert(images.end(), main.begin(), main.end());
  for (std::size_t d = 0; d * kSectorSize < images.size(); ++d)
    disk.SetSector(2 + d, Bytes(images.begin() + d * kSectorSize, images.begin() + (d + 1) * kSectorSize));
  for (int lba = bm::kBootTrackSectors; lba <= sectors; ++lba)
    disk.SetSector(lba, Bytes(kSectorSize, static_cast<std::uint8_t>(lba)));
  const auto before = disk;  // the bytes as they were

  // Yes (the floppy copy), OK (inserted), then the input's answers.
  Bytes script = {0, 0};
  script.insert(script.end(), answers.begin(), answers.end());
  Input answerIn(script.data(), script.size());
  test::ProgramOver<FuzzUi, test::QuietMachine> program(disk, answerIn);
  App& app = program.app;
  MemFloppy floppy;
  floppy.files[MemFloppy::Key(kBackupFileName)] = copy;
  app.services.floppy = &floppy;

  try {
    PrepareMainWindow(app);
    DispatchButton(app, 4);
  } catch (const ProgramEnd&) {
  }

  const auto current = before.ReadLba(0);
  const bool rightLength = copy.size() == static_cast<std::size_t>(sectors) * kSectorSize;
  for (const auto& [lba, count] : disk.WriteLog()) {
    FUZZ_CHECK(count == 1 && lba < static_cast<std::uint64_t>(sectors), "a write outside the track");
    FUZZ_CHECK(lba == 0 || !Inside(current.data(), lba), "a write into a partition");
    FUZZ_CHECK(rightLength || lba == 0, "a copy of the wrong length was written");
  }
  // Sector 1 carries the table on the disk, types revealed.
  const auto s1 = disk.ReadLba(0);
  if (s1 != current) {
    const bm::ConstSectorView now(s1.data()), was(current.data());
    for (int i = 0; i < static_cast<int>(bm::kPartitionEntryCount); ++i) {
      FUZZ_CHECK(now.Type(i) == RevealType(was.Type(i)), "a type not revealed");
      FUZZ_CHECK(now.StartLba(i) == was.StartLba(i) && now.SectorCount(i) == was.SectorCount(i) &&
                     now.Status(i) == was.Status(i),
                 "the table is not the one on the disk");
    }
  }
  if (rightLength)
    for (int g = 2; g <= sectors; ++g) {
      const auto s = disk.ReadLba(g - 1);
      if (s == before.ReadLba(g - 1)) continue;
      FUZZ_CHECK(std::equal(s.begin(), s.end(), copy.begin() + (g - 1) * kSectorSize),
                 "a sector that is neither the old one nor the copy's");
    }
  return 0;
}

}  // namespace varno::fuzz
