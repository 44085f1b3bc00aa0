// The MBR template as stored and its loader stub running from 0000:7C00.
#include <gtest/gtest.h>

#include <cstring>

#include "boot_disk.h"
#include "bootmgr/images.h"
#include "bootmgr/layout.h"
#include "pcemu/embedded_pc.h"

namespace varno::boottest {
namespace {

TEST(MbrTemplate, FieldsAsInstalled) {
  const auto t = bootmgr::MbrTemplateImage();
  ASSERT_EQ(t.size(), 440u);
  EXPECT_EQ(t[0], 0xE8);
  EXPECT_EQ(t[1], 0x69);
  EXPECT_EQ(t[2], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data()) + 3, 15), "VARNOTRK_V1.6.0");
  EXPECT_EQ(t[0x012], 0x04);
  const std::uint8_t reserved[5] = {0x00, 0x00, 0x64, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(t.data() + 0x013, reserved, 5), 0);
  EXPECT_EQ(t[0x018], 0x00);
  EXPECT_EQ(t[0x019], 0x00);
  const char* names[4] = {"Erste Partition", "Zweite Partition", "Dritte Partition",
                          "Vierte Partition"};
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* r = t.data() + 0x01A + 22 * i;
    std::string name = names[i];
    name.resize(20, ' ');
    EXPECT_EQ(r[0], 0x70) << "record " << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r) + 1, 20), name) << "record " << i;
    EXPECT_EQ(r[21], 0x00) << "record " << i;
  }
  EXPECT_EQ(t[0x072], '9');
  EXPECT_EQ(t[0x073], 0x00);
  for (int u = 0; u < 10; ++u) {
    const std::uint8_t* r = t.data() + 0x074 + 16 * u;
    for (int k = 0; k < 14; ++k) EXPECT_EQ(r[k], ' ') << "user " << u << " byte " << k;
    EXPECT_EQ(r[14], 0x00) << "user " << u;
    EXPECT_EQ(r[15], 0x00) << "user " << u;
  }
  for (int k = 0; k < 4; ++k) {
    const std::uint8_t* r = t.data() + 0x114 + 22 * k;
    EXPECT_EQ(r[0], 0x70);
    for (int c = 1; c <= 20; ++c) EXPECT_EQ(r[c], ' ');
    EXPECT_EQ(r[21], 0x00);
  }
}

// Boots sector 1 and stops at the entry of the main image.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    config.options = 0x35;  // distinct bits, to see the copy at C003h
    ComposeBootTrack(pc.hard_disk, DefaultTable(), config);
    pc.StopAt(0xB000);
    pc.limits.max_services = 500;
  }
  void ExpectAtMainImage(const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(pc.Reg(UC_X86_REG_CS), 0x0000u);
    EXPECT_EQ(pc.Reg(UC_X86_REG_IP), 0xB000u);
    EXPECT_EQ(pc.Reg(UC_X86_REG_SS), 0x0000u);
    EXPECT_EQ(pc.Reg(UC_X86_REG_SP), 0x7BFEu);
    EXPECT_EQ(pc.Reg(UC_X86_REG_DS), 0x0000u);
    EXPECT_TRUE(pc.InterruptsEnabled());
    EXPECT_EQ(pc.Byte(0xC003), 0x35);
    EXPECT_EQ(pc.Byte(0x7C12), 0x35) << "the option byte in the sector stays";
    // the main image, padded with spaces, fills 0000:B000..BDFF
    const auto loaded = pc.Bytes(0xB000, 3584);
    const auto on_disk = std::vector<std::uint8_t>(pc.hard_disk.bytes.begin() + 10 * 512,
                                                   pc.hard_disk.bytes.begin() + 17 * 512);
    EXPECT_EQ(loaded, on_disk);
  }
  Config config;
  EmbeddedPc pc;
};

