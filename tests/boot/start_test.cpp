// Starting an entry: rights, empty and extended entries, the hiding table,
// sector 1 written back, the read by LBA or CHS and the hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "boot_fixture.h"

namespace varno::boottest {
namespace {

using Start = BootTest;

std::array<std::uint8_t, 4> Types(const std::vector<std::uint8_t>& sector) {
  return {sector[0x1C2], sector[0x1D2], sector[0x1E2], sector[0x1F2]};
}
std::array<std::uint8_t, 4> Statuses(const std::vector<std::uint8_t>& sector) {
  return {sector[0x1BE], sector[0x1CE], sector[0x1DE], sector[0x1EE]};
}
// Sector 1 as it is on the PC's disk now.
std::vector<std::uint8_t> Sector1(const EmbeddedPc& pc) {
  return {pc.hard_disk.bytes.begin(), pc.hard_disk.bytes.begin() + 512};
}
// The last read of the hard disk (functions 02h and 42h).
DiskCall LastRead(const EmbeddedPc& pc) {
  for (auto c = pc.trace.disk_calls.rbegin(); c != pc.trace.disk_calls.rend(); ++c)
    if (c->drive == 0x80 && (c->function == 0x02 || c->function == 0x42)) return *c;
  return {};
}

// Part of the hand-over for hard-disk entry i.
TEST_F(Start, HandOverRegistersAndMbrCopy) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i + 1);
    EmbeddedPc fresh;
    ComposeBootTrack(fresh.hard_disk, DefaultTable());
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    fresh.PushKey(keys::F(i + 1));
    ASSERT_EQ(fresh.Run(), Stop::kHandOver);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_CS), 0x0000u);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_IP), 0x7C00u);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_DX) & 0xFF, 0x80u);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_DS), 0x0000u);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_SI), 0x07BEu + 16 * i);
    EXPECT_EQ(MarkerAt(fresh, 0x7C00), "PBS" + std::to_string(i + 1));
    // 0000:0600 holds sector 1 as written back, SI points at the chosen entry
    const std::vector<std::uint8_t> disk(fresh.hard_disk.bytes.begin(),
                                         fresh.hard_disk.bytes.begin() + 512);
    EXPECT_EQ(fresh.Bytes(0x0600, 512), disk);
    EXPECT_EQ(fresh.Byte(fresh.Reg(UC_X86_REG_SI)), 0x80);
    EXPECT_EQ(fresh.Dword(fresh.Reg(UC_X86_REG_SI) + 8), DefaultTable()[i].lba);
    EXPECT_EQ(fresh.Word(0xC018), 0x07BE + 16 * i);
    // the screen was reset and the start texts went through the teletype
    EXPECT_EQ(fresh.trace.mode_sets, 1);
    EXPECT_EQ(fresh.trace.teletype, Cp437("█ Loading selected boot sector (LBA) ...") + "\r\n\n");
    EXPECT_TRUE(fresh.trace.unknown_calls.empty()) << fresh.trace.unknown_calls.front();
  }
}

