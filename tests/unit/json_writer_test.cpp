// The JSON writer: every string comes out as a valid JSON string whatever its
// bytes, and the layout is the caller's.
#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace varno {
namespace {

TEST(JsonWriter, StringsOfAnyBytes) {
  struct Case {
    const char* what;
    std::string text;
    std::string json;
  };
  // One U+FFFD stands for each byte that fits no well-formed character, not one for a whole
  // sequence: the cut-off e2 82 gives two, the surrogate ed a0 80 three. The control-character
  // text carries its length 5, since a plain literal would end at its zero byte, and the split
  // before "b" keeps that letter out of the hex escape.
  const Case cases[] = {
      {"plain", "disk.img", "\"disk.img\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control characters", std::string("\x01\n\x1f\0z", 5), "\"\\u0001\\u000a\\u001f\\u0000z\""},
      {"DEL needs no escape", "\x7f", "\"\x7f\""},
      {"well-formed characters stay", "ä € \xf0\x9f\x98\x80", "\"ä € \xf0\x9f\x98\x80\""},
      {"bytes that begin no character", "a\xff\xfe" "b", "\"a\\ufffd\\ufffdb\""},
      {"a lone continuation byte", "\x80", "\"\\ufffd\""},
      {"cut off at the end", "x\xe2\x82", "\"x\\ufffd\\ufffd\""},
      {"cut off before ASCII", "\xc3(", "\"\\ufffd(\""},
      {"overlong slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonQuoted(c.text), c.json) << c.what;
}

TEST(JsonWriter, LinesWhereTheCallerBreaksThem) {
  JsonWriter w;
  w.BeginObject();
  // The largest unsigned 64-bit value must keep all its digits; a signed or floating-point path
  // would change it. The comma before "u" comes from the writer, not from the caller.
  w.NewLine(2).Key("a").BeginObject().Key("n").Number(-3).Key("u").Number(18446744073709551615ull);
  w.EndObject();
  w.NewLine(2).Key("list").BeginArray();
  for (int i = 0; i < 2; ++i) w.NewLine(4).BeginArray().Bool(i == 0).Null().EndArray();
  w.NewLine(2).EndArray();
  // A break before the bracket of an empty container is dropped.
  w.NewLine(2).Key("none").BeginArray().NewLine(2).EndArray();
  // The dropped break leaves no trace: the keys after "none" and "o" follow on the same line,
  // after a comma and a blank.
  w.Key("o").BeginObject().NewLine(4).EndObject();
  w.Key("s").StringOrNull(std::string("x")).Key("t").StringOrNull(std::nullopt);
  w.NewLine(0).EndObject();
  EXPECT_EQ(w.Text(),
            "{\n"
            "  \"a\": {\"n\": -3, \"u\": 18446744073709551615},\n"
            "  \"list\": [\n"
            "    [true, null],\n"
            "    [false, null]\n"
            "  ],\n"
            "  \"none\": [], \"o\": {}, \"s\": \"x\", \"t\": null\n"
            "}");
}

}  // namespace
}  // namespace varno
