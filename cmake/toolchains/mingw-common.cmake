# Shared part of the MinGW-w64 cross toolchains; the per-architecture files
# set ORDEL_MINGW_TRIPLET and include this one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

# The -posix compilers: std::thread and friends over winpthreads.
set(CMAKE_C_COMPILER ${ORDEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORDEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORDEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ORDEL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORDEL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${ORDEL_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ORDEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not hand the host's libraries to the cross build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${ORDEL_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Nothing of the compiler's runtime has to travel with the deliverables:
# programs are linked wholly static, the DLL takes libgcc, libstdc++ and
# winpthreads into itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine, in a prefix of the build's own (the wrapper picks
# the 32-bit or 64-bit loader from the executable). Non-ASCII arguments
# survive only with a UTF-8 locale; test programs in subfolders find
# ordelcore.dll through WINEPATH. Without a display the fatal stop's
# message box returns at once instead of waiting for a click.
find_program(ORDEL_WINE NAMES wine wine64)
if(ORDEL_WINE)
  set(ORDEL_WINE_ENV WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
    LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEPATH=Z:${CMAKE_BINARY_DIR})
  set(CMAKE_CROSSCOMPILING_EMULATOR env -u DISPLAY -u WAYLAND_DISPLAY ${ORDEL_WINE_ENV} ${ORDEL_WINE})
endif()

# GoogleTest is compiled from Debian's source package with these compilers.
if(NOT DEFINED ORDEL_GTEST_SOURCE_DIR AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(ORDEL_GTEST_SOURCE_DIR /usr/src/googletest)
endif()
