// The three images the installer writes into the boot track. They are
// assembled from the NASM sources in this directory at build time and
// embedded as byte arrays; nothing binary is kept in the repository.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "bootmgr/layout.h"

namespace varno::bootmgr {

// Bytes 000h..1B7h of the boot-manager MBR: call to the loader stub,
// signature, default configuration, loader stub at 16Ch. Exactly 440 bytes.
std::span<const std::uint8_t> MbrTemplateImage();

// Window table and the four window images. Exactly 3646 bytes.
std::span<const std::uint8_t> ScreenBlockImage();

// The boot manager's program, entered at its first byte at 0000:B000.
// At most 3584 bytes.
std::span<const std::uint8_t> MainImage();

// Whether the 512 bytes of sector1 carry this program's loader code: the
// call at 000h and the loader stub at 16Ch as the MBR template has them.
// A sector with the boot manager's signature but other code there (a write
// torn part way, or another program's code) holds no configuration this
// program may read, whatever its version text says.
inline bool CarriesOurLoader(const std::uint8_t* sector1) {
  const std::span<const std::uint8_t> mbr = MbrTemplateImage();
  if (mbr.size() < kMbrLoaderStub + kMbrLoaderStubLength) return false;
  return std::equal(sector1 + kMbrCall, sector1 + kMbrCall + kMbrCallLength,
                    mbr.begin() + kMbrCall) &&
         std::equal(sector1 + kMbrLoaderStub, sector1 + kMbrLoaderStub + kMbrLoaderStubLength,
                    mbr.begin() + kMbrLoaderStub);
}

}  // namespace varno::bootmgr
