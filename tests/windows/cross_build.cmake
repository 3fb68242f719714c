# Test support for the Windows cross builds, included by tests/CMakeLists.txt
# when the toolchain names a GoogleTest source folder.

# GoogleTest compiled from Debian's source package with the cross compilers:
# the host's installed copy cannot be linked.
if(NOT EXISTS ${ORDEL_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in '${ORDEL_GTEST_SOURCE_DIR}' (Debian: apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ORDEL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The few POSIX calls the tests use for scratch folders, for every C++ test
# source from here on.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-include$<SEMICOLON>${CMAKE_CURRENT_LIST_DIR}/posix_compat.h>)
