/*
 * Looks up English message texts in a gettext catalogue and fills in their arguments. InitMessages
 * binds the first locale directory that exists near the running binary, so it has to run before
 * the lookups; if it finds none, gettext keeps its default directory. TrFormat translates first
 * and substitutes afterwards.
 */
#include "base/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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
  // gettext answers an empty msgid with the catalogue's header entry, so empty text must not reach
  // it.
  if (english.empty()) return english;
  return dgettext(kDomain, english.c_str());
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

}  // namespace varno
