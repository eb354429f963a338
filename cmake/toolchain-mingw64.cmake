# Cross build for 64-bit Windows with the mingw-w64 toolchain (Debian:
# g++-mingw-w64-x86-64). Test programs run under Wine through
# cmake/wine-run.sh, in a prefix of their own inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSALY_MINGW_TRIPLE x86_64-w64-mingw32)
# The "posix" flavour: its libstdc++ has std::thread and friends; the
# "win32" flavour of g++ 12 does not.
set(CMAKE_C_COMPILER ${TESSALY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSALY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSALY_MINGW_TRIPLE}-windres)

# Only the target's own sysroot is searched for headers, libraries and
# packages; host programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSALY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthreads go into each executable, so that it
# imports nothing but DLLs of Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery runs under Wine as well, when the tests run rather than after
# each link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

find_program(TESSALY_WINE_LOADER NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine
             DOC "The Wine loader that runs the Windows test programs")
if(TESSALY_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine-prefix;${TESSALY_WINE_LOADER}")
endif()

# Dependencies the cross build takes from the host (header-only JSON, the
# GoogleTest sources) and the libstdc++ fix-up, set up right after project().
set(CMAKE_PROJECT_tessaly_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/windows-cross-deps.cmake")
