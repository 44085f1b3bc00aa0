// Keys typed at the embedded PC as the preview types them: with the German
// keyboard driver installed they travel as scan codes through port 60h and
// INT 09h and are translated by it; without it they go to INT 16h.
#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "bootmgr/layout.h"
#include "pcemu/keyboard.h"

namespace varno::boottest {
namespace {

namespace bm = bootmgr;

// Runs to the hand-over, feeding the typed keys at every keyboard poll and
// key wait, as the preview does.
Stop TypeAndRun(EmbeddedPc& pc, Keyboard& keyboard) {
  pc.limits.idle_polls = 1 << 30;
  pc.hooks.on_idle_poll = [&keyboard](EmbeddedPc& m) { keyboard.Feed(m); };
  Stop stop = pc.Boot();
  for (int i = 0; i < 200 && stop == Stop::kKeyWait; ++i) {
    if (!keyboard.Waiting()) break;
    keyboard.Feed(pc, true);
    stop = pc.Run();
  }
  return stop;
}

TEST(TypedKeys, ReachTheMenuWithAndWithoutTheDriver) {
  for (const bool driver : {false, true}) {
    EmbeddedPc pc;
    Config config;
    config.options = driver ? bm::kOptGermanKeyboard : 0;
    ComposeBootTrack(pc.hard_disk, DefaultTable(), config);
    Keyboard keyboard;
    keyboard.Type(TypedChar('3'));
    keyboard.Type({keys::kDown, false, true});   // 3 -> 4
    keyboard.Type({keys::kUp, false, true});     // 4 -> 3
    keyboard.Type({keys::kUp, false, true});     // 3 -> 2
    keyboard.Type({keys::kEnter, false, false});
    ASSERT_EQ(TypeAndRun(pc, keyboard), Stop::kHandOver) << "driver " << driver << "\n"
                                                         << pc.Dump();
    EXPECT_EQ(pc.Word(bm::kWorkKbdSegment) != 0, driver);
    EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS2") << "driver " << driver;
  }
}

TEST(TypedKeys, ALoginThroughTheDriverWithCapitalsAndTheGermanYAndZ) {
  EmbeddedPc pc;
  Config config;
  config.options = bm::kOptGermanKeyboard;
  config.mode = bm::kModeMultiUser;
  ComposeBootTrack(pc.hard_disk, DefaultTable(), config);
  AddUser(pc.hard_disk, 0, "Yuzy", "zYzY", 0xEF);
  Keyboard keyboard;
  for (char c : std::string("Yuzy\rzYzY\r")) keyboard.Type(c == '\r' ? TypedKey{keys::kEnter} : TypedChar(c));
  keyboard.Type(TypedChar('4'));
  keyboard.Type({keys::kEnter});
  ASSERT_EQ(TypeAndRun(pc, keyboard), Stop::kHandOver) << pc.Dump();
  EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS4");

  // The same keys of the US layout give "Zuzy": the login refuses them, the
  // box goes with Enter and the login asks again (an accepted login would
  // have started entry 4).
  EmbeddedPc us;
  ComposeBootTrack(us.hard_disk, DefaultTable(), config);
  AddUser(us.hard_disk, 0, "Yuzy", "zYzY", 0xEF);
  Keyboard usKeys;
  usKeys.SendUsKeys();
  for (char c : std::string("Yuzy\rzYzY\r")) usKeys.Type(c == '\r' ? TypedKey{keys::kEnter} : TypedChar(c));
  usKeys.Type(TypedChar('4'));
  usKeys.Type({keys::kEnter});
  EXPECT_NE(TypeAndRun(us, usKeys), Stop::kHandOver);
  EXPECT_NE(us.Dump().find("Passwort:"), std::string::npos) << us.Dump();
}

}  // namespace
}  // namespace varno::boottest
