// A small JSON writer: members and elements are written front to back into
// one text, and the caller chooses where a line breaks. Every string comes
// out as valid JSON whatever its bytes: '"' and '\' are escaped, control
// characters as \u00XX, and a byte that does not begin a well-formed UTF-8
// character (the one decoder of base/text.h decides) as \ufffd, one for
// each such byte. Well-formed characters stay as they are.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

// The JSON string literal of text, quotes included.
std::string JsonQuoted(std::string_view text);

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the open object; its value follows.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  JsonWriter& StringOrNull(const std::optional<std::string>& text);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& Number(T value) {
    return Value(std::to_string(value));
  }

  // The next member or element, or the closing bracket, of the open
  // container begins a new line indented by indent blanks. Members and
  // elements on one line are parted by ", ". Before the bracket of an empty
  // container the break is dropped: it stays "[]" or "{}".
  JsonWriter& NewLine(int indent);

  const std::string& Text() const { return out_; }

 private:
  JsonWriter& Value(const std::string& literal);
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  // The comma and blank or line break before a member or element.
  void Separate();

  std::string out_;
  std::vector<bool> holdsSomething_;  // one per open container
  bool afterKey_ = false;
  std::optional<int> pendingBreak_;
};

}  // namespace varno
