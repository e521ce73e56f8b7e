# What both mingw-w64 cross builds share; the toolchain file of each sets CMAKE_SYSTEM_PROCESSOR
# and TESSALY_MINGW_TRIPLE first, then includes this one.
# The posix thread model gives std::thread; -static links the compiler's runtime and
# winpthread into each executable and DLL (Qt's plugins too), so no runtime DLL must travel
# with them.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TESSALY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSALY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSALY_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSALY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Tests run their executables under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Qt for mingw-w64 (scripts/build-qt-mingw.sh) is found below its own prefix; its moc, rcc and
# uic are the host's, of the same version.
if(TESSALY_QT_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TESSALY_QT_PREFIX})
  set(QT_HOST_PATH /usr)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE tessaly_host_multiarch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${tessaly_host_multiarch}/cmake)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSALY_QT_PREFIX)
