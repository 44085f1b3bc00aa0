# cmake -P cmake/PrepareToolkit.cmake: the toolkit's static library as the
# program links it.
#
# The binding (window/) defines some of the toolkit's own member functions
# again: the three detection steps of window/fc_detection.cpp, and the two
# output steps that window/fc_terminal.cpp wraps. In the library those
# definitions are global; here they are made weak, so that the binding's
# definitions are the ones linked, and every call the toolkit makes through
# the symbol takes the binding's. Each wrapped step keeps its own code under
# a second, global name (ALIASES), which the binding's definition calls on.
#
# That holds only while each of those functions is defined in one member of
# the library and the toolkit calls it through its symbol (a relocation that
# names it), not inlined or bound inside its own object: both are checked,
# and a library that does otherwise stops the configuration with a message.
#
#   -DINPUT=libfinal.a -DOUTPUT=prepared.a -DWORK=folder
#   -DAR=ar -DOBJCOPY=objcopy -DREADELF=readelf
#   -DWEAKEN=symbol;...           the functions the binding defines again
#   -DALIASES=name=symbol;...     a second name for the toolkit's own code
#   -DWHERE=text                  how the toolkit is named in messages
cmake_minimum_required(VERSION 3.25)
foreach(var INPUT OUTPUT WORK AR OBJCOPY READELF WEAKEN)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "PrepareToolkit.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT WHERE)
  set(WHERE "${INPUT}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Where each symbol is defined: member, section index and value.
run(${READELF} -sW ${INPUT})
string(REPLACE "\n" ";" lines "${out}")
set(member "")
set(wanted ${WEAKEN})
foreach(alias IN LISTS ALIASES)
  string(REGEX REPLACE "^[^=]+=" "" target "${alias}")
  list(APPEND wanted ${target})
endforeach()
list(REMOVE_DUPLICATES wanted)
foreach(line IN LISTS lines)
  if(line MATCHES "^File: .*\\(([^()]+)\\)$")
    set(member "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ *[0-9]+: ([0-9a-f]+) +[0-9]+ FUNC +(GLOBAL|WEAK) +[A-Z]+ +([0-9]+) ([^ ]+)$")
    set(symbol "${CMAKE_MATCH_4}")
    if(symbol IN_LIST wanted)
      if(DEFINED where_${symbol})
        message(FATAL_ERROR "${WHERE} defines ${symbol} in more than one object "
                            "(${where_${symbol}} and ${member}): the program cannot put its own "
                            "definition in the place of the toolkit's")
      endif()
      set(where_${symbol} "${member}")
      set(index_${symbol} "${CMAKE_MATCH_3}")
      set(value_${symbol} "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()

# Every one of them defined, and called through its symbol.
run(${READELF} -rW ${INPUT})
set(relocations "${out}")
set(missing "")
set(bound "")
foreach(symbol IN LISTS wanted)
  if(NOT DEFINED where_${symbol})
    list(APPEND missing ${symbol})
  elseif(NOT relocations MATCHES " R_[A-Z0-9_]+ +[0-9a-f]+ ${symbol} ")
    list(APPEND bound ${symbol})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${WHERE} does not define ${missing}, which the program's binding "
                      "replaces (window/fc_detection.cpp, window/fc_terminal.cpp)")
endif()
if(bound)
  list(JOIN bound ", " bound)
  message(FATAL_ERROR "${WHERE} does not call ${bound} through its symbol: the program's "
                      "replacement would not be used (for the detection steps: the toolkit would "
                      "wait for the terminal's answers at every start)")
endif()

# The members to change, each extracted into WORK and rewritten there.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(members "")
foreach(symbol IN LISTS wanted)
  list(APPEND members ${where_${symbol}})
endforeach()
list(REMOVE_DUPLICATES members)
foreach(m IN LISTS members)
  execute_process(COMMAND ${AR} x ${INPUT} ${m} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${AR} cannot take ${m} out of ${INPUT}")
  endif()
  run(${READELF} -SW ${WORK}/${m})
  string(REPLACE "\n" ";" section_lines "${out}")
  set(arguments "")
  foreach(symbol IN LISTS WEAKEN)
    if(where_${symbol} STREQUAL m)
      list(APPEND arguments --weaken-symbol=${symbol})
    endif()
  endforeach()
  foreach(alias IN LISTS ALIASES)
    string(REGEX MATCH "^[^=]+" name "${alias}")
    string(REGEX REPLACE "^[^=]+=" "" symbol "${alias}")
    if(NOT where_${symbol} STREQUAL m)
      continue()
    endif()
    set(section "")
    foreach(line IN LISTS section_lines)
      if(line MATCHES "^ *\\[ *${index_${symbol}}\\] ([^ ]+) ")
        set(section "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(section STREQUAL "")
      message(FATAL_ERROR "no section ${index_${symbol}} in ${m} of ${INPUT}")
    endif()
    list(APPEND arguments "--add-symbol=${name}=${section}:0x${value_${symbol}},global,function")
  endforeach()
  run(${OBJCOPY} ${arguments} ${WORK}/${m})
endforeach()

# The library with those members replaced, written whole before it takes
# the place of an earlier one.
file(COPY_FILE ${INPUT} ${OUTPUT}.new)
execute_process(COMMAND ${AR} r ${OUTPUT}.new ${members} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${AR} cannot write ${OUTPUT}.new")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
