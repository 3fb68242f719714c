# Runs PROBE with each filter and compares its exit status: a run where
# every case skipped ends with SKIP; a skip beside a passed case, or beside
# a failure, does not hide them; a filter that selects nothing fails.
set(cases
  "Probe.Skips" ${SKIP}
  "Probe.Passes:Probe.Skips" 0
  "Probe.Fails:Probe.Skips" 1
  "Probe.Fails" 1
  "NoSuchSuite.*" 1)
set(problems "")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} filter)
  list(GET cases ${j} expected)
  execute_process(COMMAND ${PROBE} --gtest_filter=${filter}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status STREQUAL expected)
    string(APPEND problems "  --gtest_filter=${filter}: status ${status}, expected ${expected}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "exit statuses of the test main:\n${problems}")
endif()
