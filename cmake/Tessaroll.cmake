# Shared helpers for the project's CMake files.

# tessaroll_add_subdirs(<dir>...): add each listed subdirectory that has a CMakeLists.txt.
# Folders appear as subsystems are built; listing them all here keeps the top files stable.
function(tessaroll_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# tessaroll_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose public include root is src/. DEPS are the libraries its headers include (PUBLIC),
# PRIVATE_DEPS those only its sources include; cmake/layers.cmake says which it may name.
function(tessaroll_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY TESSAROLL_LIBRARIES ${name})
endfunction()

# tessaroll_test_compile_options(<target>)
# How test code is compiled. It only drives the code under test, which keeps the build's optimisation: compiled for
# debugging it builds in half the time. The test framework's headers are compiled once for all the test programs
# (tessaroll_test_pch, tests/CMakeLists.txt), which takes the same flags: a precompiled header serves only a
# compile whose flags and macros match its own, and SDL's flags define _REENTRANT for the programs that use SDL,
# so every test program defines it.
function(tessaroll_test_compile_options target)
  target_compile_options(${target} PRIVATE -Og)
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
endfunction()

# tessaroll_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds] [COST weight] [CASES count])
# A GoogleTest executable registered with ctest, one ctest entry per test suite, named <name>/<suite>, or for a
# suite of more than CASES cases (default 8) one per run of some of its cases, <name>/<suite>#1, #2, ...: a sanitised
# program takes one to three seconds of the processor to start and end, longer than most cases take, so a program
# starts once for several cases (which run in their order, after each other, as GoogleTest runs them), and the long
# suites still share out among ctest's jobs. Its main (tests/test_main.cpp) turns on the checks the player leaves
# off: GL errors and undeclared effect names fail the test; a run whose every case was skipped ends with 77, which
# ctest reports as skipped. Each case of an entry has 900 seconds unless TIMEOUT says otherwise: a guard against a
# hang, not a check of speed, so it leaves room for a machine several times busier than CI's. COST (default 2) is
# about how many seconds a case of this program takes in CI, start included: ctest starts the entries of most cases
# times COST first, so that the long ones do not run alone at the end (the other tests give their own entries'
# seconds as COST).
function(tessaroll_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST;CASES" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 2)
  endif()
  if(NOT ARG_CASES)
    set(ARG_CASES 8)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tessaroll_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TESSAROLL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSAROLL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  tessaroll_test_compile_options(${name})
  target_precompile_headers(${name} REUSE_FROM tessaroll_test_pch)
  set(props)
  if(ARG_LABELS)
    string(APPEND props " LABELS [==[${ARG_LABELS}]==]")
  endif()
  # Under ThreadSanitizer the software rasteriser draws on the thread that calls GL, with no threads of its own:
  # the driver is not instrumented, so its threads' own synchronisation would read as races, and with none of
  # them every race the sanitizer reports through the driver is one between threads of ours.
  if("tsan" IN_LIST ARG_LABELS)
    string(APPEND props " ENVIRONMENT LP_NUM_THREADS=0")
  endif()
  # ctest reads this before it runs the tests, and lists the program's suites again when the program, this file
  # (which the configuration rewrites when it changes) or the script that writes the list is newer than the list
  # (cmake/test_suites.cmake). One more entry, <name>/EachCaseInOneEntry, checks what was written: each case the
  # program lists is in the filter of one entry, and one only (cmake/check_test_split.cmake).
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  set(script ${PROJECT_SOURCE_DIR}/cmake/test_suites.cmake)
  set(check ${PROJECT_SOURCE_DIR}/cmake/check_test_split.cmake)
  set(program $<TARGET_FILE:${name}>)
  file(GENERATE OUTPUT ${include} CONTENT
"if(EXISTS [==[${program}]==])
  if(NOT EXISTS [==[${suites}]==] OR [==[${program}]==] IS_NEWER_THAN [==[${suites}]==]
     OR [==[${include}]==] IS_NEWER_THAN [==[${suites}]==] OR [==[${script}]==] IS_NEWER_THAN [==[${suites}]==])
    set(SUITES_PROGRAM [==[${program}]==])
    set(SUITES_NAME ${name})
    set(SUITES_FILE [==[${suites}]==])
    set(SUITES_CASES ${ARG_CASES})
    set(SUITES_TIMEOUT ${ARG_TIMEOUT})
    set(SUITES_COST ${ARG_COST})
    set(SUITES_PROPERTIES [===[${props}]===])
    include([==[${script}]==])
  endif()
  include([==[${suites}]==])
  add_test([==[${name}/EachCaseInOneEntry]==] [==[${CMAKE_COMMAND}]==] [==[-DSPLIT_PROGRAM=${program}]==]
           [==[-DSPLIT_FILE=${suites}]==] -P [==[${check}]==])
  set_tests_properties([==[${name}/EachCaseInOneEntry]==] PROPERTIES TIMEOUT 300 COST 1 ${props})
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# tessaroll_bench(<name> SOURCES ... [DEPS ...])
# A Google Benchmark program. A sanitised build only builds it (what it measures there says nothing of the
# player), so there its own code is compiled for debugging, as test code is, which builds in about half the time.
function(tessaroll_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  if(TESSAROLL_SANITIZE)
    target_compile_options(${name} PRIVATE -Og)
  endif()
endfunction()
