#include "trackops/installer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dialogs/services.h"
#include "disk/disk_layout.h"
#include "bootmgr/images.h"
#include "bootmgr/layout.h"
#include "bootmgr/sector_view.h"
#include "dialogs/notice.h"
#include "trackops/backup.h"
#include "platform/disk_probe.h"
#include "base/markup.h"
#include "base/messages.h"
#include "dialogs/version.h"
#include "dialogs/fatal.h"
#include "platform/tones.h"
#include "base/program_end.h"
#include "platform/disk_service.h"
#include "platform/machine.h"
#include "ui/forms.h"

namespace varno {

namespace {

namespace bm = bootmgr;

const std::string kInstallTitle = "Boot-Manager installieren";

std::vector<std::uint8_t> Padded(std::span<const std::uint8_t> image, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0x20);
  std::copy_n(image.begin(), std::min(image.size(), size), bytes.begin());
  return bytes;
}

// Reads count sectors from sector `first` on and compares them with bytes.
bool SameOnDisk(Services& services, int first, int count, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> back(static_cast<std::size_t>(count) * kSectorSize);
  if (services.disk.ReadSectors(kHardDisk, 0, 0, first, count, back.data()) != 0)
    DiskReadFailed(services.ui, services.machine);
  return std::equal(back.begin(), back.end(), bytes.begin());
}

void Write(Services& services, bool once, int first, int count, const std::vector<std::uint8_t>& bytes) {
  const DiskStatus status =
      once ? services.disk.WriteSectorsOnce(kHardDisk, 0, 0, first, count, bytes.data())
           : services.disk.WriteSectors(kHardDisk, 0, 0, first, count, bytes.data());
  if (status != 0) DiskWriteFailed(services.ui, services.machine);
}

}  // namespace

std::string InstallRefusal(const std::uint8_t* sector1) {
  const bm::ConstSectorView table(sector1);
  constexpr int kEntries = static_cast<int>(bm::kPartitionEntryCount);
  for (int i = 0; i < kEntries; ++i) {
    if (table.Type(i) == kGptProtectiveType)
      return "Der Boot-Manager kann auf dieser Festplatte nicht installiert\\nwerden: Die "
             "Platte ist mit einer GUID-Partitionstabelle (GPT)\\neingeteilt (Eintrag vom Typ "
             "EEh). Deren Verwaltungsdaten liegen\\nim Boot-Track und würden bei der "
             "Installation überschrieben.";
  }
  for (int i = 0; i < kEntries; ++i) {
    if (table.InUse(i) && table.StartLba(i) < bm::kBootTrackSectors)
      return "Der Boot-Manager kann auf dieser Festplatte nicht installiert\\nwerden: Die "
             "Partition Nr." +
             NumberText(i + 1) +
             " beginnt bereits im Boot-Track\\n(Sektoren 1 bis 17 der ersten Spur). Ihre Daten "
             "würden bei\\nder Installation überschrieben.";
  }
  return "";
}

int ForeignLoaderSector(const std::uint8_t* sector1, const std::uint8_t* area) {
  const std::vector<std::uint8_t> screen = PaddedScreenBlock(), main = PaddedMainImage();
  for (int d = bm::kSectorOriginalMbr; d <= static_cast<int>(bm::kBootTrackSectors); ++d) {
    const std::uint8_t* s = area + (d - bm::kSectorOriginalMbr) * kSectorSize;
    if (std::all_of(s, s + kSectorSize, [](std::uint8_t b) { return b == 0x00 || b == 0x20; }))
      continue;
    // Left by a removal through the MBR copy: sector 1's code in sector 2,
    // our own images in 3-17.
    if (d == static_cast<int>(bm::kSectorOriginalMbr) &&
        std::equal(s, s + bm::kMbrInstallLength, sector1))
      continue;
    const std::uint8_t* own = nullptr;
    if (d >= static_cast<int>(bm::kSectorMainImage))
      own = main.data() + (d - bm::kSectorMainImage) * kSectorSize;
    else if (d >= static_cast<int>(bm::kSectorScreenBlock))
      own = screen.data() + (d - bm::kSectorScreenBlock) * kSectorSize;
    if (own && std::equal(s, s + kSectorSize, own)) continue;
    return d;
  }
  return 0;
}

std::vector<std::uint8_t> ComposeBootManagerMbr(const std::uint8_t* sector1) {
  std::vector<std::uint8_t> sector(sector1, sector1 + kSectorSize);
  const std::span<const std::uint8_t> mbr = bm::MbrTemplateImage();
  std::fill_n(sector.begin(), bm::kMbrInstallLength, 0x20);
  std::copy_n(mbr.begin(), std::min<std::size_t>(mbr.size(), bm::kMbrTemplateSize),
              sector.begin());
  // A BIOS starts no disk without it, whatever the sector had before.
  bm::SectorView(sector.data()).SetBootSignature();
  return sector;
}

std::vector<std::uint8_t> PaddedScreenBlock() {
  return Padded(bm::ScreenBlockImage(), bm::kScreenBlockPaddedSize);
}

std::vector<std::uint8_t> PaddedMainImage() {
  return Padded(bm::MainImage(), bm::kMainImageMaxSize);
}

