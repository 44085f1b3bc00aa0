// Prints the boot-track layout of layout.h as a NASM include: one
// `name equ value` line per number and one `%define name "text"` per text.
// Built and run before NASM; its output is layout.inc in the build tree.
#include <cstdio>

#include "bootmgr/layout.h"

int main(int argc, char** argv) {
  std::FILE* out = stdout;
  if (argc > 1 && !(out = std::fopen(argv[1], "w"))) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "; Generated from bootmgr/layout.h by gen_layout_inc. Do not edit.\n");
#define VARNO_PRINT_NUMBER(name, value) \
  std::fprintf(out, "%-28s equ 0x%X\n", #name, static_cast<unsigned>(varno::bootmgr::name));
#define VARNO_PRINT_TEXT(name, text) std::fprintf(out, "%%define %s \"%s\"\n", #name, varno::bootmgr::name);
  VARNO_BOOT_LAYOUT(VARNO_PRINT_NUMBER)
  VARNO_BOOT_LAYOUT_TEXTS(VARNO_PRINT_TEXT)
  return std::fclose(out) == 0 ? 0 : 1;
}
