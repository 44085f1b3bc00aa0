// The configuration and user records of any sector 1 (carrying the boot
// manager's signature): the user records' load and save, and the
// configuration dialog (with the user management behind it) played from
// the input. Afterwards:
//   - loading the records of the saved sector gives the records saved, and
//     saving touches bytes 0..14 of each record only;
//   - nothing but sector 1 was written, and in it only the option byte, the
//     entry names, the two mode bits and bytes 0..14 of the user records;
//   - multi-user mode was switched on only with a user to log in;
//   - the dialog's load and save are a fixed point: opening and saving the
//     saved sector again writes the same bytes.
#include "app/app.h"
#include "bootmgr/images.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "dialogs/config.h"
#include "dialogs/users.h"
#include "fake_disk.h"
#include "fuzz_support.h"
#include "program_rig.h"
#include "base/program_end.h"

namespace varno::fuzz {
namespace {

namespace bm = bootmgr;

bool SameSlots(const UserList& a, const UserList& b) {
  for (std::size_t u = 0; u < a.size(); ++u)
    if (a[u].UserName != b[u].UserName || a[u].Password != b[u].Password ||
        a[u].InUse != b[u].InUse || a[u].IsAdmin != b[u].IsAdmin || a[u].Rights != b[u].Rights)
      return false;
  return true;
}

bool AnyUser(const std::uint8_t* sector) {
  for (const UserSlot& s : UsersFromSector(sector))
    if (s.InUse) return true;
  return false;
}

// Whether byte o of sector 1 belongs to what the dialogs may change.
bool Editable(std::size_t o) {
  if (o == bm::kMbrOptionByte || o == bm::kMbrModeByte) return true;
  if (o >= bm::kMbrEntryNames &&
      o < bm::kMbrEntryNames + bm::kEntryNameCount * bm::kEntryNameRecordSize)
    return true;
  if (o >= bm::kMbrUserTable && o < bm::kMbrUserTable + bm::kUserCount * bm::kUserRecordSize)
    return (o - bm::kMbrUserTable) % bm::kUserRecordSize < bm::kUserRecordSize - 1;
  return false;
}

}  // namespace

VARNO_FUZZ_TARGET(Config) {
  Input in(data, size);
  Bytes s1 = in.Take(kSectorSize);
  const auto tmpl = bm::MbrTemplateImage();
  std::copy_n(tmpl.begin() + bm::kMbrSignature, bm::kMbrSignatureLength,
              s1.begin() + bm::kMbrSignature);

  // The records: load, save, load.
  const UserList users = UsersFromSector(s1.data());
  Bytes saved = s1;
  UsersToSector(users, saved.data());
  FUZZ_CHECK(SameSlots(UsersFromSector(saved.data()), users), "saved records load differently");
  for (std::size_t o = 0; o < saved.size(); ++o)
    if (saved[o] != s1[o])
      FUZZ_CHECK(o >= bm::kMbrUserTable &&
                     o < bm::kMbrUserTable + bm::kUserCount * bm::kUserRecordSize &&
                     (o - bm::kMbrUserTable) % bm::kUserRecordSize < bm::kUserRecordSize - 1,
                 "saving the records changed a byte outside bytes 0..14 of a record");

  // The dialog.
  test::FakeDisk disk(300, 16, 63);
  disk.SetSector(0, s1);
  test::ProgramOver<FuzzUi, test::QuietMachine> program(disk, in);
  App& app = program.app;
  const auto before = disk.ReadLba(0);
  try {
    PrepareMainWindow(app);
    if (app.mainForm("Btn", 5).enabled) ui::user::Click(app.mainForm, app.mainForm("Btn", 5));
  } catch (const ProgramEnd&) {
  }
  for (const auto& [lba, count] : disk.WriteLog())
    FUZZ_CHECK(lba == 0 && count == 1, "a write beside sector 1");
  const auto after = disk.ReadLba(0);
  for (std::size_t o = 0; o < after.size(); ++o)
    if (after[o] != before[o]) FUZZ_CHECK(Editable(o), "a byte outside the configuration changed");
  const std::uint8_t modeBits = bm::kModeMultiUser | bm::kModeHidePrimaries;
  FUZZ_CHECK(((after[bm::kMbrModeByte] ^ before[bm::kMbrModeByte]) & ~modeBits) == 0,
             "other bits of the mode byte changed");
  if ((after[bm::kMbrModeByte] & bm::kModeMultiUser) && !(before[bm::kMbrModeByte] & bm::kModeMultiUser))
    FUZZ_CHECK(AnyUser(after.data()), "multi-user mode without a user");

  // Load and save again: a fixed point after the first save.
  if (disk.WriteLog().empty()) return 0;
  auto once = [&]() {
    Configuration c(app.services, app.model.MultiUserFlag);
    c.Load();
    c.Fill();
    c.Save();
    return disk.ReadLba(0);
  };
  try {
    const auto first = once();
    FUZZ_CHECK(once() == first, "saving the loaded configuration again changed it");
  } catch (const ProgramEnd&) {
  }
  return 0;
}

}  // namespace varno::fuzz
