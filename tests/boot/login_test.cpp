// The login of multi-user mode: window 3, the two input fields, the
// comparison with the user table, the refusal and the rights it returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_fixture.h"
#include "bootmgr/layout.h"
#include "bootmgr_symbols.h"

namespace varno::boottest {
namespace {

constexpr Key kBackspace{0x08, 0x0E, {}};
constexpr Key kTab{0x09, 0x0F, {}};
constexpr Key kShiftTab{0x00, 0x0F, {}};
constexpr std::uint8_t kMask = bootmgr::kFieldMask;
constexpr int kNameRow = 7, kPasswordRow = 9, kFieldCol = 42;

class Login : public BootTest {
 protected:
  Login() { config.mode = bootmgr::kModeMultiUser; }

  // Composes the track with these users (record u = index) and boots to
  // the first key the login waits for.
  struct User {
    std::string name, password;
    std::uint8_t rights;
  };
  Stop BootToLogin(const std::vector<User>& users) {
    ComposeBootTrack(pc.hard_disk, table, config);
    for (std::size_t u = 0; u < users.size(); ++u)
      AddUser(pc.hard_disk, static_cast<int>(u), users[u].name, users[u].password,
              users[u].rights);
    return pc.Boot();
  }
  Stop Type(const std::string& text, std::vector<Key> then = {}) {
    for (char c : text) pc.PushKey(keys::Char(c));
    for (const Key& k : then) pc.PushKey(k);
    return pc.Run();
  }
  Stop LogIn(const std::string& name, const std::string& password) {
    for (const Key& k : LoginKeys(name, password)) pc.PushKey(k);
    return pc.Run();
  }
  // the cursor as the BIOS keeps it (row, column)
  std::pair<int, int> Cursor() const { return {pc.Byte(0x451), pc.Byte(0x450)}; }
  std::string Typed(std::uint32_t at, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(pc.Byte(at + i) ^ kMask));
    return s;
  }
  std::string TypedName() const { return Typed(bootmgr::kWorkTypedName, 8); }
  std::string TypedPassword() const { return Typed(bootmgr::kWorkTypedPassword, 6); }
  ::testing::AssertionResult LoginWindowFresh() const {
    if (auto r = TextAt(3, 33, "VARNO Boot-Menü", 0x4F); !r) return r;
    if (auto r = TextAt(5, 31, "Anmeldung", 0x70); !r) return r;
    if (auto r = TextAt(7, 31, "Name:", 0x70); !r) return r;
    if (auto r = TextAt(9, 31, "Passwort:", 0x70); !r) return r;
    if (auto r = Blank(kNameRow, kFieldCol, 8, 0x0F); !r) return r;
    if (auto r = Blank(kPasswordRow, kFieldCol, 6, 0x0F); !r) return r;
    if (Cursor() != std::pair{kNameRow, kFieldCol})
      return ::testing::AssertionFailure() << "cursor not at the name field";
    if (TypedName() != "        ")
      return ::testing::AssertionFailure() << "name buffer holds \"" << TypedName() << "\"";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(Login, WindowAndFieldsBeforeTheMenu) {
  config.options = 0x06;  // key click and auto-select (which multi-user mode ignores)
  ASSERT_EQ(BootToLogin({{"anna", "geheim", 0x8F}}), Stop::kKeyWait);
  EXPECT_TRUE(LoginWindowFresh());
  EXPECT_EQ(pc.Byte(0x461) << 8 | pc.Byte(0x460), 0x001F) << "block cursor in the field";
  EXPECT_EQ(pc.Char(12, 22), 0xB0) << "no menu behind the login window";
  // plain echo of the name, "*" for the password, each key clicks
  const int clicks = pc.trace.clicks;
  ASSERT_EQ(Type("anna", {keys::kEnter}), Stop::kKeyWait);
  EXPECT_TRUE(TextAt(kNameRow, kFieldCol, "anna    ", 0x0F));
  EXPECT_EQ(TypedName(), "anna    ");
  EXPECT_EQ(Cursor(), (std::pair{kPasswordRow, kFieldCol}));
  ASSERT_EQ(Type("geh"), Stop::kKeyWait);
  EXPECT_TRUE(TextAt(kPasswordRow, kFieldCol, "***   ", 0x0F));
  EXPECT_EQ(TypedPassword(), "geh   ");
  EXPECT_EQ(pc.Byte(bootmgr::kWorkTypedPassword), 'g' ^ kMask) << "stored masked";
  EXPECT_EQ(pc.trace.clicks, clicks + 8);
  ASSERT_EQ(Type("eim", {keys::kEnter}), Stop::kIdle);
  EXPECT_EQ(pc.Byte(bootmgr::kWorkRights), 0x8F);
  EXPECT_EQ(pc.Byte(0x461) << 8 | pc.Byte(0x460), 0x3F1F) << "cursor hidden again";
  EXPECT_TRUE(Blank(13, 23, 32, 0x70)) << "no countdown in multi-user mode";
  EXPECT_EQ(pc.Byte(bootmgr::kWorkOptions) & 0x04, 0);
  EXPECT_TRUE(pc.trace.unknown_calls.empty()) << pc.trace.unknown_calls.front();
}

TEST_F(Login, BackspaceAndFullField) {
  ASSERT_EQ(BootToLogin({}), Stop::kKeyWait);
  // Backspace in the empty field beeps and changes nothing
  int bells = pc.trace.bells;
  ASSERT_EQ(Type("", {kBackspace}), Stop::kKeyWait);
  EXPECT_EQ(pc.trace.bells, bells + 1);
  EXPECT_TRUE(LoginWindowFresh());
  // Backspace in a partly filled field: cell and buffer back to a space
  ASSERT_EQ(Type("ab", {kBackspace}), Stop::kKeyWait);
  EXPECT_TRUE(TextAt(kNameRow, kFieldCol, "a       ", 0x0F));
  EXPECT_EQ(TypedName(), "a       ");
  EXPECT_EQ(Cursor(), (std::pair{kNameRow, kFieldCol + 1}));
  // a full field: the cursor stays on the last cell, a ninth key beeps
  bells = pc.trace.bells;
  ASSERT_EQ(Type("bcdefgh"), Stop::kKeyWait);
  EXPECT_EQ(Cursor(), (std::pair{kNameRow, kFieldCol + 7}));
  ASSERT_EQ(Type("x"), Stop::kKeyWait);
  EXPECT_EQ(pc.trace.bells, bells + 1);
  EXPECT_EQ(TypedName(), "abcdefgh");
  // Backspace at full removes the last character and the cursor stays
  ASSERT_EQ(Type("", {kBackspace}), Stop::kKeyWait);
  EXPECT_TRUE(TextAt(kNameRow, kFieldCol, "abcdefg ", 0x0F));
  EXPECT_EQ(TypedName(), "abcdefg ");
  EXPECT_EQ(Cursor(), (std::pair{kNameRow, kFieldCol + 7}));
  ASSERT_EQ(Type("z"), Stop::kKeyWait);
  EXPECT_TRUE(TextAt(kNameRow, kFieldCol, "abcdefgz", 0x0F));
  // control keys beep and are not stored; umlauts (CP437) are characters
  bells = pc.trace.bells;
  ASSERT_EQ(Type("", {kBackspace, keys::kEsc, keys::F(1), keys::kUp, Key{0x81, 0x1A, {}}}),
            Stop::kKeyWait);
  EXPECT_EQ(pc.trace.bells, bells + 3);
  EXPECT_EQ(TypedName(), "abcdefg\x81");
  // the seventh password character beeps
  ASSERT_EQ(Type("", {keys::kEnter}), Stop::kKeyWait);
  bells = pc.trace.bells;
  ASSERT_EQ(Type("1234567"), Stop::kKeyWait);
  EXPECT_EQ(pc.trace.bells, bells + 1);
  EXPECT_EQ(TypedPassword(), "123456");
  EXPECT_TRUE(TextAt(kPasswordRow, kFieldCol, "******", 0x0F));
  EXPECT_EQ(Cursor(), (std::pair{kPasswordRow, kFieldCol + 5}));
}

// Tab and Shift+Tab in the password field go back to an emptied name
// field; the name field is left with Tab and Shift+Tab as with Enter.
TEST_F(Login, TabAndShiftTabBackToTheName) {
  ASSERT_EQ(BootToLogin({{"bob", "pw", 0x81 | 0x02}}), Stop::kKeyWait);
  for (const Key& back : {kTab, kShiftTab}) {
    SCOPED_TRACE(back.ascii == 0x09 ? "Tab" : "Shift+Tab");
    ASSERT_EQ(Type("bob", {back}), Stop::kKeyWait);
    EXPECT_EQ(Cursor(), (std::pair{kPasswordRow, kFieldCol})) << "on to the password";
    ASSERT_EQ(Type("xy", {back}), Stop::kKeyWait);
    EXPECT_EQ(Cursor(), (std::pair{kNameRow, kFieldCol}));
    EXPECT_TRUE(Blank(kNameRow, kFieldCol, 8, 0x0F));
    EXPECT_EQ(TypedName(), "        ");
    EXPECT_TRUE(TextAt(kPasswordRow, kFieldCol, "**    ", 0x0F)) << "not redrawn";
  }
  // the password field is emptied when it is entered again
  ASSERT_EQ(Type("bob", {keys::kEnter}), Stop::kKeyWait);
  EXPECT_TRUE(Blank(kPasswordRow, kFieldCol, 6, 0x0F));
  EXPECT_EQ(TypedPassword(), "      ");
  ASSERT_EQ(Type("pw", {keys::kEnter}), Stop::kIdle);
  EXPECT_EQ(pc.Byte(bootmgr::kWorkRights), 0x83);
}

struct CompareCase {
  const char* what;
  std::vector<std::tuple<std::string, std::string, std::uint8_t>> users;
  std::string name, password;
  int rights;  // -1: refused
};

TEST_F(Login, Comparison) {
  const CompareCase cases[] = {
      {"exact", {{"anna", "geheim", 0x83}}, "anna", "geheim", 0x83},
      {"name in other case", {{"anna", "geheim", 0x83}}, "Anna", "geheim", -1},
      {"password in other case", {{"anna", "geheim", 0x83}}, "anna", "GEHEIM", -1},
      {"trailing spaces typed", {{"anna", "geheim", 0x83}}, "anna    ", "geheim", 0x83},
      {"trailing space in the password", {{"anna", "gehei", 0x83}}, "anna", "gehei ", 0x83},
      {"leading space", {{"anna", "geheim", 0x83}}, " anna", "geheim", -1},
      {"wrong password", {{"anna", "geheim", 0x83}}, "anna", "geheiM", -1},
      {"later record", {{"anna", "geheim", 0x83}, {"bert", "x", 0x8C}}, "bert", "x", 0x8C},
      {"tenth record", {{"a", "1", 0x81}, {"b", "", 0x81}, {"c", "", 0x81}, {"d", "", 0x81},
                        {"e", "", 0x81}, {"f", "", 0x81}, {"g", "", 0x81}, {"h", "", 0x81},
                        {"i", "", 0x81}, {"zehn", "10", 0xA3}}, "zehn", "10", 0xA3},
      {"first equal record not in use",
       {{"anna", "geheim", 0x03}, {"anna", "geheim", 0x83}}, "anna", "geheim", -1},
      {"two equal records: the first decides",
       {{"anna", "geheim", 0x83}, {"anna", "geheim", 0x8C}}, "anna", "geheim", 0x83},
      {"full fields", {{"abcdefgh", "123456", 0xC3}}, "abcdefgh", "123456", 0xC3},
      {"installed empty records admit nobody", {}, "", "", -1},
      {"empty name and password of a user in use", {{"", "", 0x83}}, "", "", 0x83},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedPc fresh;
    Config cfg;
    cfg.mode = bootmgr::kModeMultiUser;
    ComposeBootTrack(fresh.hard_disk, DefaultTable(), cfg);
    for (std::size_t u = 0; u < c.users.size(); ++u) {
      const auto& [n, p, r] = c.users[u];
      AddUser(fresh.hard_disk, static_cast<int>(u), n, p, r);
    }
    ASSERT_EQ(fresh.Boot(), Stop::kKeyWait);
    for (const Key& k : LoginKeys(c.name, c.password)) fresh.PushKey(k);
    const Stop stop = fresh.Run();
    if (c.rights < 0) {
      ASSERT_EQ(stop, Stop::kKeyWait);
      EXPECT_EQ(fresh.Text(9, 19, 38), Cp437("Ihr Anwendername bzw. das Passwort ist"))
          << fresh.Dump();
    } else {
      ASSERT_EQ(stop, Stop::kIdle) << fresh.Dump();
      EXPECT_EQ(fresh.Byte(bootmgr::kWorkRights), c.rights);
    }
  }
}

// A refused login: the message box with its four texts, then a fresh
// login window; nothing is written to the disk; the next try can succeed.
TEST_F(Login, RefusedThenFreshWindow) {
  ASSERT_EQ(BootToLogin({{"anna", "geheim", 0x83}}), Stop::kKeyWait);
  const int bells = pc.trace.bells;
  ASSERT_EQ(LogIn("anna", "falsch"), Stop::kKeyWait);
  const std::string lines[4] = {"Ihr Anwendername bzw. das Passwort ist", "nicht korrekt.", "",
                                "Bitte wiederholen Sie die Eingabe."};
  EXPECT_TRUE(MessageShown(lines));
  EXPECT_EQ(pc.trace.bells, bells + 1);
  ASSERT_EQ(Press(keys::kSpace), Stop::kKeyWait);
  EXPECT_TRUE(LoginWindowFresh());
  EXPECT_EQ(pc.Char(11, 19), 0xB0) << "the box is gone";
  EXPECT_EQ(CountCalls(0x03, 0x80), 0);
  ASSERT_EQ(LogIn("anna", "falsch"), Stop::kKeyWait);
  ASSERT_EQ(Press(keys::kEnter), Stop::kKeyWait);
  EXPECT_TRUE(LoginWindowFresh()) << "no limit on the attempts";
  ASSERT_EQ(LogIn("anna", "geheim"), Stop::kIdle);
  EXPECT_EQ(pc.Byte(bootmgr::kWorkRights), 0x83);
  // the menu shows the two allowed entries only
  EXPECT_TRUE(TextAt(7, 28, "Erste Partition", -1));
  EXPECT_TRUE(TextAt(8, 28, "Zweite Partition", -1));
  EXPECT_TRUE(Blank(9, 28, 20, 0x70));
  EXPECT_TRUE(Blank(10, 28, 20, 0x70));
}

// Rights 80h: admitted to an empty menu in which every start is refused.
TEST_F(Login, RightsInUseOnly) {
  table[0].status = 0x80;
  ASSERT_EQ(BootToLogin({{"gast", "", 0x80}}), Stop::kKeyWait);
  ASSERT_EQ(LogIn("gast", ""), Stop::kIdle);
  EXPECT_EQ(pc.Byte(bootmgr::kWorkRights), 0x80);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Blank(7 + i, 28, 20, i == 0 ? 0x4F : 0x70));
  for (const Key& k : {keys::kEnter, keys::F(2)}) {
    ASSERT_EQ(Press(k), Stop::kKeyWait);
    EXPECT_TRUE(TextAt(10, 19, "Sie haben keine Berechtigung für diesen", 0x70));
    ASSERT_EQ(Press(keys::kEnter), Stop::kIdle);
  }
  ASSERT_EQ(Press(keys::Char('d')), Stop::kKeyWait);
  EXPECT_TRUE(TextAt(10, 19, "Sie haben keine Berechtigung für diese", 0x70));
  EXPECT_EQ(CountCalls(0x03, 0x80), 0);
}

// A user with one entry: the menu is drawn and that entry starts at once;
// the typed name and password are not left behind for the started system.
TEST_F(Login, OneEntryStartsAtOnceAndSecretsAreCleared) {
  ASSERT_EQ(BootToLogin({{"carl", "pst", 0x84}}), Stop::kKeyWait);
  pc.StopAt(bootmgr::symbols::kMain_start_entry);
  ASSERT_EQ(LogIn("carl", "pst"), Stop::kAddress);
  EXPECT_TRUE(TextAt(9, 28, "Dritte Partition", -1)) << "menu drawn first";
  EXPECT_TRUE(Blank(7, 28, 20, 0x70));
  EXPECT_EQ(TypedName(), "carl    ") << "kept until the hand-over";
  ASSERT_EQ(pc.Run(), Stop::kHandOver);
  EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS3");
  EXPECT_EQ(pc.Reg(UC_X86_REG_SI), 0x07BEu + 32);
  EXPECT_EQ(pc.Bytes(bootmgr::kWorkTypedName, 14), std::vector<std::uint8_t>(14, 0));
  // the user is not an administrator: the other hideable primaries are hidden
  EXPECT_EQ(DiskSector1()[0x1C2], 0x16);
  EXPECT_EQ(DiskSector1()[0x1D2], 0x17);
  EXPECT_EQ(DiskSector1()[0x1E2], 0x0B);
}

// The floppy start hands over without the typed secrets as well.
TEST_F(Login, FloppyStartClearsTheSecrets) {
  auto boot = MarkerSector(9);
  std::copy(boot.begin(), boot.end(), pc.floppy.Sector(0).begin());
  ASSERT_EQ(BootToLogin({{"flo", "ppy", 0xA3}}), Stop::kKeyWait);
  ASSERT_EQ(LogIn("flo", "ppy"), Stop::kIdle);
  EXPECT_EQ(TypedPassword(), "ppy   ");
  ASSERT_EQ(Press(keys::Char('d')), Stop::kHandOver);
  EXPECT_EQ(MarkerAt(pc, 0x7C00), "PBS9");
  EXPECT_EQ(pc.Reg(UC_X86_REG_DX) & 0xFF, 0x00u);
  EXPECT_EQ(pc.Bytes(bootmgr::kWorkTypedName, 14), std::vector<std::uint8_t>(14, 0));
}

}  // namespace
}  // namespace varno::boottest
