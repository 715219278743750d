# Cross-build the Windows console programs with Debian's mingw-w64 (posix threads).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# cmake/mingw-w64-i686.cmake sets PINGBASE_MINGW_PROCESSOR first for the
# 32-bit build.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT PINGBASE_MINGW_PROCESSOR)
  set(PINGBASE_MINGW_PROCESSOR x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${PINGBASE_MINGW_PROCESSOR})

set(PINGBASE_MINGW_TRIPLE ${PINGBASE_MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${PINGBASE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PINGBASE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PINGBASE_MINGW_TRIPLE}-windres)

# Headers and import libraries come only from the mingw sysroot, never the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PINGBASE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
