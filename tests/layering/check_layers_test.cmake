# Runs the layering checks over small trees and checks what they report. Run as
#   cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> [-DCHECKER=<include check program>
#         -DGENERATOR=<CMake generator> -DMAKE_PROGRAM=<its build tool> -DCXX=<C++ compiler> -DUNITY=ON|OFF]
#         [-DONLY=<regex>] -P check_layers_test.cmake
# (ONLY: the cases whose names match it, and no other.) Every case starts from one tree that keeps to its table:
#   base;  mid uses base;  top uses mid;  side uses base;  user uses top
# with each library declaring what its files include (mid: base PUBLIC; top: mid PUBLIC; side: base;
# user: top PUBLIC), then adds or replaces files ("path>include>include...") and names what the check
# must report (nothing, or each problem as a regular expression). An include is written in quotes, or in
# angle brackets when it is one lower-case word (a system header) or starts with "<" ("<mid/a.h"); one
# that starts with "=" is a macro ("=HEADER" writes #define HEADER "mid/a.h" and #include HEADER).
# raw_file() gives a file's whole text instead. PARTS adds lines to the table (the parts of a library);
# LAYERS replaces it.
#
# Without CHECKER only the declaration cases run: check_layers.cmake over the tree with the dependencies
# DECLARED. With it (and UNITY OFF or ON), the build cases: the tree is built as a CMake project with
# tessaroll_layering_check, by the compiler, and the build must fail with the problems named (LINKS
# replaces what a library declares: "top:PRIVATE_DEPS mid").
cmake_minimum_required(VERSION 3.25)
get_filename_component(cmake_dir "${CHECK}" DIRECTORY)

set(base_layers [=[
tessaroll_layer(base FOLDERS src/base)
tessaroll_layer(mid FOLDERS src/mid USES base)
tessaroll_layer(top FOLDERS src/top USES mid)
tessaroll_layer(side FOLDERS src/side USES base)
tessaroll_layer(user FOLDERS src/user USES top)
]=])
set(base_declared [=[
set(TESSAROLL_DECLARED_base_ALL "")
set(TESSAROLL_DECLARED_base_PUBLIC "")
set(TESSAROLL_DECLARED_mid_ALL "base;Threads::Threads")
set(TESSAROLL_DECLARED_mid_PUBLIC "base")
set(TESSAROLL_DECLARED_top_ALL "mid")
set(TESSAROLL_DECLARED_top_PUBLIC "mid")
set(TESSAROLL_DECLARED_side_ALL "base")
set(TESSAROLL_DECLARED_side_PUBLIC "")
set(TESSAROLL_DECLARED_user_ALL "top")
set(TESSAROLL_DECLARED_user_PUBLIC "top")
set(TESSAROLL_BUILT_LIBRARIES "base;mid;top;side;user")
]=])
set(libraries base mid top side user)
# What each library declares in the build cases (a system library among them, which the check passes by).
set(base_links "base:" "mid:DEPS base PRIVATE_DEPS m" "top:DEPS mid" "side:PRIVATE_DEPS base" "user:DEPS top")
set(base_files
  "src/base/b.h>cstddef"
  "src/base/b.cpp>base/b.h"
  "src/mid/a.h>base/b.h"
  "src/mid/a.cpp>mid/a.h"
  "src/top/t.h>mid/a.h"
  "src/top/t.cpp>top/t.h>base/b.h"
  "src/side/s.cpp>base/b.h"
  "src/user/u.cpp>top/t.h")

# mid split into ordered parts: low, then high, then the rest of mid's folder.
set(mid_parts [=[
tessaroll_layer_part(mid low FOLDERS src/mid/low)
tessaroll_layer_part(mid high FOLDERS src/mid/high USES low)
tessaroll_layer_part(mid rest FOLDERS src/mid USES high)
]=])
set(mid_part_files
  "src/mid/low/l.h>base/b.h"
  "src/mid/low/l.cpp>mid/low/l.h"
  "src/mid/high/h.h>mid/low/l.h"
  "src/mid/high/h.cpp>h.h>../low/l.h"
  "src/top/v.cpp>mid/high/h.h>mid/low/l.h")

set(failures 0)

