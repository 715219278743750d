# Cross-build the 32-bit (i686) Windows console programs, for the machines
# whose data sources are defined for 32-bit programs.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(PINGBASE_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
