/*
 * Reads the disk's picture for the program and turns a failed read into a German message box and
 * the end of the program. The text is chosen by the kind of failure; only the one for the extended
 * parameters carries the status code.
 */
#include "app/picture.h"

#include <utility>

#include "base/markup.h"
#include "dialogs/fatal.h"
#include "dialogs/services.h"
#include "platform/machine.h"

namespace varno {

std::string PictureFailureMessage(const PictureRead& read) {
  switch (read.failure) {
    case PictureRead::Failure::DriveParameters:
      return "Die Laufwerksparameter konnten nicht eingelesen werden.";
    case PictureRead::Failure::ExtendedParameters:
      return "Die erweiterten Festplattenparameter konnten\\nnicht ermittelt werden (Code" +
             NumberText(read.status) + ").";
    case PictureRead::Failure::SectorRead: return kDiskReadFailedMessage;
    case PictureRead::Failure::None: break;
  }
  return "";
}

DiskPicture ReadPictureOrEnd(Services& services) {
  PictureRead read = ReadDiskPicture(services.disk, services.machine.DecimalSeparator());
  if (!read.ok()) FatalError(services.ui, services.machine, PictureFailureMessage(read));
  // A member of a local object is not moved implicitly on return, so without std::move the picture
  // would be copied.
  return std::move(read.picture);
}

}  // namespace varno
