# The leak suppressions against leaks planted on both sides (tests/sanitizer/CMakeLists.txt): each leak of ours is
# reported, whatever name the suppressions once matched its function, its source file or its program's folder holds;
# and a leak from within a library under the file name of each library the suppressions mean is not. The caller
# sets PROGRAM (tessaroll_leak_check), MODULE (tessaroll_leak_check_module), NAMES (separated by |), SUPPRESSIONS
# and WORK (a folder of its own, emptied first).
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{LSAN_OPTIONS} "use_tls=0:suppressions=${SUPPRESSIONS}:print_suppressions=0")
set(failures "")

# Ours: the program copied into a folder of the name, its leak from the function and file of that name.
string(REPLACE "|" ";" names "${NAMES}")
get_filename_component(program_name "${PROGRAM}" NAME)
set(k 0)
foreach(name IN LISTS names)
  file(COPY "${PROGRAM}" DESTINATION "${WORK}/ours/${name}")
  math(EXPR bytes "1000 + ${k}")
  execute_process(COMMAND "${WORK}/ours/${name}/${program_name}" ${k}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)
  if(result EQUAL 0 OR NOT output MATCHES "Direct leak of ${bytes} byte")
    string(APPEND failures "a leak of ours named \"${name}\" was not reported (exit ${result}):\n${output}\n")
  endif()
  math(EXPR k "${k} + 1")
endforeach()

# Theirs: the library under the file names of the driver's libraries as systems keep them, older and newer, each
# leaking 2000 + i bytes.
set(modules
  usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
  usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so
  usr/lib/x86_64-linux-gnu/dri/libgallium_dri.so
  usr/lib/x86_64-linux-gnu/libgallium-24.2.8-1.so
  usr/lib/x86_64-linux-gnu/libLLVM-15.so.1
  usr/lib/x86_64-linux-gnu/libLLVM.so.18.1
  usr/lib/x86_64-linux-gnu/libEGL.so.1
  usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0
  usr/lib/x86_64-linux-gnu/libGLX.so.0
  usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0
  usr/lib/x86_64-linux-gnu/libGLdispatch.so.0
  lib/x86_64-linux-gnu/libdbus-1.so.3
  usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0
  lib/x86_64-linux-gnu/libglib-2.0.so.0
  usr/lib/x86_64-linux-gnu/libsrt-gnutls.so.1.5)
# (The dynamic loader's own file name cannot be given to a library that it loads: its pattern is checked only
# against leaks of ours.)
get_filename_component(module_name "${MODULE}" NAME)
set(paths)
foreach(module IN LISTS modules)
  get_filename_component(folder "${WORK}/theirs/${module}" DIRECTORY)
  get_filename_component(file "${module}" NAME)
  file(COPY "${MODULE}" DESTINATION "${folder}")
  file(RENAME "${folder}/${module_name}" "${folder}/${file}")
  list(APPEND paths "${WORK}/theirs/${module}")
endforeach()
execute_process(COMMAND "${PROGRAM}" --modules ${paths}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)
if(NOT result EQUAL 0)
  string(APPEND failures "leaks from within the driver's libraries were reported (exit ${result}):\n${output}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${WORK}")
