#include "dialogs/help.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "platform/platform_options.h"
#include "scripted_ui.h"
#include "ui/forms.h"

namespace varno {
namespace {

using test::ScriptedUi;

// The titles as the window must list them, in text order.
const std::vector<std::string> kTitles = {
    "\x04Vorwort - (oder) - Bevor es zu spät ist ...",
    "\x04" "Einführung: Anwendungsbeispiele für VARNO",
    "\x04" "Einführung: Bevor Sie beginnen ...",
    "\x04" "Einführung: Grundsätzliche Vorgehensweise",
    "\x04" "Einführung: Welches System wohin?",
    "\x04" "Einführung: Limits bei DOS",
    "\x04" "Einführung: Limits bei Windows NT 4.0 ",
    "\x04" "Einführung: Limits bei Windows 95/98",
    "\x04" "Einführung: Limits bei Win 2000, OS/2 und Linux",
    "\x04" "Einführung: Reihenfolge der Systeme",
    "\x04" "Anleitung: Mit VARNO Partitionen anlegen",
    "\x04" "Anleitung: Mit VARNO Partitionen löschen",
    "\x04" "Anleitung: Mit VARNO Partitionen im Bootmenü verschieben",
    "\x04" "Anleitung: Mit VARNO die aktive Partition festlegen",
    "\x04" "Anleitung: Mit VARNO Partitionen verstecken",
    "\x04" "Anleitung: Mit VARNO versteckte Partitionen einblenden ",
    "\x04" "Anleitung: Mit VARNO den Boot-Manager installieren",
    "\x04" "Anleitung: Mit VARNO den Boot-Manager DE-installieren",
    "\x04" "Anleitung: Mit VARNO den Boot-Manager konfigurieren",
    "\x04" "Anleitung: Mit VARNO mehrere Benutzer verwalten",
    "\x04" "Wissen: Warum eine Sicherungsdiskette?",
    "\x04" "Wissen: Was passiert beim Booten?",
    "\x04" "Wissen: Der Start von Platte im Detail",
    "\x04" "Wissen: Die allgemeine 8-GByte-Grenze",
    "\x04" "Wissen: Rücksicht auf Abwärtskompatibilitäten ",
    "\x04" "Tipp: Einrichten von mehr als 4 Systemen",
};

// Counts characters by skipping the continuation bytes of UTF-8, those of the form 10xxxxxx: "für"
// has four bytes and gives 3. The limits below are meant in characters, so size() would charge
// each umlaut twice.
int Utf8Length(const std::string& s) {
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Closes the help window of a test, so that no record stays open for the
// next one.
struct HelpSession {
  // The destructor's body runs before this member is destroyed, so the window can still be looked
  // up and clicked there.
  ScriptedUi ui;
  ~HelpSession() {
    // The lookup gives null when the test has closed the window itself; then there is nothing left
    // to click.
    if (ui::Form* f = OpenHelpWindow(ui)) test::Click(*f, "Btn");
  }
  ui::Form& Open() {
    ShowHelp(ui);
    ui::Form* f = OpenHelpWindow(ui);
    // The reference handed out stays usable after the window is closed: a test reads the unloaded
    // flag through it.
    EXPECT_NE(f, nullptr);
    return *f;
  }
};

TEST(HelpSource, StringsMarkupAndLayout) {
  const auto source = HelpSourceStrings();
  ASSERT_FALSE(source.empty());
  EXPECT_STREQ(source.back(), "") << "ended by an empty string";
  int count = 0;
  for (const char* s : source) {
    if (*s == '\0') break;
    ++count;
    EXPECT_LE(Utf8Length(s), 161) << s;
  }
  EXPECT_EQ(count, 200);
  EXPECT_EQ(count + 1, static_cast<int>(source.size())) << "nothing after the end";

  const std::string text = BuildHelpText();
  EXPECT_GT(Utf8Length(text), 27000);
  // the preview is described before the first topic, with the command line
  EXPECT_LT(text.find("--preview zeigt vor dem n\u00e4chsten Neustart"), text.find('\x04'));
  EXPECT_EQ(text.find('\n', 0) - 1, text.find('\r', 0)) << "lines end in CR LF";
  const std::string rule65(65, '-'), rule58(58, '-');
  EXPECT_EQ(text.rfind(rule65 + "\r\nDer Boot-Manager VARNO 6.3\r\n" + rule65 + "\r\n\r\n", 0), 0u);
  const std::size_t end = text.find("\r\n" + rule58 + "\r\n((wird fortgesetzt ...))\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end, text.rfind('\x04'));
  // Character 4 only at the start of a title line, after an empty line and
  // with a rule line below the title.
  std::size_t markers = 0;
  for (std::size_t p = text.find('\x04'); p != std::string::npos; p = text.find('\x04', p + 1)) {
    ++markers;
    ASSERT_GE(p, 4u);
    EXPECT_EQ(text.substr(p - 4, 4), "\r\n\r\n") << text.substr(p, 40);
    const std::size_t eol = text.find("\r\n", p);
    EXPECT_EQ(text.substr(eol, 69), "\r\n" + rule65 + "\r\n") << text.substr(p, 40);
  }
  EXPECT_EQ(markers, kTitles.size());
  EXPECT_EQ(FindTopics(text), kTitles);
  // Markup fully converted: no escape letters, no stray backslash pairs.
  EXPECT_EQ(text.find("\\N"), std::string::npos);
  EXPECT_EQ(text.find("\\H"), std::string::npos);
  EXPECT_NE(text.find("A:\\BOOTRACK.(!)"), std::string::npos);
  EXPECT_NE(text.find("\\\\frei\\\\"), std::string::npos) << "the free slot's name as listed";
}

TEST(HelpSource, NamesEveryOptionOfTheCommandLine) {
  // The help and "varno --help" must not drift apart.
  const std::string text = BuildHelpText();
  const std::string usage = UsageText();
  // Two dashes must be followed by a small letter, so a rule line of dashes is no match. The match
  // ends at the first character that is neither a small letter nor a dash; a value written after
  // "=" is left out.
  const std::regex option("--[a-z][a-z-]*");
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
       it != std::sregex_iterator(); ++it)
    options.insert(it->str());
  // Without a lower bound the loop below would pass on an empty set, for instance if the usage
  // text changed its way of writing options.
  EXPECT_GE(options.size(), 6u);
  for (const std::string& o : options) EXPECT_NE(text.find(o), std::string::npos) << o;
  for (const char* fact : {"varno-disk.img", "VARNO_DISK", "VARNO_FLOPPY", "/FASTINST", "/TEST",
                           "Verzeichnis A", "XOR"})
    EXPECT_NE(text.find(fact), std::string::npos) << fact;
}

TEST(HelpPrepared, WhatTheSourceAndTheTextBoxMake) {
  // The build prepared text, topics and rows from the source strings: they
  // are what the source and the text box's own wrap make of them.
  const PreparedHelp& help = HelpPrepared();
  const std::string text = BuildHelpText();
  EXPECT_EQ(help.text, text);
  EXPECT_EQ(std::vector<std::string>(help.topics.begin(), help.topics.end()), FindTopics(text));

  HelpSession s;
  ui::Form& f = s.Open();  // makes the prepared rows known to the text box
  const int width = ui::TextRowWidth(f("HilfeText").width);
  EXPECT_EQ(help.rows.width, width);
  namespace txt = ui::txt;
  const txt::Shows all = [](char32_t) { return true; };
  const txt::Shows ascii = [](char32_t) { return false; };
  for (const txt::Shows shows : {all, ascii}) {
    const bool everything = shows == all;
    const txt::Shown shown = txt::Transliterate(txt::Decode(text), shows);
    std::vector<size_t> starts;
    const std::vector<std::u32string> rows = txt::WrapText(shown.text, width, &starts);
    const txt::ShownRows got = txt::ShowAndWrap(f("HilfeText").text, width, shows);
    // Ready for a terminal that shows everything, wrapped anew for another.
    EXPECT_EQ(txt::FindPreparedRows(text, width, shows) == &help.rows, everything);
    EXPECT_EQ(got.rows, rows) << everything;
    EXPECT_EQ(got.starts, starts) << everything;
    if (everything) {
      EXPECT_TRUE(got.at.empty());
      for (size_t i = 0; i < shown.at.size(); ++i) ASSERT_EQ(shown.at[i], i);
    } else {
      EXPECT_EQ(got.at, shown.at);
      EXPECT_GT(rows.size(), help.rows.starts.size()) << "the plain forms are longer";
    }
  }
}

TEST(HelpWindow, OpensModelessWithTheTitlesAndTheWholeText) {
  HelpSession s;
  ui::Form& f = s.Open();
  EXPECT_EQ(s.ui.events, (std::vector<std::string>{"modeless:HelpForm"}));
  EXPECT_EQ(f.caption, "Hilfe");
  EXPECT_EQ(f.top, 0);
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f("ThemenListe").items, kTitles);
  EXPECT_EQ(f("ThemenListe").listIndex, 0);
  EXPECT_EQ(f("HilfeText").text, BuildHelpText());
  // Looks at the form as it was last handed to the screen, not at the live record, so a list
  // filled too late would be noticed.
  const ui::Form& shown = s.ui.updates["HelpForm"].back();
  EXPECT_EQ(shown("ThemenListe").ListCount(), 26);

  // "&Hilfe" again while it is open: the same window, refilled, not doubled.
  f("ThemenListe").listIndex = 7;
  // The index was moved to 7 beforehand; otherwise the 0 expected below could simply be left over
  // from the first opening.
  ShowHelp(s.ui);
  EXPECT_EQ(OpenHelpWindow(s.ui), &f);
  EXPECT_EQ(f("ThemenListe").ListCount(), 26);
  EXPECT_EQ(f("ThemenListe").items, kTitles);
  EXPECT_EQ(f("ThemenListe").listIndex, 0);
}

TEST(HelpWindow, ChoosingATopicPutsItsTitleLineOnTop) {
  HelpSession s;
  ui::Form& f = s.Open();
  // selStart counts characters while the text is stored as UTF-8. One char32_t per character lets
  // the test index the text with selStart directly.
  const std::u32string text = [&] {
    std::u32string out;
    const std::string& t = f("HilfeText").text;
    for (std::size_t i = 0; i < t.size();) {  // enough UTF-8 for German text
      const unsigned char c = static_cast<unsigned char>(t[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. For "ü", C3 BC, this gives 3, and the loop below makes (3 << 6) | 0x3C = 0xFC of
      // it.
      char32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
      for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
      out.push_back(v);
      i += n;
    }
    return out;
  }();
  struct Case { int topic; std::u32string start; };
  // The last topic comes first, then the first one, then one in the middle, so the window has to
  // jump backwards as well as forwards.
  for (const Case& c : {Case{25, U"Tipp: "}, Case{0, U"Vorwort"}, Case{12, U"Anleitung: Mit"}}) {
    const int topic = c.topic;
    const std::size_t before = s.ui.updates["HelpForm"].size();
    ASSERT_TRUE(test::Choose(f, "ThemenListe", topic));
    const int at = f("HilfeText").selStart;
    // The caret stands on the first character after the marker: counted in
    // characters, so the umlauts before it do not shift it.
    ASSERT_GT(at, 0);
    ASSERT_LT(at, static_cast<int>(text.size()));
    EXPECT_EQ(text[at - 1], U'\x04') << topic;
    EXPECT_EQ(text.substr(at, c.start.size()), c.start) << topic;
    // On the way there the box was sent to the end of the text first.
    ASSERT_EQ(s.ui.updates["HelpForm"].size(), before + 1);
    // The update was recorded with the caret at the end of the text, while the live form already
    // holds the final position checked above. Going to the end first makes the way back to the
    // title scroll upwards, which leaves that line on top.
    EXPECT_EQ(s.ui.updates["HelpForm"].back()("HilfeText").selStart,
              static_cast<int>(text.size()));
  }
}

TEST(HelpWindow, TypingChangesNothingAndOkCloses) {
  HelpSession s;
  ui::Form& f = s.Open();
  const std::string before = f("HilfeText").text;
  ASSERT_TRUE(test::Focus(f, "HilfeText"));
  for (int key : std::vector<int>{'x', 'A', ' ', ui::kKeyEnter, ui::kKeyBackspace, 0xE4}) {
    test::Press(f, key);
    int k = key;
    // Press takes the way of a user's key; Fire calls the handler directly, so that the key it
    // hands back can be read. A key set to 0 counts as swallowed.
    f.Fire(&f("HilfeText"), ui::Event::KeyPress, k);
    EXPECT_EQ(k, 0) << "the handler swallows " << key;
  }
  test::Type(f, "HilfeText", "xyz");
  EXPECT_EQ(f("HilfeText").text, before);
  EXPECT_FALSE(f.unloaded) << "no key typed into the text closes the window";
  EXPECT_NE(OpenHelpWindow(s.ui), nullptr);

  test::Click(f, "Btn");
  EXPECT_TRUE(f.unloaded);
  EXPECT_EQ(OpenHelpWindow(s.ui), nullptr);
  // Opened again it starts from its definition in a record of its own.
  ui::Form& again = s.Open();
  // The closed record is still there beside the new one, so code holding the old reference sees
  // unloaded instead of a window that came back to life.
  EXPECT_NE(&again, &f);
  EXPECT_FALSE(again.unloaded);
  EXPECT_EQ(again("ThemenListe").ListCount(), 26);

  ASSERT_TRUE(test::Focus(again, "ThemenListe"));
  // Escape is pressed from the list, because the text box has a key handler that swallows what is
  // typed there.
  test::Press(again, ui::kKeyEscape);
  EXPECT_TRUE(again.unloaded) << "Escape leaves the window like OK";
}

}  // namespace
}  // namespace varno
