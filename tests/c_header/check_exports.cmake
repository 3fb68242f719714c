# Checks that the shared library exports exactly the public functions.
# Usage: cmake -DLIBRARY=<path> -DNM=<nm> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
set(common
  ORDEL_Err_ErrorLookup ORDEL_Err_LastError ORDEL_Gen_Version ORDEL_Gen_CompileTime
  ORDEL_Gen_Platform ORDEL_Gen_ModuleName ORDEL_Utf8FromWide)
set(canonicalization
  C14N_File2File C14N_File2String C14N_String2String C14N_File2Digest C14N_String2Digest)

include(${CMAKE_CURRENT_LIST_DIR}/../exported_names.cmake)
read_exported_names(exported)

set(expected ${common})
foreach(name IN LISTS exported)
  if(name MATCHES "^C14N_")
    # Once any canonicalization entry point is built, all five must be.
    set(expected ${common} ${canonicalization})
    break()
  endif()
endforeach()

set(problems "")
foreach(name IN LISTS exported)
  if(NOT name IN_LIST expected)
    string(APPEND problems "  exported but not public: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST exported)
    string(APPEND problems "  public but not exported: ${name}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "Exported names of ${LIBRARY} are wrong:\n${problems}")
endif()
list(LENGTH exported count)
message(STATUS "${count} exported names, as expected")
