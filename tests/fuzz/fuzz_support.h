// What the fuzz harnesses share: a reader over the input bytes, a floppy in
// memory, a toolkit stand-in that answers message boxes and plays the size
// dialog from the input, and the invariant check (the machine is the
// rig's QuietMachine).
//
// Each harness defines its function with VARNO_FUZZ_TARGET(Name); built for
// libFuzzer (VARNO_LIBFUZZER) it is also LLVMFuzzerTestOneInput, otherwise
// the replay program (replay.cpp) calls it by name.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/floppy.h"
#include "ui/forms.h"

namespace varno::fuzz {

using Bytes = std::vector<std::uint8_t>;
using Target = int (*)(const std::uint8_t*, std::size_t);

// Registered harnesses, for the replay program.
inline std::map<std::string, Target>& Targets() {
  static std::map<std::string, Target> targets;
  return targets;
}
struct Register {
  Register(const char* name, Target t) { Targets()[name] = t; }
};

#define FUZZ_CHECK(cond, what)                                                        \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

#ifdef VARNO_LIBFUZZER
#define VARNO_FUZZ_ENTRY(Name)                                                      \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return Name(data, size);                                                        \
  }
#else
#define VARNO_FUZZ_ENTRY(Name)
#endif

#define VARNO_FUZZ_TARGET(Name)                                       \
  int Fuzz##Name(const std::uint8_t* data, std::size_t size);         \
  static ::varno::fuzz::Register register##Name(#Name, &Fuzz##Name);  \
  VARNO_FUZZ_ENTRY(Fuzz##Name)                                        \
  int Fuzz##Name(const std::uint8_t* data, std::size_t size)

// Reads the input from the front; past its end every byte is 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Le16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::uint32_t Le32() { return Le16() | (static_cast<std::uint32_t>(Le16()) << 16); }
  Bytes Take(std::size_t n) {
    Bytes b(n, 0);
    for (std::size_t i = 0; i < n && at_ < size_; ++i) b[i] = data_[at_++];
    return b;
  }
  Bytes Rest() {
    Bytes b(data_ + std::min(at_, size_), data_ + size_);
    at_ = size_;
    return b;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Drive A: in memory; names compare without regard to case.
class MemFloppy : public Floppy {
 public:
  std::map<std::string, Bytes> files;

  static std::string Key(const std::string& name) {
    std::string k = name;
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
  }
  FloppyStatus Exists(const std::string& name, bool& exists) override {
    exists = files.count(Key(name)) != 0;
    return FloppyStatus::Ok;
  }
  FloppyStatus Create(const std::string& name, std::unique_ptr<FloppyWriter>& file) override {
    files[Key(name)].clear();
    file = std::make_unique<Writer>(files[Key(name)]);
    return FloppyStatus::Ok;
  }
  FloppyStatus OpenBinary(const std::string& name, std::unique_ptr<FloppyReader>& file) override {
    file = std::make_unique<Reader>(files[Key(name)]);
    return FloppyStatus::Ok;
  }
  FloppyStatus Remove(const std::string& name) override {
    return files.erase(Key(name)) ? FloppyStatus::Ok : FloppyStatus::NotFound;
  }
  FloppyStatus Replace(const std::string& from, const std::string& to) override {
    const auto it = files.find(Key(from));
    if (it == files.end()) return FloppyStatus::NotFound;
    Bytes b = std::move(it->second);
    files.erase(it);
    files[Key(to)] = std::move(b);
    return FloppyStatus::Ok;
  }

 private:
  struct Writer : FloppyWriter {
    explicit Writer(Bytes& b) : bytes(b) {}
    FloppyStatus Append(const std::uint8_t* data, std::size_t length) override {
      bytes.insert(bytes.end(), data, data + length);
      return FloppyStatus::Ok;
    }
    FloppyStatus Finish() override { return FloppyStatus::Ok; }
    Bytes& bytes;
  };
  struct Reader : FloppyReader {
    explicit Reader(const Bytes& b) : bytes(b) {}
    std::int64_t Length() const override { return static_cast<std::int64_t>(bytes.size()); }
    FloppyStatus Read(std::uint8_t* data, std::size_t length) override {
      if (at + length > bytes.size()) return FloppyStatus::IoError;
      std::memcpy(data, bytes.data() + at, length);
      at += length;
      return FloppyStatus::Ok;
    }
    const Bytes& bytes;
    std::size_t at = 0;
  };
};

// Message boxes answered by input bytes (one of the box's buttons); the size
// dialog played from the input: typing, choosing a type, Enter, a button,
// and Abbruch when it is still open after six steps.
class FuzzUi : public ui::Ui {
 public:
  explicit FuzzUi(Input& in) : in_(in) {}
  std::vector<std::string> messages;

  int ShowMessage(const std::string& text, int style, const std::string&) override {
    messages.push_back(text);
    static const int ok[] = {ui::kResultOk};
    static const int okCancel[] = {ui::kResultOk, ui::kResultCancel};
    static const int yesNoCancel[] = {ui::kResultYes, ui::kResultNo, ui::kResultCancel};
    static const int yesNo[] = {ui::kResultYes, ui::kResultNo};
    // Once the input is used up the user takes the last button (Abbrechen,
    // Nein), so that a question asked again and again ends.
    const int b = in_.Empty() ? 2 : in_.Byte();
    switch (style & 7) {
      case ui::kOkCancel: return okCancel[std::min(b % 3, 1)];
      case ui::kYesNoCancel: return yesNoCancel[b % 3];
      case ui::kYesNo: return yesNo[std::min(b % 3, 1)];
      default: return ok[0];
    }
  }

  void ShowModal(ui::Form& form) override {
    form.unloaded = false;
    form.focused.clear();
    form.Fire(nullptr, ui::Event::Load);
    if (!form.unloaded) ui::SettleFocus(form);
    if (form.name == "Sizer") PlaySizer(form);
    else PlayAny(form);
    if (!form.unloaded) form.Unload();
    form.Fire(nullptr, ui::Event::Unload);
  }
  void ShowModeless(ui::Form&) override {}
  void CloseModeless(ui::Form&) override {}
  void Update(ui::Form&) override {}
  void RunMain(ui::Form&) override {}

 private:
  void PlaySizer(ui::Form& f) {
    for (int step = 0; step < 6 && !f.unloaded; ++step) {
      const std::uint8_t op = in_.Byte();
      switch (op % 4) {
        case 0: {
          const std::size_t n = in_.Byte() % 16;
          const Bytes text = in_.Take(n);
          ui::user::Type(f, f("Eingabe"), std::string(text.begin(), text.end()));
          break;
        }
        case 1: ui::user::Choose(f, f("PartSysList"), in_.Byte()); break;
        case 2:
          ui::user::Focus(f, f("Eingabe"));
          ui::user::Key(f, ui::kKeyEnter);
          break;
        default: ui::user::Click(f, f("Btn", in_.Byte() % 2)); break;
      }
      ui::SettleFocus(f);
    }
    if (!f.unloaded) ui::user::Click(f, f("Btn", 1));  // Abbruch
  }
  // Any dialog: up to twelve user operations on controls chosen by the
  // input (click, typing, choosing an item, a key), then, when still open,
  // the window closed.
  void PlayAny(ui::Form& f) {
    static const int keys[] = {ui::kKeyEnter, ui::kKeyEscape, ui::kKeyTab, ui::kKeyBackspace,
                               ' ', 'a', '1'};
    for (int step = 0; step < 12 && !f.unloaded && !f.controls.empty(); ++step) {
      ui::Control& c = f.controls[in_.Byte() % f.controls.size()];
      switch (in_.Byte() % 4) {
        case 0: ui::user::Click(f, c); break;
        case 1: ui::user::Type(f, c, TypedText()); break;
        case 2: ui::user::Choose(f, c, in_.Byte()); break;
        default:
          if (ui::user::Focus(f, c)) ui::user::Key(f, keys[in_.Byte() % std::size(keys)]);
          break;
      }
      ui::SettleFocus(f);
    }
  }
  // What a keyboard can type: printable ASCII and a few letters of code
  // page 437 beyond it, as UTF-8.
  std::string TypedText() {
    static const char* extra[] = {"ä", "ö", "ü", "ß", "é", "Ä", "€", "\t"};
    std::string t;
    for (std::size_t n = in_.Byte() % 12; n > 0; --n) {
      const std::uint8_t b = in_.Byte();
      if (b < 0xE0) t += static_cast<char>(0x20 + b % 0x5F);
      else t += extra[b % std::size(extra)];
    }
    return t;
  }
  Input& in_;
};

}  // namespace varno::fuzz
