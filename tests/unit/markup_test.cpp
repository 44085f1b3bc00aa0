/*
 * Pins the output of ExpandMarkup and NumberText for fixed inputs.
 */
#include "base/markup.h"

#include <gtest/gtest.h>

namespace varno {
namespace {

// A backslash before an unknown letter, or at the end, is dropped.
TEST(ExpandMarkup, EscapesAndLineBreaks) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"a\\nb", "a\rb"},     {"\\N\\L", "\r\n"},  {"x\\\\y", "x\\y"},
      {"\\Hq\\h", "\"q\""},  {"end\\", "end"},    {"\\q", "q"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandMarkup(c.in), c.out) << "input: " << c.in;
}

TEST(NumberText, OneLeadingBlank) {
  EXPECT_EQ(NumberText(17), " 17");
  EXPECT_EQ(NumberText(0), " 0");
  // The minus takes the blank's place.
  EXPECT_EQ(NumberText(-1), "-1");
}

}  // namespace
}  // namespace varno
