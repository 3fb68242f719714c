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
