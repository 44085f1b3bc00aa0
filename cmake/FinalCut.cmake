# The text toolkit, FINAL CUT, found through its pkg-config file "finalcut":
# the 0.8 series (Debian 12's libfinal-dev) or the 0.9 series (Debian 13,
# Ubuntu 24.04, or one installed into a prefix that PKG_CONFIG_PATH names).
# Gives the imported target PkgConfig::FINALCUT and FINALCUT_VERSION.
#
# window/fc_detection.cpp defines three member functions of the toolkit's
# FTermDetection again (parseAnswerbackMsg, parseSecDA, determineMaxColor),
# so that the toolkit asks the terminal nothing at start. That holds only
# while the toolkit declares them with the same signatures and its library
# calls them through its symbol table. Both are checked here against the
# toolkit found, whatever its series: one that changed them stops the
# configuration with a message, instead of giving a program that waits for
# its terminal again or does not build.

find_package(PkgConfig REQUIRED)
pkg_check_modules(FINALCUT REQUIRED IMPORTED_TARGET "finalcut>=0.8.0")

string(REGEX MATCH "^[0-9]+\\.[0-9]+" VARNO_FINALCUT_SERIES "${FINALCUT_VERSION}")
if(NOT VARNO_FINALCUT_SERIES MATCHES "^0\\.[89]$")
  message(WARNING "FINAL CUT ${FINALCUT_VERSION}: the program is made for the 0.8 and 0.9 "
                  "series; the checks below still decide whether it builds")
endif()
# The series as a number for window/fc_series.h (0.8 -> 8, 0.9 -> 9; a later
# one is taken as the newest known), the one place where the binding's code
# follows the series: varno_finalcut is the toolkit with that definition.
if(VARNO_FINALCUT_SERIES VERSION_LESS 0.9)
  set(VARNO_FINALCUT_SERIES_NUMBER 8)
else()
  set(VARNO_FINALCUT_SERIES_NUMBER 9)
endif()
if(NOT TARGET varno_finalcut)
  add_library(varno_finalcut INTERFACE)
  target_link_libraries(varno_finalcut INTERFACE PkgConfig::FINALCUT)
  target_compile_definitions(varno_finalcut INTERFACE
                             VARNO_FINALCUT_SERIES=${VARNO_FINALCUT_SERIES_NUMBER})
endif()

set(VARNO_FINALCUT_STEPS parseAnswerbackMsg parseSecDA determineMaxColor)
get_filename_component(VARNO_FINALCUT_REPLACEMENTS ${CMAKE_CURRENT_LIST_DIR}/../window/fc_detection.cpp ABSOLUTE)

# The library file the program will load, for the symbol-table check and
# for the message.
set(VARNO_FINALCUT_LIBRARY "")
foreach(lib IN LISTS FINALCUT_LINK_LIBRARIES)
  if(lib MATCHES "/libfinal\\.so")
    set(VARNO_FINALCUT_LIBRARY "${lib}")
  endif()
endforeach()
set(VARNO_FINALCUT_WHERE "FINAL CUT ${FINALCUT_VERSION}")
if(VARNO_FINALCUT_LIBRARY)
  string(APPEND VARNO_FINALCUT_WHERE " (${VARNO_FINALCUT_LIBRARY})")
endif()

# 1. The declarations: window/fc_detection.cpp itself, compiled and linked
#    against the headers and the library found. The result is kept per
#    version and library, so another toolkit in the same build directory is
#    checked afresh.
string(MD5 VARNO_FINALCUT_KEY "${FINALCUT_VERSION};${VARNO_FINALCUT_LIBRARY};${FINALCUT_INCLUDE_DIRS}")
set(VARNO_FINALCUT_CHECK_DIR ${CMAKE_BINARY_DIR}/CMakeFiles/varno_finalcut_check)
if(VARNO_FUZZ)
  # The fuzz build (clang) builds no part of the binding, and the 0.8
  # series' headers do not compile with clang.
  message(STATUS "${VARNO_FINALCUT_WHERE}: the detection steps are not checked in the fuzz build")
