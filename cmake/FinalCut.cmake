# The text toolkit, FINAL CUT, found through its pkg-config file "finalcut":
# the 0.8 series (Debian 12's libfinal-dev) or the 0.9 series (Debian 13,
# Ubuntu 24.04, or one installed into a prefix that PKG_CONFIG_PATH names).
# Gives FINALCUT_VERSION and varno_finalcut, the toolkit as the program links
# it: its static library (libfinal.a, which libfinal-dev ships beside the
# shared one), with the console mouse (gpm) and terminfo it calls.
#
# The program links the toolkit in, instead of loading libfinal.so: the
# dynamic loader then has a few hundred of the toolkit's symbols to bind at
# start instead of thousands, and no second copy of the C++ library's
# bindings (measured: the start to the main window about 1.5 ms of CPU
# time shorter, and the listing and --help quicker too).
#
# window/fc_detection.cpp defines three member functions of the toolkit's
# FTermDetection again (parseAnswerbackMsg, parseSecDA, determineMaxColor),
# so that the toolkit asks the terminal nothing at start, and
# window/fc_terminal.cpp wraps two of FTermOutput's (updateTerminalLine and
# the terminal's clearing). That holds only while the toolkit declares them
# with the same signatures and its library calls them through their
# symbols. Both are checked here against the toolkit found, whatever its
# series: one that changed them stops the configuration with a message,
# instead of giving a program that waits for its terminal again or does not
# build. cmake/PrepareToolkit.cmake then makes the library's own
# definitions weak in a copy of it, so that the binding's are linked.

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

set(VARNO_FINALCUT_STEPS parseAnswerbackMsg parseSecDA determineMaxColor)
get_filename_component(VARNO_FINALCUT_REPLACEMENTS ${CMAKE_CURRENT_LIST_DIR}/../window/fc_detection.cpp ABSOLUTE)

# The static library, beside the shared one in the pkg-config file's libdir.
pkg_get_variable(VARNO_FINALCUT_LIBDIR finalcut libdir)
set(VARNO_FINALCUT_ARCHIVE "")
foreach(dir IN LISTS VARNO_FINALCUT_LIBDIR FINALCUT_LIBRARY_DIRS)
  if(NOT VARNO_FINALCUT_ARCHIVE AND EXISTS "${dir}/libfinal.a")
    set(VARNO_FINALCUT_ARCHIVE "${dir}/libfinal.a")
  endif()
endforeach()
set(VARNO_FINALCUT_ARCHIVE "${VARNO_FINALCUT_ARCHIVE}" CACHE INTERNAL
    "the toolkit's static library, which the program links")
set(VARNO_FINALCUT_LIBRARY "${VARNO_FINALCUT_ARCHIVE}")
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

  message(CHECK_PASS "declared")
  set(VARNO_FINALCUT_CHECKED "${VARNO_FINALCUT_KEY}" CACHE INTERNAL
      "the toolkit whose detection steps were checked")
endif()

# 2. The calls, and the library the program links: the toolkit's static
#    library with its own definitions of those functions made weak.
if(VARNO_FINALCUT_SERIES_NUMBER GREATER_EQUAL 9)
  set(_varno_fc_clear_terminal _ZN8finalcut11FTermOutput13clearTerminalEw)
else()
  set(_varno_fc_clear_terminal _ZN8finalcut11FTermOutput9clearTermEw)
endif()
set(_varno_fc_update_line _ZN8finalcut11FTermOutput18updateTerminalLineEj)
set(_varno_fc_replaced ${_varno_fc_update_line} ${_varno_fc_clear_terminal})
foreach(step IN LISTS VARNO_FINALCUT_STEPS)
  string(LENGTH "${step}" length)
  list(APPEND _varno_fc_replaced "_ZN8finalcut14FTermDetection${length}${step}ERKNS_7FStringE")
endforeach()
# The names window/fc_terminal.cpp calls the toolkit's own two on.
set(_varno_fc_originals varno_fc_original_update_line=${_varno_fc_update_line}
              varno_fc_original_clear_terminal=${_varno_fc_clear_terminal})
set(VARNO_FINALCUT_PREPARED ${CMAKE_BINARY_DIR}/toolkit/libfinal.a)
if(VARNO_FUZZ)
  # Nothing of the binding is built there.
elseif(NOT VARNO_FINALCUT_ARCHIVE)
  message(FATAL_ERROR
    "${VARNO_FINALCUT_WHERE} has no static library (libfinal.a) in '${VARNO_FINALCUT_LIBDIR}'. "
    "The program links the toolkit in: install libfinal-dev, which ships it, or build FINAL CUT "
    "with its static library (its configure builds one unless --disable-static is given).")
