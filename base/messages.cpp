#include "base/messages.h"

#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace varno {
namespace {

constexpr const char* kDomain = "varno";

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

void InitMessages() {
  const std::string dir = ProgramDirectory();
  if (dir.empty()) return;
  for (const std::string& candidate : {dir + "/locale", dir + "/../share/locale"}) {
    if (IsDirectory(candidate)) {
      bindtextdomain(kDomain, candidate.c_str());
      bind_textdomain_codeset(kDomain, "UTF-8");
      return;
    }
  }
}

std::string Tr(const std::string& english) {
  if (english.empty()) return english;
  return InLocaleCharset(dgettext(kDomain, english.c_str()));
}

std::string TrFormat(const std::string& english, std::initializer_list<std::string> args) {
  const std::string text = Tr(english);
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      // A "%s" beyond the last argument vanishes; inserted text is not scanned again.
      if (next != args.end()) out += *next++;
      ++i;
    } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool MessagesAreGerman() {
  // The catalogue's header (the translation of ""), found only where
  // gettext found a catalogue for the locale.
  const char* header = dgettext(kDomain, "");
  return header != nullptr && std::strstr(header, "Language: de\n") != nullptr;
}

std::string InLocaleCharset(const std::string& utf8) {
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") return utf8;
  const iconv_t cd = iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out;
  std::string in = utf8;
  char* from = in.data();
  std::size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* to = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = iconv(cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A character the set lacks even transliterated, or a byte that begins
    // no UTF-8 character: one "?" for the character (or the byte).
    out += '?';
    std::size_t skip = 1;
    while (skip < left && (static_cast<unsigned char>(from[skip]) & 0xC0) == 0x80) ++skip;
    from += skip;
    left -= skip;
  }
  iconv_close(cd);
  return out;
}

}  // namespace varno
