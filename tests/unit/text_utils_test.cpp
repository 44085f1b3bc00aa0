/*
 * Pins down three helpers by exact results: trimming that takes blanks but leaves tabs and NULs,
 * replacing that with false rescans its own output, and centring a form.
 */
#include "dialogs/text_utils.h"

#include <gtest/gtest.h>

#include "ui/forms.h"

namespace varno {
namespace {

TEST(TextUtils, TrimSpacesOnlyBlanks) {
  EXPECT_EQ(TrimSpaces("  ab  "), "ab");
  EXPECT_EQ(TrimSpaces("   "), "");
  // The explicit length 5 keeps the NUL, which shields the blank before it from trimming.
  const std::string other("\tab \0", 5);
  EXPECT_EQ(TrimSpaces(" " + other + " "), other);
  EXPECT_EQ(TrimSpaces(" a b "), "a b");
}

TEST(TextUtils, ReplaceAllRestartsFromTheBeginning) {
  std::string number = "1.234,5";
  ReplaceAll(number, ".", "", false);
  EXPECT_EQ(number, "1234,5");
  ReplaceAll(number, ",", ".", false);
  EXPECT_EQ(number, "1234.5");
  std::string text = "aXbxc";
  ReplaceAll(text, "x", "-", true);
  EXPECT_EQ(text, "a-b-c");
  std::string nested = "aab";
  ReplaceAll(nested, "ab", "b", false);  // "aab" -> "ab" -> "b"
  EXPECT_EQ(nested, "b");
  // A replacement that holds the search text ends instead of looping.
  std::string grow = "a.b";
  ReplaceAll(grow, ".", "..", false);
  EXPECT_EQ(grow, "a..b");
}

TEST(TextUtils, CenterForm) {
  ui::Form form;
  form.width = 38;
  form.height = 21;
  CenterForm(form);
  // Fits 80 by 25 cells: (80 - 38) / 2 = 21, (25 - 21) / 2 = 2.
  EXPECT_EQ(form.left, 21);
  EXPECT_EQ(form.top, 2);
}

}  // namespace
}  // namespace varno