elseif(NOT VARNO_FINALCUT_CHECKED STREQUAL VARNO_FINALCUT_KEY)
  message(CHECK_START "Checking ${VARNO_FINALCUT_WHERE} for the three detection steps")
  file(WRITE ${VARNO_FINALCUT_CHECK_DIR}/main.cpp "int main() { return 0; }\n")
  try_compile(VARNO_FINALCUT_DECLARES ${VARNO_FINALCUT_CHECK_DIR}/build
              SOURCES ${VARNO_FINALCUT_REPLACEMENTS} ${VARNO_FINALCUT_CHECK_DIR}/main.cpp
              LINK_LIBRARIES PkgConfig::FINALCUT
              CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
              OUTPUT_VARIABLE VARNO_FINALCUT_OUTPUT)
  if(NOT VARNO_FINALCUT_DECLARES)
    message(CHECK_FAIL "failed")
    # Which of them: the compiler names each definition that matches no
    # declaration (GCC: "no declaration matches ...", Clang: "out-of-line
    # definition of ... does not match").
    set(missing "")
    foreach(step IN LISTS VARNO_FINALCUT_STEPS)
      if(VARNO_FINALCUT_OUTPUT MATCHES
         "no declaration matches[^\n]*FTermDetection::${step}|definition of .${step}. does not match")
        list(APPEND missing ${step})
      endif()
    endforeach()
    if(missing)
      list(JOIN missing ", " missing)
      set(what "no longer declares FTermDetection::{${missing}} as \"FString (const FString&)\"")
    else()
      set(what "no longer has what window/fc_detection.cpp uses (FTermDetection, FTermData, FTermType)")
    endif()
    file(WRITE ${VARNO_FINALCUT_CHECK_DIR}/output.txt "${VARNO_FINALCUT_OUTPUT}")
    string(REGEX MATCHALL "[^\n]*error[^\n]*" errors "${VARNO_FINALCUT_OUTPUT}")
    list(JOIN errors "\n" errors)
    message(FATAL_ERROR
      "${VARNO_FINALCUT_WHERE} ${what}. window/fc_detection.cpp replaces the toolkit's steps "
      "parseAnswerbackMsg, parseSecDA and determineMaxColor, so that the terminal is not asked "
      "at start; this series changed them, and the file must follow it before the program "
      "builds with it. The compiler said:\n${errors}\n"
      "(all of it in ${VARNO_FINALCUT_CHECK_DIR}/output.txt)")
  endif()

  # 2. The calls: each step appears among the library's dynamic relocations
  #    (a PLT slot), which is what lets the program's definition take the
  #    place of the library's own. A library that calls them directly, or no
  #    longer exports them, would keep its own steps and their waits.
  if(VARNO_FINALCUT_LIBRARY AND CMAKE_READELF)
    execute_process(COMMAND ${CMAKE_READELF} -W -r ${VARNO_FINALCUT_LIBRARY}
                    OUTPUT_VARIABLE relocations RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CMAKE_READELF} cannot read ${VARNO_FINALCUT_LIBRARY}")
    endif()
    set(direct "")
    foreach(step IN LISTS VARNO_FINALCUT_STEPS)
      string(LENGTH "${step}" length)
      set(symbol "_ZN8finalcut14FTermDetection${length}${step}ERKNS_7FStringE")
      if(NOT relocations MATCHES "(JUMP_SLOT|GLOB_DAT)[^\n]*${symbol}")
        list(APPEND direct ${step})
      endif()
    endforeach()
    if(direct)
      message(CHECK_FAIL "failed")
      list(JOIN direct ", " direct)
      message(FATAL_ERROR
        "${VARNO_FINALCUT_WHERE} does not call FTermDetection::{${direct}} through its "
        "symbol table: window/fc_detection.cpp's replacement would not be used, and the toolkit "
        "would wait for the terminal's answers at every start.")
    endif()
    message(CHECK_PASS "declared, called through the symbol table")
  else()
    message(CHECK_PASS "declared (how the library calls them was not checked: no readelf "
                       "or no shared libfinal)")
  endif()
  set(VARNO_FINALCUT_CHECKED "${VARNO_FINALCUT_KEY}" CACHE INTERNAL
      "the toolkit whose detection steps were checked")
endif()

# Whether a Debian package holds the library (then dpkg-shlibdeps names the
# package's dependency) or it was installed by hand into a prefix.
set(VARNO_FINALCUT_DEB_PACKAGE "")
find_program(DPKG_QUERY_EXECUTABLE dpkg-query)
if(DPKG_QUERY_EXECUTABLE AND VARNO_FINALCUT_LIBRARY)
  get_filename_component(real "${VARNO_FINALCUT_LIBRARY}" REALPATH)
  execute_process(COMMAND ${DPKG_QUERY_EXECUTABLE} -S "${real}"
                  OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND owner MATCHES "^([^:,]+)")
    set(VARNO_FINALCUT_DEB_PACKAGE "${CMAKE_MATCH_1}")
  endif()
endif()
set(VARNO_FINALCUT_DEB_PACKAGE "${VARNO_FINALCUT_DEB_PACKAGE}" CACHE INTERNAL
    "the Debian package that holds the toolkit's library, empty for none")