// Sector 1 is written back once the boot sector was read and found good,
// from the copy at 0600h: the table with the chosen entry active,
// everything else of the sector unchanged.
TEST_F(Start, WritesSector1Back) {
  table[0].status = 0x80;
  config.options = 0x26;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  const std::vector<std::uint8_t> original = DiskSector1();
  ASSERT_EQ(Press(keys::F(3)), Stop::kHandOver);
  const std::vector<std::uint8_t> written = DiskSector1();
  int writes = 0;
  std::size_t write_at = 0, read_at = 0;
  for (std::size_t k = 0; k < pc.trace.disk_calls.size(); ++k) {
    const DiskCall& c = pc.trace.disk_calls[k];
    if (c.function == 0x03) {
      ++writes;
      write_at = k;
      EXPECT_EQ(c.drive, 0x80);
      EXPECT_EQ(c.count, 1);
      EXPECT_EQ(c.cx, 0x0001);
      EXPECT_EQ(c.dx >> 8, 0);
      EXPECT_EQ(c.buffer_segment, 0);
      EXPECT_EQ(c.buffer_offset, 0x0600);
    }
    if (c.function == 0x42) read_at = k;
  }
  EXPECT_EQ(writes, 1);
  EXPECT_GT(write_at, read_at) << "written after the boot sector was read";
  EXPECT_EQ(Statuses(written), (std::array<std::uint8_t, 4>{0x00, 0x00, 0x80, 0x00}));
  std::vector<std::uint8_t> rest = written;
  for (int i = 0; i < 4; ++i) rest[0x1BE + 16 * i] = original[0x1BE + 16 * i];
  EXPECT_EQ(rest, original) << "only the status bytes changed";
  EXPECT_EQ(written[0x012], 0x26) << "the option byte, not the work copy with bit 2 cleared";
  const std::uint8_t diskIdentifier[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  EXPECT_EQ(std::memcmp(written.data() + 0x1B8, diskIdentifier, 6), 0);
  // sector 2 and the rest of the track were not touched
  EXPECT_EQ(std::count(pc.hard_disk.bytes.begin() + 512, pc.hard_disk.bytes.begin() + 1024, 0xEE),
            512);
}

// Hiding table: with bit 6 of the rights clear the other hideable
// primaries get bit 4, with bit 6 set every hideable type is unhidden.
TEST_F(Start, HidingTable) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    std::optional<std::uint8_t> rights;
    std::array<std::uint8_t, 4> before;
    int start;
    std::array<std::uint8_t, 4> after;
  };
  const Case cases[] = {
      {"hide option", 0x02, {}, {0x06, 0x07, 0x0B, 0x83}, 1, {0x16, 0x07, 0x1B, 0x83}},
      {"single user", 0x00, {}, {0x06, 0x07, 0x0B, 0x83}, 1, {0x06, 0x07, 0x0B, 0x83}},
      {"single user unhides", 0x00, {}, {0x16, 0x17, 0x1B, 0x83}, 1, {0x06, 0x07, 0x0B, 0x83}},
      {"hidden choice is unhidden", 0x02, {}, {0x16, 0x17, 0x0C, 0x0E}, 1, {0x16, 0x07, 0x1C, 0x1E}},
      {"extended kept", 0x02, {}, {0x06, 0x07, 0x01, 0x05}, 0, {0x06, 0x17, 0x11, 0x05}},
      {"extended LBA kept", 0x02, {}, {0x0F, 0x04, 0x14, 0x83}, 1, {0x0F, 0x04, 0x14, 0x83}},
      {"others never change", 0x02, {}, {0x82, 0x07, 0x1F, 0x15}, 1, {0x82, 0x07, 0x1F, 0x15}},
      {"all hideable", 0x02, {}, {0x01, 0x04, 0x06, 0x07}, 3, {0x11, 0x14, 0x16, 0x07}},
      {"all hidden forms", 0x02, {}, {0x11, 0x14, 0x1E, 0x1C}, 2, {0x11, 0x14, 0x0E, 0x1C}},
      {"user without admin", 0x01, 0x8F, {0x06, 0x07, 0x0B, 0x0C}, 0, {0x06, 0x17, 0x1B, 0x1C}},
      {"administrator", 0x01, 0xCF, {0x16, 0x07, 0x1B, 0x0C}, 0, {0x06, 0x07, 0x0B, 0x0C}},
      {"admin beats the hide option", 0x03, 0xCF, {0x06, 0x07, 0x0B, 0x83}, 1,
       {0x06, 0x07, 0x0B, 0x83}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    Table t = DefaultTable();
    for (int i = 0; i < 4; ++i) t[i].type = c.before[i];
    t[3].status = 0x80;  // the last start was entry 4
    Config cfg;
    cfg.mode = c.mode;
    if (c.rights) ForceRights(fresh, *c.rights);
    ComposeBootTrack(fresh.hard_disk, t, cfg);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    fresh.PushKey(keys::F(c.start + 1));
    ASSERT_EQ(fresh.Run(), Stop::kHandOver);
    const std::vector<std::uint8_t> written = Sector1(fresh);
    EXPECT_EQ(Types(written), c.after);
    std::array<std::uint8_t, 4> status{};
    status[c.start] = 0x80;
    EXPECT_EQ(Statuses(written), status);
    EXPECT_EQ(Types(fresh.Bytes(0x0600, 512)), c.after) << "the copy at 0600h as well";
  }
}

