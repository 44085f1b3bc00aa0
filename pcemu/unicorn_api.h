// The x86 emulator the embedded PC runs on, loaded when it is first asked
// for: the program needs it for the boot preview and the listing's boot
// check only, so it is not linked but opened at run time (Debian's
// libunicorn2). Without it everything else works and those two say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <unicorn/unicorn.h>

namespace varno::pcemu {

// The entry points used, as the library exports them.
struct UnicornApi {
  uc_err (*open)(uc_arch arch, uc_mode mode, uc_engine** uc);
  uc_err (*close)(uc_engine* uc);
  uc_err (*mem_map)(uc_engine* uc, std::uint64_t address, std::size_t size, std::uint32_t perms);
  uc_err (*mem_read)(uc_engine* uc, std::uint64_t address, void* bytes, std::size_t size);
  uc_err (*mem_write)(uc_engine* uc, std::uint64_t address, const void* bytes, std::size_t size);
  uc_err (*reg_read)(uc_engine* uc, int regid, void* value);
  uc_err (*reg_write)(uc_engine* uc, int regid, const void* value);
  uc_err (*emu_start)(uc_engine* uc, std::uint64_t begin, std::uint64_t until,
                      std::uint64_t timeout, std::size_t count);
  uc_err (*emu_stop)(uc_engine* uc);
  uc_err (*hook_add)(uc_engine* uc, uc_hook* hh, int type, void* callback, void* user_data,
                     std::uint64_t begin, std::uint64_t end, ...);
  uc_err (*ctl)(uc_engine* uc, uc_control_type control, ...);
  const char* (*strerror)(uc_err code);
};

// The library's file name as the dynamic loader finds it; VARNO_UNICORN
// in the environment names another file (an empty value: none at all).
inline constexpr const char* kUnicornLibrary = "libunicorn.so.2";

// The loaded entry points, or nullptr when the library cannot be loaded;
// then UnicornProblem() says why. Loaded once per run.
const UnicornApi* Unicorn();
std::string UnicornProblem();

// Unicorn(), or a std::runtime_error saying why it is not there.
const UnicornApi& RequireUnicorn();

}  // namespace varno::pcemu
