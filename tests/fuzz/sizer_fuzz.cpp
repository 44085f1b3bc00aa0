// The size dialog over any typed text: SizerInputValue reads any bytes, and
// the dialog, played from the input against a free area of any size, leaves
// a size in (0, maximum] that makes a partition of at least one whole
// cylinder inside that area whenever it is closed by an accepted size.
#include <cmath>

#include "app/app.h"
#include "app/partition_ops.h"
#include "app/sizer.h"
#include "fake_disk.h"
#include "fuzz_support.h"
#include "program_rig.h"

namespace varno::fuzz {

VARNO_FUZZ_TARGET(Sizer) {
  Input in(data, size);
  const int heads = 1 + in.Byte();
  const int sectors = 1 + in.Byte() % 63;
  const std::int64_t gapStart = in.Le32();
  const std::int64_t gapLength = 1 + in.Le32() % 0xFFFFFFFFu;
  const Bytes text = in.Take(in.Byte() % 32);
  const std::string typed(text.begin(), text.end());
  for (const char separator : {',', '.'}) {
    const double read = SizerInputValue(typed, separator);
    const double blank = SizerInputValue(" " + typed, separator);
    FUZZ_CHECK(std::isnan(read) == std::isnan(blank) && (std::isnan(read) || read == blank),
               "a blank before the number changed its value");
  }

  test::FakeDisk disk(100, heads, sectors);
  test::ProgramOver<FuzzUi, test::QuietMachine> program(disk, in);
  App& app = program.app;
  app.model.Heads = static_cast<std::int16_t>(heads);
  app.model.SectorsPerTrack = static_cast<std::int16_t>(sectors);
  const double maximum = static_cast<double>(gapLength) / kSectorsPerMB;
  app.model.NewSizeMB = maximum;
  auto fits = [=](double mb) {
    return PlanNewEntry(heads, sectors, gapStart, gapLength, mb).has_value();
  };
  ui::Form sizer = MakeSizer(app.services, app.model, fits);
  program.ui.ShowModal(sizer);
  const double chosen = app.model.NewSizeMB;
  if (sizer.result == kSizerAccepted) {
    FUZZ_CHECK(chosen > 0 && chosen <= maximum, "an accepted size outside (0, maximum]");
    const auto plan = PlanNewEntry(heads, sectors, gapStart, gapLength, chosen);
    FUZZ_CHECK(plan.has_value(), "an accepted size that makes no partition");
    FUZZ_CHECK(plan->start == gapStart && plan->count > 0 &&
                   std::int64_t{plan->start} + plan->count <= gapStart + gapLength,
               "the planned partition is not inside the free area");
  }
  return 0;
}

}  // namespace varno::fuzz
