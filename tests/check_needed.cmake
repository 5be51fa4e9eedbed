# Installs the build into PREFIX and fails when an installed tool needs any
# shared library but the C library at run time: the tools start as fast as a
# C tool only while they do not load the C++ runtime.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DREADELF=... -P check_needed.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} into ${PREFIX} failed")
endif()
file(GLOB tools ${PREFIX}/bin/*)
if(NOT tools)
  message(FATAL_ERROR "no tool was installed into ${PREFIX}/bin")
endif()
foreach(tool IN LISTS tools)
  execute_process(COMMAND ${READELF} -d ${tool} OUTPUT_VARIABLE dynamic
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} -d ${tool} failed")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" lines "${dynamic}")
  set(needed "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "Shared library: \\[([^]]*)\\]" "\\1" library "${line}")
    list(APPEND needed ${library})
    if(NOT library STREQUAL "libc.so.6")
      message(SEND_ERROR "${tool} needs more than the C library: ${library}")
    endif()
  endforeach()
  message(STATUS "${tool} needs ${needed}")
endforeach()
