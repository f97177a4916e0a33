# Lists the test suites of a GoogleTest program and writes the ctest entries that run them (see tessaroll_test):
# one entry a suite, or, for a suite of more than SUITES_CASES cases, one entry for each of as many runs of about
# equal numbers of its cases as it takes, named <program>/<suite>#1, #2, ... ctest runs this when the program is
# newer than the list it wrote last; the caller sets:
#   SUITES_PROGRAM     the test program
#   SUITES_NAME        the program's name, which each entry's name starts with
#   SUITES_FILE        the file of ctest commands to write
#   SUITES_CASES       the most cases an entry runs
#   SUITES_TIMEOUT     seconds each case of an entry has
#   SUITES_COST        how long a case of this program takes, against the others' (ctest starts the dearest first)
#   SUITES_PROPERTIES  further properties of every entry, as set_tests_properties takes them

execute_process(
  COMMAND "${SUITES_PROGRAM}" --gtest_list_tests
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${SUITES_PROGRAM} failed (${result}):\n${listing}${errors}")
endif()

# A suite's line is its name and a dot, perhaps followed by a comment (a typed suite's parameter); each of its
# cases follows on a line of its own: two spaces, the case's name, perhaps a comment (a value's parameter).
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite})
  elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
    list(APPEND cases_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "")
function(suites_add_entry test filter count)
  math(EXPR timeout "${SUITES_TIMEOUT} * ${count}")
  math(EXPR cost "${SUITES_COST} * ${count}")
  string(APPEND script
    "add_test([==[${test}]==] [==[${SUITES_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${timeout} COST ${cost} SKIP_RETURN_CODE 77 "
    "${SUITES_PROPERTIES})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()
foreach(suite IN LISTS suites)
  list(LENGTH cases_${suite} count)
  if(count LESS_EQUAL SUITES_CASES)
    suites_add_entry("${SUITES_NAME}/${suite}" "${suite}.*" ${count})
    continue()
  endif()
  # The cases in their order, dealt into the fewest runs of at most SUITES_CASES, the first runs one longer
  # where they do not divide evenly.
  math(EXPR runs "(${count} + ${SUITES_CASES} - 1) / ${SUITES_CASES}")
  math(EXPR last_run "${runs} - 1")
  set(first 0)
  foreach(run RANGE ${last_run})
    math(EXPR size "(${count} - ${first} + ${runs} - ${run} - 1) / (${runs} - ${run})")
    list(SUBLIST cases_${suite} ${first} ${size} cases)
    list(JOIN cases ":" filter)
    math(EXPR number "${run} + 1")
    suites_add_entry("${SUITES_NAME}/${suite}#${number}" "${filter}" ${size})
    math(EXPR first "${first} + ${size}")
  endforeach()
endforeach()
file(WRITE "${SUITES_FILE}" "${script}")
