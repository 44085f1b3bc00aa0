/*
 * Gives the listing its boot report in one of two builds, with the embedded PC or with a stub that
 * can only say why there is none. Both answer a disk without the boot manager before they look for
 * an emulator, so that report is the same in either build.
 */
#include "app/boot_check.h"

#include <exception>

#ifdef VARNO_HAVE_PCEMU
#include "pcemu/boot_run.h"
#include "pcemu/unicorn_api.h"
#endif

namespace varno {

namespace {

BootCheckReport NotInstalled() {
  BootCheckReport r;
  r.available = true;
  r.reaches = "nothing";
  r.reason = "the boot manager is not installed";
  return r;
}

}  // namespace

#ifndef VARNO_HAVE_PCEMU

bool EmbeddedPcAvailable(std::string* why) {
  if (why) *why = "this program was built without the embedded PC (no emulator header)";
  return false;
}

BootCheckReport CheckInstalledTrack(FileDiskBackend&, bool managerInstalled) {
  if (!managerInstalled) return NotInstalled();
  BootCheckReport r;
  EmbeddedPcAvailable(&r.reason);
  return r;
}

#else

bool EmbeddedPcAvailable(std::string* why) {
  if (pcemu::Unicorn() != nullptr) return true;
  if (why) *why = pcemu::UnicornProblem();
  return false;
}

BootCheckReport CheckInstalledTrack(FileDiskBackend& backend, bool managerInstalled) {
  if (!managerInstalled) return NotInstalled();
  BootCheckReport r;
  // On this return available stays false and reaches stays empty; the call has already put the
  // reason into r.
  if (!EmbeddedPcAvailable(&r.reason)) return r;
  r.available = true;
  const pcemu::PcDisk disk = pcemu::PcDiskOf(backend);
  // An exception still leaves available true: the PC was there, but the run failed, so the report
  // reaches nothing and instructions stays 0.
  try {
    const pcemu::BootCheck check = pcemu::CheckBoot(disk);
    r.reaches = pcemu::ReachesName(check.reaches);
    r.reason = check.reason;
    r.instructions = check.instructions;
  } catch (const std::exception& e) {
    r.reaches = pcemu::ReachesName(pcemu::Reaches::kNothing);
    r.reason = e.what();
  }
  return r;
}

#endif

}  // namespace varno
