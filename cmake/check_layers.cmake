# Holds the tree and the libraries' declared dependencies to the layering table, and writes the rules the
# build's include check reads (cmake/layering_check.cpp). Run as
#   cmake -DROOT=<source root> -DLAYERS=<table> -DDECLARED=<declared dependencies> [-DRULES=<rules>]
#         -P check_layers.cmake
# DECLARED is the file the build writes (tessaroll_write_declared_dependencies). Fails, naming each one,
# when
#   - a file under src/ lies in no library's folder;
#   - a library is built that the table does not know, or from a folder with no library;
#   - a library declares a dependency on a library the table does not allow it;
#   - in a library split into parts (tessaroll_layer_part), a file lies in none of its parts.
# Otherwise writes RULES: for each library its folders, the libraries the table lets it use, those its
# declared dependencies reach (its own, and what those pass on as PUBLIC), and its parts with their
# folders and the parts each may use. What the files include is the include check's: it reads what the
# compiler opened for each object, and for each file of a library run through the preprocessor on its own.
cmake_minimum_required(VERSION 3.25)
foreach(var ROOT LAYERS DECLARED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers.cmake needs -D${var}=...")
  endif()
endforeach()
get_filename_component(ROOT "${ROOT}" REALPATH)

include(${CMAKE_CURRENT_LIST_DIR}/Layering.cmake)
include(${LAYERS})
include(${DECLARED})

set(problems)
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

# Folder -> library.
set(folders)
foreach(layer IN LISTS TESSAROLL_LAYERS)
  foreach(folder IN LISTS TESSAROLL_LAYER_${layer}_FOLDERS)
    list(APPEND folders ${folder})
    set(owner_${folder} ${layer})
  endforeach()
endforeach()

# The library whose folder holds <path> (absolute), or empty: the longest folder that contains it.
function(layer_of path out)
  file(RELATIVE_PATH rel "${ROOT}" "${path}")
  set(best "")
  set(best_length 0)
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" length)
    string(FIND "${rel}/" "${folder}/" position)
    if(position EQUAL 0 AND length GREATER best_length)
      set(best ${owner_${folder}})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The part of <library> whose folder holds <path> (absolute), or empty: the longest folder that contains it.
function(part_of path library out)
  file(RELATIVE_PATH rel "${ROOT}" "${path}")
  set(best "")
  set(best_length 0)
  foreach(part IN LISTS TESSAROLL_LAYER_${library}_PARTS)
    foreach(folder IN LISTS TESSAROLL_PART_${library}_${part}_FOLDERS)
      string(LENGTH "${folder}" length)
      string(FIND "${rel}/" "${folder}/" position)
      if(position EQUAL 0 AND length GREATER best_length)
        set(best ${part})
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Libraries built that the table does not know.
foreach(library IN LISTS TESSAROLL_BUILT_LIBRARIES)
  if(NOT TESSAROLL_LAYER_${library})
    problem("library ${library} is not in the layering table (${LAYERS})")
  endif()
endforeach()

# What each built library reaches through its declared dependencies: reach_public (what its headers may
# include: the PUBLIC dependencies and what those pass on) and reach_all (what its sources may include).
# The table is in order of building, so the libraries a library declares have their reach already.
foreach(layer IN LISTS TESSAROLL_LAYERS)
  if(NOT DEFINED TESSAROLL_DECLARED_${layer}_ALL)
    continue()
  endif()
  foreach(kind ALL PUBLIC)
    foreach(dependency IN LISTS TESSAROLL_DECLARED_${layer}_${kind})
      if(NOT TESSAROLL_LAYER_${dependency})
        continue()  # a system library, or one outside the table
      endif()
      list(FIND TESSAROLL_LAYER_${layer}_ALLOWED ${dependency} index)
      if(kind STREQUAL "ALL" AND index EQUAL -1)
        problem("library ${layer} links ${dependency}, which the layering table does not allow it")
      endif()
      string(TOLOWER ${kind} lower)
      list(APPEND reach_${lower}_${layer} ${dependency} ${reach_public_${dependency}})
    endforeach()
  endforeach()
endforeach()

# Every file of every library, and every file under src/.
set(sources)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${ROOT}/${folder}/*")
  list(APPEND sources ${found})
endforeach()
file(GLOB_RECURSE found LIST_DIRECTORIES false "${ROOT}/src/*")
list(APPEND sources ${found})
list(FILTER sources INCLUDE REGEX "\\.(h|hh|hpp|hxx|inl|inc|ipp|tcc|c|cc|cpp|cxx)$")
list(REMOVE_DUPLICATES sources)
list(SORT sources)

set(unbuilt_reported)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH rel "${ROOT}" "${source}")
  layer_of("${source}" layer)
  if(layer STREQUAL "")
    problem("${rel} lies in no library's folder: add its folder to the layering table (${LAYERS})")
    continue()
  endif()
  if(NOT DEFINED TESSAROLL_DECLARED_${layer}_ALL)
    list(FIND unbuilt_reported ${layer} index)
    if(index EQUAL -1)
      list(APPEND unbuilt_reported ${layer})
      problem("${rel}: its folder belongs to library ${layer}, which the build does not make")
    endif()
    continue()
  endif()
  if(TESSAROLL_LAYER_${layer}_PARTS)
    part_of("${source}" ${layer} part)
    if(part STREQUAL "")
      problem("${rel} lies in no part of library ${layer}: add its folder to the library's parts (${LAYERS})")
    endif()
  endif()
endforeach()

list(LENGTH sources count)
if(problems)
  foreach(text IN LISTS problems)
    message(NOTICE "layering: ${text}")
  endforeach()
  list(LENGTH problems n)
  message(FATAL_ERROR "${n} layering problem(s) in ${count} files")
endif()

if(DEFINED RULES)
  # One record a line, its fields separated by tabs (paths may hold spaces).
  string(ASCII 9 tab)
  set(text "# Written by cmake/check_layers.cmake from ${LAYERS}\nroot${tab}${ROOT}\ncovered${tab}src\n")
  foreach(layer IN LISTS TESSAROLL_LAYERS)
    foreach(kind library allowed declared)
      if(kind STREQUAL "library")
        set(values ${TESSAROLL_LAYER_${layer}_FOLDERS})
      elseif(kind STREQUAL "allowed")
        set(values ${TESSAROLL_LAYER_${layer}_ALLOWED})
      else()
        set(values ${reach_all_${layer}})
      endif()
      list(REMOVE_DUPLICATES values)
      list(JOIN values "${tab}" values)
      string(APPEND text "${kind}${tab}${layer}${tab}${values}\n")
    endforeach()
    foreach(part IN LISTS TESSAROLL_LAYER_${layer}_PARTS)
      list(JOIN TESSAROLL_PART_${layer}_${part}_FOLDERS "${tab}" folders)
      list(JOIN TESSAROLL_PART_${layer}_${part}_ALLOWED "${tab}" allowed)
      string(APPEND text "part${tab}${layer}${tab}${part}${tab}${folders}\n")
      string(APPEND text "part-allowed${tab}${layer}${tab}${part}${tab}${allowed}\n")
    endforeach()
  endforeach()
  file(WRITE "${RULES}" "${text}")
else()
  message(STATUS "layering: ${count} files and the declared dependencies keep to the table")
endif()