# raw_file(<path> <text>): the next case's file <path> holds <text> as it is (kept out of CMake's lists,
# whose splitting a bracket in the text would stop).
function(raw_file path text)
  set_property(GLOBAL APPEND PROPERTY raw_paths "${path}")
  string(MAKE_C_IDENTIFIER "${path}" key)
  set_property(GLOBAL PROPERTY raw_text_${key} "${text}")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)

# Writes the tree of one case under <root>/src: the base files, then <entries>, then the raw files (a later
# file replaces an earlier one of its path); removes every other file under src/. Sets <out> to the
# sources, in order.
function(write_tree root out)
  set(paths)
  foreach(entry IN LISTS base_files ARGN)
    string(REPLACE ">" ";" parts "${entry}")
    list(POP_FRONT parts path)
    string(MAKE_C_IDENTIFIER "${path}" key)
    # Each file says its name: GCC takes two #pragma once headers of the same text and time for one.
    set(text "#pragma once\n// ${path}\n")
    if(path MATCHES "\\.cpp$")
      set(text "")
    endif()
    foreach(include IN LISTS parts)
      if(include MATCHES "^[a-z]+$")
        string(APPEND text "#include <${include}>\n")
      elseif(include MATCHES "^<(.*)$")
        string(APPEND text "#include <${CMAKE_MATCH_1}>\n")
      elseif(include MATCHES "^=(.*)$")
        string(APPEND text "#define ${CMAKE_MATCH_1} \"mid/a.h\"\n#include ${CMAKE_MATCH_1}\n")
      else()
        string(APPEND text "#include \"${include}\"\n")
      endif()
    endforeach()
    set(text_${key} "${text}")
    list(APPEND paths "${path}")
  endforeach()
  get_property(raw_paths GLOBAL PROPERTY raw_paths)
  foreach(path IN LISTS raw_paths)
    string(MAKE_C_IDENTIFIER "${path}" key)
    get_property(text_${key} GLOBAL PROPERTY raw_text_${key})
    list(APPEND paths "${path}")
  endforeach()
  list(REMOVE_DUPLICATES paths)
  set(sources)
  foreach(path IN LISTS paths)
    string(MAKE_C_IDENTIFIER "${path}" key)
    set(text "${text_${key}}")
    if(path MATCHES "\\.cpp$")
      # A definition of its own, so that no file compiles to nothing.
      string(APPEND text "int ${key}() { return 0; }\n")
      list(APPEND sources "${path}")
    endif()
    write_if_changed("${root}/${path}" "${text}")
  endforeach()
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE "${root}" "${root}/src/*")
  foreach(path IN LISTS present)
    if(NOT path IN_LIST paths)
      file(REMOVE "${root}/${path}")
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Checks what a run reported against what the case expects; counts a failure when they differ.
function(judge name result out expected count_matters)
  string(REGEX MATCHALL "layering: [^\n]*" reported "${out}")
  list(FILTER reported EXCLUDE REGEX "problem\\(s\\)")
  list(LENGTH reported reported_count)
  list(LENGTH expected expected_count)
  set(ok TRUE)
  if(expected_count EQUAL 0 AND NOT result EQUAL 0)
    set(ok FALSE)
  endif()
  if(expected_count GREATER 0 AND result EQUAL 0)
    set(ok FALSE)
  endif()
  if(count_matters AND NOT reported_count EQUAL expected_count)
    set(ok FALSE)
  endif()
  foreach(pattern IN LISTS expected)
    if(NOT out MATCHES "${pattern}")
      set(ok FALSE)
    endif()
  endforeach()
  if(NOT ok)
    message(NOTICE "case ${name}: expected [${expected}], the check exited ${result} with:\n${out}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# declared_case(<name> [FILES <path>>include...] [DECLARED <cmake line>...] [LAYERS <cmake text>]
#               [PARTS <cmake text>] [EXPECT <regex>...])
function(declared_case name)
  if(DEFINED ONLY AND NOT name MATCHES "${ONLY}")
    set_property(GLOBAL PROPERTY raw_paths "")
    return()
  endif()
  cmake_parse_arguments(ARG "" "LAYERS;PARTS" "FILES;DECLARED;EXPECT" ${ARGN})
  set(root "${WORK}/declared/${name}")
  write_tree("${root}" sources ${ARG_FILES})
  set(layers "${base_layers}${ARG_PARTS}")
  if(ARG_LAYERS)
    set(layers "${ARG_LAYERS}")
  endif()
  file(WRITE "${root}/layers.cmake" "${layers}")
  string(JOIN "\n" extra ${ARG_DECLARED})
  file(WRITE "${root}/declared.cmake" "${base_declared}${extra}\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DLAYERS=${root}/layers.cmake -DDECLARED=${root}/declared.cmake
            -DRULES=${root}/rules.txt -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(count_matters TRUE)
  if(ARG_LAYERS)
    set(count_matters FALSE)
  endif()
  judge(${name} "${result}" "${out}${err}" "${ARG_EXPECT}" ${count_matters})
  set(failures ${failures} PARENT_SCOPE)
  set_property(GLOBAL PROPERTY raw_paths "")
endfunction()

# build_case(<name> [FILES <path>>include...] [LINKS <library>:<declaration>...] [PARTS <cmake text>]
#            [EXPECT <regex>...])
# Every build case builds in one folder, configured once (a Release build, which defines NDEBUG as such builds do):
# each case changes what differs from the last.
function(build_case name)
  if(DEFINED ONLY AND NOT name MATCHES "${ONLY}")
    set_property(GLOBAL PROPERTY raw_paths "")
    return()
  endif()
  cmake_parse_arguments(ARG "" "PARTS" "FILES;LINKS;EXPECT" ${ARGN})
  set(root "${WORK}/tree")
  write_tree("${root}" sources ${ARG_FILES})
  write_if_changed("${root}/layers.cmake" "${base_layers}${ARG_PARTS}")
  set(text "cmake_minimum_required(VERSION 3.25)\nproject(layering_case LANGUAGES CXX)\n")
  string(APPEND text "set(CMAKE_UNITY_BUILD ${UNITY})\nset(CMAKE_UNITY_BUILD_BATCH_SIZE 8)\n")
  # The libraries' archives by the compiler's own archiver where it has one (gcc-ar): plain ar loads every linker
  # plugin installed to look at each object (an LLVM one takes a tenth of a second to load), twice per archive.
  string(APPEND text "foreach(tool AR RANLIB)\n  if(CMAKE_CXX_COMPILER_\${tool})\n"
                     "    set(CMAKE_\${tool} \${CMAKE_CXX_COMPILER_\${tool}})\n  endif()\nendforeach()\n")
  string(APPEND text "include(${cmake_dir}/Tessaroll.cmake)\ninclude(${cmake_dir}/Layering.cmake)\n")
  string(APPEND text "include(\${CMAKE_SOURCE_DIR}/layers.cmake)\n")
  foreach(library IN LISTS libraries)
    set(declaration "")
    foreach(entry IN LISTS base_links ARG_LINKS)
      if(entry MATCHES "^${library}:(.*)$")
        set(declaration "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    set(own ${sources})
    list(FILTER own INCLUDE REGEX "^src/${library}/")
    list(JOIN own " " own)
    string(APPEND text "tessaroll_library(${library} SOURCES ${own} ${declaration})\n")
  endforeach()
  string(APPEND text "tessaroll_layering_check(LAYERS \${CMAKE_SOURCE_DIR}/layers.cmake CHECKER \"${CHECKER}\")\n")
  write_if_changed("${root}/CMakeLists.txt" "${text}")

  set(build "${WORK}/build")
  if(NOT EXISTS "${build}/CMakeCache.txt")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S ${root} -B ${build} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
              -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "case ${name}: the small project does not configure:\n${out}${err}")
    endif()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  judge(${name} "${result}" "${out}${err}" "${ARG_EXPECT}" TRUE)
  set(failures ${failures} PARENT_SCOPE)
  set_property(GLOBAL PROPERTY raw_paths "")
endfunction()

if(NOT CHECKER)
  declared_case(clean)
  declared_case(declared_dependency_outside_the_table
    DECLARED [[set(TESSAROLL_DECLARED_side_ALL "mid")]]
    EXPECT "library side links mid, which the layering table does not allow it")
  declared_case(folder_without_library
    FILES "src/extra/e.cpp>base/b.h" "src/extra/e.inc"
    EXPECT "src/extra/e.cpp lies in no library's folder" "src/extra/e.inc lies in no library's folder")
  declared_case(library_not_in_table
    DECLARED [[list(APPEND TESSAROLL_BUILT_LIBRARIES stray)]]
    EXPECT "library stray is not in the layering table")
  declared_case(folder_of_a_library_not_built
    FILES "src/side/t.cpp>base/b.h"
    DECLARED [[unset(TESSAROLL_DECLARED_side_ALL)]] [[unset(TESSAROLL_DECLARED_side_PUBLIC)]]
    EXPECT "src/side/s.cpp: its folder belongs to library side, which the build does not make")
  declared_case(cycle_in_table
    LAYERS [=[
tessaroll_layer(base FOLDERS src/base USES mid)
tessaroll_layer(mid FOLDERS src/mid USES base)
]=]
    EXPECT "Layer base uses mid, which is not declared before it")
  declared_case(file_in_no_part
    PARTS [=[
tessaroll_layer_part(mid low FOLDERS src/mid/low)
tessaroll_layer_part(mid high FOLDERS src/mid/high USES low)
]=]
    FILES ${mid_part_files}
    EXPECT "src/mid/a.h lies in no part of library mid"
           "src/mid/a.cpp lies in no part of library mid")
  declared_case(part_order_in_table
    LAYERS "${base_layers}tessaroll_layer_part(mid low FOLDERS src/mid/low USES high)\n"
    EXPECT "Part mid/low uses high, which is not declared before it")
  declared_case(part_outside_its_library
    LAYERS "${base_layers}tessaroll_layer_part(mid low FOLDERS src/base/low)\n"
    EXPECT "Part mid/low: folder src/base/low is not inside library mid")
else()
  # "<file> includes <header> (itself or through headers) of <what>": the start of every include problem.
  macro(includes file header)
    set(includes_text "${file} includes ${header} \\(itself or through headers\\) of")
  endmacro()

  build_case(clean)
  build_case(parts_in_order
    PARTS "${mid_parts}"
    FILES ${mid_part_files} "src/mid/m.cpp>mid/high/h.h>mid/low/l.h")
  build_case(header_named_by_a_macro_counts_as_the_header
    FILES "src/top/m.cpp>=TOP_HEADER" "src/side/s.cpp>base/b.h>=SIDE_HEADER"
    EXPECT "src/side/s.cpp includes src/mid/a.h .* of library mid, which side may not use")

  includes(src/side/s.cpp src/mid/a.h)
  set(sideways "${includes_text} library mid, which side may not use")
  build_case(sideways FILES "src/side/s.cpp>mid/a.h" EXPECT "${sideways}")
  build_case(relative_path_counts_too FILES "src/side/s.cpp>../mid/a.h" EXPECT "${sideways}")
  build_case(angle_brackets_count_too
    FILES "src/side/s.cpp><mid/a.h><base/b.h>cstddef" "src/top/b.cpp><top/t.h"
    EXPECT "${sideways}")
  # What the compiler reads, however the include is written: after a comment holding an unbalanced
  # bracket, with a comment inside the directive, continued on the next line, as #import, or inside a
  # file of another kind that the source includes.
  raw_file(src/side/s.cpp "#include \"base/b.h\"\n// clamped to [0, 1)\n#include \"mid/a.h\"\n")
  build_case(after_a_bracket_in_a_comment EXPECT "${sideways}")
  raw_file(src/side/s.cpp "#include/**/\"mid/a.h\"\n")
  build_case(comment_inside_the_directive EXPECT "${sideways}")
  raw_file(src/side/s.cpp "#include \\\n  \"mid/a.h\"\n")
  build_case(directive_continued_on_the_next_line EXPECT "${sideways}")
  raw_file(src/side/s.cpp "#import \"mid/a.h\"\n")
  build_case(import_directive EXPECT "${sideways}")
  raw_file(src/side/s.cpp "#include \"more.inc\"\n")
  raw_file(src/side/more.inc "#include \"mid/a.h\"\n")
  includes(src/side/more.inc src/mid/a.h)
  build_case(inside_an_included_file_of_another_kind
    EXPECT "${sideways}" "${includes_text} library mid, which side may not use, preprocessed on its own")

  includes(src/base/b.cpp src/mid/a.h)
  set(upward_from_base "${includes_text} library mid, which base may not use")
  includes(src/base/b.h src/mid/a.h)
  set(upward_from_base_header "${includes_text} library mid, which base may not use, preprocessed on its own")
  build_case(upward
    FILES "src/base/b.h>mid/a.h"
    EXPECT "${upward_from_base}" "${sideways}" "${upward_from_base_header}")
  # A header of a lower library that only a higher one's files include is judged as its own library's.
  includes(src/base/probe.h src/mid/a.h)
  build_case(header_included_only_from_above
    FILES "src/base/probe.h>mid/a.h" "src/top/p.cpp>base/probe.h"
    EXPECT "${includes_text} library mid, which base may not use, preprocessed on its own with NDEBUG")
  # An include that only a build without NDEBUG reads (this one defines it, as Release builds do).
  raw_file(src/side/s.cpp "#include \"base/b.h\"\n#ifndef NDEBUG\n#include \"mid/a.h\"\n#endif\n")
  build_case(include_behind_ifndef_NDEBUG EXPECT "${sideways}, preprocessed on its own without NDEBUG")
  includes(src/top/u.cpp src/side/s.h)
  build_case(allowed_but_not_declared
    FILES "src/side/s.cpp>base/b.h" "src/top/u.cpp>side/s.h" "src/side/s.h"
    EXPECT "${includes_text} library side, which top may not use")
  set(not_declared "does not declare, nor any library it declares passes on")
  includes(src/top/t.cpp src/mid/a.h)
  set(top_mid "${includes_text} library mid, which top ${not_declared}")
  includes(src/top/t.cpp src/base/b.h)
  set(top_base "${includes_text} library base, which top ${not_declared}")
  includes(src/user/u.cpp src/mid/a.h)
  set(user_mid "${includes_text} library mid, which user ${not_declared}")
  includes(src/user/u.cpp src/base/b.h)
  set(user_base "${includes_text} library base, which user ${not_declared}")
  includes(src/top/t.h src/mid/a.h)
  set(top_header_mid "${includes_text} library mid, which top ${not_declared}")
  includes(src/top/t.h src/base/b.h)
  set(top_header_base "${includes_text} library base, which top ${not_declared}")
  build_case(below_but_undeclared LINKS "top:"
    EXPECT "${top_mid}" "${top_base}" "${user_mid}" "${user_base}" "${top_header_mid}" "${top_header_base}")
  # A header includes what its library declares PRIVATE only: its users' files reach what they do not declare.
  build_case(header_needs_public LINKS "top:PRIVATE_DEPS mid" EXPECT "${user_mid}" "${user_base}")
  build_case(private_dependency_is_not_passed_on LINKS "mid:PRIVATE_DEPS base"
    EXPECT "${top_base}" "${user_base}" "${top_header_base}")

  # Across the parts of a library. In a unity build the files of part low come after h.cpp, which opens
  # h.h first: they are judged by their own part only when batched apart from it.
  includes(src/mid/low/up.cpp src/mid/high/h.h)
  set(up_high "${includes_text} part high of library mid, which part low may not use")
  build_case(part_includes_a_part_above_it
    PARTS "${mid_parts}"
    FILES ${mid_part_files} "src/mid/low/up.cpp>mid/high/h.h" "src/mid/low/up.h>../high/g.h"
          "src/mid/high/g.h>mid/low/l.h" "src/mid/low/w.cpp>up.h"
    EXPECT "${up_high}" "src/mid/low/w.cpp includes src/mid/high/g.h .* which part low may not use"
           "src/mid/low/up.h includes src/mid/high/g.h .* which part low may not use, preprocessed on its own")
  build_case(angle_brackets_across_parts
    PARTS "${mid_parts}"
    FILES ${mid_part_files} "src/mid/low/up.cpp><mid/high/h.h><mid/low/l.h"
    EXPECT "${up_high}")
  includes(src/mid/high/r.cpp src/mid/a.h)
  build_case(part_includes_the_library_folder_above_it
    PARTS "${mid_parts}"
    FILES ${mid_part_files} "src/mid/high/r.cpp>mid/a.h"
    EXPECT "${includes_text} part rest of library mid, which part high may not use")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering case(s) failed")
endif()
message(STATUS "layering check: every case reported as expected")
