// The three images the installer writes into the boot track. They are
// assembled from the NASM sources in this directory at build time and
// embedded as byte arrays; nothing binary is kept in the repository.
#pragma once

#include <cstdint>
#include <span>

namespace varno::bootmgr {

// Bytes 000h..1B7h of the boot-manager MBR: call to the loader stub,
// signature, default configuration, loader stub at 16Ch. Exactly 440 bytes.
std::span<const std::uint8_t> MbrTemplateImage();

// Window table and the four window images. Exactly 3646 bytes.
std::span<const std::uint8_t> ScreenBlockImage();

// The boot manager's program, entered at its first byte at 0000:B000.
// At most 3584 bytes.
std::span<const std::uint8_t> MainImage();

}  // namespace varno::bootmgr
