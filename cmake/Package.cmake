# The Debian package, made by CPack's DEB generator from whatever the build install()s (prefix
# /usr, units in /lib/systemd/system): `cpack -G DEB` in the build folder, or scripts/package.sh,
# which also runs lintian. Dependencies come from dpkg-shlibdeps, files below /etc become
# conffiles by themselves (debian/conffiles.cmake), and every ELF file is stripped
# (debian/strip.cmake).
set(TESSALY_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

# The documentation Debian asks of every package: the copyright and the changelog, compressed.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(changelog_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE changelog_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT changelog_epoch)
  string(TIMESTAMP changelog_epoch "%s" UTC)
endif()
execute_process(COMMAND date -R -u -d @${changelog_epoch} OUTPUT_VARIABLE TESSALY_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${TESSALY_PACKAGE_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${TESSALY_PACKAGE_DIR}/changelog.gz
  COMMAND gzip -9n -c ${TESSALY_PACKAGE_DIR}/changelog > ${TESSALY_PACKAGE_DIR}/changelog.gz
  DEPENDS ${TESSALY_PACKAGE_DIR}/changelog VERBATIM)
add_custom_target(tessaly_changelog ALL DEPENDS ${TESSALY_PACKAGE_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
              ${TESSALY_PACKAGE_DIR}/changelog.gz
        DESTINATION ${TESSALY_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessaly developers <tessaly-developers@lists.tessaly.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows which shared libraries and executables processes have loaded")
# The extended description as Debian wants it: lines of at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tessaly takes a snapshot of every module of every process and shows it as\n"
  "one row per module, with its usage, size, date and path; snapshots can be\n"
  "compared, printed and saved. It tells which processes still run a library\n"
  "that an upgrade deleted or replaced, with the package and the systemd unit\n"
  "to restart, and writes these figures for Prometheus' node exporter on a\n"
  "timer (tessaly-metrics.timer, installed but not enabled).")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins at run time, so dpkg-shlibdeps cannot see them: the window
# needs the one for X11 and Wayland.
if(TESSALY_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS prometheus-node-exporter)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Purge removes the package owner cache (/var/cache/tessaly).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/strip.cmake ${CMAKE_SOURCE_DIR}/cmake/debian/conffiles.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${TESSALY_PACKAGE_DIR}/project-config.cmake)
file(WRITE ${TESSALY_PACKAGE_DIR}/project-config.cmake
     "set(TESSALY_PACKAGE_DIR \"${TESSALY_PACKAGE_DIR}\")\nset(TESSALY_STRIP \"${CMAKE_STRIP}\")\n")
include(CPack)
