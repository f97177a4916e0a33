# Builds a small project in unity batches with tessaroll_alone_check and checks what the check reports. Run as
#   cmake -DCMAKE_DIR=<the project's cmake folder> -DCHECKER=<alone check program> -DGENERATOR=<CMake generator>
#         -DMAKE_PROGRAM=<its build tool> -DCXX=<C++ compiler> -DWORK=<scratch folder> -P alone_check_test.cmake
# Each library of the project is a case: two or three files in one batch, the later ones after a file that
# includes or declares what they use. The project is built twice: with files that compile only in their batch,
# and the build must fail naming each of them and no other; then with those files mended, and the build must pass.
# The check is then run once more, saying what it compiled: the file it must compile and pass, and the file it
# must not suspect.
cmake_minimum_required(VERSION 3.25)

set(failures 0)
macro(fail text)
  message(NOTICE "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)

# The tree: <mended> says whether the files that lean on their batch include what they use.
function(write_tree root mended)
  set(include_api "")
  set(declare_helper "")
  set(include_shape "")
  if(mended)
    set(include_api "#include \"api/api.h\"\n")
    set(declare_helper "int Helper();\n")
    set(include_shape "#include \"shape/shape.h\"\n")
  endif()
  # A header of an interface some files call: names only its header declares (the GL header of the fault
  # this check was made for: a test called glGetString(GL_RENDERER) after a file of its batch included it).
  write_if_changed("${root}/api/api.h" "#pragma once\n#define API_RENDERER 7\nint ApiString(int name);\n")
  write_if_changed("${root}/api/api.cpp" "#include \"api/api.h\"\nint ApiString(int name) { return name; }\n")
  # masked_header: second.cpp calls what api.h declares; first.cpp includes it.
  write_if_changed("${root}/masked_header/first.cpp"
    "#include \"api/api.h\"\nint First() { return ApiString(1); }\n")
  write_if_changed("${root}/masked_header/second.cpp"
    "${include_api}int Second() { return ApiString(API_RENDERER); }\n")
  # source_helper: second.cpp calls a function first.cpp defines at namespace scope.
  write_if_changed("${root}/source_helper/first.cpp" "int Helper() { return 2; }\n")
  write_if_changed("${root}/source_helper/second.cpp" "${declare_helper}int UsesHelper() { return Helper(); }\n")
  # class_declared_only: second.cpp defines a member of a class whose header it does not include; the header it
  # includes declares the class only, and a function of the member's name.
  write_if_changed("${root}/shape/shape.h" "#pragma once\nstruct Shape {\n  int Corners() const;\n};\n")
  write_if_changed("${root}/shape/shape_fwd.h" "#pragma once\nstruct Shape;\nint Corners(const Shape& shape);\n")
  write_if_changed("${root}/class_declared_only/first.cpp"
    "#include \"shape/shape.h\"\nint Corners(const Shape& shape) { return shape.Corners(); }\n")
  write_if_changed("${root}/class_declared_only/second.cpp"
    "#include \"shape/shape_fwd.h\"\n${include_shape}int Shape::Corners() const { return 4; }\n")
  # suspect_that_compiles: second.cpp declares a name in a way the check does not read as a declaration, a name
  # the header first.cpp includes holds as well: the check compiles it on its own, and it compiles.
  write_if_changed("${root}/suspect_that_compiles/first.cpp"
    "#include \"api/api.h\"\nint Third() { return ApiString(3); }\n")
  write_if_changed("${root}/suspect_that_compiles/second.cpp"
    "int Fourth() {\n  int (*name)(int) = nullptr;\n  return name == nullptr ? 4 : 5;\n}\n")
  # precompiled: the precompiled header gives second.cpp what it uses, as it gives every file of its target.
  write_if_changed("${root}/precompiled/first.cpp" "#include <cstring>\nint Fifth() { return 5; }\n")
  write_if_changed("${root}/precompiled/second.cpp"
    "unsigned long Sixth() { return std::strlen(\"six\"); }\n")

  set(text "cmake_minimum_required(VERSION 3.25)\nproject(alone_case LANGUAGES CXX)\n")
  string(APPEND text "set(CMAKE_CXX_STANDARD 20)\nset(CMAKE_EXPORT_COMPILE_COMMANDS ON)\n")
  string(APPEND text "set(CMAKE_UNITY_BUILD ON)\nset(CMAKE_UNITY_BUILD_BATCH_SIZE 8)\n")
  string(APPEND text "add_compile_options(-Wall -Werror)\n")
  string(APPEND text "include(${CMAKE_DIR}/Layering.cmake)\ninclude(${CMAKE_DIR}/Alone.cmake)\n")
  string(APPEND text "include_directories(\${CMAKE_SOURCE_DIR})\n")
  string(APPEND text "add_library(api STATIC api/api.cpp)\n")
  foreach(case masked_header source_helper class_declared_only suspect_that_compiles precompiled)
    string(APPEND text "add_library(${case} STATIC ${case}/first.cpp ${case}/second.cpp)\n")
  endforeach()
  string(APPEND text "target_precompile_headers(precompiled PRIVATE <cstring>)\n")
  string(APPEND text "tessaroll_alone_check(CHECKER \"${CHECKER}\")\n")
  write_if_changed("${root}/CMakeLists.txt" "${text}")
endfunction()

set(root "${WORK}/tree")
set(build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
write_tree("${root}" FALSE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${root} -B ${build} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the small project does not configure:\n${out}${err}")
endif()

# The files that compile only in their batch fail the build, each named, and no other file is.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(out "${out}${err}")
if(result EQUAL 0)
  fail("the build passed with files that compile only in their batch:\n${out}")
endif()
foreach(case masked_header source_helper class_declared_only)
  if(NOT out MATCHES "alone: [^\n]*/${case}/second.cpp does not compile on its own: in its batch it builds after first.cpp")
    fail("the build did not name ${case}/second.cpp:\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "alone: 3 file\\(s\\) compile only in their batch")
  fail("the build named other than the three files that compile only in their batch:\n${out}")
endif()
foreach(names "API_RENDERER, ApiString" "Helper" "Shape")
  if(NOT out MATCHES "which bring what it names \\(${names}\\)")
    fail("the build did not say what brought ${names}:\n${out}")
  endif()
endforeach()

# Mended, the build passes.
write_tree("${root}" TRUE)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  fail("the build failed with every file including what it uses:\n${out}${err}")
endif()

# What the check compiles: the file it suspects though it compiles, and not the file the precompiled header
# serves.
execute_process(
  COMMAND ${CHECKER} --commands ${build}/compile_commands.json --objects ${build}/alone/objects.txt
          --sources ${build}/alone/sources.txt --build-dir ${build} --verbose
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
if(NOT result EQUAL 0 OR NOT out MATCHES "compiled [^\n]*/suspect_that_compiles/second.cpp on its own \\(name\\): it compiles")
  fail("the check did not compile suspect_that_compiles/second.cpp, or it failed:\n${out}")
endif()
if(out MATCHES "/precompiled/")
  fail("the check compiled a file that the precompiled header serves:\n${out}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