TEST_F(Loader, ReachesMainImageWhateverCsAndDl) {
  struct Case { std::uint16_t cs; std::uint8_t bios_dl; };
  const Case cases[] = {{0x0000, 0x80}, {0x07C0, 0x80}, {0x0000, 0x00}, {0x07C0, 0x81}};
  for (const Case& c : cases) {
    EmbeddedPc fresh;
    ComposeBootTrack(fresh.hard_disk, DefaultTable(), config);
    fresh.StopAt(0xB000);
    fresh.limits.max_services = 500;
    fresh.Write(0x7C00, fresh.hard_disk.Sector(0));
    fresh.SetReg(UC_X86_REG_DX, c.bios_dl);
    fresh.SetReg(UC_X86_REG_SP, 0x0400);
    fresh.SetReg(UC_X86_REG_EFLAGS, 0x0202);
    const Stop stop = fresh.Start(c.cs, c.cs == 0x07C0 ? 0x0000 : 0x7C00);
    SCOPED_TRACE(testing::Message() << "CS=" << std::hex << c.cs << " DL=" << int(c.bios_dl));
    ASSERT_EQ(stop, Stop::kAddress) << StopName(stop);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_IP), 0xB000u);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_CS), 0x0000u);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_SS), 0x0000u);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_SP), 0x7BFEu);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_DS), 0x0000u);
    EXPECT_TRUE(fresh.InterruptsEnabled());
    EXPECT_EQ(fresh.Byte(0xC003), 0x35);
    // one successful read and nothing before it: drive 80h, 7 sectors
    // from C0/H0/S11 to 0000:B000
    int reads = 0;
    for (const DiskCall& call : fresh.trace.disk_calls) {
      EXPECT_NE(call.function, 0x00) << "no reset before a read has failed";
      if (call.function != 0x02) continue;
      ++reads;
      EXPECT_EQ(call.drive, 0x80);
      EXPECT_EQ(call.count, 7);
      EXPECT_EQ(call.cx, 0x000B);
      EXPECT_EQ(call.dx >> 8, 0);
      EXPECT_EQ(call.buffer_segment, 0x0000);
      EXPECT_EQ(call.buffer_offset, 0xB000);
      EXPECT_FALSE(call.carry);
    }
    EXPECT_EQ(reads, 1);
  }
}

TEST_F(Loader, LoadsTheWholeMainImage) {
  ASSERT_EQ(pc.Boot(), Stop::kAddress);
  ExpectAtMainImage("plain boot");
  EXPECT_EQ(pc.Bytes(0x7C00, 512), std::vector<std::uint8_t>(pc.hard_disk.bytes.begin(),
                                                             pc.hard_disk.bytes.begin() + 512))
      << "sector 1 in memory is untouched";
}

TEST_F(Loader, FailedReadsAreRetriedAfterAReset) {
  for (int failures : {1, static_cast<int>(bootmgr::kLoaderReadAttempts) - 1}) {
    EmbeddedPc fresh;
    ComposeBootTrack(fresh.hard_disk, DefaultTable(), config);
    fresh.StopAt(0xB000);
    fresh.limits.max_services = 500;
    fresh.disk_bios.faults.push_back(Fail(0x80, 0x02, 0x20, failures));
    ASSERT_EQ(fresh.Boot(), Stop::kAddress) << failures << " failures";
    int failed = 0;
    for (std::size_t k = 0; k < fresh.trace.disk_calls.size(); ++k) {
      const DiskCall& call = fresh.trace.disk_calls[k];
      if (call.function != 0x02 || !call.carry) continue;
      ++failed;
      ASSERT_LT(k + 2, fresh.trace.disk_calls.size());
      EXPECT_EQ(fresh.trace.disk_calls[k + 1].function, 0x00) << "a reset follows a failed read";
      EXPECT_EQ(fresh.trace.disk_calls[k + 1].drive, 0x80);
      EXPECT_EQ(fresh.trace.disk_calls[k + 2].function, 0x02) << "then the read again";
    }
    EXPECT_EQ(failed, failures);
    EXPECT_FALSE(fresh.trace.disk_calls.back().carry);
    EXPECT_EQ(fresh.Bytes(0xB000, 16),
              std::vector<std::uint8_t>(fresh.hard_disk.bytes.begin() + 5120,
                                        fresh.hard_disk.bytes.begin() + 5120 + 16));
  }
}

// Every read fails: after the last one the stub says so at the cursor and
// halts; it never enters the half-read image.
TEST_F(Loader, AfterTheLastFailedReadItSaysSoAndHalts) {
  pc.disk_bios.faults.push_back(Fail(0x80, 0x02, 0x20, -1));
  pc.Write(0xB000, std::vector<std::uint8_t>(3584, 0xF4));
  const Stop stop = pc.Boot();
  EXPECT_EQ(stop, Stop::kHalt) << StopName(stop);
  const std::uint32_t ip = pc.Reg(UC_X86_REG_IP);
  EXPECT_GE(ip, 0x7C00u + bootmgr::kMbrLoaderStub);
  EXPECT_LT(ip, 0x7C00u + bootmgr::kMbrTemplateSize) << "halted in the stub, not at B000h";
  std::vector<int> functions;
  for (const DiskCall& call : pc.trace.disk_calls) {
    EXPECT_EQ(call.drive, 0x80);
    functions.push_back(call.function);
  }
  std::vector<int> expected;
  for (std::uint32_t k = 0; k < bootmgr::kLoaderReadAttempts; ++k)
    expected.insert(expected.end(), {0x02, 0x00});  // a read, then a reset
  EXPECT_EQ(functions, expected);
  EXPECT_EQ(pc.trace.teletype, "Lesefehler!");
}

}  // namespace
}  // namespace varno::boottest
