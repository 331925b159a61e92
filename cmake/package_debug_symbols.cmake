# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files before it packs them: the binary's
# debugging symbols go into a file of their own beside the package, under the binary's build ID
# as gdb and debuginfod look for it (package/debug/.build-id/XX/REST.debug), and the packaged
# binary is stripped as Debian strips its programs, the compilers' notes (.comment) with them.
set(binary
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_MAZEPART_BINARY}")

function(run)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "package: ${ARGV0} failed on ${binary}: ${error}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run(${CPACK_MAZEPART_READELF} -n "${binary}")
if(NOT output MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "package: ${binary} has no build ID")
endif()
file(REMOVE_RECURSE "${CPACK_PACKAGE_DIRECTORY}/debug")  # an earlier build's
set(debug_dir "${CPACK_PACKAGE_DIRECTORY}/debug/.build-id/${CMAKE_MATCH_1}")
set(debug_file "${debug_dir}/${CMAKE_MATCH_2}.debug")
file(MAKE_DIRECTORY "${debug_dir}")
run(${CPACK_MAZEPART_OBJCOPY} --only-keep-debug --compress-debug-sections=zlib "${binary}"
  "${debug_file}.tmp")
file(RENAME "${debug_file}.tmp" "${debug_file}")
run(${CPACK_MAZEPART_OBJCOPY} --strip-unneeded --remove-section=.comment --remove-section=.note
  "--add-gnu-debuglink=${debug_file}" "${binary}")
