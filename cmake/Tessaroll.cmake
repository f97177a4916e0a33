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

# tessaroll_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds])
# A GoogleTest executable registered with ctest, one ctest entry per test case. Its main (tests/test_main.cpp)
# turns on the checks the player leaves off: GL errors and undeclared effect names fail the test. Each case
# has 900 seconds unless TIMEOUT says otherwise: a guard against a hang, not a check of speed, so it leaves
# room for a machine several times busier than CI's.
function(tessaroll_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tessaroll_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TESSAROLL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSAROLL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Test code only drives the code under test, which keeps the build's optimisation: compiled for
  # debugging it builds in half the time. The test framework's headers are compiled once per program.
  target_compile_options(${name} PRIVATE -Og)
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Under ThreadSanitizer the software rasteriser draws on the thread that calls GL, with no threads of its own:
  # the driver is not instrumented, so its threads' own synchronisation would read as races, and with none of
  # them every race the sanitizer reports through the driver is one between threads of ours.
  if("tsan" IN_LIST ARG_LABELS)
    list(APPEND props ENVIRONMENT "LP_NUM_THREADS=0")
  endif()
  # Listing a program's tests under the sanitizers takes seconds on a busy machine: more than the default 5.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# tessaroll_bench(<name> SOURCES ... [DEPS ...])
function(tessaroll_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
