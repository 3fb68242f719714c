# Checks that the shared library exports exactly the public functions.
# Usage: cmake -DLIBRARY=<path> -DNM=<nm> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
set(common
  ORDEL_Err_ErrorLookup ORDEL_Err_LastError ORDEL_Gen_Version ORDEL_Gen_CompileTime
  ORDEL_Gen_Platform ORDEL_Gen_ModuleName ORDEL_Utf8FromWide)
set(canonicalization
  C14N_File2File C14N_File2String C14N_String2String C14N_File2Digest C14N_String2Digest)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

# Lines are "address type name"; every defined code or data symbol counts,
# not only plain text ones, so leaked template instantiations show up too.
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* +([A-Za-z]) +([^ ]+)$")
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(type MATCHES "^[TtWwiuDdBbRrVv]$" AND NOT name MATCHES "^(_init|_fini)$")
      list(APPEND exported ${name})
    endif()
  endif()
endforeach()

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
