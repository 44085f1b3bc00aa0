// The administrator login LoginTuev and the start-up step that runs it.
#include <gtest/gtest.h>

#include "config_rig.h"
#include "dialogs/admin_login.h"
#include "dialogs/config.h"

namespace varno {
namespace {

using test::ConfigRig;
using test::EndCode;

// What the tests expect EndCode to give when the call comes back without ending the program; it
// differs from 0, with which a fast installation ends.
constexpr int kReturned = -1000;
const char kRetryText[] = "Name bzw. Passwort nicht akzeptiert!\rMöchten Sie es nocheinmal versuchen?";

// One attempt: types name and password and presses Enter in each box.
test::ScriptedUi::Script Attempt(std::string name, std::string password) {
  // Name and password are captured by value because the script runs later, when the dialog is
  // shown and Attempt has long returned.
  return [name, password](ui::Form& f) {
    // Checked on every attempt, so a chain of attempts also shows that nothing typed earlier
    // survives into the next dialog.
    EXPECT_EQ(f("AdminLoginNameBox").text, "") << "a fresh dialog";
    EXPECT_EQ(f("AdminLoginPWBox").text, "");
    test::Type(f, "AdminLoginNameBox", name);
    test::Press(f, ui::kKeyEnter);
    EXPECT_EQ(f.focused, "AdminLoginPWBox") << "Enter in the name box moves on";
    test::Type(f, "AdminLoginPWBox", password);
    test::Press(f, ui::kKeyEnter);
    EXPECT_TRUE(f.unloaded) << "Enter in the password box acts as OK";
  };
}

struct LoginRig : ConfigRig {
  LoginRig() {
    // A login needs both 80h (slot in use) and 40h (administrator) in the last byte: EFh has both,
    // 83h has only 80h, so Anna's correct password is still refused.
    PutUser(0, "Chef", "Geheim", 0xEF);
    PutUser(1, "Anna", "pw", 0x83);
  }
  int Login() { return EndCode([&] { AdminLogin(app.services); }); }
};

TEST(AdminLogin, NoAdministratorNoDialog) {
  ConfigRig none;
  EXPECT_EQ(EndCode([&] { AdminLogin(none.app.services); }), kReturned);
  ConfigRig ordinary;
  ordinary.PutUser(0, "Anna", "pw", 0x8F);
  // 7Fh carries 40h but lacks 80h, and 8Fh above is the reverse. Neither bit alone may bring up
  // the dialog.
  ordinary.PutUser(1, "Root", "pw", 0x7F);  // administrator bit, but not in use
  EXPECT_EQ(EndCode([&] { AdminLogin(ordinary.app.services); }), kReturned);
  EXPECT_TRUE(none.ui.events.empty());
  EXPECT_TRUE(ordinary.ui.events.empty());
  EXPECT_EQ(ordinary.disk.writes, 0);
}

TEST(AdminLogin, WhatIsAcceptedAndWhatIsRefused) {
  struct Case { const char* name; const char* password; bool accepted; };
  const Case cases[] = {
      {"Chef", "Geheim", true},
      {" Chef", "Geheim", false},          // a leading blank counts
      {"chef", "Geheim", false},           // so does case
      {"Chef", "geheim", false},
      {"Chef", "Geheim ", true},           // padding blanks are blanks
      {"Chef    XYZ", "Geheim", true},     // only 8 characters are compared
      {"Chef", "GeheimXY", true},          // and only 6 of the password
      {"Anna", "pw", false},               // not an administrator
      {"", "", false},
  };
  for (const Case& c : cases) {
    LoginRig r;
    r.Script("LoginTuev", Attempt(c.name, c.password));
    // Queued for every case, but an accepted login must leave it unused, which the empty message
    // list below confirms. After a refusal, No ends the program instead of asking again.
    r.ui.answers = {ui::kResultNo};
    const int code = r.Login();
    if (c.accepted) {
      EXPECT_EQ(code, kReturned) << c.name << "/" << c.password;
      EXPECT_TRUE(r.ui.messages.empty());
    } else {
      EXPECT_EQ(code, kLoginRefusedExitCode) << c.name << "/" << c.password;
      ASSERT_EQ(r.ui.messages.size(), 1u);
      EXPECT_EQ(r.ui.messages[0].text, kRetryText);
      EXPECT_EQ(r.ui.messages[0].style, ui::kYesNo);
      EXPECT_EQ(r.ui.messages[0].title, "VARNO 6.3");
    }
    EXPECT_EQ(r.disk.writes, 0);
  }
}

TEST(AdminLogin, TheSecondOfTwoEqualSlotsCountsWhenOnlyItIsAdministrator) {
  ConfigRig r;
  // Slot 3 matches name and password, but 8Fh lacks 40h; slot 7 has C1h, which holds 80h and 40h.
  // A search that settled on the first matching name and password would refuse this login.
  r.PutUser(3, "Twin", "pw", 0x8F);
  r.PutUser(7, "Twin", "pw", 0xC1);
  r.Script("LoginTuev", Attempt("Twin", "pw"));
  EXPECT_EQ(EndCode([&] { AdminLogin(r.app.services); }), kReturned);
}

TEST(AdminLogin, JaAsksAgainWithAnEmptyDialog) {
  LoginRig r;
  // The scripts are used up in order, one per dialog: a wrong password, then a correct one without
  // administrator rights, then a valid login. Two failures need two Yes answers, hence three
  // dialogs and two messages.
  r.Script("LoginTuev", Attempt("Chef", "falsch"));
  r.Script("LoginTuev", Attempt("Anna", "pw"));
  r.Script("LoginTuev", Attempt("Chef", "Geheim"));
  r.ui.answers = {ui::kResultYes, ui::kResultYes};
  EXPECT_EQ(r.Login(), kReturned);
  EXPECT_EQ(r.modals("LoginTuev"), 3);
  EXPECT_EQ(r.ui.messages.size(), 2u);
}

TEST(AdminLogin, AbbruchAndEscapeEndTheProgramAtOnce) {
  using Step = std::function<void(ui::Form&)>;
  // Cancel by its button, then Escape with the focus in the name box, the password box and on the
  // OK button, so that no control swallows the key.
  const Step steps[] = {
      [](ui::Form& f) { test::Click(f, "Btn", 1); },
      [](ui::Form& f) { test::Type(f, "AdminLoginNameBox", "Chef"); test::Press(f, ui::kKeyEscape); },
      [](ui::Form& f) { test::Type(f, "AdminLoginPWBox", "Geh"); test::Press(f, ui::kKeyEscape); },
      [](ui::Form& f) { test::Focus(f, "Btn", 0); test::Press(f, ui::kKeyEscape); },
  };
  for (const Step& step : steps) {
    LoginRig r;
    r.Script("LoginTuev", [&](ui::Form& f) {
      EXPECT_EQ(f.caption, "Administrator-Login");
      EXPECT_EQ(f.left, 26);
      EXPECT_EQ(f.top, 6);
      EXPECT_TRUE(f("AdminLoginPWBox").password);
      step(f);
      // Reached only if the step returns. Ending the program has to leave the script from inside
      // the step, so a dialog that merely closes fails here.
      ADD_FAILURE() << "the program should have ended";
    });
    EXPECT_EQ(r.Login(), kLoginRefusedExitCode);
    EXPECT_TRUE(r.ui.messages.empty()) << "no message";
    EXPECT_EQ(r.disk.writes, 0);
  }
}

TEST(AdminLogin, AFocusedBoxSelectsItsText) {
  LoginRig r;
  r.Script("LoginTuev", [](ui::Form& f) {
    test::Type(f, "AdminLoginNameBox", "Chf");
    // The focus has to leave the name box first, so that coming back selects the three letters.
    // Without that selection the next typing would not give plain "Chef".
    test::Focus(f, "AdminLoginPWBox");
    test::Focus(f, "AdminLoginNameBox");
    EXPECT_EQ(f("AdminLoginNameBox").selLength, 3);
    test::Type(f, "AdminLoginNameBox", "Chef");  // replaces the selection
    EXPECT_EQ(f("AdminLoginNameBox").text, "Chef");
    test::Type(f, "AdminLoginPWBox", "Geheim");
    test::Click(f, "Btn", 0);
  });
  EXPECT_EQ(r.Login(), kReturned);
}

// The start-up: after the window is shown and the command line handled.
struct StartRig : LoginRig {
  StartRig() {
        // Replaces the installation with a counter, so the start-up tests can tell whether it was
        // reached without running it.
        app.operations[3] = [this](App&) { ++installs; };
  }
  int installs = 0;
  int Start(const std::string& commandLine) {
    app.CommandLine = commandLine;
    return EndCode([&] { RunProgram(app); });
  }
};

TEST(AdminLogin, StartUpAsksOnceAnAdministratorExists) {
  {
    StartRig r;
    r.Script("LoginTuev", Attempt("Chef", "Geheim"));
    EXPECT_EQ(r.Start(""), kReturned);
    EXPECT_EQ(r.modals("LoginTuev"), 1);
    EXPECT_EQ(r.app.mainForm.focus, "Btn(7)");
  }
  {
    StartRig r;
    r.Script("LoginTuev", [](ui::Form& f) { test::Click(f, "Btn", 1); });
    EXPECT_EQ(r.Start(""), kLoginRefusedExitCode);
  }
  {
    StartRig r;
    // Overwrites slot 0: AFh is EFh without 40h. Anna's 83h lacks that bit too, so start-up must
    // go through without a login.
    r.PutUser(0, "Chef", "Geheim", 0xAF);  // no administrator any more
    EXPECT_EQ(r.Start(""), kReturned);
    EXPECT_EQ(r.modals("LoginTuev"), 0);
  }
}

TEST(AdminLogin, FastInstallLogsInFirst) {
  {
    StartRig r;
    r.Script("LoginTuev", Attempt("Chef", "Geheim"));
    // The lower-case switch works as well, and 0 rather than kReturned shows that the program
    // ended itself after installing.
    EXPECT_EQ(r.Start("/fastinst"), 0);
    EXPECT_EQ(r.installs, 1);
  }
  {
    StartRig r;
    r.Script("LoginTuev", Attempt("Chef", "nein"));
    r.ui.answers = {ui::kResultNo};
    EXPECT_EQ(r.Start("/FASTINST"), kLoginRefusedExitCode);
    EXPECT_EQ(r.installs, 0) << "nothing is installed after a refused login";
  }
}

}  // namespace
}  // namespace varno
