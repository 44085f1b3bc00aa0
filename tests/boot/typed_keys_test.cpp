// Keys typed at the embedded PC as the preview types them: with the German
// keyboard driver installed they travel as scan codes through port 60h and
// INT 09h and are translated by it; without it they go to INT 16h. What the
// terminal sends becomes those keys.
#include <gtest/gtest.h>

#include "base/cp437.h"
#include "base/text.h"
#include "boot_fixture.h"
#include "bootmgr/layout.h"
#include "pcemu/keyboard.h"
#include "pcemu/terminal_keys.h"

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

// A login disk with the driver configured and one user in record `u`.
void ComposeLoginWithDriver(EmbeddedPc& pc, int u, std::string_view name, std::string_view password,
                            std::uint8_t rights) {
  Config config;
  config.options = bm::kOptGermanKeyboard;
  config.mode = bm::kModeMultiUser;
  ComposeBootTrack(pc.hard_disk, DefaultTable(), config);
  AddUser(pc.hard_disk, u, name, password, rights);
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
  ComposeLoginWithDriver(pc, 0, "Yuzy", "zYzY", 0xEF);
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
  ComposeLoginWithDriver(us, 0, "Yuzy", "zYzY", 0xEF);
  Keyboard usKeys;
  usKeys.SendUsKeys();
  for (char c : std::string("Yuzy\rzYzY\r")) usKeys.Type(c == '\r' ? TypedKey{keys::kEnter} : TypedChar(c));
  usKeys.Type(TypedChar('4'));
  usKeys.Type({keys::kEnter});
  EXPECT_NE(TypeAndRun(us, usKeys), Stop::kHandOver);
  EXPECT_NE(us.Dump().find("Passwort:"), std::string::npos) << us.Dump();
}

// What the terminal sends, as INT 16h words without the driver and as the
// scan codes sent to the driver (make and break, E0h for the cursor block,
// Shift or AltGr around a key, the German keys of Y, Z, ä, "-" ...).
TEST(TypedKeys, TerminalInputBecomesTheKeysOfThePc) {
  struct Case {
    const char* input;
    bool goesOn;  // false: Ctrl+C
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> codes;
  };
  const Case cases[] = {
      {"\x1b[A", true, {0x4800}, {0xE0, 0x48, 0xE0, 0xC8}},
      {"\x1bOB\x1b[D", true, {0x5000, 0x4B00}, {0xE0, 0x50, 0xE0, 0xD0, 0xE0, 0x4B, 0xE0, 0xCB}},
      {"\x1bOP\x1b[11~", true, {0x3B00, 0x3B00}, {0x3B, 0xBB, 0x3B, 0xBB}},
      {"\x1b[21~", true, {0x4400}, {0x44, 0xC4}},
      {"\x1b[3~\x1b[1~\x1b[F", true, {0x5300, 0x4700, 0x4F00},
       {0xE0, 0x53, 0xE0, 0xD3, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0x4F, 0xE0, 0xCF}},
      {"\x1b", true, {0x011B}, {0x01, 0x81}},
      {"\x1bx", true, {0x011B, 0x2D78}, {0x01, 0x81, 0x2D, 0xAD}},  // no sequence: Escape, x
      {"\r\n\x7f\t", true, {0x1C0D, 0x1C0D, 0x0E08, 0x0F09},
       {0x1C, 0x9C, 0x1C, 0x9C, 0x0E, 0x8E, 0x0F, 0x8F}},
      {"Ay", true, {0x1E41, 0x1579}, {0x2A, 0x1E, 0x9E, 0xAA, 0x2C, 0xAC}},
      {"@-", true, {0x0040, 0x0C2D}, {0xE0, 0x38, 0x10, 0x90, 0xE0, 0xB8, 0x35, 0xB5}},
      // "äÜ": only the driver's keyboard has them
      {"\xc3\xa4\xc3\x9c", true, {}, {0x28, 0xA8, 0x2A, 0x1A, 0x9A, 0xAA}},
      {"\x01\xc3\xa9\xe2\x82", true, {}, {}},  // Ctrl+A, é, a cut sequence: nothing
      {"1\x03" "2", false, {0x0231}, {0x02, 0x82}},
  };
  for (const Case& c : cases) {
    EmbeddedPc plain;
    Keyboard toBios;
    EXPECT_EQ(TypeTerminalInput(c.input, toBios), c.goesOn) << c.input;
    toBios.Feed(plain);
    std::vector<std::uint16_t> words;
    for (const Key& k : plain.keyboard.queue)
      words.push_back(static_cast<std::uint16_t>(k.scan << 8 | k.ascii));
    EXPECT_EQ(words, c.words) << c.input;

    EmbeddedPc withDriver;
    withDriver.SetWord(bm::kWorkKbdSegment, 0x9000);  // as the driver marks itself installed
    Keyboard toDriver;
    TypeTerminalInput(c.input, toDriver);
    std::vector<std::uint8_t> codes;
    for (int guard = 0; toDriver.Waiting() && guard < 64; ++guard) {
      withDriver.keyboard.port60 = 0xFF;  // no code this one
      toDriver.Feed(withDriver);
      if (withDriver.keyboard.port60 != 0xFF) codes.push_back(withDriver.keyboard.port60);
    }
    EXPECT_EQ(codes, c.codes) << c.input;
  }
}

