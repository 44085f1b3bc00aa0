// The input rules on the form record: the table in e2e/input_rules.txt
// played through the user operations (the tmux test plays the same table on
// the real binding), and the rules the table does not reach.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <fstream>
#include <sstream>

#include "e2e/demo_form.h"
#include "scripted_ui.h"
#include "ui/forms.h"
#include "base/text.h"

namespace varno {
namespace {

// Strips blanks only, not tabs. For "  ab " the first and last positions are 2 and 3, giving a
// length of 2. A string of blanks has no first position and returns before b is used.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Empty parts and a lone "-" are dropped, so a table cell with "-" means an empty list. Order is
// kept, which matters for actions and events.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);)
    if (!Trim(part).empty() && Trim(part) != "-") out.push_back(Trim(part));
  return out;
}

struct Row {
  std::string name;
  std::vector<std::string> actions, events, state;
};

// A file that cannot be opened yields no rows and no failure here; the minimum row count in the
// test catches that.
std::vector<Row> ReadTable() {
  std::ifstream in(VARNO_INPUT_RULES);
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    if (Trim(line).empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string part; std::getline(fields, part, '|');) f.push_back(part);
    // A line with the wrong number of fields fails the test but is skipped, so the remaining rows
    // still run. getline yields no part after a final separator: "a|b|c|d|" has four fields, so an
    // empty last cell needs a "-" or a blank.
    EXPECT_EQ(f.size(), 5u) << line;
    if (f.size() != 5) continue;
    // The third column, f[2], is not used by this test.
    rows.push_back({Trim(f[0]), Split(f[1], ';'), Split(f[3], ';'), Split(f[4], ';')});
  }
  return rows;
}

// Names are looked up first; anything else must be a single character. The blank needs the name
// "Space" because Perform splits an action at white space.
int KeyCode(const std::string& k) {
  static const std::map<std::string, int> names = {
      {"Tab", ui::kKeyTab},   {"BTab", ui::kKeyBackTab}, {"Space", ' '},
      {"Enter", ui::kKeyEnter}, {"Up", ui::kKeyUp},      {"Down", ui::kKeyDown},
      {"BSpace", ui::kKeyBackspace}, {"Del", ui::kKeyDelete}, {"Left", ui::kKeyLeft}, {"Right", ui::kKeyRight},
      {"Escape", ui::kKeyEscape}, {"Home", ui::kKeyHome}, {"End", ui::kKeyEnd},
      {"PgUp", ui::kKeyPageUp}, {"PgDn", ui::kKeyPageDown}};
  auto it = names.find(k);
  if (it != names.end()) return it->second;
  std::u32string c = ui::txt::Decode(k);
  EXPECT_EQ(c.size(), 1u) << k;
  return c.empty() ? 0 : static_cast<int>(c[0]);
}

// One action on the form; returns whether it was done.
bool Perform(ui::Form& f, const std::string& action) {
  // An action has up to three words: the verb, a key or control, and for "choose" the row. Words
  // that are absent stay empty, and stoi throws if "choose" has no row.
  std::stringstream in(action);
  std::string verb, arg, extra;
  in >> verb >> arg >> extra;
  bool done = false;
  if (verb == "key") {
    done = ui::user::Key(f, KeyCode(arg));
  } else if (verb == "alt") {
    done = ui::user::HotKey(f, ui::txt::Decode(arg)[0]);
  } else {
    ui::Control* c = f.Find(arg);
    if (!c) {
      ADD_FAILURE() << "no control " << arg;
      return false;
    }
    if (verb == "click") done = ui::user::Click(f, *c);
    else if (verb == "focus") done = ui::user::Focus(f, *c);
    else if (verb == "choose") done = ui::user::Choose(f, *c, std::stoi(extra));
    else ADD_FAILURE() << "unknown action " << action;
  }
  // Focus changes requested by the handlers take effect here, with their events. A refused action
  // skips this step.
  if (done) ui::SettleFocus(f);
  return done;
}