else()
  # Made afresh whenever the library changes (a change of the file
  # configures the build again).
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARNO_FINALCUT_ARCHIVE})
  file(TIMESTAMP ${VARNO_FINALCUT_ARCHIVE} _varno_fc_stamp "%s" UTC)
  set(_varno_fc_key
      "${VARNO_FINALCUT_ARCHIVE};${_varno_fc_stamp};${_varno_fc_replaced};${_varno_fc_originals}")
  file(READ ${CMAKE_CURRENT_LIST_DIR}/PrepareToolkit.cmake _varno_fc_script)
  string(MD5 _varno_fc_key "${_varno_fc_key};${_varno_fc_script}")
  if(NOT VARNO_FINALCUT_PREPARED_KEY STREQUAL _varno_fc_key
     OR NOT EXISTS ${VARNO_FINALCUT_PREPARED})
    message(CHECK_START "Preparing ${VARNO_FINALCUT_ARCHIVE} for the binding's own steps")
    foreach(tool CMAKE_AR CMAKE_OBJCOPY CMAKE_READELF)
      if(NOT ${tool})
        message(FATAL_ERROR "${tool} is needed to link the toolkit's static library (binutils)")
      endif()
    endforeach()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -DINPUT=${VARNO_FINALCUT_ARCHIVE} -DOUTPUT=${VARNO_FINALCUT_PREPARED}
              -DWORK=${CMAKE_BINARY_DIR}/toolkit/objects -DAR=${CMAKE_AR}
              -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF}
              "-DWEAKEN=${_varno_fc_replaced}" "-DALIASES=${_varno_fc_originals}"
              "-DWHERE=${VARNO_FINALCUT_WHERE}"
              -P ${CMAKE_CURRENT_LIST_DIR}/PrepareToolkit.cmake
      RESULT_VARIABLE _varno_fc_status ERROR_VARIABLE _varno_fc_error)
    if(NOT _varno_fc_status EQUAL 0)
      message(CHECK_FAIL "failed")
      string(REGEX REPLACE "^CMake Error at [^\n]*\n" "" _varno_fc_error "${_varno_fc_error}")
      message(FATAL_ERROR "${_varno_fc_error}")
    endif()
    message(CHECK_PASS "done")
    set(VARNO_FINALCUT_PREPARED_KEY "${_varno_fc_key}" CACHE INTERNAL
        "the toolkit library prepared")
  endif()
endif()
# The console mouse (gpm) and terminfo, which the toolkit's library calls
# (the binding uses both as well: the idle wait watches gpm's socket, and
# terminfo tells whether a terminal's entry can set the palette).
find_library(GPM_LIB gpm REQUIRED)
find_library(TINFO_LIB NAMES tinfo ncursesw ncurses REQUIRED)
if(NOT TARGET varno_finalcut)
  add_library(varno_finalcut_library STATIC IMPORTED)
  set_target_properties(varno_finalcut_library PROPERTIES
    IMPORTED_LOCATION ${VARNO_FINALCUT_PREPARED}
    INTERFACE_INCLUDE_DIRECTORIES "${FINALCUT_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${GPM_LIB};${TINFO_LIB}")
  add_library(varno_finalcut INTERFACE)
  target_link_libraries(varno_finalcut INTERFACE varno_finalcut_library)
  target_compile_definitions(varno_finalcut INTERFACE
                             VARNO_FINALCUT_SERIES=${VARNO_FINALCUT_SERIES_NUMBER})
endif()

# Whether Debian packages hold the static libraries the program is linked
# with: the toolkit's (then the program's package names its source in
# Built-Using) or none (a toolkit built into a prefix of its own).
function(varno_source_of_file file out)
  set(${out} "" PARENT_SCOPE)
  find_program(DPKG_QUERY_EXECUTABLE dpkg-query)
  if(NOT DPKG_QUERY_EXECUTABLE OR NOT file)
    return()
  endif()
  get_filename_component(real "${file}" REALPATH)
  execute_process(COMMAND ${DPKG_QUERY_EXECUTABLE} -S "${real}"
                  OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+)")
    return()
  endif()
  execute_process(COMMAND ${DPKG_QUERY_EXECUTABLE} -W "-f=\${source:Package} (= \${source:Version})"
                          ${CMAKE_MATCH_1}
                  OUTPUT_VARIABLE source RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND source MATCHES "^[a-z0-9][a-z0-9+.-]* \\(= [^ ]+\\)$")
    set(${out} "${source}" PARENT_SCOPE)
  endif()
endfunction()
varno_source_of_file("${VARNO_FINALCUT_ARCHIVE}" VARNO_FINALCUT_DEB_SOURCE)
