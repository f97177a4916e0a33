# Runs the layering check (cmake/check_layers.cmake) over small trees and checks what it reports. Run as
#   cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
# Every case starts from one tree that keeps to its table:
#   base;  mid uses base;  top uses mid;  side uses base
# with each library declaring what its files include (mid: base PUBLIC; top: mid PUBLIC; side: base),
# then adds or replaces files ("path>include>include...") and declared dependencies, and names what the
# check must report (nothing, or each problem as a regular expression). An include is written in quotes,
# or in angle brackets when it is one lower-case word (a system header) or starts with "<" ("<mid/a.h");
# one that starts with "=" is a macro ("=HEADER" writes #include HEADER). PARTS adds lines to the table
# (the parts of a library); LAYERS replaces it.
cmake_minimum_required(VERSION 3.25)

set(base_layers [=[
tessaroll_layer(base FOLDERS src/base)
tessaroll_layer(mid FOLDERS src/mid USES base)
tessaroll_layer(top FOLDERS src/top USES mid)
tessaroll_layer(side FOLDERS src/side USES base)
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
set(TESSAROLL_BUILT_LIBRARIES "base;mid;top;side")
]=])
set(base_files
  "src/base/b.h>vector"
  "src/mid/a.h>base/b.h"
  "src/mid/a.cpp>mid/a.h>generated/not_here.h"
  "src/top/t.h>mid/a.h"
  "src/top/t.cpp>top/t.h>base/b.h"
  "src/side/s.cpp>base/b.h")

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
  "src/top/u.cpp>mid/high/h.h>mid/low/l.h")

set(failures 0)
set(case_number 0)

