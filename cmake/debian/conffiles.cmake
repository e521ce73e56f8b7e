# Run by CPack once the files are staged, before the package is made: every regular file
# installed below /etc is a conffile, so that dpkg keeps an administrator's changes to it.
# Whatever a part of the build installs there is marked by itself.
file(GLOB_RECURSE etc_files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/etc/*")
list(SORT etc_files)
set(conffiles "")
foreach(file IN LISTS etc_files)
  string(APPEND conffiles "/${file}\n")
endforeach()
set(control_extra "${CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA}")
set(listing "${TESSALY_PACKAGE_DIR}/conffiles")
file(REMOVE "${listing}")
list(REMOVE_ITEM control_extra "${listing}")
if(conffiles)
  file(WRITE "${listing}" "${conffiles}")
  list(APPEND control_extra "${listing}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${control_extra}")
