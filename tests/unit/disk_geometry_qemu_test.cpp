// The image geometry rule checked against a real BIOS: QEMU boots a probe
// sector from an image of each size; the probe asks INT 13h function 08h for
// drive 80h and writes CH, CL, DH, DL to the debug port E9h, then leaves
// QEMU through the isa-debug-exit port. Skipped when QEMU is not installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/disk_backends.h"
#include "platform/processes.h"
#include "unit/disk_test_files.h"

namespace varno {
namespace {

using test::ScratchDir;

// bits 16, at 0000:7C00
const std::vector<std::uint8_t> kProbe = {
    0xB4, 0x08,        // mov ah, 08h
    0xB2, 0x80,        // mov dl, 80h
    0xCD, 0x13,        // int 13h
    0x88, 0xE8,        // mov al, ch
    0xE6, 0xE9,        // out 0E9h, al
    0x88, 0xC8,        // mov al, cl
    0xE6, 0xE9,        // out 0E9h, al
    0x88, 0xF0,        // mov al, dh
    0xE6, 0xE9,        // out 0E9h, al
    0x88, 0xD0,        // mov al, dl
    0xE6, 0xE9,        // out 0E9h, al
    0xB0, 0x00,        // mov al, 0
    0xE6, 0xF4,        // out 0F4h, al   (isa-debug-exit)
    0xFA,              // cli
    0xF4,              // hlt
    0xEB, 0xFD,        // jmp to the hlt
};

bool HaveQemu() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"})
    if (std::filesystem::exists(std::string(dir) + "/qemu-system-i386")) return true;
  return false;
}

TEST(GeometryInQemu, TheBiosReportsWhatTheImageBackendReports) {
  if (!HaveQemu()) GTEST_SKIP() << "qemu-system-i386 not installed";
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr std::uint64_t kMiB = 1ull << 20;
  const std::vector<std::uint64_t> sizes = {
      32 * 1024,   1 * kMiB,    1536 * 1024,   8 * kMiB,      64 * kMiB,
      600 * kMiB,  1024 * kMiB, 2048 * kMiB,   3000 * kMiB,   4096 * kMiB,
      10240 * kMiB, 102400 * kMiB, 2048 * 1024 * kMiB};
  for (const std::uint64_t bytes : sizes) {
    SCOPED_TRACE(std::to_string(bytes / 1024) + " KiB");
    const std::string image = dir.File("probe-" + std::to_string(bytes / 1024) + ".img");
    const std::string log = image + ".log";
    ASSERT_TRUE(test::MakeSparseFile(image, bytes));
    std::vector<std::uint8_t> sector(512, 0);
    std::copy(kProbe.begin(), kProbe.end(), sector.begin());
    sector[510] = 0x55;
    sector[511] = 0xAA;
    ASSERT_TRUE(test::WriteAt(image, 0, sector));

    RunProcess({"timeout", "60", "qemu-system-i386", "-accel", "tcg", "-machine", "pc", "-m",
                "16", "-nodefaults", "-vga", "std", "-display", "none", "-no-reboot", "-boot",
                "c", "-drive", "file=" + image + ",format=raw,if=ide,index=0,cache=unsafe",
                "-debugcon", "file:" + log, "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"});
    const std::string out = test::Content(log);
    ASSERT_EQ(out.size(), 4u) << "probe output missing";
    const int ch = static_cast<std::uint8_t>(out[0]);
    const int cl = static_cast<std::uint8_t>(out[1]);
    const int dh = static_cast<std::uint8_t>(out[2]);
    const int dl = static_cast<std::uint8_t>(out[3]);
    const DiskGeometry expected = TranslatedGeometry(bytes / 512);
    EXPECT_EQ((ch | ((cl & 0xC0) << 2)) + 1, expected.Cylinders);
    EXPECT_EQ(dh + 1, expected.Heads);
    EXPECT_EQ(cl & 0x3F, expected.SectorsPerTrack);
    EXPECT_EQ(dl, 1);
    // And the answer the backend builds is the BIOS's, byte for byte.
    const DriveParameters p = ParametersFor(expected);
    EXPECT_EQ(p.highestCylinder & 0xFF, ch);
    EXPECT_EQ(p.sectorByte, cl);
    EXPECT_EQ(p.highestHead, dh);
  }
}

}  // namespace
}  // namespace varno
