# The program's hardening flags, as Debian builds its packages and lintian
# checks them. Every choice about them is made here and nowhere else.
#
#   VARNO_HARDENING_COMPILE_OPTIONS  every object of the build:
#     -fstack-protector-strong  a canary in each function with arrays or
#                               addresses of locals
#     -D_FORTIFY_SOURCE=2       the checked forms of memcpy, sprintf, read
#                               and the like where sizes are known at build
#                               time (it needs optimisation: not in a Debug
#                               build; -U first, as some compilers set a
#                               level of their own)
#     -fPIE                     position-independent code (not for the one
#                               shared library of the tests, which has -fPIC)
#   VARNO_HARDENING_LINK_OPTIONS  the program itself:
#     -pie                      loaded at a random address
#     -Wl,-z,relro              the tables the loader fills read-only after
#                               loading (RELRO) ...
#     -Wl,-z,now                ... all of them, with every symbol bound at
#                               start (BIND_NOW): together full RELRO. Lazy
#                               binding, should start-up ever need it, is
#                               chosen by dropping this one flag here, at the
#                               cost of partial RELRO.
#
# VARNO_HARDENING (ON) switches them all; the fuzz build (VARNO_FUZZ) does
# without, as its sanitizers do the checking.
option(VARNO_HARDENING "Build with the hardening flags of cmake/Hardening.cmake" ON)

set(optimised "$<NOT:$<CONFIG:Debug>>")
set(not_shared "$<NOT:$<OR:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>>>")
set(VARNO_HARDENING_COMPILE_OPTIONS
    -fstack-protector-strong
    $<${optimised}:-U_FORTIFY_SOURCE>
    $<${optimised}:-D_FORTIFY_SOURCE=2>
    $<${not_shared}:-fPIE>)
set(VARNO_HARDENING_LINK_OPTIONS -pie -Wl,-z,relro -Wl,-z,now)
set(VARNO_HARDENING_MODULE_LINK_OPTIONS -Wl,-z,relro -Wl,-z,now)

if(VARNO_HARDENING AND NOT VARNO_FUZZ)
  add_compile_options(${VARNO_HARDENING_COMPILE_OPTIONS})
else()
  set(VARNO_HARDENING_LINK_OPTIONS "")
  set(VARNO_HARDENING_MODULE_LINK_OPTIONS "")
endif()

# varno_harden_program(TARGET): the link options for the program.
function(varno_harden_program target)
  target_link_options(${target} PRIVATE ${VARNO_HARDENING_LINK_OPTIONS})
endfunction()

# varno_harden_module(TARGET): the same for a module the program loads.
function(varno_harden_module target)
  target_link_options(${target} PRIVATE ${VARNO_HARDENING_MODULE_LINK_OPTIONS})
endfunction()
