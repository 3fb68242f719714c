# Checks a Windows build's deliverables with objdump -p: the DLL's export
# table holds exactly the public names, undecorated (no leading '_', no
# '@N' suffix), and no deliverable needs a DLL of the compiler's runtime.
# Usage: cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll> "-DPROGRAMS=<exe;...>"
#              -DHEADER=<ordelcore.h> -P check_pe.cmake
cmake_minimum_required(VERSION 3.25)

# The public names are the functions the header declares.
include(${CMAKE_CURRENT_LIST_DIR}/../exported_names.cmake)
read_declared_names(${HEADER} ORDEL_API "(C14N|ORDEL)_[A-Za-z0-9_]+" expected)
list(LENGTH expected count)
if(NOT count EQUAL 12)
  message(FATAL_ERROR "expected 12 functions in ${HEADER}, found ${count}: ${expected}")
endif()

function(objdump_listing file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${file}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

set(problems "")

# Export names: the lines "[   N] NAME" of the name pointer table.
objdump_listing(${LIBRARY} listing)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\][^\n]*\n)*)" table "${listing}")
# Brackets would stop CMake's list splitting: the index column goes first.
string(REGEX REPLACE "[ \t]+\\[[ 0-9]+\\][ \t]+" " " names "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^ \t\n]+" exported "${names}")
list(SORT exported)
if(NOT exported STREQUAL expected)
  string(APPEND problems "  export table of ${LIBRARY}:\n    ${exported}\n  expected:\n    ${expected}\n")
endif()

# Imports: only system DLLs, never the compiler's runtime.
foreach(file ${LIBRARY} ${PROGRAMS})
  objdump_listing(${file} listing)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
  foreach(import IN LISTS imports)
    if(import MATCHES "libgcc|libstdc|libwinpthread|pthread")
      string(APPEND problems "  ${file} needs ${import}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Windows deliverables are wrong:\n${problems}")
endif()
message(STATUS "${count} exported names, undecorated; no runtime DLL needed")
