# The guards of the test split, each against its fault (tests/split/CMakeLists.txt). The caller sets PROGRAM
# (tessaroll_split_guard_cases), GENERATOR (cmake/test_suites.cmake), CHECK (cmake/check_test_split.cmake) and WORK.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/ctest")
set(failures "")

# The entries, as tessaroll_test writes them, with runs of at most two cases.
set(SUITES_PROGRAM "${PROGRAM}")
set(SUITES_NAME guard)
set(SUITES_FILE "${WORK}/ctest/suites.cmake")
set(SUITES_CASES 2)
set(SUITES_TIMEOUT 300)
set(SUITES_COST 1)
set(SUITES_PROPERTIES "")
include("${GENERATOR}")

# The check of the split passes on them, and fails on each fault planted in a copy: a run left out, a run twice.
function(check_split file expect_pass expected_text what)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSPLIT_PROGRAM=${PROGRAM} -DSPLIT_FILE=${file} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)
  if(expect_pass AND NOT result EQUAL 0)
    string(APPEND failures "the check of the split failed on ${what}:\n${output}\n")
  elseif(NOT expect_pass AND (result EQUAL 0 OR NOT output MATCHES "${expected_text}"))
    string(APPEND failures "the check of the split did not name \"${expected_text}\" on ${what} (exit ${result}):\n${output}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
check_split("${SUITES_FILE}" TRUE "" "the entries as written")
file(STRINGS "${SUITES_FILE}" lines)
set(dropped "")
set(doubled "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "guard/ManyPass#3")
    string(APPEND dropped "${line}\n")
  endif()
  string(APPEND doubled "${line}\n")
  if(line MATCHES "^add_test\\(\\[==\\[guard/ManyPass#1\\]==\\]")
    string(REPLACE "guard/ManyPass#1" "guard/ManyPass#1again" again "${line}")
    string(APPEND doubled "${again}\n")
  endif()
endforeach()
file(WRITE "${WORK}/dropped.cmake" "${dropped}")
file(WRITE "${WORK}/doubled.cmake" "${doubled}")
check_split("${WORK}/dropped.cmake" FALSE "ManyPass.Fifth is in no entry" "a run left out")
check_split("${WORK}/doubled.cmake" FALSE "ManyPass.First is in more than one entry" "a run written twice")

# Run by ctest, each entry passes, is skipped or fails as its cases did: any failing case fails it, whatever else
# ran; it is skipped only when every case skipped.
file(WRITE "${WORK}/ctest/CTestTestfile.cmake" "include([==[${SUITES_FILE}]==])\n")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK}/ctest" --output-on-failure
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 600)
set(expected
  "guard/OneSkipsOneFails=Failed" "guard/EverySkips=Skipped" "guard/OnePassesOneSkips=Passed"
  "guard/ManyPass#1=Passed" "guard/ManyPass#2=Passed" "guard/ManyPass#3=Passed"
  "guard/LastRunFails#1=Passed" "guard/LastRunFails#2=Failed" "guard/Three/Values#1=Passed"
  "guard/Three/Values#2=Passed")
foreach(pair IN LISTS expected)
  string(REGEX MATCH "^([^=]+)=(.+)$" ignored "${pair}")
  set(entry "${CMAKE_MATCH_1}")
  set(status "${CMAKE_MATCH_2}")
  if(NOT output MATCHES "Test +#[0-9]+: ${entry} [ .]+[*]*${status}")
    string(APPEND failures "ctest did not report ${entry} ${status}\n")
  endif()
endforeach()
if(result EQUAL 0)
  string(APPEND failures "ctest passed a run with failing entries\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}\nctest said:\n${output}")
endif()
file(REMOVE_RECURSE "${WORK}")
