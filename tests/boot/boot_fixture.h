// A booted embedded PC with a composed boot track, and the checks the menu,
// start and window tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "boot_disk.h"
#include "pcemu/embedded_pc.h"

namespace varno::boottest {

class BootTest : public ::testing::Test {
 protected:
  // Composes the track from `table` and `config` and boots it; with
  // idle_polls = 0 the run stops at the first key poll of the menu loop.
  Stop BootToMenu() {
    ComposeBootTrack(pc.hard_disk, table, config);
    return pc.Boot();
  }
  Stop Press(Key key) {
    pc.PushKey(key);
    return pc.Run();
  }
  Stop Press(std::initializer_list<Key> keys) {
    for (const Key& k : keys) pc.PushKey(k);
    return pc.Run();
  }
  // sector 1 as it is on the PC's disk now
  std::vector<std::uint8_t> DiskSector1() const {
    return {pc.hard_disk.bytes.begin(), pc.hard_disk.bytes.begin() + 512};
  }
  int CountCalls(std::uint8_t function, std::uint8_t drive) const {
    int n = 0;
    for (const DiskCall& c : pc.trace.disk_calls) n += c.function == function && c.drive == drive;
    return n;
  }
  // index of the menu line drawn as selected (4Fh at its first cell), -1 if none
  int HighlightedLine() const {
    int found = -1;
    for (int i = 0; i < 4; ++i)
      if (pc.Attr(7 + i, 24) == 0x4F) found = found < 0 ? i : 9;
    return found;
  }
  // the CP437 text `utf8` at (row, col), every cell in `attr`
  ::testing::AssertionResult TextAt(int row, int col, const std::string& utf8, int attr) const {
    const std::string want = Cp437(utf8);
    const std::string got = pc.Text(row, col, static_cast<int>(want.size()));
    if (got != want)
      return ::testing::AssertionFailure() << "row " << row << " col " << col << ": \"" << got
                                           << "\" instead of \"" << utf8 << "\"\n" << pc.Dump();
    for (int i = 0; i < static_cast<int>(want.size()); ++i)
      if (attr >= 0 && pc.Attr(row, col + i) != attr)
        return ::testing::AssertionFailure()
               << "row " << row << " col " << col + i << ": attribute " << std::hex
               << int(pc.Attr(row, col + i)) << " instead of " << attr;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Blank(int row, int col, int n, int attr) const {
    for (int i = 0; i < n; ++i)
      if (pc.Char(row, col + i) != ' ' || pc.Attr(row, col + i) != attr)
        return ::testing::AssertionFailure()
               << "cell " << row << "," << col + i << " holds " << std::hex
               << int(pc.Char(row, col + i)) << "/" << int(pc.Attr(row, col + i))
               << ", not a blank in " << attr << "\n" << pc.Dump();
    return ::testing::AssertionSuccess();
  }
  // the four texts of a boot message box at rows 9..12, column 19
  ::testing::AssertionResult MessageShown(const std::string (&lines)[4], int attr = 0x70) const {
    if (auto r = TextAt(7, 36, "Hinweis", 0x4F); !r) return r;
    for (int i = 0; i < 4; ++i) {
      if (auto r = TextAt(9 + i, 19, lines[i], attr); !r) return r;
      // the rest of the window row is blank
      const int len = static_cast<int>(Cp437(lines[i]).size());
      if (auto r = Blank(9 + i, 19 + len, 42 - len, 0x70); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }

  EmbeddedPc pc;
  Table table = DefaultTable();
  Config config;
};

}  // namespace varno::boottest