// The answer has the same form as the table's item, so a mismatch prints both values side by side.
// "Lst(1).listIndex=2" splits at "=" and then at the last dot into the key "Lst(1)" and the field
// "listIndex".
std::string StateOf(const ui::Form& f, const std::string& item) {
  std::string left = item.substr(0, item.find('='));
  if (left == "focus") return "focus=" + f.focused;
  std::string key = left.substr(0, left.rfind('.'));
  std::string field = left.substr(left.rfind('.') + 1);
  const ui::Control* c = f.Find(key);
  if (!c) return "no control " + key;
  // A list's row drawn as chosen is its chosen row: the window shows it so.
  std::string value = field == "value"       ? std::to_string(c->value)
                      : field == "listIndex" || field == "drawn" ? std::to_string(c->listIndex)
                      : field == "text"      ? c->text
                                             : "?";
  return left + "=" + value;
}

TEST(InputRules, TableOnTheFormRecord) {
  const std::vector<Row> rows = ReadTable();
  ASSERT_GE(rows.size(), 10u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> log;
    ui::Form f = test::MakeDemoForm([&](const std::string& l) { log.push_back(l); }, true);
    test::ScriptedUi ui;
    ui.RunMain(f);  // Load, then the first focus
    // The start-up events are checked and then cleared, so a row's event list holds only what its
    // actions cause.
    ASSERT_EQ(log, (std::vector<std::string>{"Load -", "GotFocus Btn(0)"}));
    log.clear();
    for (const std::string& action : row.actions) {
      // A leading "!" marks an action that must be refused. Split drops empty parts, so there is
      // always a first character to look at.
      const bool refuse = action[0] == '!';
      EXPECT_EQ(Perform(f, refuse ? action.substr(1) : action), !refuse) << action;
    }
    EXPECT_EQ(log, row.events);
    for (const std::string& item : row.state) EXPECT_EQ(StateOf(f, item), item);
  }
}

// The handler keeps a reference to the log, which must therefore outlive the form.
ui::Form SmallForm(std::vector<std::string>& log) {
  ui::Form f;
  f.name = "Klein";
  f.controls = {
      ui::MakeControl("Feld", -1, ui::Kind::TextBox, "", 0, 0, 1, 10, 0, "äbc"),
      ui::MakeControl("Rahmen", -1, ui::Kind::Frame, "", 1, 0, 4, 20, -1, "&Rahmen"),
      ui::MakeControl("Innen", -1, ui::Kind::Button, "Rahmen", 0, 0, 1, 8, 1, "&Innen"),
      ui::MakeControl("Ok", -1, ui::Kind::Button, "", 6, 0, 1, 8, 2, "&OK"),
  };
  f("Feld").maxLength = 4;
  f.handler = [&log](ui::Form&, ui::Control* c, ui::Event ev, int& key) {
    log.push_back(std::string(test::EventName(ev)) + " " + (c ? c->Key() : "-"));
    // The key arrives by reference, and setting it to 0 cancels it. The event is logged before
    // that, so a swallowed key still appears in the log.
    if (ev == ui::Event::KeyPress && key == '#') key = 0;  // swallowed
  };
  return f;
}

TEST(InputRules, TextBoxEditing) {
  std::vector<std::string> log;
  ui::Form f = SmallForm(log);
  ASSERT_TRUE(ui::user::Focus(f, f("Feld")));
  // Focus selects the whole text, counted in characters.
  EXPECT_EQ(f("Feld").selStart, 0);
  // "äbc" is four bytes long but three characters.
  EXPECT_EQ(f("Feld").selLength, 3);
  // "x" replaces the selected text, "#" is cancelled by the handler, and "yzw" fills the box to
  // exactly four characters.
  ASSERT_TRUE(ui::user::Type(f, f("Feld"), "x#yzw"));
  EXPECT_EQ(f("Feld").text, "xyzw") << "selection replaced, '#' swallowed, maxLength 4";
  EXPECT_EQ(f("Feld").selStart, 4);
  ASSERT_TRUE(ui::user::Key(f, ui::kKeyLeft));
  // The caret has moved from 4 to 3, so the character removed is "z", the one before it.
  ASSERT_TRUE(ui::user::Key(f, ui::kKeyBackspace));
  EXPECT_EQ(f("Feld").text, "xyw");
  f("Feld").readOnly = true;
  log.clear();
  // The key still counts as done and reaches the handler; only the text stays as it was.
  ASSERT_TRUE(ui::user::Key(f, 'q'));
  EXPECT_EQ(f("Feld").text, "xyw");
  EXPECT_EQ(log, (std::vector<std::string>{"KeyPress Feld"})) << "no Change when read-only";
}

