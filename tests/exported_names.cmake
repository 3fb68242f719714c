# read_exported_names(OUT): the names the shared library LIBRARY exports, as
# NM lists them. Lines are "address type name"; every defined code or data
# symbol counts, not only plain text ones, so leaked template instantiations
# show up too.
function(read_exported_names out)
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(exported "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* +[TtWwiuDdBbRrVv] +([^ ]+)$")
      set(name ${CMAKE_MATCH_1})
      if(NOT name MATCHES "^(_init|_fini)$")
        list(APPEND exported ${name})
      endif()
    endif()
  endforeach()
  set(${out} ${exported} PARENT_SCOPE)
endfunction()

# read_declared_names(HEADER API NAMES OUT): the functions that HEADER
# declares with the export macro API, whose names match the regex NAMES
# (so that the macro's own #define is not taken for a declaration).
function(read_declared_names header api names out)
  file(READ ${header} text)
  string(REGEX MATCHALL "${api}[^;(]*[ \t\n*](${names})[ \t\n]*\\(" declarations "${text}")
  set(declared "")
  foreach(d IN LISTS declarations)
    string(REGEX REPLACE ".*[ \t\n*](${names})[ \t\n]*\\($" "\\1" name "${d}")
    list(APPEND declared ${name})
  endforeach()
  list(SORT declared)
  set(${out} ${declared} PARENT_SCOPE)
endfunction()
