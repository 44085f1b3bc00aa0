# Compiles one_include.cpp twice with the include folders of one library:
# with a header the library may see (it must compile, so that the flags and
# folders are sound) and with a header of a layer above it (it must fail,
# and only because that header is not found).
#
#   cmake -DCXX=... -DSTD=... -DINCLUDES=dir|dir|... -DSOURCE=one_include.cpp
#         -DDOWNWARD=folder/header.h -DUPWARD=folder/header.h -P include_guard.cmake
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags ${STD} -fsyntax-only)
foreach(dir IN LISTS dirs)
  list(APPEND flags -I${dir})
endforeach()

function(compile header result output)
  execute_process(COMMAND ${CXX} ${flags} -DVARNO_INCLUDE=<${header}> ${SOURCE}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

compile(${DOWNWARD} code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${DOWNWARD} does not compile with the layer's folders:\n${out}")
endif()
message(STATUS "${DOWNWARD}: compiles")

compile(${UPWARD} code out)
if(code EQUAL 0)
  message(FATAL_ERROR "${UPWARD} compiles, though it belongs to a higher layer")
endif()
string(FIND "${out}" "${UPWARD}" named)
string(REGEX MATCH "No such file or directory|file not found" missing "${out}")
if(named EQUAL -1 OR NOT missing)
  message(FATAL_ERROR "${UPWARD} fails for another reason than not being found:\n${out}")
endif()
message(STATUS "${UPWARD}: not found, as it must be")
