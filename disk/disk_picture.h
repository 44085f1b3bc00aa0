// Reading disk 80h into its picture: geometry (the extended parameters
// where the extensions give a usable geometry), sector 1, the rows, the
// boot manager's state, the first track with its probe and the EBR chains
// of the extended entries. Nothing here
// talks to the user: a failure is returned, and the program decides what
// to do with it.
#pragma once

#include "disk/partition_model.h"
#include "platform/disk_service.h"

namespace varno {

struct PictureRead {
  enum class Failure {
    None,
    DriveParameters,     // the classic geometry could not be read
    ExtendedParameters,  // the extensions are there, their parameters not (status)
    SectorRead,          // sector 1 could not be read
  };
  DiskPicture picture;
  Failure failure = Failure::None;
  DiskStatus status = 0;  // ExtendedParameters: the BIOS status
  bool ok() const { return failure == Failure::None; }
};

// Sizes are written with decimalSeparator. The geometry is read first, then
// sector 1, then the first track (one transfer, kept and probed), then the
// EBR chains.
PictureRead ReadDiskPicture(DiskService& disk, char decimalSeparator);

}  // namespace varno
