# Given to Qt's own configuration by scripts/build-qt-mingw.sh (CMAKE_PROJECT_INCLUDE): Qt's
# bundled HarfBuzz is written to build as one unit (its own harfbuzz.cc includes every source),
# so its sources are compiled together, in a few units in place of fifty.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL set_property TARGET BundledHarfbuzz PROPERTY UNITY_BUILD ON)
