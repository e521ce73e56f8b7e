# tessaly_man_page(TARGET SOURCE.h2m [COMMANDS]): the manual page of a program, section 1, made at
# build time by help2man from the built program's --help and the sections of SOURCE.h2m;
# COMMANDS adds a subsection per command from each command's own --help. Installed into
# share/man/man1.
find_program(TESSALY_HELP2MAN help2man)
if(NOT TESSALY_HELP2MAN)
  message(FATAL_ERROR "help2man is required (the manual pages): install the Debian package help2man, or run scripts/setup.sh")
endif()

function(tessaly_man_page target source)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  set(commands "")
  if(ARGN STREQUAL "COMMANDS")
    set(commands --commands)
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/man-page.sh ${page} $<TARGET_FILE:${target}> ${PROJECT_VERSION}
            ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${commands}
    DEPENDS ${target} ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${CMAKE_SOURCE_DIR}/cmake/man-page.sh
    COMMENT "Writing the manual page ${target}(1)" VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
