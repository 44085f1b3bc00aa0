// The disk's picture as the program gets it: a picture that cannot be read
// ends the program with the fatal box of its failure (disk/disk_picture.h
// itself shows nothing).
#pragma once

#include <string>

#include "disk/disk_picture.h"

namespace varno {

struct Services;

// The message of the fatal box for a picture that could not be read ("" for
// one that was).
std::string PictureFailureMessage(const PictureRead& read);

// The picture of the hard disk; a failed read ends the program with its box.
DiskPicture ReadPictureOrEnd(Services& services);

}  // namespace varno