TEST(InputRules, SettleFocusFollowsTheLogicAndLeavesUnusableControls) {
  std::vector<std::string> log;
  ui::Form f = SmallForm(log);
  ui::SettleFocus(f);
  EXPECT_EQ(f.focused, "Feld") << "first tab stop";
  // SetFocus only records a request. The log is cleared after it, so the two events expected below
  // must come from SettleFocus.
  f.SetFocus("Innen");
  log.clear();
  ui::SettleFocus(f);
  EXPECT_EQ(f.focused, "Innen");
  EXPECT_EQ(log, (std::vector<std::string>{"LostFocus Feld", "GotFocus Innen"}));
  // The frame is disabled: the focus leaves its button, a request for it is
  // dropped, and neither the button nor the frame's hot key acts.
  f("Rahmen").enabled = false;
  ui::SettleFocus(f);
  EXPECT_EQ(f.focused, "Feld");
  f.SetFocus("Innen");
  ui::SettleFocus(f);
  EXPECT_EQ(f.focused, "Feld");
  // "focused" is where the focus is and "focus" what was asked for. Both must return to the text
  // box, or the dropped request would remain pending.
  EXPECT_EQ(f.focus, "Feld");
  log.clear();
  EXPECT_FALSE(ui::user::Click(f, f("Innen")));
  // "r" is the hot key of the frame itself and "I" that of the button inside it.
  EXPECT_FALSE(ui::user::HotKey(f, U'r'));
  EXPECT_FALSE(ui::user::HotKey(f, U'I'));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ui::WhyRefused(f, f("Innen")), "Innen is inside disabled frame Rahmen");
  EXPECT_TRUE(ui::user::HotKey(f, U'O'));  // either case
  EXPECT_EQ(log, (std::vector<std::string>{"LostFocus Feld", "GotFocus Ok", "Click Ok"}));
}

TEST(InputRules, ScriptedUiFailsATestThatActsOnAnUnusableControl) {
  // EXPECT_NONFATAL_FAILURE runs its statement inside a static function of a local class, which
  // cannot reach the test's ordinary local variables. Hence both are static.
  static std::vector<std::string> log;
  static ui::Form f;
  f = SmallForm(log);
  f("Ok").visible = false;
  EXPECT_NONFATAL_FAILURE(test::Click(f, "Ok"), "Ok is invisible");
  f("Rahmen").enabled = false;
  EXPECT_NONFATAL_FAILURE(test::Focus(f, "Innen"), "inside disabled frame Rahmen");
  EXPECT_NONFATAL_FAILURE(test::HotKey(f, U'i'), "no usable control");
  // An unaffected control still works while the others are unusable.
  EXPECT_TRUE(test::Type(f, "Feld", "12"));
  EXPECT_EQ(f("Feld").text, "12");
}

TEST(Utf8, CharacterOffsets) {
  const std::string s = "Größe: 10 ÄÖÜ";  // ö and ß take two bytes each
  EXPECT_EQ(ui::txt::CharCount(s), 13);
  // "10" starts at byte 9, two more than its character offset, because "ö" and "ß" stand before
  // it.
  EXPECT_EQ(ui::txt::CharOffset(s, s.find("10")), 7);
  EXPECT_EQ(ui::txt::CharOffset(s, s.find("Ä")), 10);
  EXPECT_EQ(ui::txt::CharOffset(s, 3), 3) << "inside ö: the character has begun";
  // A position past the end is cut to the length, so a failed find gives the full character count.
  EXPECT_EQ(ui::txt::CharOffset(s, std::string::npos), 13);
  // 0xFF cannot occur in UTF-8, and 0xC3 opens a two-byte character whose second byte is absent.
  EXPECT_EQ(ui::txt::CharCount("a\xff\xc3"), 3) << "each bad byte one character";
}

}  // namespace
}  // namespace varno
