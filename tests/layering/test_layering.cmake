cmake_minimum_required(VERSION 3.25)
# The include guard of the floors, cmake/CheckLayering.cmake, run on planted source trees: one
# file per case in a tree of its own, the guard's verdict against the expected one.
#   cmake -DGUARD=<CheckLayering.cmake> -DWORK=<scratch folder> -P test_layering.cmake
#
# Each case: folder|file|include line|the fault the guard must name, or "-" for none.
set(cases
  # Angle brackets name a floor as well as quotes do.
  "report|Planted.cpp|#include <lists/tsClient.h>|report may not include lists/"
  # ".." is folded before the floor is read.
  "lists|Planted.cpp|#include \"../app/tsmain.h\"|lists may not include app/"
  "lists|deep/Planted.h|#include \"../../app/tsmain.h\"|lists may not include app/"
  "ui|Planted.cpp|#include \"./../lists/tsClient.h\"|ui may not include lists/"
  "ui|Planted.cpp|#include \"snapshot/../report/Band.h\"|ui may not include report/"
  "platform|Planted.cpp|  #  include \"snapshot/ModuleRow.h\"|platform may not include snapshot/"
  "snapshot|Planted.cpp|#include <QString>|the core may not include Qt"
  # What the floors allow stays allowed, in either form.
  "app|Planted.cpp|#include <lists/tsClient.h>|-"
  "lists|Planted.cpp|#include \"../ui/Text.h\"|-"
  "lists|Planted.cpp|#include \"lists/../ui/Text.h\"|-"
  "lists|Planted.cpp|#include \"tsClient.h\"|-"
  "snapshot|Planted.cpp|#include <vector>|-"
  "ui|Planted.cpp|#include <QString>|-"
  "cli|Planted.cpp|#include <CLI/CLI.hpp>|-")

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 folder)
  list(GET fields 1 file)
  list(GET fields 2 line)
  list(GET fields 3 expected)
  math(EXPR index "${index} + 1")
  set(tree ${WORK}/case${index})
  file(REMOVE_RECURSE ${tree})
  # Every floor exists, so that the guard knows each of them as a folder of the tree.
  foreach(floor platform snapshot version cli helper ui lists report app)
    file(MAKE_DIRECTORY ${tree}/src/${floor})
  endforeach()
  file(WRITE ${tree}/src/${folder}/${file} "// planted\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree}/src -P ${GUARD}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "-")
    if(NOT status EQUAL 0)
      string(APPEND failures "  src/${folder}/${file} \"${line}\": refused, though allowed:\n${err}\n")
    endif()
  else()
    string(FIND "${err}" "src/${folder}/${file}: ${expected}" at)
    if(status EQUAL 0 OR at LESS 0)
      string(APPEND failures "  src/${folder}/${file} \"${line}\": expected \"${expected}\", got status ${status}:\n${err}\n")
    endif()
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()

if(failures)
  message(FATAL_ERROR "The layering guard judged wrongly:\n${failures}")
endif()
message(STATUS "The layering guard judged every planted case rightly")
