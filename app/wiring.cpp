/*
 * Connects a run's floppy and disk backend to the App. Each table written passes through a
 * callback to the kernel, whose answer goes to the closing lines and the App's fields.
 */
#include "app/wiring.h"

#include <cstdint>

#include "app/app.h"
#include "app/in_use.h"
#include "platform/disk_backends.h"
#include "platform/floppy_report.h"
#include "platform/kernel_table.h"

namespace varno {

RunWiring::RunWiring(App& app, std::vector<std::string>& closingLines, FileDiskBackend* disk,
                     std::unique_ptr<Floppy> floppy, const std::string& floppyPath)
    : closingLines_(closingLines), disk_(disk) {
  if (floppy) {
    floppy_ = std::make_unique<ReportingFloppy>(std::move(floppy), floppyPath);
    app.services.floppy = floppy_.get();
  }
  if (disk_) {
    disk_->onTableWritten = [this, &app](const std::uint8_t* sector1) {
      const KernelUpdate update = TellKernelAboutTable(disk_->fd(), disk_->path(), sector1);
      for (const std::string& line : update.problems) closingLines_.push_back(line);
      // An empty text leaves an earlier refusal in place.
      if (const std::string box = KernelRefusalText(update); !box.empty())
        app.KernelRefusal = box;
      // A refusal sticks: a later table that the kernel takes does not make SystemHasNewTable true
      // again.
      kernelRefused_ = kernelRefused_ || !update.taken;
      app.SystemHasNewTable = !kernelRefused_;
    };
    if (disk_->kind() == DiskKind::BlockDevice)
      app.partitionUses = [disk] { return DiskUses(disk->fd()); };
  }
  app.WritingGuarded = true;
}

RunWiring::~RunWiring() {
  // The callback captures this object, so it must not stay on the disk after it.
  if (disk_) disk_->onTableWritten = nullptr;
}

void RunWiring::ReportFloppy() {
  if (!floppy_) return;
  for (const std::string& line : floppy_->problems()) closingLines_.push_back(line);
}

}  // namespace varno