// Every character on the German keyboard that code page 437 has, typed at
// the terminal in UTF-8, reaches the login's name field through the real
// driver as itself: its key and Shift or AltGr are the ones the driver
// lays out. On the preview's PC (port 60h latched, the driver reads it)
// and on a BIOS with the keyboard intercept (only the BIOS reads it).
// ("§" is left out: its byte 15h is a control character to the field.)
TEST(TypedKeys, TheGermanKeyboardsCharactersReachTheBootCodeAsThemselves) {
  std::string all;
  for (char c = 0x20; c < 0x7F; ++c) all += c;
  all += "äöüÄÖÜß°²µ";
  std::vector<std::string> chars;  // one UTF-8 character each
  for (std::size_t i = 0, at = 0; i < all.size(); at = i) {
    ui::txt::NextChar(all, i);
    chars.push_back(all.substr(at, i - at));
  }
  for (const bool intercept : {false, true}) {
    SCOPED_TRACE(intercept ? "intercept" : "latched");
    EmbeddedPc pc;
    if (intercept) {
      pc.EnableKeyboardIntercept();
      pc.keyboard.next_byte_on_read = true;
    }
    ComposeLoginWithDriver(pc, 0, "X", "X", 0xEF);
    Keyboard keyboard;
    ASSERT_EQ(TypeAndRun(pc, keyboard), Stop::kKeyWait) << pc.Dump();  // the name field
    // eight at a time into the name field, then taken back with Backspace
    for (std::size_t first = 0; first < chars.size(); first += bm::kUserNameLength) {
      std::string typed;
      for (std::size_t k = first; k < first + bm::kUserNameLength && k < chars.size(); ++k)
        typed += chars[k];
      ASSERT_TRUE(TypeTerminalInput(typed, keyboard));
      ASSERT_EQ(TypeAndRun(pc, keyboard), Stop::kKeyWait) << typed;
      std::string field;
      for (std::uint32_t k = 0; k < bm::kUserNameLength; ++k)
        field += static_cast<char>(pc.Byte(bm::kWorkTypedName + k) ^ bm::kFieldMask);
      const std::string want = *Utf8ToCp437Exact(typed);
      EXPECT_EQ(field, want + std::string(bm::kUserNameLength - want.size(), ' '))
          << "typed \"" << typed << "\"";
      TypeTerminalInput(std::string(bm::kUserNameLength, '\x7f'), keyboard);
      ASSERT_EQ(TypeAndRun(pc, keyboard), Stop::kKeyWait);
    }
    EXPECT_EQ(pc.trace.keyboard_full, 0);
  }
}

// The user "Jürgen" with the password "äöü1" logs in as typed at the
// terminal; the umlauts come from the driver's own keys.
TEST(TypedKeys, ALoginWithUmlautsThroughTheDriver) {
  EmbeddedPc pc;
  ComposeLoginWithDriver(pc, 3, Cp437("Jürgen"), Cp437("äöü1"), 0x88);  // entry 4 only
  Keyboard keyboard;
  ASSERT_TRUE(TypeTerminalInput("J\xc3\xbcrgen\r\xc3\xa4\xc3\xb6\xc3\xbc" "1\r", keyboard));
  ASSERT_EQ(TypeAndRun(pc, keyboard), Stop::kHandOver) << pc.Dump();
  EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS4");
}

}  // namespace
}  // namespace varno::boottest
