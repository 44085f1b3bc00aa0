// The user management PasswordForm, LoadUsers and SaveUsers.
#include <gtest/gtest.h>

#include "config_rig.h"
#include "dialogs/users.h"

namespace varno {
namespace {

using bootmgr::ConstSectorView;
using bootmgr::kFieldMask;
using bootmgr::UserRecord;
using test::ChangedBytes;
using test::ConfigRig;
using test::Sector;

// Drives the user management dialog with scripted input and then checks the boot sector it leaves
// behind, so the rules on screen and the stored bytes are tested together. A dialog test puts
// records into its own ConfigRig, queues the answers for expected message boxes, and hands Manage
// a script that chooses, types and clicks in the form. Checks on the open form stand inside the
// script; checks on the sector, the write count and most messages follow once Manage has returned.
// The UserTable tests at the end skip the dialog and call the loading functions directly. The free
// marker is exactly eight characters long, so it fills a name field without padding.
const std::string kFree = "\\\\frei\\\\";

// The script is registered under the form's name before the dialog is shown, because it has to be
// in place when the form opens. Scripts capture locals by reference, which works because they run
// before this call returns.
void Manage(ConfigRig& r, test::ScriptedUi::Script s) {
  r.Script("PasswordForm", std::move(s));
  ShowUserManagement(r.app.services);
}

// The list's items as the slots they stand for.
std::vector<int> Slots(const ui::Form& f) {
  // The index in the result is the list position and the value is the slot: {2, 0, 1, ...} means
  // that slot 2 is shown first.
  std::vector<int> out;
  for (int i = 0; i < f("AnwListe").ListCount(); ++i) out.push_back(SlotOfItem(f("AnwListe"), i));
  return out;
}

// The list is sorted by name, so a slot's position moves whenever a user is named or deleted. Look
// it up again before each choice instead of keeping an old index; -1 means that no item stands for
// the slot.
int ItemOfSlot(const ui::Form& f, int u) {
  for (int i = 0; i < f("AnwListe").ListCount(); ++i)
    if (SlotOfItem(f("AnwListe"), i) == u) return i;
  return -1;
}

// XOR with a fixed mask is its own inverse, so the same call would also turn stored bytes back
// into plain text. Padding blanks are masked like any other character, so callers must pass the
// field at its full padded length.
std::string Masked(const std::string& plain) {
  std::string out = plain;
  for (char& c : out) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kFieldMask);
  return out;
}

// Every byte a save may change: bytes 0..14 of the ten user records.
void ExpectOnlyUserTableChanged(const Sector& before, const Sector& after) {
  for (int i : ChangedBytes(before, after)) {
    // Ten records of 16 bytes give the 160. For example, offset 30 is byte 14 of record 1 and may
    // change, while offset 31 is its byte 15 and may not. The check for rel >= 0 is needed because
    // a negative remainder would pass the last comparison.
    const int rel = i - static_cast<int>(bootmgr::kMbrUserTable);
    const bool inRecord = rel >= 0 && rel < 160 && rel % 16 <= static_cast<int>(bootmgr::kUserRights);
    EXPECT_TRUE(inRecord) << "byte " << std::hex << i << " changed";
  }
}

TEST(PasswordForm, AFreshInstallationShowsTenFreeSlots) {
  ConfigRig r;
  Manage(r, [&](ui::Form& f) {
    EXPECT_EQ(f.caption, "Benutzerverwaltung für Starts MIT Login");
    EXPECT_EQ(f.left, 4);
    EXPECT_EQ(f.top, 2);
    ASSERT_EQ(f("AnwListe").ListCount(), 10);
    for (const std::string& item : f("AnwListe").items) EXPECT_EQ(item.substr(0, 8), kFree);
    EXPECT_EQ(Slots(f), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The list shows the names only; the slot number lies beyond its width.
    EXPECT_EQ(ui::ListTextWidth(f("AnwListe")), 10);
    // Eight characters of marker and eight blanks put the slot digit at index 16, well past the
    // list width of 10.
    EXPECT_EQ(f("AnwListe").items[7], kFree + std::string(8, ' ') + "7");
    EXPECT_EQ(f("AnwListe").listIndex, 0);
    // A free slot accepts only a name at first; the password, the rights and the delete button
    // stay closed until it has one.
    EXPECT_TRUE(f("Rahmen3", 1).enabled);
    EXPECT_FALSE(f("Rahmen3", 0).enabled);
    EXPECT_FALSE(f("Rahmen3", 2).enabled);
    EXPECT_FALSE(f("Rahmen2").enabled);
    EXPECT_FALSE(f("PwBtn", 2).enabled);
    EXPECT_TRUE(f("PwBox").password);
    EXPECT_EQ(f("NameBox").text, "");
    EXPECT_FALSE(ui::user::Click(f, f("AdminChk"))) << "no rights for a free slot";
    test::Click(f, "PwBtn", 1);
  });
}

TEST(PasswordForm, ANameInAFreeSlotSortsItInAndOpensTheOtherFrames) {
  ConfigRig r;
  r.PutUser(2, "Max", "abc", 0x81);
  const Sector before = r.sector();
  Manage(r, [&](ui::Form& f) {
    // Order follows the character codes: 'M' (4Dh) comes before the backslash (5Ch) that starts
    // the free marker, so Max leads and the free slots follow by number.
    EXPECT_EQ(Slots(f), (std::vector<int>{2, 0, 1, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(test::Choose(f, "AnwListe", 1));  // slot 0, free
    test::Type(f, "NameBox", "Anna");
    EXPECT_TRUE(f("Rahmen3", 0).enabled) << "a name opens the password frame";
    // Leaving the box is what enters the name in the list. Typing alone opened the password frame,
    // but the re-sorting and the move to the new position are checked only after this step.
    test::Tab(f);
    EXPECT_EQ(Slots(f), (std::vector<int>{0, 2, 1, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(f("AnwListe").listIndex, 0);
    EXPECT_EQ(f.focused, "PwBox");
    EXPECT_TRUE(f("Rahmen3", 0).enabled);
    EXPECT_TRUE(f("Rahmen3", 2).enabled);
    EXPECT_TRUE(f("Rahmen2").enabled);
    EXPECT_TRUE(f("PwBtn", 2).enabled);
    EXPECT_FALSE(f("Rahmen3", 1).enabled) << "the name is frozen once in use";
    test::Type(f, "PwBox", "geheim7");  // cut to 6
    test::Click(f, "VisPttChk", 1);
    test::Click(f, "VisPttChk", 5);

    // Names with blanks around them and longer than 8.
    test::Choose(f, "AnwListe", ItemOfSlot(f, 1));
    test::Type(f, "NameBox", "   Bob  ");
    test::Tab(f);
    test::Choose(f, "AnwListe", ItemOfSlot(f, 3));
    test::Type(f, "NameBox", "Maximilian");
    test::Tab(f);
    // "Max" is padded with blanks, and a blank sorts before the 'i' of "Maximili", so slot 2 stays
    // ahead of slot 3.
    EXPECT_EQ(Slots(f), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    test::Click(f, "PwBtn", 0);
  });
  const Sector after = r.sector();
  const ConstSectorView v(after.data());
  EXPECT_EQ(v.UserName(0), "Anna    ");
  EXPECT_EQ(v.UserPassword(0), "geheim");
  // A2h is 80h for a slot in use, plus 02h for box 1 and 20h for box 5: each box index is the
  // number of its bit.
  EXPECT_EQ(v.UserRights(0), 0xA2);
  EXPECT_EQ(v.UserName(1), "Bob     ");
  EXPECT_EQ(v.UserPassword(1), "      ");
  EXPECT_EQ(v.UserRights(1), 0x80);
  EXPECT_EQ(v.UserName(2), "Max     ");
  EXPECT_EQ(v.UserPassword(2), "abc   ");
  EXPECT_EQ(v.UserName(3), "Maximili");
  // The stored form: every byte of name and password XOR the layout's mask.
  const std::string stored(reinterpret_cast<const char*>(&after[UserRecord(0)]), 14);
  EXPECT_EQ(stored, Masked("Anna    geheim"));
  for (int u = 4; u < 10; ++u) {
    // Slots nobody touched are rewritten too: marker as the name, six blanks as the password, all
    // masked.
    EXPECT_EQ(v.UserStoredBytes(u), Masked(kFree + "      ")) << u;
    EXPECT_EQ(v.UserRights(u), 0x00) << u;
  }
  ExpectOnlyUserTableChanged(before, after);
}

TEST(PasswordForm, AnEmptyNameLeavesTheSlotFree) {
  ConfigRig r;
  Manage(r, [&](ui::Form& f) {
    // Blanks alone do not count as a name, neither while typing nor on leaving the box.
    test::Type(f, "NameBox", "   ");
    EXPECT_FALSE(f("Rahmen3", 0).enabled);
    test::Tab(f);
    EXPECT_EQ(f("AnwListe").items[0].substr(0, 8), kFree);
    EXPECT_FALSE(f("PwBtn", 2).enabled);
    test::Click(f, "PwBtn", 0);
  });
  EXPECT_EQ(r.view().UserRights(0), 0x00);
}

TEST(PasswordForm, ARecordWithBit7ClearIsFreeAndSavedAsTheFreeMarker) {
  ConfigRig r;
  r.PutUser(4, "Ghost", "boo", 0x4F);  // rights and a name, but bit 7 clear
  // Installed records: 14 plain blanks, rights 00h.
  Manage(r, [&](ui::Form& f) {
    test::Choose(f, "AnwListe", ItemOfSlot(f, 4));
    EXPECT_EQ(f("AnwListe").items[f("AnwListe").listIndex].substr(0, 8), kFree);
    // Neither the old name nor the administrator bit (40h in 4Fh) may reach the screen: bit 7
    // alone decides whether the rest of the record counts.
    EXPECT_EQ(f("NameBox").text, "");
    EXPECT_EQ(f("AdminChk").value, 0);
    EXPECT_FALSE(f("PwBtn", 2).enabled);
    test::Click(f, "PwBtn", 0);
  });
  const Sector after = r.sector();
  const ConstSectorView v(after.data());
  for (int u = 0; u < 10; ++u) {
    EXPECT_EQ(v.UserStoredBytes(u), Masked(kFree + "      ")) << u;
    EXPECT_EQ(v.UserRights(u), 0x00) << u;
    EXPECT_EQ(after[UserRecord(u) + bootmgr::kUserReserved], 0x00) << "byte 15 is not written";
  }
}

TEST(PasswordForm, AdministratorRightsCheckEveryBoxAndStoreEFh) {
  struct Case { bool clearAgain; std::uint8_t rights; };
  // EFh is 80h in use, 40h administrator and 2Fh for boxes 0, 1, 2, 3 and 5; bit 4 stays clear.
  // Unchecking the administrator box takes away only 40h, which leaves AFh.
  for (const Case c : {Case{false, 0xEF}, Case{true, 0xAF}}) {
    ConfigRig r;
    r.PutUser(6, "Chef", "x", 0x81);
    Manage(r, [&](ui::Form& f) {
      test::Choose(f, "AnwListe", ItemOfSlot(f, 6));
      EXPECT_TRUE(f("Rahmen2").enabled);
      EXPECT_EQ(f("VisPttChk", 0).value, 1);
      ASSERT_TRUE(test::Click(f, "AdminChk"));
      for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(f("VisPttChk", i).value, 1) << i;
      EXPECT_FALSE(f("Rahmen2").enabled);
      EXPECT_FALSE(ui::user::Click(f, f("VisPttChk", 2))) << "rights of an administrator are fixed";
      if (c.clearAgain) {
        test::Click(f, "AdminChk");  // the rights stay as they are
        EXPECT_TRUE(f("Rahmen2").enabled);
        EXPECT_EQ(f("VisPttChk", 3).value, 1);
      }
      test::Click(f, "PwBtn", 0);
    });
    EXPECT_EQ(r.view().UserRights(6), c.rights);
  }
}

TEST(PasswordForm, DeletingAsksAndOnlyJaFreesTheSlot) {
  ConfigRig r;
  r.PutUser(5, "Bert", "pw", 0xA3);
  r.PutUser(8, "Zora", "pw", 0x81);
  // The answers are used in order, so the first deletion is declined and must leave list and name
  // box alone, and the second one goes through.
  r.ui.answers = {ui::kResultNo, ui::kResultYes};
  Manage(r, [&](ui::Form& f) {
    test::Choose(f, "AnwListe", ItemOfSlot(f, 8));
    const std::vector<int> slots = Slots(f);
    test::Click(f, "PwBtn", 2);
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].text, "Möchten Sie den Anwendereintrag\r'Zora' wirklich löschen?");
    EXPECT_EQ(r.ui.messages[0].title, f.caption);
    EXPECT_EQ(r.ui.messages[0].style, ui::kYesNo);
    EXPECT_EQ(Slots(f), slots);
    EXPECT_EQ(f("NameBox").text, "Zora");

    test::Click(f, "PwBtn", 2);
    EXPECT_EQ(f("AnwListe").listIndex, 0);
    EXPECT_EQ(f("AnwListe").items[ItemOfSlot(f, 8)].substr(0, 8), kFree);
    // Bert sorts ahead of the free marker, so he is the first item once Zora's slot is free.
    EXPECT_EQ(f("NameBox").text, "Bert") << "the first item is shown";
    test::Click(f, "PwBtn", 0);
  });
  const auto v = r.view();
  EXPECT_EQ(v.UserName(8), kFree);
  EXPECT_EQ(v.UserRights(8), 0x00);
  EXPECT_EQ(v.UserRights(5), 0xA3);
}

TEST(PasswordForm, TwoUsersAreDeletedInOneOpening) {
  // Lower-case names sort behind the free slots: after a deletion the first
  // item, which is shown, is a free slot, and "&Löschen" is disabled while
  // it has the focus. It comes back with the next user chosen.
  ConfigRig r;
  // With the login mode set, saving needs at least one remaining user. carl is never deleted, so
  // "&OK" can still close the dialog at the end.
  r.view().SetModeByte(bootmgr::kModeMultiUser);
  r.PutUser(1, "anna", "a", 0x81);
  r.PutUser(4, "bob", "b", 0x81);
  r.PutUser(6, "carl", "c", 0x81);
  r.ui.answers = {ui::kResultYes, ui::kResultYes};
  Manage(r, [&](ui::Form& f) {
    for (int u : {1, 4}) {
      SCOPED_TRACE(u);
      // The position is looked up anew in each round, since the first deletion has re-sorted the
      // list.
      ASSERT_TRUE(test::Choose(f, "AnwListe", ItemOfSlot(f, u)));
      EXPECT_TRUE(f("PwBtn", 2).enabled);
      ASSERT_TRUE(test::Tab(f));  // from the list to "&Löschen"
      EXPECT_EQ(f.focused, "PwBtn(2)");
      ASSERT_TRUE(test::Press(f, ui::kKeyEnter));
      EXPECT_EQ(f("AnwListe").items[ItemOfSlot(f, u)].substr(0, 8), kFree);
      EXPECT_EQ(f("AnwListe").listIndex, 0);
      EXPECT_FALSE(f("PwBtn", 2).enabled) << "the first item is a free slot";
      EXPECT_EQ(f.focused, "AnwListe") << "the focus leaves the disabled button";
    }
    test::Click(f, "PwBtn", 0);
    EXPECT_TRUE(f.unloaded);
  });
  EXPECT_EQ(r.ui.messages.size(), 2u);
  const auto v = r.view();
  EXPECT_EQ(v.UserRights(1), 0x00);
  EXPECT_EQ(v.UserRights(4), 0x00);
  EXPECT_EQ(v.UserName(6), "carl    ");
  EXPECT_EQ(v.UserRights(6), 0x81);
}

TEST(PasswordForm, AnEmptyTableIsNotSavedWhileTheDiskAsksForTheLogin) {
  // Login mode on the disk and every user deleted: nobody could log in at
  // boot. "&OK" says why and saves nothing; the dialog stays open. Without
  // the login on the disk the empty table is saved.
  for (const std::uint8_t mode : {std::uint8_t{0x01}, std::uint8_t{0xFD}, std::uint8_t{0x00}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Only this one bit decides; the other bits in a mode byte such as FDh must make no
    // difference.
    const bool login = (mode & bootmgr::kModeMultiUser) != 0;
    ConfigRig r;
    r.view().SetModeByte(mode);
    r.PutUser(3, "Anna", "a", 0x81);
    const Sector before = r.sector();
    // Yes confirms the deletion and Ok closes the refusal. Without the login no refusal appears,
    // so its answer is taken out of the queue again.
    r.ui.answers = {ui::kResultYes, ui::kResultOk};
    if (!login) r.ui.answers.pop_back();
    Manage(r, [&](ui::Form& f) {
      test::Choose(f, "AnwListe", ItemOfSlot(f, 3));
      test::Click(f, "PwBtn", 2);
      test::Click(f, "PwBtn", 0);
      EXPECT_EQ(f.unloaded, !login);
      // The refused save leaves the form open, so the script has to close it itself.
      if (login) test::Click(f, "PwBtn", 1);  // Abbrechen
    });
    if (login) {
      EXPECT_EQ(r.sector(), before);
      EXPECT_EQ(r.disk.writes, 0);
      ASSERT_EQ(r.ui.messages.size(), 2u);
      EXPECT_EQ(r.ui.messages[1].title, "Konfigurationsproblem");
      EXPECT_EQ(r.ui.messages[1].style, ui::kOkOnly);
      EXPECT_EQ(r.ui.messages[1].text,
                "Auf der Platte ist die Betriebsart 'Start MIT Login' \reingestellt, aber die "
                "Anwenderliste enthält keinen \reinzigen Anwendernamen mehr.\r\rDadurch würden "
                "Sie sich vom System ausschließen, da Sie \rsich nie anmelden könnten!\r\rLegen "
                "Sie also zumindest einen Anwender an - oder \rspeichern Sie zuerst in der "
                "Konfiguration den Modus \r'Start OHNE Login'. ");
      EXPECT_EQ(r.machine.tones, (std::vector<test::RecordingMachine::ToneCall>{{896, 9}}));
    } else {
      EXPECT_EQ(r.view().UserRights(3), 0x00);
      EXPECT_EQ(r.ui.messages.size(), 1u);
    }
  }
}

TEST(PasswordForm, AbbrechenWritesNothingAndReopeningShowsTheDisk) {
  // Abbrechen, or Escape from the list, a check box or a text box.
  for (const char* escapeFrom : {"", "AnwListe", "VisPttChk(0)", "PwBox"}) {
    SCOPED_TRACE(escapeFrom);
    ConfigRig r;
    r.PutUser(0, "Anna", "pw", 0x81);
    const Sector before = r.sector();
    Manage(r, [&](ui::Form& f) {
      // The edits cover a right, the administrator box and a new name in another slot, so that
      // each kind of change is seen to be dropped.
      test::Click(f, "VisPttChk", 3);
      test::Click(f, "AdminChk");
      test::Choose(f, "AnwListe", 1);
      test::Type(f, "NameBox", "Neu");
      // The Tab enters the new name, which opens the frames of this slot; a free slot's password
      // box and check boxes could not take the focus below.
      test::Tab(f);
      if (*escapeFrom) {
        ASSERT_TRUE(ui::user::Focus(f, *f.Find(escapeFrom)));
        test::Press(f, ui::kKeyEscape);
        EXPECT_TRUE(f.unloaded);
      } else {
        test::Click(f, "PwBtn", 1);
      }
    });
    EXPECT_EQ(r.sector(), before);
    EXPECT_EQ(r.disk.writes, 0);
    // The second opening uses the same rig, so any edit that had survived in memory would show up
    // here.
    Manage(r, [&](ui::Form& f) {
      EXPECT_EQ(f("NameBox").text, "Anna");
      EXPECT_EQ(f("AdminChk").value, 0);
      EXPECT_EQ(f("VisPttChk", 3).value, 0);
      EXPECT_EQ(f("AnwListe").items[1].substr(0, 8), kFree);
      test::Click(f, "PwBtn", 1);
    });
  }
}

TEST(PasswordForm, PasswordsAreTrimmedCutAndABlankOneIsSixBlanks) {
  struct Case { const char* typed; const char* stored; };
  // Ü is 9Ah in code page 437, so it takes one byte of the six. The literal is split because a hex
  // escape would otherwise swallow the following 1 as another digit.
  const Case cases[] = {{"   ", "      "}, {" ab ", "ab    "}, {"1234567", "123456"}, {"Ü1", "\x9A" "1    "}};
  for (const Case& c : cases) {
    ConfigRig r;
    r.PutUser(0, "Anna", "alt", 0x81);
    Manage(r, [&](ui::Form& f) {
      EXPECT_EQ(f("PwBox").text, "alt");
      test::Type(f, "PwBox", c.typed);
      // There is no Tab before "&OK", so this also covers text still waiting in the focused box.
      test::Click(f, "PwBtn", 0);  // the box hands its text over first
    });
    const auto v = r.view();
    EXPECT_EQ(v.UserPassword(0), c.stored) << c.typed;
    // The password starts at offset 8, right behind the name.
    EXPECT_EQ(v.UserStoredBytes(0).substr(8), Masked(c.stored)) << c.typed;
  }
}

TEST(PasswordForm, APasswordCharacterWithoutCodePage437FormIsRefusedUnshown) {
  ConfigRig r;
  r.PutUser(0, "Anna", "", 0x81);
  r.ui.answers = {ui::kResultOk};
  Manage(r, [&](ui::Form& f) {
    test::Type(f, "PwBox", "ab€c");
    // Only the refused character is dropped; what was typed before and after it stays.
    EXPECT_EQ(f("PwBox").text, "abc");
    test::Click(f, "PwBtn", 0);
  });
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text.find("€"), std::string::npos) << "the hint names no character";
  EXPECT_EQ(r.ui.messages[0].text.find("abc"), std::string::npos);
  EXPECT_EQ(r.view().UserPassword(0), "abc   ");
}

TEST(PasswordForm, EqualNamesKeepSlotOrderInTheSortedList) {
  ConfigRig r;
  r.PutUser(7, "Twin", "a", 0x81);
  r.PutUser(3, "Twin", "b", 0x81);
  r.PutUser(5, "Abel", "c", 0x81);
  Manage(r, [&](ui::Form& f) {
    // Slot 7 was filled before slot 3, yet slot 3 comes first: ties go by slot number, not by
    // order of entry.
    EXPECT_EQ(Slots(f), (std::vector<int>{5, 3, 7, 0, 1, 2, 4, 6, 8, 9}));
    test::Choose(f, "AnwListe", 2);
    // Item 2 is slot 7. With two equal names only the password tells whether the right record was
    // picked.
    EXPECT_EQ(f("PwBox").text, "a");
    test::Click(f, "PwBtn", 1);
  });
}

TEST(UserTable, LoadAndHasUsersReadTheDiskAfresh) {
  ConfigRig r;
  EXPECT_FALSE(HasUsers(r.app.services));
  r.PutUser(9, "Last", "pw", 0xC5);
  // The record was added between two calls on the same services, so a result kept from the first
  // call would fail here.
  EXPECT_TRUE(HasUsers(r.app.services));
  const UserList users = LoadUsers(r.app.services);
  EXPECT_TRUE(users[9].InUse);
  EXPECT_TRUE(users[9].IsAdmin);
  // C5h splits into 80h in use, 40h administrator and 05h; the first two are reported as flags and
  // are not part of Rights.
  EXPECT_EQ(users[9].Rights, 0x05);
  EXPECT_EQ(users[9].UserName, "Last    ");
  EXPECT_EQ(users[9].Password, "pw    ");
  // The record on the disk holds blanks, but loading already gives a free slot the marker as its
  // name, without any save.
  EXPECT_EQ(users[0].UserName, kFree);
  EXPECT_EQ(r.disk.writes, 0);
}

TEST(UserTable, AnUnreadableSectorEndsTheProgramWithoutWriting) {
  ConfigRig r;
  // Only reads fail; a write would be reported as done, so the write count below does not depend
  // on writes failing as well.
  r.disk.onTransfer = [](const test::FakeDisk::Transfer& t) { return t.write ? 0 : 0x80; };
  r.ui.answers = {ui::kResultOk};
  EXPECT_NE(test::EndCode([&] { HasUsers(r.app.services); }), -1000);
  EXPECT_EQ(r.disk.writes, 0);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_NE(r.ui.messages[0].text.find("nicht gelesen"), std::string::npos);
}

}  // namespace
}  // namespace varno
