// Any sector 1 and any script: the dump of the disk plans nothing; a script
// is refused naming a line it has, or its plan, carried out on the disk,
// leaves a disk on which the same script plans nothing more, whose dump
// plans nothing either, and whose bytes 1BAh-1BDh are those found.
#include <algorithm>
#include <string>

#include "app/apply.h"
#include "app/listing.h"
#include "app/script.h"
#include "bootmgr/layout.h"
#include "disk/disk_picture.h"
#include "fake_disk.h"
#include "fuzz_support.h"

namespace varno::fuzz {
namespace {

namespace bm = bootmgr;

using Passwords = std::vector<std::optional<std::string>>;

DiskPicture Picture(DiskService& service) {
  PictureRead read = ReadDiskPicture(service, '.');
  FUZZ_CHECK(read.ok(), "the disk of bytes reads");
  return read.picture;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The dump of the picture, read back and planned on it, changes nothing.
void DumpPlansNothing(const DiskPicture& picture) {
  const std::string dump = DumpScript(MakeListing(picture, picture.Logical, '.', {}));
  const ParsedScript parsed = ParseScript(dump);
  if (parsed.problem)
    std::fprintf(stderr, "line %d: %s\n%s", parsed.problem->line, parsed.problem->message.c_str(),
                 dump.c_str());
  FUZZ_CHECK(!parsed.problem, "a dump reads as a script");
  const ApplyPlan plan =
      PlanApply(picture, parsed.script, Passwords(parsed.script.users.size()));
  if (plan.refusal || !plan.changes.empty()) {
    std::fprintf(stderr, "%s\n%s", plan.refusal ? plan.refusal->message.c_str()
                                                : plan.changes.front().text.c_str(),
                 dump.c_str());
  }
  FUZZ_CHECK(!plan.refusal && plan.changes.empty(), "a dump plans nothing on its own disk");
}

}  // namespace

VARNO_FUZZ_TARGET(Script) {
  Input in(data, size);
  test::FakeDisk disk(200, 16, 63);
  const Bytes s1 = in.Take(kSectorSize);
  disk.SetSector(0, s1);
  const Bytes rest = in.Rest();
  const std::string text(rest.begin(), rest.end());
  DiskService service(disk);
  const DiskPicture picture = Picture(service);
  DumpPlansNothing(picture);

  const ParsedScript parsed = ParseScript(text);
  if (parsed.problem) {
    FUZZ_CHECK(parsed.problem->line >= 0 && parsed.problem->line <= Lines(text),
               "a problem names a line of the script");
    return 0;
  }
  Passwords passwords;
  for (const ScriptUser& u : parsed.script.users)
    passwords.emplace_back(u.password ? "pw" : "");
  const ApplyPlan plan = PlanApply(picture, parsed.script, passwords);
  if (plan.refusal) {
    FUZZ_CHECK(plan.refusal->line >= 0 && plan.refusal->line <= Lines(text),
               "a refusal names a line of the script");
    return 0;
  }
  FUZZ_CHECK(plan.passwordsWanted.empty(), "given passwords are asked for no more");
  FUZZ_CHECK(plan.changes.empty() == (plan.track.sector1 == picture.SectorOnDisk &&
                                      plan.track.ahead.empty() && plan.fills.empty()),
             "a plan writes exactly when it names a change");
  FUZZ_CHECK(std::equal(plan.track.sector1.begin() + bm::kMbrKept,
                        plan.track.sector1.begin() + bm::kMbrPartitionTable,
                        picture.SectorOnDisk.begin() + bm::kMbrKept),
             "bytes 1BAh-1BDh stay");

  // Carried out as the writer would, then planned again.
  for (const TrackWrite& w : plan.track.ahead)
    for (int i = 0; i < w.count; ++i)
      disk.SetSector(static_cast<std::uint64_t>(w.first - 1 + i),
                     Bytes(w.bytes.begin() + i * kSectorSize, w.bytes.begin() + (i + 1) * kSectorSize));
  disk.SetSector(0, Bytes(plan.track.sector1.begin(), plan.track.sector1.end()));
  for (const NewEntryPlan& fill : plan.fills) disk.SetSector(fill.start, Bytes(kSectorSize, 0x57));
  const DiskPicture after = Picture(service);
  const ApplyPlan again = PlanApply(after, parsed.script, passwords);
  FUZZ_CHECK(!again.refusal, "a disk made to match the script still takes it");
  FUZZ_CHECK(again.changes.empty(), "the script plans nothing on a disk made to match it");
  DumpPlansNothing(after);
  return 0;
}

}  // namespace varno::fuzz