// With extensions the boot sector comes by its start LBA (function 42h),
// without them by its CHS fields (function 02h, DL = the status byte 80h).
TEST_F(Start, LbaOrChs) {
  struct Case { const char* what; bool extensions; std::uint8_t version; bool broken; bool lba; };
  const Case cases[] = {
      {"extensions 3.0", true, 0x30, false, true},
      {"extensions 2.1", true, 0x21, false, true},
      {"no extensions", false, 0x00, false, false},
      {"carry clear, BX not AA55h", false, 0x30, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    fresh.disk_bios.extensions = c.extensions;
    fresh.disk_bios.extension_version = c.version;
    fresh.disk_bios.extension_check_broken = c.broken;
    Table t = DefaultTable();
    // entry 2: its CHS fields point at another sector than its start LBA
    t[1].chs = ChsFields(fresh.hard_disk, 30000);
    ComposeBootTrack(fresh.hard_disk, t);
    const auto other = MarkerSector(9);
    std::copy(other.begin(), other.end(), fresh.hard_disk.Sector(30000).begin());
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    fresh.PushKey(keys::F(2));
    ASSERT_EQ(fresh.Run(), Stop::kHandOver);
    EXPECT_EQ(MarkerAt(fresh, 0x7C00), c.lba ? "PBS2" : "PBS9");
    const DiskCall read = LastRead(fresh);
    if (c.lba) {
      EXPECT_EQ(read.function, 0x42);
      EXPECT_EQ(read.drive, 0x80);
      EXPECT_EQ(read.lba, t[1].lba);
      EXPECT_EQ(read.count, 1);
      EXPECT_EQ(read.buffer_segment, 0x0000);
      EXPECT_EQ(read.buffer_offset, 0x7C00);
    } else {
      EXPECT_EQ(read.function, 0x02);
      EXPECT_EQ(read.drive, 0x80);
      EXPECT_EQ(read.count, 1);
      EXPECT_EQ(read.dx >> 8, (*t[1].chs)[0]);
      EXPECT_EQ(read.cx, (*t[1].chs)[1] | (*t[1].chs)[2] << 8);
      EXPECT_EQ(read.buffer_segment, 0x0000);
      EXPECT_EQ(read.buffer_offset, 0x7C00);
    }
    EXPECT_EQ(fresh.trace.teletype, Cp437(std::string("█ Loading selected boot sector (") +
                                    (c.lba ? "LBA" : "CHS") + ") ...") + "\r\n\n");
  }
}

// The disk address packet as the BIOS gets it: 10h, 0, 1 sector, 0000:7C00, LBA.
TEST_F(Start, DiskAddressPacket) {
  table[2].lba = 40000;
  std::vector<std::uint8_t> packet;
  pc.hooks.on_service = [&packet](EmbeddedPc& p, std::uint8_t v) {
    if (v == 0x13 && (p.Reg(UC_X86_REG_AX) >> 8) == 0x42)
      packet = p.Bytes(p.Reg(UC_X86_REG_DS) * 16 + p.Reg(UC_X86_REG_SI), 16);
  };
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  ASSERT_EQ(Press(keys::F(3)), Stop::kHandOver);
  const std::vector<std::uint8_t> want = {0x10, 0x00, 0x01, 0x00, 0x00, 0x7C, 0x00, 0x00,
                                          0x40, 0x9C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(packet, want);
  EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS3");
}

// An entry above the CHS limit still starts by LBA.
TEST_F(Start, BeyondCylinder1023ByLba) {
  pc.hard_disk = DiskDrive::HardDisk(1100, 2, 63);
  table[3].lba = 1050 * 2 * 63;
  ASSERT_EQ(BootToMenu(), Stop::kIdle);
  ASSERT_EQ(Press(keys::F(4)), Stop::kHandOver);
  EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS4");
  EXPECT_EQ(LastRead(pc).lba, table[3].lba);
}

// Refusals come back to the menu with a boot message box; nothing is written.
TEST_F(Start, Refusals) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> rights;
    std::uint8_t type;  // of entry 2
    std::vector<Key> keys;
    std::string lines[4];
  };
  const Case cases[] = {
      {"entry not allowed", 0x8D, 0x07, {keys::Char('2'), keys::kEnter},
       {"", "Sie haben keine Berechtigung für diesen", "Eintrag", ""}},
      {"F2 not allowed", 0x85, 0x07, {keys::F(2)},
       {"", "Sie haben keine Berechtigung für diesen", "Eintrag", ""}},
      {"nothing allowed", 0x80, 0x07, {keys::kEnter},
       {"", "Sie haben keine Berechtigung für diesen", "Eintrag", ""}},
      {"empty entry", {}, 0x00, {keys::F(2)},
       {"", "   Dieser Partitionseintrag ist leer.", "", ""}},
      {"rights before the type", 0x8D, 0x00, {keys::F(2)},
       {"", "Sie haben keine Berechtigung für diesen", "Eintrag", ""}},
      {"floppy not allowed", 0xCF, 0x07, {keys::Char('d')},
       {"", "Sie haben keine Berechtigung für diese", "Funktion", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    Table t = DefaultTable();
    t[1].type = c.type;
    if (c.rights) ForceRights(fresh, *c.rights);
    ComposeBootTrack(fresh.hard_disk, t);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    for (const Key& k : c.keys) fresh.PushKey(k);
    const int bells = fresh.trace.bells;
    // the screen under the box, taken at its beep
    std::vector<std::uint8_t> under;
    fresh.hooks.on_service = [&under](EmbeddedPc& p, std::uint8_t v) {
      if (v == 0x10 && p.Reg(UC_X86_REG_AX) == 0x0E07 && under.empty()) under = p.Screen();
    };
    ASSERT_EQ(fresh.Run(), Stop::kKeyWait);
    pc.Write(0xB8000, fresh.Screen());  // the fixture's checks read pc
    EXPECT_TRUE(MessageShown(c.lines));
    EXPECT_EQ(fresh.trace.bells, bells + 1) << "the box beeps";
    fresh.PushKey(keys::Char('q'));
    ASSERT_EQ(fresh.Run(), Stop::kIdle) << "back in the menu";
    EXPECT_EQ(fresh.Screen(), under) << "the menu as it was under the box\n" << fresh.Dump();
    for (const DiskCall& d : fresh.trace.disk_calls) {
      EXPECT_NE(d.function, 0x03) << "nothing written";
      EXPECT_NE(d.drive, 0x00) << "no floppy access";
    }
  }
}

// For a user allowed one entry only, the menu is drawn and that entry starts
// without a key.
TEST_F(Start, SingleAllowedEntryStartsAtOnce) {
  for (int entry = 0; entry < 4; ++entry) {
    SCOPED_TRACE(testing::Message() << "entry " << entry + 1);
    EmbeddedPc fresh;
    Config cfg;
    cfg.mode = 0x01;
    ForceRights(fresh, static_cast<std::uint8_t>(0xA0 | 1 << entry));
    ComposeBootTrack(fresh.hard_disk, DefaultTable(), cfg);
    // the screen as the start sets the video mode again
    std::vector<std::uint8_t> menu;
    fresh.hooks.on_service = [&menu](EmbeddedPc& p, std::uint8_t v) {
      if (v == 0x10 && (p.Reg(UC_X86_REG_AX) >> 8) == 0x00) menu = p.Screen();
    };
    ASSERT_EQ(fresh.Boot(), Stop::kHandOver);
    EXPECT_EQ(fresh.Reg(UC_X86_REG_SI), 0x07BEu + 16 * entry);
    ASSERT_EQ(menu.size(), 4000u);
    // the menu as it was just before the start: only the allowed name
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t* line = menu.data() + 160 * (7 + i);
      EXPECT_EQ(line[2 * 25], '1' + i) << "the number stays";
      EXPECT_EQ(line[2 * 28], i == entry ? "EZDV"[i] : ' ') << "line " << i;
    }
  }
}

// Extended partitions start only with "LILO" in the first 100 bytes of
// their first sector, read by CHS to 0000:A000.
TEST_F(Start, ExtendedPartitions) {
  struct Case {
    const char* what;
    std::uint8_t type;
    int mark_at;  // -1: no mark
    const char* mark;
    bool unreadable;
    enum { kStarts, kNoLoader, kBackSilently } then;
  };
  const Case cases[] = {
      {"mark at 20", 0x05, 20, "LILO", false, Case::kStarts},
      {"mark at 96", 0x05, 96, "LILO", false, Case::kStarts},
      {"after an L", 0x05, 40, "LLILO", false, Case::kStarts},
      {"type 0Fh", 0x0F, 30, "LILO", false, Case::kStarts},
      {"mark at 100", 0x05, 100, "LILO", false, Case::kNoLoader},
      {"lower case", 0x05, 20, "lilo", false, Case::kNoLoader},
      {"no mark", 0x05, -1, "", false, Case::kNoLoader},
      {"unreadable", 0x05, 20, "LILO", true, Case::kBackSilently},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    Table t = DefaultTable();
    t[2].type = c.type;
    ComposeBootTrack(fresh.hard_disk, t);
    auto first = fresh.hard_disk.Sector(t[2].lba);
    if (c.mark_at >= 0) std::memcpy(first.data() + c.mark_at, c.mark, std::strlen(c.mark));
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    if (c.unreadable) {
      DiskFault f = Fail(0x80, 0x02, 0x04, -1);
      f.lba = t[2].lba;
      fresh.disk_bios.faults.push_back(f);
    }
    fresh.PushKey(keys::F(3));
    const Stop stop = fresh.Run();
    // the first sector was read by its CHS fields to 0000:A000
    const auto chs = ChsFields(fresh.hard_disk, t[2].lba);
    bool read = false;
    for (const DiskCall& d : fresh.trace.disk_calls)
      if (d.function == 0x02 && d.buffer_offset == 0xA000 && d.buffer_segment == 0 &&
          d.drive == 0x80 && d.count == 1 && (d.dx >> 8) == chs[0] &&
          d.cx == (chs[1] | chs[2] << 8))
        read = true;
    EXPECT_TRUE(read);
    const std::vector<std::uint8_t> sector1(fresh.hard_disk.bytes.begin(),
                                            fresh.hard_disk.bytes.begin() + 512);
    switch (c.then) {
      case Case::kStarts:
        ASSERT_EQ(stop, Stop::kHandOver) << StopName(stop);
        EXPECT_EQ(MarkerAt(fresh, 0x7C00), "PBS3");
        EXPECT_EQ(fresh.Reg(UC_X86_REG_SI), 0x07DEu);
        EXPECT_EQ(Types(sector1)[2], c.type) << "its type is kept";
        EXPECT_EQ(Statuses(sector1)[2], 0x80);
        break;
      case Case::kNoLoader: {
        ASSERT_EQ(stop, Stop::kKeyWait) << StopName(stop);
        pc.Write(0xB8000, fresh.Screen());
        const std::string lines[4] = {"Zurzeit kann nur Linux aus einer erw.",
                                      "Partition gestartet werden: LILO muss",
                                      "hierfür im 'MBR' der erw. Part. stehen",
                                      "(nicht im Bootsektor eines log. Laufw.)."};
        EXPECT_TRUE(MessageShown(lines));
        EXPECT_EQ(CountCalls(0x03, 0x80), 0);
        for (const DiskCall& d : fresh.trace.disk_calls) EXPECT_NE(d.function, 0x03);
        break;
      }
      case Case::kBackSilently:
        ASSERT_EQ(stop, Stop::kIdle) << StopName(stop);
        EXPECT_NE(fresh.Text(7, 36, 7), "Hinweis") << "no message box";
        EXPECT_EQ(fresh.Char(7, 17), 0xB0) << "no message box";
        for (const DiskCall& d : fresh.trace.disk_calls) EXPECT_NE(d.function, 0x03);
        break;
    }
  }
}

// A refused start leaves the disk and the table in memory as they were:
// sector 1 byte for byte (with the hide option and another entry active
// before, a written table would differ in types and status bytes), nothing
// written; the box, then the menu; the next good start writes its table.
void ExpectRefusedStartChangedNothing(EmbeddedPc& pc, const std::vector<std::uint8_t>& before) {
  const Stop stop = pc.Run();
  ASSERT_EQ(stop, Stop::kKeyWait) << StopName(stop) << "\n" << pc.Dump();
  EXPECT_EQ(pc.Text(7, 36, 7), "Hinweis") << pc.Dump();
  EXPECT_EQ(pc.Text(10, 19, 36), "Der Bootsektor dieser Partition kann");
  EXPECT_EQ(pc.Text(11, 19, 21), "nicht gelesen werden.");
  pc.PushKey(keys::kEsc);
  ASSERT_EQ(pc.Run(), Stop::kIdle);
  EXPECT_EQ(pc.Text(3, 31, 5), "VARNO") << pc.Dump();
  EXPECT_EQ(pc.Text(8, 28, 6), "Zweite") << pc.Dump();
  EXPECT_EQ(pc.Attr(8, 24), 0x4F) << "the highlight stays on entry 2";
  EXPECT_NE(pc.Attr(10, 24), 0x4F) << "not on entry 4, active in the table";
  const std::vector<std::uint8_t> disk = Sector1(pc);
  EXPECT_EQ(disk, before) << "sector 1 on the disk";
  EXPECT_EQ(pc.Bytes(0x7C00, 512), before) << "the MBR of the menu at 7C00h";
  for (const DiskCall& d : pc.trace.disk_calls) EXPECT_NE(d.function, 0x03) << "nothing written";

  pc.PushKey(keys::F(1));
  ASSERT_EQ(pc.Run(), Stop::kHandOver);
  EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS1");
  const std::vector<std::uint8_t> written = Sector1(pc);
  EXPECT_EQ(Statuses(written), (std::array<std::uint8_t, 4>{0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(std::count_if(pc.trace.disk_calls.begin(), pc.trace.disk_calls.end(),
                          [](const DiskCall& d) { return d.function == 0x03; }),
            1);
}

// Entry 2 of a disk whose last start was entry 4, with the hide option.
Table LastStartedFour(std::uint8_t type2) {
  Table t = DefaultTable();
  t[1].type = type2;
  t[3].status = 0x80;
  return t;
}
constexpr std::uint8_t kHideOption = 0x02;

// A sector that was read but is no boot sector (no 55h AAh at its end) is
// not entered: the box for an unreadable boot sector, then the menu again.
TEST_F(Start, SectorWithoutBootSignature) {
  struct Case {
    const char* what;
    std::uint8_t type;
    std::uint32_t lba;
    std::vector<std::uint8_t> sector;
  };
  std::vector<std::uint8_t> gpt_header(512, 0);
  std::memcpy(gpt_header.data(), "EFI PART", 8);
  const Case cases[] = {
      {"new unformatted partition", 0x06, DefaultTable()[1].lba, std::vector<std::uint8_t>(512, 0x57)},
      {"protective entry", 0xEE, 1, gpt_header},
      {"zeroed sector", 0x07, DefaultTable()[1].lba, std::vector<std::uint8_t>(512, 0)},
      {"signature bytes swapped", 0x07, DefaultTable()[1].lba, [] {
         auto v = MarkerSector(2);
         std::swap(v[510], v[511]);
         return v;
       }()},
  };
  for (const Case& c : cases) {
    for (bool extensions : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (extensions ? ", LBA" : ", CHS"));
      EmbeddedPc fresh;
      fresh.disk_bios.extensions = extensions;
      Table t = LastStartedFour(c.type);
      t[1].lba = c.lba;
      Config cfg;
      cfg.mode = kHideOption;
      ComposeBootTrack(fresh.hard_disk, t, cfg);
      std::copy(c.sector.begin(), c.sector.end(), fresh.hard_disk.Sector(c.lba).begin());
      const std::vector<std::uint8_t> before = Sector1(fresh);
      ASSERT_EQ(fresh.Boot(), Stop::kIdle);
      fresh.PushKey(keys::F(2));
      ExpectRefusedStartChangedNothing(fresh, before);
    }
  }
}

// A boot sector whose read fails three times is not entered either; one
// that reads at the second attempt starts, and only then is sector 1
// written.
TEST_F(Start, UnreadableBootSector) {
  struct Case { const char* what; bool extensions; std::uint8_t function; int failures; };
  const Case cases[] = {{"by LBA", true, 0x42, -1},
                        {"by CHS", false, 0x02, -1},
                        {"by LBA, second attempt", true, 0x42, 1},
                        {"by CHS, third attempt", false, 0x02, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    fresh.disk_bios.extensions = c.extensions;
    Config cfg;
    cfg.mode = kHideOption;
    ComposeBootTrack(fresh.hard_disk, LastStartedFour(0x07), cfg);
    const std::vector<std::uint8_t> before = Sector1(fresh);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    DiskFault f = Fail(0x80, c.function, 0x04, c.failures);
    f.lba = DefaultTable()[1].lba;
    fresh.disk_bios.faults.push_back(f);
    fresh.PushKey(keys::F(2));
    if (c.failures < 0) {
      ExpectRefusedStartChangedNothing(fresh, before);
      continue;
    }
    ASSERT_EQ(fresh.Run(), Stop::kHandOver);
    EXPECT_EQ(MarkerAt(fresh, 0x7C00), "PBS2");
    const std::vector<std::uint8_t> written = Sector1(fresh);
    EXPECT_EQ(Statuses(written), (std::array<std::uint8_t, 4>{0x00, 0x80, 0x00, 0x00}));
    EXPECT_EQ(Types(written), (std::array<std::uint8_t, 4>{0x16, 0x07, 0x1B, 0x83}));
    EXPECT_EQ(fresh.trace.disk_calls.back().function, 0x03) << "written after the read";
  }
}

}  // namespace
}  // namespace varno::boottest

namespace varno::boottest {
namespace {

// The screen block is read with retries; when it stays unreadable the menu
// still works, only without windows.
TEST_F(Start, UnreadableScreenBlock) {
  struct Case { const char* what; int failures; bool windows; };
  const Case cases[] = {{"one failure", 1, true}, {"never readable", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    ComposeBootTrack(fresh.hard_disk, DefaultTable());
    DiskFault f = Fail(0x80, 0x02, 0x04, c.failures);
    f.lba = 2;  // sector 3
    fresh.disk_bios.faults.push_back(f);
    ASSERT_EQ(fresh.Boot(), Stop::kIdle);
    EXPECT_EQ(fresh.Text(3, 31, 5) == "VARNO", c.windows) << fresh.Dump();
    EXPECT_EQ(fresh.Text(8, 28, 6), "Zweite");
    fresh.PushKey(keys::Char('i'));
    ASSERT_EQ(fresh.Run(), Stop::kKeyWait);
    EXPECT_EQ(fresh.Text(9, 19, 5), "Info:");
    fresh.PushKey(keys::kEsc);
    ASSERT_EQ(fresh.Run(), Stop::kIdle);
    fresh.PushKey(keys::F(2));
    ASSERT_EQ(fresh.Run(), Stop::kHandOver);
    EXPECT_EQ(MarkerAt(fresh, 0x7C00), "PBS2");
  }
}

}  // namespace
}  // namespace varno::boottest
