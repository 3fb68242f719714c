# libordelsig exports exactly the functions its header declares.
# Usage: cmake -DLIBRARY=<path> -DNM=<nm> -DHEADER=<ordelsig.h> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../exported_names.cmake)
read_declared_names(${HEADER} ORDSIG_API "ORDSIG_[A-Za-z0-9_]+" expected)
read_exported_names(exported)
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\ndeclared: ${expected}")
endif()
list(LENGTH expected n)
message(STATUS "${n} functions exported, as declared")