# layering_case(<name> [FILES <path>>include...] [DECLARED <cmake line>...] [LAYERS <cmake text>]
#               [PARTS <cmake text>] [EXPECT <regex>...])
function(layering_case name)
  cmake_parse_arguments(ARG "" "LAYERS;PARTS" "FILES;DECLARED;EXPECT" ${ARGN})
  set(root "${WORK}/${name}")
  file(REMOVE_RECURSE "${root}")
  foreach(entry IN LISTS base_files ARG_FILES)
    string(REPLACE ">" ";" parts "${entry}")
    list(POP_FRONT parts path)
    set(text "")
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
    file(WRITE "${root}/${path}" "${text}")
  endforeach()
  set(layers "${base_layers}${ARG_PARTS}")
  if(ARG_LAYERS)
    set(layers "${ARG_LAYERS}")
  endif()
  file(WRITE "${root}/layers.cmake" "${layers}")
  string(JOIN "\n" extra ${ARG_DECLARED})
  file(WRITE "${root}/declared.cmake" "${base_declared}${extra}\n")

  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DLAYERS=${root}/layers.cmake -DDECLARED=${root}/declared.cmake
            -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(out "${out}${err}")
  string(REGEX MATCHALL "layering: [^\n]*" reported "${out}")
  list(FILTER reported EXCLUDE REGEX "keep to the table")
  list(LENGTH reported reported_count)
  list(LENGTH ARG_EXPECT expected_count)

  set(ok TRUE)
  if(expected_count EQUAL 0 AND NOT result EQUAL 0)
    set(ok FALSE)
  endif()
  if(expected_count GREATER 0 AND result EQUAL 0)
    set(ok FALSE)
  endif()
  if(NOT reported_count EQUAL expected_count AND NOT ARG_LAYERS)
    set(ok FALSE)
  endif()
  foreach(expected IN LISTS ARG_EXPECT)
    if(NOT out MATCHES "${expected}")
      set(ok FALSE)
    endif()
  endforeach()
  if(NOT ok)
    message(NOTICE "case ${name}: expected [${ARG_EXPECT}], the check exited ${result} with:\n${out}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

layering_case(clean)
layering_case(upward
  FILES "src/base/b.h>mid/a.h"
  EXPECT "src/base/b.h includes \"mid/a.h\" of library mid, which base may not use")
layering_case(sideways
  FILES "src/side/s.cpp>mid/a.h"
  EXPECT "src/side/s.cpp includes \"mid/a.h\" of library mid, which side may not use")
layering_case(relative_path_counts_too
  FILES "src/side/s.cpp>../mid/a.h"
  EXPECT "src/side/s.cpp includes \"../mid/a.h\" of library mid, which side may not use")
layering_case(angle_brackets_count_too
  FILES "src/side/s.cpp><mid/a.h><base/b.h>vector" "src/top/b.cpp><top/t.h"
  EXPECT "src/side/s.cpp includes <mid/a.h> of library mid, which side may not use")
layering_case(header_named_by_a_macro
  FILES "src/side/s.cpp>base/b.h>=SIDE_HEADER"
  EXPECT "src/side/s.cpp: \"#include SIDE_HEADER\" names its header through a macro")
layering_case(allowed_but_not_declared
  FILES "src/side/s.cpp>base/b.h" "src/top/u.cpp>side/s.h" "src/side/s.h"
  DECLARED [[set(TESSAROLL_DECLARED_top_ALL "mid")]]
  EXPECT "src/top/u.cpp includes \"side/s.h\" of library side, which top may not use")
layering_case(below_but_undeclared
  DECLARED [[set(TESSAROLL_DECLARED_top_ALL "")]] [[set(TESSAROLL_DECLARED_top_PUBLIC "")]]
  EXPECT "src/top/t.h includes \"mid/a.h\" of library mid, which top does not declare"
         "src/top/t.cpp includes \"base/b.h\" of library base, which top does not declare")
layering_case(header_needs_public
  DECLARED [[set(TESSAROLL_DECLARED_top_PUBLIC "")]]
  EXPECT "src/top/t.h is a header and includes \"mid/a.h\" of library mid, which top declares PRIVATE only")
layering_case(private_dependency_is_not_passed_on
  DECLARED [[set(TESSAROLL_DECLARED_mid_PUBLIC "")]]
  EXPECT "src/mid/a.h is a header and includes \"base/b.h\" of library base, which mid declares PRIVATE only"
         "src/top/t.cpp includes \"base/b.h\" of library base, which top does not declare")
layering_case(declared_dependency_outside_the_table
  DECLARED [[set(TESSAROLL_DECLARED_side_ALL "mid")]]
  EXPECT "library side links mid, which the layering table does not allow it")
layering_case(folder_without_library
  FILES "src/extra/e.cpp>base/b.h"
  EXPECT "src/extra/e.cpp lies in no library's folder")
layering_case(library_not_in_table
  DECLARED [[list(APPEND TESSAROLL_BUILT_LIBRARIES stray)]]
  EXPECT "library stray is not in the layering table")
layering_case(folder_of_a_library_not_built
  FILES "src/side/t.cpp>base/b.h"
  DECLARED [[unset(TESSAROLL_DECLARED_side_ALL)]] [[unset(TESSAROLL_DECLARED_side_PUBLIC)]]
  EXPECT "src/side/s.cpp: its folder belongs to library side, which the build does not make")
layering_case(cycle_in_table
  LAYERS [=[
tessaroll_layer(base FOLDERS src/base USES mid)
tessaroll_layer(mid FOLDERS src/mid USES base)
]=]
  EXPECT "Layer base uses mid, which is not declared before it")
layering_case(parts_in_order
  PARTS "${mid_parts}"
  FILES ${mid_part_files} "src/mid/m.cpp>mid/high/h.h>mid/low/l.h")
layering_case(part_includes_a_part_above_it
  PARTS "${mid_parts}"
  FILES ${mid_part_files} "src/mid/low/up.cpp>mid/high/h.h" "src/mid/low/up.h>../high/h.h"
  EXPECT "src/mid/low/up.cpp includes \"mid/high/h.h\" of part high of library mid, which part low may not use"
         "src/mid/low/up.h includes \"../high/h.h\" of part high of library mid, which part low may not use")
layering_case(angle_brackets_across_parts
  PARTS "${mid_parts}"
  FILES ${mid_part_files} "src/mid/low/up.cpp><mid/high/h.h><mid/low/l.h"
  EXPECT "src/mid/low/up.cpp includes <mid/high/h.h> of part high of library mid, which part low may not use")
layering_case(part_includes_the_library_folder_above_it
  PARTS "${mid_parts}"
  FILES ${mid_part_files} "src/mid/high/r.cpp>mid/a.h"
  EXPECT "src/mid/high/r.cpp includes \"mid/a.h\" of part rest of library mid, which part high may not use")
layering_case(file_in_no_part
  PARTS [=[
tessaroll_layer_part(mid low FOLDERS src/mid/low)
tessaroll_layer_part(mid high FOLDERS src/mid/high USES low)
]=]
  FILES ${mid_part_files}
  EXPECT "src/mid/a.h lies in no part of library mid"
         "src/mid/a.cpp lies in no part of library mid")
layering_case(part_order_in_table
  LAYERS "${base_layers}tessaroll_layer_part(mid low FOLDERS src/mid/low USES high)\n"
  EXPECT "Part mid/low uses high, which is not declared before it")
layering_case(part_outside_its_library
  LAYERS "${base_layers}tessaroll_layer_part(mid low FOLDERS src/base/low)\n"
  EXPECT "Part mid/low: folder src/base/low is not inside library mid")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering case(s) failed")
endif()
message(STATUS "layering check: every case reported as expected")
