// The configuration dialog ConfTuev through its form logic.
#include <gtest/gtest.h>

#include "config_rig.h"
#include "dialogs/config.h"
#include "dialogs/users.h"
#include "base/cp437.h"

namespace varno {
namespace {

using bootmgr::EntryNameText;
using test::ChangedBytes;
using test::ConfigRig;
using test::Sector;

constexpr int kBoxes[] = {0, 1, 2, 3, 5, 6, 7, 8};  // BmProp has no index 4

// Bytes the dialog owns: option byte, the 20 characters of each name, mode byte.
bool OwnedByConfiguration(int i) {
  if (i == static_cast<int>(bootmgr::kMbrOptionByte) || i == static_cast<int>(bootmgr::kMbrModeByte))
    return true;
  // The ranges are half open and cover just the 20 characters of each name. A change to any other
  // byte of a name record counts as damage.
  for (int e = 0; e < 4; ++e)
    if (i >= static_cast<int>(EntryNameText(e)) &&
        i < static_cast<int>(EntryNameText(e) + bootmgr::kEntryNameTextLength))
      return true;
  return false;
}

// Checks only that nothing foreign changed. Whether the owned bytes have the right values is left
// to the calling test.
void ExpectOnlyOwnedChanged(const Sector& before, const Sector& after) {
  for (int i : ChangedBytes(before, after))
    EXPECT_TRUE(OwnedByConfiguration(i)) << "byte " << std::hex << i << " changed";
}

// The script has to be queued before the dialog opens, because OpenConfiguration returns only when
// the form is closed. The checks inside a script thus run while the dialog is still open.
void Open(ConfigRig& r, test::ScriptedUi::Script s) {
  r.Script("ConfTuev", std::move(s));
  OpenConfiguration(r.app.services, r.app.model.MultiUserFlag);
}

TEST(ConfTuev, ShowsWhatSectorOneHolds) {
  ConfigRig r;
  // The leading blanks are there to be trimmed: the box below shows "Linux".
  r.view().SetEntryName(0, "  Linux");
  r.view().SetEntryName(3, "\x8E" "rger");  // "Ärger"
  // 21h is 01h and 20h, which belong to boxes 0 and 6. In the mode byte 01h is the login mode and
  // 02h is box 3, so 03h sets both.
  r.view().SetOptionByte(0x21);             // beep, extra infos
  r.view().SetModeByte(0x03);               // multi-user, hiding
  const Sector before = r.sector();
  Open(r, [&](ui::Form& f) {
    EXPECT_EQ(f.caption, "Konfiguration");
    EXPECT_EQ(f.left, 1);
    EXPECT_EQ(f.top, 1);
    EXPECT_EQ(f("Eingabe", 0).text, "Linux");
    EXPECT_EQ(f("Eingabe", 1).text, "Zweite Partition");
    EXPECT_EQ(f("Eingabe", 3).text, "Ärger");
    for (int k : kBoxes)
      EXPECT_EQ(f("BmProp", k).value, k == 0 || k == 6 || k == 3 ? 1 : 0) << "BmProp " << k;
    // The program's flag is still false here, so the user type on show must come from the mode
    // byte on the disk.
    EXPECT_EQ(f("UserTypeOpt", 1).value, 1);
    EXPECT_EQ(f("UserTypeOpt", 0).value, 0);
    // In login mode the user management can be reached, while boxes 2 and 3 are locked. Box 3
    // still shows its stored value.
    EXPECT_TRUE(f("Btn", 2).enabled);
    EXPECT_FALSE(f("BmProp", 2).enabled);
    EXPECT_FALSE(f("BmProp", 3).enabled);
    // A name box selects its whole text when it gets the focus.
    ASSERT_TRUE(test::Focus(f, "Eingabe", 3));
    EXPECT_EQ(f("Eingabe", 3).selStart, 0);
    // The length counts characters, not bytes: "Ärger" has 5, although its UTF-8 form has 6 bytes.
    EXPECT_EQ(f("Eingabe", 3).selLength, 5);
    ASSERT_TRUE(test::Click(f, "Btn", 1));  // &Abbruch
  });
  EXPECT_EQ(r.modals("ConfTuev"), 1);
  EXPECT_EQ(r.sector(), before);
  EXPECT_EQ(r.disk.writes, 0);
  EXPECT_FALSE(r.app.model.MultiUserFlag) << "Abbruch leaves the program's flag as it was";
}

TEST(ConfTuev, AbbruchDiscardsTheModeChoiceToo) {
  ConfigRig r;
  r.PutUser(2, "Anna", "pw", 0x81);  // login mode could be stored
  const Sector before = r.sector();
  for (const bool escape : {false, true}) {
    Open(r, [&](ui::Form& f) {
      test::Click(f, "UserTypeOpt", 1);
      test::Click(f, "BmProp", 0);
      EXPECT_TRUE(f("Btn", 2).enabled);
      if (escape) {
        test::Focus(f, "BmProp", 0);  // Escape from a check box
        test::Press(f, ui::kKeyEscape);
      } else {
        test::Click(f, "Btn", 1);
      }
    });
    EXPECT_FALSE(r.app.model.MultiUserFlag) << escape;
  }
  EXPECT_EQ(r.disk.writes, 0);
  // The next opening shows the disk's single-user mode, and OK keeps it.
  Open(r, [&](ui::Form& f) {
    EXPECT_EQ(f("UserTypeOpt", 0).value, 1);
    EXPECT_EQ(f("UserTypeOpt", 1).value, 0);
    EXPECT_FALSE(f("Btn", 2).enabled);
    EXPECT_TRUE(f("BmProp", 2).enabled);
    EXPECT_EQ(f("BmProp", 0).value, 0);
    test::Click(f, "Btn", 0);
  });
  EXPECT_EQ(r.sector()[bootmgr::kMbrModeByte], before[bootmgr::kMbrModeByte]);
  EXPECT_EQ(r.sector(), before);
  EXPECT_FALSE(r.app.model.MultiUserFlag);
}

TEST(ConfTuev, NobodyIsLockedOutByDeletingEveryUser) {
  // Login mode on the disk: the user management refuses to store the table
  // without its last user, so "&Abbruch" in the configuration afterwards
  // leaves the disk as it was.
  ConfigRig r;
  r.view().SetModeByte(bootmgr::kModeMultiUser);
  r.PutUser(0, "Anna", "pw", 0x81);
  r.app.model.MultiUserFlag = true;  // as the refresh read it
  const Sector before = r.sector();
  // Yes confirms the deletion of the user, OK closes the box with which the user management
  // refuses to save.
  r.ui.answers = {ui::kResultYes, ui::kResultOk};
  Open(r, [&](ui::Form& f) {
    // The inner form opens while the click on Btn 2 is still being handled, so its script must be
    // queued before that click. In it PwBtn 2 deletes, 0 saves and 1 cancels.
    r.Script("PasswordForm", [&](ui::Form& p) {
      test::Choose(p, "AnwListe", 0);
      test::Click(p, "PwBtn", 2);
      test::Click(p, "PwBtn", 0);
      // The form stays open because the save was refused; it then needs the cancel button to end.
      EXPECT_FALSE(p.unloaded);
      test::Click(p, "PwBtn", 1);
    });
    test::Click(f, "Btn", 2);
    test::Click(f, "Btn", 1);
  });
  EXPECT_EQ(r.sector(), before);
  EXPECT_EQ(r.disk.writes, 0);
  ASSERT_EQ(r.ui.messages.size(), 2u);
  EXPECT_EQ(r.ui.messages[1].title, "Konfigurationsproblem");
  EXPECT_TRUE(HasUsers(r.app.services));

  // Chosen but not yet stored: the empty table may be saved, and then the
  // configuration does not store the login mode.
  r.view().SetModeByte(0x00);
  // The flag must go back together with the mode byte. Otherwise the user management would still
  // take the login mode as the one in force and refuse the empty table.
  r.app.model.MultiUserFlag = false;
  r.ui.answers = {ui::kResultYes, ui::kResultOk};
  Open(r, [&](ui::Form& f) {
    test::Click(f, "UserTypeOpt", 1);
    r.Script("PasswordForm", [&](ui::Form& p) {
      test::Choose(p, "AnwListe", 0);
      test::Click(p, "PwBtn", 2);
      test::Click(p, "PwBtn", 0);
      EXPECT_TRUE(p.unloaded);
    });
    test::Click(f, "Btn", 2);
    // The configuration makes its own check for users when it saves, so the login mode chosen
    // earlier is refused now that the table is empty.
    test::Click(f, "Btn", 0);
    EXPECT_FALSE(f.unloaded) << "the configuration problem";
    test::Click(f, "Btn", 1);
  });
  EXPECT_FALSE(HasUsers(r.app.services));
  EXPECT_EQ(r.sector()[bootmgr::kMbrModeByte], 0x00);
  EXPECT_EQ(r.disk.writes, 1) << "the user table only";
  // The first half left two messages; the question about the deletion and the refusal by the
  // configuration make four.
  ASSERT_EQ(r.ui.messages.size(), 4u);
  EXPECT_EQ(r.ui.messages[3].text.substr(0, 31), "Sie haben unter 'Benutzereinste");
  EXPECT_FALSE(r.app.model.MultiUserFlag);
}

TEST(ConfTuev, NamesAreTrimmedCutPaddedAndStoredInCodePage437) {
  ConfigRig r;
  const Sector before = r.sector();
  Open(r, [&](ui::Form& f) {
    test::Type(f, "Eingabe", 0, "ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
    test::Type(f, "Eingabe", 1, "  Mitte  ");
    // The focus selects the whole name, so a single Backspace empties the box. The empty name is
    // stored as 20 blanks.
    test::Focus(f, "Eingabe", 2);
    test::Press(f, ui::kKeyBackspace);
    // 16 characters take 24 bytes in UTF-8 but 16 in code page 437. The text must be converted
    // before it is measured, and 4 blanks fill it up to 20.
    test::Type(f, "Eingabe", 3, "Übergröße ÄÖÜ ßé");
    test::Click(f, "Btn", 0);
  });
  const Sector after = r.sector();
  const bootmgr::ConstSectorView v(after.data());
  EXPECT_EQ(v.EntryName(0), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(v.EntryName(1), "Mitte" + std::string(15, ' '));
  EXPECT_EQ(v.EntryName(2), std::string(20, ' '));
  // The literal is split after 9Ah and E1h because the letters "b" and "e" that follow are hex
  // digits and would be read as part of the escape.
  EXPECT_EQ(v.EntryName(3), "\x9A" "bergr\x94\xE1" "e \x8E\x99\x9A \xE1\x82    ");
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(after[bootmgr::EntryNameRecord(e) + bootmgr::kEntryNameAttr], bootmgr::kEntryNameAttribute);
    EXPECT_EQ(after[bootmgr::EntryNameRecord(e) + bootmgr::kEntryNameEnd], 0);
  }
  ExpectOnlyOwnedChanged(before, after);
  EXPECT_EQ(after[bootmgr::kMbrOptionByte], before[bootmgr::kMbrOptionByte]);
  EXPECT_EQ(after[bootmgr::kMbrModeByte], before[bootmgr::kMbrModeByte]);

  // The next opening shows them trimmed.
  Open(r, [&](ui::Form& f) {
    EXPECT_EQ(f("Eingabe", 0).text, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(f("Eingabe", 1).text, "Mitte");
    EXPECT_EQ(f("Eingabe", 2).text, "");
    EXPECT_EQ(f("Eingabe", 3).text, "Übergröße ÄÖÜ ßé");
    test::Click(f, "Btn", 1);
  });
}

TEST(ConfTuev, EachBoxWritesItsBitAndNothingElse) {
  struct Case { int box; std::uint8_t option, mode; };
  // The number of a box is not the number of its bit: box 7 stands for 08h, box 5 for 10h, and box
  // 3 goes into the mode byte as 02h.
  const Case cases[] = {
      {0, 0x01, 0x00}, {1, 0x02, 0x00}, {2, 0x04, 0x00}, {7, 0x08, 0x00},
      {5, 0x10, 0x00}, {6, 0x20, 0x00}, {8, 0x40, 0x00}, {3, 0x00, 0x02},
  };
  for (const Case& c : cases) {
    ConfigRig r;
    // Clears the option byte first, so that the byte afterwards holds nothing but the bit of the
    // box that was clicked.
    r.view().SetOptionByte(0x00);
    const Sector before = r.sector();
    Open(r, [&](ui::Form& f) {
      EXPECT_TRUE(test::Click(f, "BmProp", c.box));
      test::Click(f, "Btn", 0);
    });
    const Sector after = r.sector();
    EXPECT_EQ(after[bootmgr::kMbrOptionByte], c.option) << "BmProp " << c.box;
    EXPECT_EQ(after[bootmgr::kMbrModeByte], c.mode) << "BmProp " << c.box;
    ExpectOnlyOwnedChanged(before, after);
  }
}

TEST(ConfTuev, AllBoxesClearWrites00hEvenOverBit7AndKeepsModeBits2To7) {
  ConfigRig r;
  r.view().SetOptionByte(0xFF);
  // Bit 0 is clear, which means single user. With it set, boxes 2 and 3 would be locked and could
  // not be clicked in the loop.
  r.view().SetModeByte(0xFE);  // hiding and every unused bit
  Open(r, [&](ui::Form& f) {
    for (int k : kBoxes) {
      EXPECT_EQ(f("BmProp", k).value, 1) << k;
      test::Click(f, "BmProp", k);
    }
    test::Click(f, "Btn", 0);
  });
  // Bit 7 has no box and is still lost, because the option byte is built anew from the boxes. The
  // mode byte is changed bit by bit: FEh without 02h leaves FCh.
  EXPECT_EQ(r.sector()[bootmgr::kMbrOptionByte], 0x00);
  EXPECT_EQ(r.sector()[bootmgr::kMbrModeByte], 0xFC);

  r.view().SetModeByte(0xFC);
  Open(r, [&](ui::Form& f) {
    test::Click(f, "BmProp", 3);
    test::Click(f, "Btn", 0);
  });
  EXPECT_EQ(r.sector()[bootmgr::kMbrModeByte], 0xFE);
}

TEST(ConfTuev, LoginModeDisablesTwoBoxesWhichKeepAndWriteTheirState) {
  ConfigRig r;
  r.view().SetOptionByte(0x04);
  r.view().SetModeByte(0x02);
  // With a user present the login mode may be stored; without one OK would end in the
  // configuration problem.
  r.PutUser(3, "Anna", "pw", 0x81);
  Open(r, [&](ui::Form& f) {
    EXPECT_FALSE(f("Btn", 2).enabled);
    ASSERT_TRUE(test::Click(f, "UserTypeOpt", 1));
    EXPECT_EQ(f("UserTypeOpt", 0).value, 0);
    EXPECT_FALSE(f("BmProp", 2).enabled);
    EXPECT_FALSE(f("BmProp", 3).enabled);
    EXPECT_TRUE(f("Btn", 2).enabled);
    EXPECT_EQ(f("BmProp", 2).value, 1);
    EXPECT_EQ(f("BmProp", 3).value, 1);
    EXPECT_FALSE(ui::user::Click(f, f("BmProp", 2))) << "a disabled box takes no click";
    test::Click(f, "Btn", 0);
  });
  // The locked boxes are written like the others: 04h stays in the option byte, and the mode byte
  // becomes 02h + 01h = 03h. Treating a locked box as clear would lose both settings.
  EXPECT_EQ(r.sector()[bootmgr::kMbrOptionByte], 0x04);
  EXPECT_EQ(r.sector()[bootmgr::kMbrModeByte], 0x03);

  // Back to single user: the boxes come back, the mode bit goes.
  Open(r, [&](ui::Form& f) {
    EXPECT_EQ(f("UserTypeOpt", 1).value, 1);
    test::Click(f, "UserTypeOpt", 0);
    EXPECT_TRUE(f("BmProp", 2).enabled);
    EXPECT_FALSE(f("Btn", 2).enabled);
    test::Click(f, "Btn", 0);
  });
  EXPECT_EQ(r.sector()[bootmgr::kMbrModeByte], 0x02);
  EXPECT_FALSE(r.app.model.MultiUserFlag);
}

TEST(ConfTuev, LoginModeWithoutUsersIsRefusedUntilAUserExists) {
  ConfigRig r;
  const Sector before = r.sector();
  // One answer for the refusal. The second OK, after a user has been added, must not bring another
  // box.
  r.ui.answers = {ui::kResultOk};
  Open(r, [&](ui::Form& f) {
    test::Click(f, "UserTypeOpt", 1);
    test::Click(f, "Btn", 0);
    EXPECT_FALSE(f.unloaded) << "the dialog stays open";
    EXPECT_EQ(r.disk.writes, 0);
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].title, "Konfigurationsproblem");
    EXPECT_EQ(r.ui.messages[0].style, ui::kOkOnly);
    EXPECT_EQ(r.ui.messages[0].text,
              "Sie haben unter 'Benutzereinstellungen' die Betriebsart \r'Start MIT Login' "
              "gewählt, aber noch keinen einzigen \rAnwendernamen angelegt.\r\rDadurch würden "
              "Sie sich vom System ausschließen, da Sie \rsich nie anmelden könnten!\r\rWählen "
              "Sie also entweder den Modus 'Start OHNE Login' - \roder legen Sie zumindest "
              "einen Anwender über die \rBenutzerverwaltung an. ");
    EXPECT_EQ(r.machine.tones, (std::vector<test::RecordingMachine::ToneCall>{{896, 9}}));

    // The cure: one user through the user management.
    r.Script("PasswordForm", [](ui::Form& p) {
      test::Type(p, "NameBox", "Anna");
      test::Tab(p);
      test::Click(p, "PwBtn", 0);
    });
    ASSERT_TRUE(test::Click(f, "Btn", 2));
    // The user management writes its table itself when it saves. The user is therefore on the disk
    // before the configuration checks for one, and the login mode is stored by a second write.
    EXPECT_EQ(r.disk.writes, 1);
    test::Click(f, "Btn", 0);
    EXPECT_TRUE(f.unloaded);
  });
  EXPECT_EQ(r.modals("PasswordForm"), 1);
  EXPECT_EQ(r.sector()[bootmgr::kMbrModeByte], 0x01);
  EXPECT_EQ(r.view().UserName(0), "Anna    ");
  EXPECT_EQ(r.ui.messages.size(), 1u);
  (void)before;
}

// The dialog reads sector 1 again when the user management closes, even after a cancel there.
// Names and boxes go back to what the disk holds; only the user type keeps the choice made in the
// form.
TEST(ConfTuev, OpeningTheUserManagementReplacesUnsavedChanges) {
  ConfigRig r;
  r.PutUser(0, "Anna", "", 0x81);
  Open(r, [&](ui::Form& f) {
    test::Type(f, "Eingabe", 0, "Neuer Name");
    test::Click(f, "BmProp", 0);
    test::Click(f, "BmProp", 2);  // auto-select off
    test::Click(f, "UserTypeOpt", 1);
    r.Script("PasswordForm", [](ui::Form& p) { test::Click(p, "PwBtn", 1); });
    test::Click(f, "Btn", 2);
    EXPECT_EQ(f("Eingabe", 0).text, "Erste Partition");
    EXPECT_EQ(f("BmProp", 0).value, 0);
    EXPECT_EQ(f("BmProp", 2).value, 1);
    EXPECT_EQ(f("UserTypeOpt", 1).value, 1) << "the user type keeps the current choice";
    test::Click(f, "Btn", 1);
  });
  EXPECT_EQ(r.disk.writes, 0);
  // Abbruch discards the mode choice with the rest.
  EXPECT_FALSE(r.app.model.MultiUserFlag);
}

// The keys are pressed while a name box has the focus and must work like the buttons, Enter as OK
// and Escape as cancel, without a click.
TEST(ConfTuev, EnterInANameBoxSavesEscapeCancels) {
  ConfigRig r;
  Open(r, [&](ui::Form& f) {
    test::Type(f, "Eingabe", 1, "Weg");
    test::Press(f, ui::kKeyEscape);
    EXPECT_TRUE(f.unloaded);
  });
  EXPECT_EQ(r.disk.writes, 0);
  Open(r, [&](ui::Form& f) {
    test::Type(f, "Eingabe", 1, "Da");
    test::Press(f, ui::kKeyEnter);
    EXPECT_TRUE(f.unloaded);
  });
  EXPECT_EQ(r.view().EntryName(1), "Da" + std::string(18, ' '));
}

TEST(ConfTuev, ACharacterWithoutCodePage437FormIsRefusedWithAHint) {
  ConfigRig r;
  r.ui.answers = {ui::kResultOk};
  Open(r, [&](ui::Form& f) {
    // Only the character that cannot be converted is dropped, and typing goes on after the hint:
    // "ä" still arrives and is stored as 84h.
    test::Type(f, "Eingabe", 0, "A€ä");
    EXPECT_EQ(f("Eingabe", 0).text, "Aä");
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_NE(r.ui.messages[0].text.find("'€'"), std::string::npos) << r.ui.messages[0].text;
    EXPECT_NE(r.ui.messages[0].text.find("Codepage 437"), std::string::npos);
    test::Click(f, "Btn", 0);
  });
  EXPECT_EQ(r.view().EntryName(0), "A\x84" + std::string(18, ' '));
}

TEST(ConfTuev, TextThatArrivesOtherThanByTypingLosesWhatCodePage437Lacks) {
  ConfigRig r;
  r.ui.answers = {ui::kResultOk};
  Open(r, [&](ui::Form& f) {
    // The text comes in as one edit, with 10 as its length in characters. It is filtered as a
    // whole and gives one hint; the heart stays, since code page 437 has it at 03h.
    ASSERT_TRUE(ui::user::Edited(f, f("Eingabe", 2), "Ω≈€ Büro ♥", 10));
    EXPECT_EQ(f("Eingabe", 2).text, "Ω≈ Büro ♥");
    EXPECT_EQ(r.ui.messages.size(), 1u);
    test::Click(f, "Btn", 0);
  });
  EXPECT_EQ(r.view().EntryName(2), "\xEA\xF7 B\x81ro \x03" + std::string(11, ' '));
}

TEST(ConfTuev, AnotherVersionGetsTheConflictBoxAndNoDialog) {
  ConfigRig r;
  // No script is queued for the form, since the version check has to stop before the dialog opens.
  // The one message is the conflict box.
  r.disk.Sector(0)[bootmgr::kMbrVersionText + 4] = '5';  // "_V1.5"
  r.ui.answers = {ui::kResultOk};
  OpenConfiguration(r.app.services, r.app.model.MultiUserFlag);
  EXPECT_EQ(r.modals("ConfTuev"), 0);
  EXPECT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.disk.writes, 0);
}

TEST(ConfTuev, AFailingWriteEndsTheProgram) {
  ConfigRig r;
  // Reads still succeed, so the dialog can open and show the sector; the failure comes only when
  // OK stores it.
  r.disk.onTransfer = [](const test::FakeDisk::Transfer& t) { return t.write ? 0x04 : 0; };
  r.ui.answers = {ui::kResultOk};
  // The whole call is wrapped because the program ends inside the click on OK, below the form and
  // the script.
  const int code = test::EndCode([&] {
    Open(r, [&](ui::Form& f) { test::Click(f, "Btn", 0); });
  });
  EXPECT_NE(code, -1000);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_NE(r.ui.messages[0].text.find("nicht geschrieben"), std::string::npos);
}

TEST(Configuration, Button5OpensTheDialog) {
  ConfigRig r;
  // The other tests call OpenConfiguration directly. This one goes through the dispatch of the
  // main program and checks only that button 5 leads to the dialog.
  r.Prepare();
  r.Script("ConfTuev", [](ui::Form& f) { test::Click(f, "Btn", 1); });
  DispatchButton(r.app, 5);
  EXPECT_EQ(r.modals("ConfTuev"), 1);
}

}  // namespace
}  // namespace varno
