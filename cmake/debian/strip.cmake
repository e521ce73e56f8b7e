# Run by CPack once the files are staged: every ELF file, whichever part of the build installed
# it, loses its debug information and symbols. The build-id note and Tessaly's own version
# section are allocated sections, which strip keeps.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${TESSALY_STRIP}" --strip-unneeded --remove-section=.comment "${file}"
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip failed on ${file}: ${err}")
    endif()
  endif()
endforeach()
