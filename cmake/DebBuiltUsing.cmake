# CPack's script after packaging (CPACK_POST_BUILD_SCRIPTS): the Debian
# package gets the Built-Using field CPack does not write, naming the
# source packages of the static libraries linked into the program
# (CPACK_VARNO_BUILT_USING, from the configuration; empty: none from a
# Debian package, and no field). The package is unpacked, its control file
# given the field, and built again with dpkg-deb, its files owned by root
# as CPack makes them.
if(NOT CPACK_VARNO_BUILT_USING)
  return()
endif()
if(NOT CPACK_VARNO_DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb is needed to name the static libraries in Built-Using")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${CPACK_VARNO_DPKG_DEB} -R ${package} ${tree} RESULT_VARIABLE status
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${package}: ${error}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  if(control MATCHES "\nBuilt-Using:")
    message(FATAL_ERROR "${package} has a Built-Using field already")
  endif()
  string(REGEX REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_VARNO_BUILT_USING}\nDescription:"
         control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND ${CPACK_VARNO_DPKG_DEB} --root-owner-group -b ${tree} ${package}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  file(REMOVE_RECURSE ${tree})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${package}: ${error}")
  endif()
endforeach()
