/*
 * Opens the emulator library at run time and hands out a table of its functions. The first call to
 * an accessor runs the load through one static object, and later calls read the stored result. The
 * table is given out only when every symbol was found; otherwise callers get nullptr, the reason
 * as text, or an exception carrying that reason.
 */
#include "pcemu/unicorn_api.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <dlfcn.h>

namespace varno::pcemu {

namespace {

struct Loaded {
  UnicornApi api{};
  bool ok = false;
  std::string problem;
};

template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn, std::string& problem) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    problem = std::string("the emulator library lacks ") + name;
    return false;
  }
  fn = reinterpret_cast<Fn>(symbol);
  return true;
}

Loaded Load() {
  Loaded l;
  const char* given = std::getenv("VARNO_UNICORN");
  // Unset picks the default name, while set but empty is a choice of its own and ends the load
  // below.
  const std::string file = given != nullptr ? given : kUnicornLibrary;
  if (file.empty()) {
    l.problem = "no emulator library (VARNO_UNICORN is empty)";
    return l;
  }
  // Lazy binding: of the library's thousands of symbols a run needs a few.
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    l.problem = "the emulator library " + file + " cannot be loaded" +
                (why != nullptr ? std::string(": ") + why : std::string()) +
                " (Debian package libunicorn2)";
    return l;
  }
  UnicornApi& a = l.api;
  // The chain stops at the first missing symbol, so problem names that one and ok stays false
  // although earlier members are already filled.
  l.ok = Bind(handle, "uc_open", a.open, l.problem) && Bind(handle, "uc_close", a.close, l.problem) &&
         Bind(handle, "uc_mem_map", a.mem_map, l.problem) &&
         Bind(handle, "uc_mem_read", a.mem_read, l.problem) &&
         Bind(handle, "uc_mem_write", a.mem_write, l.problem) &&
         Bind(handle, "uc_reg_read", a.reg_read, l.problem) &&
         Bind(handle, "uc_reg_write", a.reg_write, l.problem) &&
         Bind(handle, "uc_emu_start", a.emu_start, l.problem) &&
         Bind(handle, "uc_emu_stop", a.emu_stop, l.problem) &&
         Bind(handle, "uc_hook_add", a.hook_add, l.problem) &&
         Bind(handle, "uc_ctl", a.ctl, l.problem) &&
         Bind(handle, "uc_strerror", a.strerror, l.problem);
  // The library stays loaded for the rest of the run.
  return l;
}

const Loaded& Library() {
  // A failed load is kept as well, so a library installed during the run is not picked up.
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

const UnicornApi* Unicorn() { return Library().ok ? &Library().api : nullptr; }

std::string UnicornProblem() { return Library().problem; }

const UnicornApi& RequireUnicorn() {
  if (const UnicornApi* api = Unicorn()) return *api;
  throw std::runtime_error(UnicornProblem());
}

}  // namespace varno::pcemu
