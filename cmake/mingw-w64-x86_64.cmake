# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads variant, whose C++
# library has std::thread), its zlib, and the programs run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests, and the discovery of their cases, run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

# Debian packages no Boost for MinGW-w64. The parts used here are header-only on Windows and their
# headers serve every target, so the build machine's Boost headers are taken, from a folder that
# holds nothing else: no header of the build machine's C library is seen.
set(OPCZIP_BOOST_HEADERS ${CMAKE_BINARY_DIR}/boost-headers)
if(NOT EXISTS ${OPCZIP_BOOST_HEADERS}/boost)
  file(MAKE_DIRECTORY ${OPCZIP_BOOST_HEADERS})
  file(CREATE_LINK /usr/include/boost ${OPCZIP_BOOST_HEADERS}/boost SYMBOLIC)
endif()
set(Boost_INCLUDE_DIR ${OPCZIP_BOOST_HEADERS} CACHE PATH "Boost headers")
