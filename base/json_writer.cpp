#include "base/json_writer.h"

#include <cstdio>

#include "base/text.h"

namespace varno {

std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const size_t begin = i;
    const std::optional<char32_t> c = ui::txt::NextChar(text, i);
    if (!c) {
      out += "\\ufffd";
    } else if (*c == U'"' || *c == U'\\') {
      out += '\\';
      out += static_cast<char>(*c);
    } else if (*c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
      out += escaped;
    } else {
      out.append(text.substr(begin, i - begin));
    }
  }
  return out + "\"";
}

void JsonWriter::Separate() {
  const std::optional<int> lineBreak = pendingBreak_;
  pendingBreak_.reset();
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (holdsSomething_.empty()) return;
  if (holdsSomething_.back()) out_ += ',';
  if (lineBreak)
    out_ += '\n' + std::string(static_cast<size_t>(*lineBreak), ' ');
  else if (holdsSomething_.back())
    out_ += ' ';
  holdsSomething_.back() = true;
}

JsonWriter& JsonWriter::Value(const std::string& literal) {
  Separate();
  out_ += literal;
  return *this;
}

JsonWriter& JsonWriter::Open(char bracket) {
  Separate();
  out_ += bracket;
  holdsSomething_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  if (pendingBreak_ && !holdsSomething_.empty() && holdsSomething_.back())
    out_ += '\n' + std::string(static_cast<size_t>(*pendingBreak_), ' ');
  pendingBreak_.reset();
  out_ += bracket;
  if (!holdsSomething_.empty()) holdsSomething_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Open('{'); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray() { return Open('['); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::Key(std::string_view name) {
  Separate();
  out_ += JsonQuoted(name) + ": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) { return Value(JsonQuoted(text)); }
JsonWriter& JsonWriter::StringOrNull(const std::optional<std::string>& text) {
  return text ? String(*text) : Null();
}
JsonWriter& JsonWriter::Bool(bool value) { return Value(value ? "true" : "false"); }
JsonWriter& JsonWriter::Null() { return Value("null"); }

JsonWriter& JsonWriter::NewLine(int indent) {
  pendingBreak_ = indent;
  return *this;
}

}  // namespace varno
