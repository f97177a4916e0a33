# Lists the test suites of a GoogleTest program and writes the ctest entries that run them, one entry a suite
# (see tessaroll_test). ctest runs this when the program is newer than the list it wrote last; the caller sets:
#   SUITES_PROGRAM     the test program
#   SUITES_NAME        the program's name, which each entry's name starts with
#   SUITES_FILE        the file of ctest commands to write
#   SUITES_TIMEOUT     seconds each case of a suite has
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
# cases follows on a line of its own that starts with two spaces.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  set(test "${SUITES_NAME}/${suite}")
  math(EXPR timeout "${SUITES_TIMEOUT} * ${cases_${suite}}")
  math(EXPR cost "${SUITES_COST} * ${cases_${suite}}")
  string(APPEND script
    "add_test([==[${test}]==] [==[${SUITES_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${timeout} COST ${cost} SKIP_RETURN_CODE 77 "
    "${SUITES_PROPERTIES})\n")
endforeach()
file(WRITE "${SUITES_FILE}" "${script}")
