// The resident German keyboard driver: its installation into the top
// kilobyte, and its handlers fed with scan codes through port 60h and the
// keyboard interrupt, over the PC's own BIOS INT 09h (US layout) as the
// previous handler. Every case runs on two BIOSes: one without the keyboard
// intercept and a latched port 60h (the driver reads the code, then chains),
// and one with the intercept and a controller that hands out the next byte
// at every read, as QEMU's does (only the BIOS reads; the driver sees the
// code through INT 15h/4Fh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_fixture.h"
#include "bootmgr/images.h"
#include "bootmgr/layout.h"
#include "bootmgr_symbols.h"

namespace varno::boottest {
namespace {

namespace sym = bootmgr::symbols;

constexpr std::uint8_t kShiftLeft = 0x02, kShiftRight = 0x01, kCtrl = 0x04, kAlt = 0x08,
                       kNumLock = 0x20, kCapsLock = 0x40;
constexpr std::uint8_t kLeftCtrlDown = 0x01, kLeftAltDown = 0x02;  // 0418h
constexpr std::uint8_t kRightAltDown = 0x08;                       // 0496h

// The 23 keys: scan code, Normal, Shift, Ctrl, AltGr (00h: passed on).
struct KeyRow {
  std::uint8_t scan, normal, shift, ctrl, altgr;
};
constexpr KeyRow kTable[23] = {
    {0x10, 'q', 'Q', 0x11, '@'},   {0x32, 'm', 'M', 0x0D, 0xE6}, {0x1A, 0x81, 0x9A, 0, 0xFE},
    {0x27, 0x94, 0x99, 0, 0xAE},   {0x28, 0x84, 0x8E, 0, 0xAF},  {0x15, 'z', 'Z', 0x1A, 0xF7},
    {0x2C, 'y', 'Y', 0x19, 0xFF},  {0x1B, '+', '*', 0, '~'},     {0x2B, '#', '\'', 0, 0xFB},
    {0x35, '-', '_', 0, 0xF1},     {0x34, '.', ':', 0, 0xF2},    {0x33, ',', ';', 0, 0xF3},
    {0x56, '<', '>', 0, '|'},      {0x29, '^', 0xF8, 0, 0xDB},   {0x03, '2', '"', 0, 0xFD},
    {0x04, '3', 0x15, 0, 0xFC},    {0x07, '6', '&', 0, 0xAB},    {0x08, '7', '/', 0, '{'},
    {0x09, '8', '(', 0, '['},      {0x0A, '9', ')', 0, ']'},     {0x0B, '0', '=', 0, '}'},
    {0x0C, 0xE1, '?', 0x1C, '\\'}, {0x0D, '\'', '`', 0, 0xAC},
};

enum class Bios { kLatched, kIntercept };

std::string BiosName(const testing::TestParamInfo<Bios>& info) {
  return info.param == Bios::kIntercept ? "InterceptNextByteOnRead" : "LatchedNoIntercept";
}

class Driver : public BootTest, public testing::WithParamInterface<Bios> {
 protected:
  void SetUp() override {
    config.options = bootmgr::kOptGermanKeyboard;  // no countdown: the menu idles
    pc.limits.idle_polls = 1;
    if (Intercept()) {
      pc.EnableKeyboardIntercept();
      pc.keyboard.next_byte_on_read = true;
    }
    old09_ = pc.Dword(0x24);
    ASSERT_EQ(BootToMenu(), Stop::kIdle);
  }
  bool Intercept() const { return GetParam() == Bios::kIntercept; }
  std::uint32_t old09_ = 0;
  // One code through port 60h and INT 09h with these BIOS flags, into an
  // empty buffer; returns the words in the buffer afterwards.
  std::vector<std::uint16_t> Code(std::uint8_t code, std::uint8_t shift = 0,
                                  std::uint8_t flags2 = 0, std::uint8_t flags3 = 0,
                                  bool drain = true) {
    pc.SetByte(0x417, shift);
    pc.SetByte(0x418, flags2);
    pc.SetByte(0x496, flags3);
    if (drain) pc.DrainKeyboardBuffer();
    pc.SendScanCodes({code});
    EXPECT_EQ(pc.Run(), Stop::kIdle) << pc.trace.unknown_calls.size();
    return pc.KeyboardBuffer();
  }
  std::uint16_t Segment() const { return pc.Word(bootmgr::kWorkKbdSegment); }
};

// What the previous handler gives for a key it gets, with the driver's
// corrections of its result.
std::vector<std::uint16_t> PassedOn(std::uint8_t scan, std::uint8_t shift, char decimal = '.') {
  std::uint16_t w = UsKeyWord(scan, shift, false);
  if (w == 0x352D) w = 0x352F;
  if (w == 0x532E) w = static_cast<std::uint16_t>(0x5300 | decimal);
  if (w == 0) return {};
  return {w};
}

TEST_P(Driver, InstalledIntoTheTopKilobyte) {
  EXPECT_EQ(pc.Word(bootmgr::kBdaBaseMemory), 639);
  const std::uint16_t s = Segment();
  EXPECT_EQ(s, 639 * 0x40);
  const std::size_t copied = sym::kMain_kbd_prev - sym::kMain_kbd_block;
  ASSERT_LE(copied + 10, bootmgr::kKbdDriverBlockSize);
  const auto image = bootmgr::MainImage();
  const std::vector<std::uint8_t> block(image.begin() + (sym::kMain_kbd_block - 0xB000),
                                        image.begin() + (sym::kMain_kbd_block - 0xB000) + copied);
  EXPECT_EQ(pc.Bytes(s * 16u, copied), block);
  // INT 09h points into the block (to the handler that reads port 60h, or
  // behind the intercept to the one that only chains); the old vector (the
  // BIOS's) is kept there, the INT 15h vector behind the DOS segment
  const std::uint32_t handler09 = Intercept() ? sym::kMain_kbd_chained : sym::kMain_kbd_handler;
  EXPECT_EQ(pc.Word(0x24), handler09 - sym::kMain_kbd_block);
  EXPECT_EQ(pc.Word(0x26), s);
  EXPECT_EQ(pc.Dword(s * 16u + copied), old09_);
  EXPECT_EQ(pc.Dword(s * 16u + copied + 6), 0xF0000015u);
  if (Intercept()) {
    EXPECT_EQ(pc.Word(0x54), sym::kMain_kbd_intercept - sym::kMain_kbd_block);
    EXPECT_EQ(pc.Word(0x56), s);
  } else {
    EXPECT_EQ(pc.Dword(0x54), 0xF0000015u) << "INT 15h untouched without the intercept";
  }
  // load message at S:0000
  const std::string first = Cp437("█ QZKBDGR V4.0 ♦ German keyboard loaded") + "\r\n";
  std::string msg;
  for (std::uint32_t a = s * 16u; pc.Byte(a) != 0 && msg.size() < 200; ++a)
    msg.push_back(static_cast<char>(pc.Byte(a)));
  EXPECT_EQ(msg.substr(0, first.size()), first);
  ASSERT_GE(msg.size(), first.size() + 3);
  EXPECT_EQ(msg.substr(msg.size() - 3), "\r\n\n");
  EXPECT_LE(msg.size() + 1, 120u);
  // printed at the start of a partition, after the start texts
  pc.PushKey(keys::F(2));
  ASSERT_EQ(pc.Run(), Stop::kHandOver);
  EXPECT_EQ(pc.trace.teletype, Cp437("█ Loading selected boot sector (LBA) ...") + "\r\n\n" + msg);
  EXPECT_EQ(pc.Word(0x24), handler09 - sym::kMain_kbd_block) << "stays resident";
}

TEST(DriverOff, NothingInstalled) {
  EmbeddedPc pc;
  ComposeBootTrack(pc.hard_disk, DefaultTable(), Config{});
  ASSERT_EQ(pc.Boot(), Stop::kIdle);
  EXPECT_EQ(pc.Word(bootmgr::kBdaBaseMemory), 640);
  EXPECT_EQ(pc.Word(bootmgr::kWorkKbdSegment), 0);
  EXPECT_EQ(pc.Word(0x24), 0x0009);
  EXPECT_EQ(pc.Word(0x26), 0xF000);
}

// The 23 keys under every modifier state the driver tells apart.
TEST_P(Driver, KeyTable) {
  struct State {
    const char* name;
    std::uint8_t shift, flags2, flags3;
  };
  const State states[] = {
      {"normal", 0, 0, 0},
      {"left Shift", kShiftLeft, 0, 0},
      {"right Shift", kShiftRight, 0, 0},
      {"Caps Lock", kCapsLock, 0, 0},
      {"Caps Lock + Shift", kCapsLock | kShiftLeft, 0, 0},
      {"Ctrl", kCtrl, kLeftCtrlDown, 0},
      {"AltGr", kAlt, 0, kRightAltDown},
      {"left Alt", kAlt, kLeftAltDown, 0},
      {"Ctrl + Shift", kCtrl | kShiftLeft, kLeftCtrlDown, 0},
      {"Alt + Shift", kAlt | kShiftLeft, kLeftAltDown, 0},
      {"Ctrl + Alt", kCtrl | kAlt, kLeftCtrlDown | kLeftAltDown, 0},
  };
  for (const State& st : states) {
    for (int i = 0; i < 23; ++i) {
      const KeyRow& k = kTable[i];
      SCOPED_TRACE(testing::Message() << st.name << ", scan " << std::hex << int(k.scan));
      const bool letter = i < 7;
      std::uint8_t ch = 0;
      bool handled = true;
      std::uint16_t alt_word = 0;
      const bool shift = st.shift & 0x03, caps = st.shift & kCapsLock;
      if (!(st.shift & (kCtrl | kAlt))) {
        ch = (shift != (caps && letter)) ? k.shift : k.normal;
      } else if ((st.shift & (kCtrl | kAlt | 0x03)) == kCtrl) {
        ch = k.ctrl;
      } else if ((st.shift & (kCtrl | kAlt | 0x03)) == kAlt && (st.flags2 & kLeftAltDown)) {
        alt_word = k.scan == 0x15 ? 0x2C00 : k.scan == 0x2C ? 0x1500 : 0;
        handled = alt_word != 0;
      } else if ((st.shift & (kCtrl | kAlt | 0x03)) == kAlt) {
        ch = k.altgr;
      } else {
        handled = false;
      }
      if (!alt_word && ch == 0) handled = false;
      const int calls = pc.trace.bios_keyboard_calls;
      const auto got = Code(k.scan, st.shift, st.flags2, st.flags3);
      if (handled) {
        const std::uint16_t want = alt_word ? alt_word : static_cast<std::uint16_t>(k.scan << 8 | ch);
        EXPECT_EQ(got, std::vector<std::uint16_t>{want});
        EXPECT_EQ(pc.trace.bios_keyboard_calls, calls) << "not passed on";
      } else {
        EXPECT_EQ(got, PassedOn(k.scan, st.shift));
        EXPECT_EQ(pc.trace.bios_keyboard_calls, calls + 1) << "passed on";
      }
      // the release code of the key never matches: the BIOS gets it
      const int before = pc.trace.bios_keyboard_calls;
      EXPECT_TRUE(Code(static_cast<std::uint8_t>(k.scan | 0x80), st.shift, st.flags2, st.flags3)
                      .empty());
      EXPECT_EQ(pc.trace.bios_keyboard_calls, before + 1);
    }
  }
  // single cases: Z and 2 under Caps Lock, AltGr+Q, AltGr+ß, AltGr+<, Ctrl+2
  EXPECT_EQ(Code(0x15), std::vector<std::uint16_t>{0x157A});
  EXPECT_EQ(Code(0x15, kCapsLock), std::vector<std::uint16_t>{0x155A});
  EXPECT_EQ(Code(0x15, kCapsLock | kShiftRight), std::vector<std::uint16_t>{0x157A});
  EXPECT_EQ(Code(0x03, kCapsLock), std::vector<std::uint16_t>{0x0332});
  EXPECT_EQ(Code(0x10, kAlt, 0, kRightAltDown), std::vector<std::uint16_t>{0x1040});
  EXPECT_EQ(Code(0x0C, kAlt, 0, kRightAltDown), std::vector<std::uint16_t>{0x0C5C});
  EXPECT_EQ(Code(0x56, kAlt, 0, kRightAltDown), std::vector<std::uint16_t>{0x567C});
  EXPECT_EQ(Code(0x03, kCtrl, kLeftCtrlDown), std::vector<std::uint16_t>{0x0300})
      << "Ctrl+2 as the previous handler gives it";
}

TEST_P(Driver, PrefixedKeysArePassedOn) {
  int calls = pc.trace.bios_keyboard_calls;
  EXPECT_TRUE(Code(0xE0).empty());
  EXPECT_EQ(Code(0x48, 0, 0, pc.Byte(0x496), false), std::vector<std::uint16_t>{0x48E0});
  EXPECT_EQ(pc.trace.bios_keyboard_calls, calls + 2);
  // a table key behind E0h (keypad "/" is E0h 35h) goes to the BIOS too
  calls = pc.trace.bios_keyboard_calls;
  EXPECT_TRUE(Code(0xE0).empty());
  EXPECT_EQ(Code(0x35, 0, 0, pc.Byte(0x496), false), std::vector<std::uint16_t>{0x35E0});
  EXPECT_EQ(pc.trace.bios_keyboard_calls, calls + 2);
  calls = pc.trace.bios_keyboard_calls;
  EXPECT_TRUE(Code(0xE1).empty());
  EXPECT_EQ(Code(0x1D, 0, 0, pc.Byte(0x496), false).size(), 0u);
  EXPECT_EQ(pc.trace.bios_keyboard_calls, calls + 2);
  // after the prefixed code the table works again
  EXPECT_EQ(Code(0x2C), std::vector<std::uint16_t>{0x2C79});
}

// What the previous handler stored is corrected: the keypad decimal point
// gets the current decimal character and, where the driver reads port 60h
// itself, "-" with scan 35h becomes "/" (behind the intercept the word at
// the tail may be the driver's own "-", which stays).
TEST_P(Driver, CorrectionsAfterThePreviousHandler) {
  pc.keyboard.key_word = [](EmbeddedPc&, std::uint8_t scan) -> std::uint16_t {
    return scan == 0x35 ? 0x352D : scan == 0x4A ? 0x4A2D : 0;
  };
  EXPECT_TRUE(Code(0xE0).empty());
  EXPECT_EQ(Code(0x35, 0, 0, pc.Byte(0x496), false),
            std::vector<std::uint16_t>{Intercept() ? std::uint16_t{0x352D} : std::uint16_t{0x352F}});
  EXPECT_EQ(Code(0x4A), std::vector<std::uint16_t>{0x4A2D}) << "keypad minus stays";
  EXPECT_EQ(Code(0x35), std::vector<std::uint16_t>{0x352D}) << "the driver's own \"-\"";
  pc.keyboard.key_word = nullptr;
  // keypad decimal with Num Lock: "."; AltGr + that key toggles it
  EXPECT_EQ(Code(0x53, kNumLock), std::vector<std::uint16_t>{0x532E});
  EXPECT_EQ(Code(0x53), std::vector<std::uint16_t>{0x5300}) << "without Num Lock: Delete";
  const int calls = pc.trace.bios_keyboard_calls;
  EXPECT_TRUE(Code(0x53, kNumLock | kAlt, 0, kRightAltDown).empty()) << "the toggle stores nothing";
  EXPECT_EQ(pc.trace.bios_keyboard_calls, calls);
  EXPECT_EQ(Code(0x53, kNumLock), std::vector<std::uint16_t>{0x532C});
  EXPECT_EQ(Code(0x53, kNumLock), std::vector<std::uint16_t>{0x532C});
  EXPECT_TRUE(Code(0x53, kNumLock | kAlt, 0, kRightAltDown).empty());
  EXPECT_EQ(Code(0x53, kNumLock), std::vector<std::uint16_t>{0x532E});
  // the toggle ends the interrupt once: the driver itself, or behind the
  // intercept the BIOS alone
  const std::size_t io_before = pc.trace.io.size();
  EXPECT_TRUE(Code(0x53, kNumLock | kAlt, 0, kRightAltDown).empty());
  int eois = 0;
  for (std::size_t k = io_before; k < pc.trace.io.size(); ++k)
    eois += pc.trace.io[k].out && pc.trace.io[k].port == 0x20 && pc.trace.io[k].value == 0x20;
  EXPECT_EQ(eois, 1);
}

TEST_P(Driver, FullBufferAndWrap) {
  // 15 words waiting: the buffer is full, the key goes to the BIOS
  pc.DrainKeyboardBuffer();
  pc.SetWord(0x41C, 0x1E + 30);
  const int calls = pc.trace.bios_keyboard_calls, full = pc.trace.keyboard_full;
  EXPECT_EQ(Code(0x15, 0, 0, 0, false).size(), 15u);
  EXPECT_EQ(pc.trace.keyboard_full, full + 1);
  EXPECT_EQ(pc.trace.bios_keyboard_calls, calls + 1);
  EXPECT_EQ(pc.Word(0x41C), 0x1E + 30);
  // the tail at the last slot wraps to the start
  pc.SetWord(0x41A, 0x20);
  pc.SetWord(0x41C, 0x3C);
  Code(0x15, 0, 0, 0, false);
  EXPECT_EQ(pc.Word(0x43C), 0x157A);
  EXPECT_EQ(pc.Word(0x41C), 0x1E);
  EXPECT_EQ(pc.trace.bios_keyboard_calls, calls + 1);
}

TEST_P(Driver, ClickOnNumLockAndCapsLockPress) {
  for (auto [code, clicks] : {std::pair{0x45, 1}, {0xC5, 0}, {0x3A, 1}, {0xBA, 0}, {0x15, 0}}) {
    SCOPED_TRACE(code);
    const int before = pc.trace.clicks;
    Code(static_cast<std::uint8_t>(code));
    EXPECT_EQ(pc.trace.clicks, before + clicks);
  }
}

// Left Ctrl + left Alt + Insert: with no DOS behind it (INT 21h still in the
// segment the BIOS left it in) an ordinary key for the previous handler;
// under a DOS: CR and BEL through INT 29h, then INT 21h AX = 4CFFh.
TEST_P(Driver, CtrlAltInsert) {
  const int calls = pc.trace.bios_keyboard_calls;
  EXPECT_EQ(Code(0x52, kCtrl | kAlt, kLeftCtrlDown | kLeftAltDown), PassedOn(0x52, kCtrl | kAlt));
  EXPECT_EQ(pc.trace.bios_keyboard_calls, calls + 1);
  EXPECT_TRUE(pc.trace.unknown_calls.empty()) << pc.trace.unknown_calls.front();
  // only left Ctrl: an ordinary key as well
  EXPECT_EQ(Code(0x52, kCtrl | kAlt, kLeftCtrlDown), PassedOn(0x52, kCtrl | kAlt));

  // a "DOS": INT 29h and INT 21h halt in a segment of their own
  const std::uint8_t dos[] = {0xF4, 0xCF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF4, 0xCF};
  pc.Write(0x50000, dos);
  pc.SetWord(0x29 * 4, 0x0000);
  pc.SetWord(0x29 * 4 + 2, 0x5000);
  pc.SetWord(0x21 * 4, 0x0010);
  pc.SetWord(0x21 * 4 + 2, 0x5000);
  pc.SetByte(0x417, kCtrl | kAlt);
  pc.SetByte(0x418, kLeftCtrlDown | kLeftAltDown);
  const std::size_t io_before = pc.trace.io.size();
  pc.SendScanCodes({0x52});
  ASSERT_EQ(pc.Run(), Stop::kHalt);
  EXPECT_EQ(pc.Linear(), 0x50001u);
  EXPECT_EQ(pc.Reg(UC_X86_REG_AX) & 0xFF, 0x0Du);
  bool eoi = false, keyboard_on = false;
  for (std::size_t k = io_before; k < pc.trace.io.size(); ++k) {
    eoi |= pc.trace.io[k].out && pc.trace.io[k].port == 0x20 && pc.trace.io[k].value == 0x20;
    keyboard_on |= pc.trace.io[k].out && pc.trace.io[k].port == 0x64 && pc.trace.io[k].value == 0xAE;
  }
  EXPECT_TRUE(eoi) << "interrupt ended before DOS is called";
  EXPECT_TRUE(keyboard_on) << "the keyboard enabled again (the BIOS's INT 09h is left)";
  ASSERT_EQ(pc.Run(), Stop::kHalt);
  EXPECT_EQ(pc.Reg(UC_X86_REG_AX) & 0xFF, 0x07u);
  ASSERT_EQ(pc.Run(), Stop::kHalt);
  EXPECT_EQ(pc.Linear(), 0x50011u);
  EXPECT_EQ(pc.Reg(UC_X86_REG_AX), 0x4CFFu);
  EXPECT_EQ(pc.trace.bios_keyboard_calls, calls + 2) << "the key itself is not passed on";
}

// Keys as a keyboard sends them, press and release codes and E0h
// prefixes, with a BIOS that keeps the shift keys: the words a program
// then reads. Behind the intercept each byte is read once, by the BIOS.
TEST_P(Driver, ScanCodesAsTheKeyboardSendsThem) {
  pc.keyboard.bios_tracks_modifiers = true;
  struct Case {
    const char* what;
    std::initializer_list<std::uint8_t> codes;
    std::vector<std::uint16_t> words;
  };
  const Case cases[] = {
      {"Down", {0xE0, 0x50, 0xE0, 0xD0}, {0x50E0}},
      {"Down, Down, Up", {0xE0, 0x50, 0xE0, 0xD0, 0xE0, 0x50, 0xE0, 0xD0, 0xE0, 0x48, 0xE0, 0xC8},
       {0x50E0, 0x50E0, 0x48E0}},
      {"AltGr+Q", {0xE0, 0x38, 0x10, 0x90, 0xE0, 0xB8}, {0x1040}},
      {"AltGr+ß, AltGr+<", {0xE0, 0x38, 0x0C, 0x8C, 0x56, 0xD6, 0xE0, 0xB8}, {0x0C5C, 0x567C}},
      {"left Alt+Z", {0x38, 0x15, 0x95, 0xB8}, {0x2C00}},
      {"right Ctrl+Q", {0xE0, 0x1D, 0x10, 0x90, 0xE0, 0x9D}, {0x1011}},
      {"Shift+2", {0x2A, 0x03, 0x83, 0xAA}, {0x0322}},
      {"keypad /", {0xE0, 0x35, 0xE0, 0xB5}, {0x35E0}},
      {"Num Lock, keypad decimal", {0x45, 0xC5, 0x53, 0xD3}, {0x532E}},
      {"AltGr+Num-Entf, keypad decimal", {0xE0, 0x38, 0x53, 0xD3, 0xE0, 0xB8, 0x53, 0xD3}, {0x532C}},
      {"again", {0xE0, 0x38, 0x53, 0xD3, 0xE0, 0xB8, 0x53, 0xD3}, {0x532E}},
      {"Z, Y", {0x15, 0x95, 0x2C, 0xAC}, {0x157A, 0x2C79}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc.DrainKeyboardBuffer();
    const int reads = pc.trace.port60_reads;
    pc.SendScanCodes(c.codes);
    ASSERT_EQ(pc.Run(), Stop::kIdle);
    EXPECT_EQ(pc.KeyboardBuffer(), c.words);
    if (Intercept()) {
      EXPECT_EQ(pc.trace.port60_reads - reads, static_cast<int>(c.codes.size()));
    }
    EXPECT_EQ(pc.Byte(0x417) & (kCtrl | kAlt | kShiftLeft | kShiftRight), 0) << "all released";
  }
}

INSTANTIATE_TEST_SUITE_P(Bioses, Driver, testing::Values(Bios::kLatched, Bios::kIntercept),
                         BiosName);

// The fault the intercept avoids, as the fake reproduces it: without the
// intercept the driver and the BIOS both read port 60h, and on a controller
// that hands out the next byte at every read AltGr+Q (E0h 38h, 10h, 90h,
// E0h B8h) gives no "@": the BIOS takes 38h without its E0h, as the left
// Alt key, and the driver sees Q with the left Alt down.
TEST(DriverWithoutIntercept, NextByteOnReadBreaksAltGr) {
  EmbeddedPc pc;
  Config config;
  config.options = bootmgr::kOptGermanKeyboard;
  ComposeBootTrack(pc.hard_disk, DefaultTable(), config);
  pc.limits.idle_polls = 1;
  pc.keyboard.next_byte_on_read = true;
  pc.keyboard.bios_tracks_modifiers = true;
  ASSERT_EQ(pc.Boot(), Stop::kIdle);
  pc.DrainKeyboardBuffer();
  pc.SendScanCodes({0xE0, 0x38, 0x10, 0x90, 0xE0, 0xB8});
  ASSERT_EQ(pc.Run(), Stop::kIdle);
  EXPECT_TRUE(pc.KeyboardBuffer().empty());
  EXPECT_GT(pc.trace.port60_reads, 6) << "codes read twice";
}

}  // namespace
}  // namespace varno::boottest