void InstallBootManager(Services& services, int sectors, bool fastInstall,
                        const std::function<void()>& refreshView, const std::uint8_t* planned) {
  if (sectors < static_cast<int>(bm::kBootTrackSectors))
    FatalError(services.ui, services.machine,
               "Die erste Festplatte weist nur" + NumberText(sectors) +
                   " Sektoren pro Spur auf. Das Programm benötigt zur Installation aber "
                   "zumindest 17 Sektoren pro Spur.");

  std::array<std::uint8_t, kSectorSize> found{};
  if (planned) {
    if (!Sector1AsPlanned(services, planned)) {
      if (fastInstall) EndProgram(1);
      return;
    }
    std::copy_n(planned, kSectorSize, found.begin());
  } else {
    ReadSector1(services, found.data());
  }
  // A file system where the MBR should be is refused before the table is
  // looked at: its boot sector only looks like one.
  std::string refusal = FileSystemRefusal(ProbeDiskStart(services.disk, sectors));
  if (refusal.empty()) refusal = InstallRefusal(found.data());
  if (!refusal.empty()) {
    WarningBeep(services.machine);
    services.ui.ShowMessage(ExpandMarkup(refusal), ui::kOkOnly + ui::kCritical, kInstallTitle);
    // "/FASTINST" must not report this as a success.
    if (fastInstall) EndProgram(1);
    return;
  }

  // Sectors 2-17 of a disk without the boot manager may hold another
  // loader's code, which the installation overwrites: only with a floppy
  // copy of it.
  if (!bm::ConstSectorView(found.data()).HasManagerSignature()) {
    std::vector<std::uint8_t> area(kLoaderAreaSectors * kSectorSize);
    if (services.disk.ReadSectors(kHardDisk, 0, 0, bm::kSectorOriginalMbr, kLoaderAreaSectors,
                             area.data()) != 0)
      DiskReadFailed(services.ui, services.machine);
    if (const int d = ForeignLoaderSector(found.data(), area.data())) {
      if (fastInstall) {
        services.machine.Report("varno: " +
                           TrFormat("/FASTINST refused: sector %s of the first track holds data "
                                    "(sectors 2-17 often hold another boot loader's code), which "
                                    "the installation would overwrite without a copy; install "
                                    "with the program's button, which backs the track up to the "
                                    "floppy first",
                                    {std::to_string(d)}));
        EndProgram(1);
      }
      WarningBeep(services.machine);
      if (services.ui.ShowMessage(
              ExpandMarkup("Achtung: Sektor" + NumberText(d) +
                           " der ersten Spur enthält Daten. In den Sektoren\\n2 bis 17 "
                           "liegt oft der Code eines anderen Boot-Loaders.\\nDie Installation "
                           "überschreibt diese Sektoren. Ohne die\\nSicherheitskopie auf der "
                           "Diskette wären sie verloren, und\\nnach einer späteren Entfernung "
                           "des Boot-Managers könnte\\ndie Platte nicht mehr starten.\\n\\n"
                           "Die Installation wird daher nur nach einer erfolgreichen\\n"
                           "Sicherung des Boot-Tracks auf Diskette fortgesetzt."),
              ui::kOkCancel + ui::kCritical, kInstallTitle) != ui::kResultOk)
        return;
    }
  }

  if (!fastInstall && !BackupBootTrack(services, sectors)) return;

  OpenNotice(services.ui, kInstallTitle, "Schreibe den Boot-Manager jetzt auf die Festplatte");
  const std::vector<std::uint8_t> original(found.begin(), found.end());
  // Of any version: a boot manager already there has its copy in sector 2.
  const bool firstInstallation = !bm::ConstSectorView(found.data()).HasManagerSignature();
  // Everything above was decided on `found`: a disk that another program
  // changed meanwhile (during the backup, say) is not written at all.
  if (!Sector1AsPlanned(services, found.data())) {
    CloseNotice(services.ui);
    if (fastInstall) EndProgram(1);
    return;
  }
  // Sectors 2-17 need to be durable only before sector 1 points at them:
  // one flush after the three writes, in their order, before the read-back.
  const std::vector<std::uint8_t> screen = PaddedScreenBlock();
  const std::vector<std::uint8_t> main = PaddedMainImage();
  {
    struct Held {
      DiskService& disk;
      explicit Held(DiskService& d) : disk(d) { disk.HoldFlushes(true); }
      ~Held() { disk.HoldFlushes(false); }
    } held(services.disk);
    if (firstInstallation) Write(services, false, bm::kSectorOriginalMbr, 1, original);
    Write(services, true, bm::kSectorScreenBlock, bm::kScreenBlockSectors, screen);
    Write(services, true, bm::kSectorMainImage, bm::kMainImageSectors, main);
    if (services.disk.Flush(kHardDisk) != 0) DiskWriteFailed(services.ui, services.machine);
  }

  // Only a track that reads back as written gets the new sector 1.
  if ((firstInstallation && !SameOnDisk(services, bm::kSectorOriginalMbr, 1, original)) ||
      !SameOnDisk(services, bm::kSectorScreenBlock, bm::kScreenBlockSectors, screen) ||
      !SameOnDisk(services, bm::kSectorMainImage, bm::kMainImageSectors, main))
    DiskWriteFailed(services.ui, services.machine);

  // Sectors 2-17 alone leave the disk booting as before.
  if (!WriteSector1(services, found.data(), ComposeBootManagerMbr(found.data()).data())) {
    CloseNotice(services.ui);
    if (fastInstall) EndProgram(1);
    return;
  }

  refreshView();
  CloseNotice(services.ui);
  if (!fastInstall)
    services.ui.ShowMessage("Installation ist vollständig.", ui::kOkOnly, kInstallTitle);
}

}  // namespace varno
