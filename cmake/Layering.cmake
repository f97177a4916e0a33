# The layering of the libraries: which library may use which, and, inside a library split into ordered
# parts, which folder may include which. cmake/layers.cmake holds the table; the build reads it here, and
# checks against it every library's declared dependencies (cmake/check_layers.cmake) and what the compiler
# opened for every object (cmake/layering_check.cpp): see tessaroll_layering_check. The table's macros are
# usable in project and script mode.

# tessaroll_layer(<library> [FOLDERS <folder>...] [USES <library>...])
# Declares <library>, the folders (relative to the source root) whose files belong to it, and the
# libraries it may use directly. It may also use whatever those may use. A library may name only
# libraries declared before it, so the table is in order of building and the graph has no cycles.
macro(tessaroll_layer name)
  cmake_parse_arguments(_TL "" "" "FOLDERS;USES" ${ARGN})
  if(TESSAROLL_LAYER_${name})
    message(FATAL_ERROR "Layer ${name} is declared twice")
  endif()
  set(TESSAROLL_LAYER_${name} TRUE)
  set(TESSAROLL_LAYER_${name}_FOLDERS ${_TL_FOLDERS})
  set(TESSAROLL_LAYER_${name}_USES ${_TL_USES})
  set(TESSAROLL_LAYER_${name}_ALLOWED)
  foreach(_tl_use IN LISTS _TL_USES)
    if(NOT TESSAROLL_LAYER_${_tl_use})
      message(FATAL_ERROR "Layer ${name} uses ${_tl_use}, which is not declared before it")
    endif()
    list(APPEND TESSAROLL_LAYER_${name}_ALLOWED ${_tl_use} ${TESSAROLL_LAYER_${_tl_use}_ALLOWED})
  endforeach()
  if(TESSAROLL_LAYER_${name}_ALLOWED)
    list(REMOVE_DUPLICATES TESSAROLL_LAYER_${name}_ALLOWED)
  endif()
  list(APPEND TESSAROLL_LAYERS ${name})
endmacro()

# tessaroll_layer_part(<library> <part> FOLDERS <folder>... [USES <part>...])
# Orders the folders inside one library: declares <part> of <library> (declared before it), the folders
# (inside the library's own) whose files belong to it, and the parts of the same library it may include
# directly, and through them whatever those may include. A part may name only parts declared before it,
# so the parts of a library stand in one order. Once a library has parts, each of its files must lie in
# one of them (the longest folder that holds it).
macro(tessaroll_layer_part library part)
  cmake_parse_arguments(_TLP "" "" "FOLDERS;USES" ${ARGN})
  if(NOT TESSAROLL_LAYER_${library})
    message(FATAL_ERROR "Part ${library}/${part}: library ${library} is not declared before it")
  endif()
  if(TESSAROLL_PART_${library}_${part})
    message(FATAL_ERROR "Part ${library}/${part} is declared twice")
  endif()
  if(NOT _TLP_FOLDERS)
    message(FATAL_ERROR "Part ${library}/${part} names no folder")
  endif()
  foreach(_tlp_folder IN LISTS _TLP_FOLDERS)
    set(_tlp_inside FALSE)
    foreach(_tlp_own IN LISTS TESSAROLL_LAYER_${library}_FOLDERS)
      string(FIND "${_tlp_folder}/" "${_tlp_own}/" _tlp_position)
      if(_tlp_position EQUAL 0)
        set(_tlp_inside TRUE)
      endif()
    endforeach()
    if(NOT _tlp_inside)
      message(FATAL_ERROR "Part ${library}/${part}: folder ${_tlp_folder} is not inside library ${library}")
    endif()
  endforeach()
  set(TESSAROLL_PART_${library}_${part} TRUE)
  set(TESSAROLL_PART_${library}_${part}_FOLDERS ${_TLP_FOLDERS})
  set(TESSAROLL_PART_${library}_${part}_ALLOWED)
  foreach(_tlp_use IN LISTS _TLP_USES)
    if(NOT TESSAROLL_PART_${library}_${_tlp_use})
      message(FATAL_ERROR "Part ${library}/${part} uses ${_tlp_use}, which is not declared before it")
    endif()
    list(APPEND TESSAROLL_PART_${library}_${part}_ALLOWED ${_tlp_use} ${TESSAROLL_PART_${library}_${_tlp_use}_ALLOWED})
  endforeach()
  if(TESSAROLL_PART_${library}_${part}_ALLOWED)
    list(REMOVE_DUPLICATES TESSAROLL_PART_${library}_${part}_ALLOWED)
  endif()
  list(APPEND TESSAROLL_LAYER_${library}_PARTS ${part})
endmacro()

# tessaroll_write_declared_dependencies(<file>)
# Writes, for every layer that is a target, the libraries it links (all of them, and those its users
# inherit), and the list of libraries made with tessaroll_library, for the layering check to read.
function(tessaroll_write_declared_dependencies file)
  set(text "# Written by the build: the dependencies each library declares.\n")
  foreach(layer IN LISTS TESSAROLL_LAYERS)
    if(NOT TARGET ${layer})
      continue()
    endif()
    get_target_property(type ${layer} TYPE)
    get_target_property(public ${layer} INTERFACE_LINK_LIBRARIES)
    if(NOT public)
      set(public)
    endif()
    # A static library's private dependencies appear among its interface ones as $<LINK_ONLY:...>:
    # they are linked into its users, but their headers are not theirs to include.
    list(FILTER public EXCLUDE REGEX "^\\$<LINK_ONLY:")
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(all ${public})
    else()
      get_target_property(all ${layer} LINK_LIBRARIES)
      if(NOT all)
        set(all)
      endif()
    endif()
    string(APPEND text "set(TESSAROLL_DECLARED_${layer}_ALL \"${all}\")\n")
    string(APPEND text "set(TESSAROLL_DECLARED_${layer}_PUBLIC \"${public}\")\n")
  endforeach()
  get_property(libraries GLOBAL PROPERTY TESSAROLL_LIBRARIES)
  string(APPEND text "set(TESSAROLL_BUILT_LIBRARIES \"${libraries}\")\n")
  file(WRITE ${file} "${text}")
endfunction()

# tessaroll_layering_check(LAYERS <table> [CHECKER <program>] [BEFORE <target>...])
# Makes the build check what the files of every library include, after the last target is declared (it
# reads what each declares). Steps of the target `layering` (built by default): cmake/check_layers.cmake
# holds the tree and the declared dependencies to the table and writes the rules; every file of every library
# is run through the preprocessor on its own, once with NDEBUG defined and once without (see
# tessaroll_layering_files); the include check (cmake/layering_check.cpp, or CHECKER when given) then reads the
# files the compiler opened for each of those runs, and for every object of every target made from a library's
# folder, as the build recorded them (Ninja's dependency log, or the dependency file beside each output), and
# fails the build on a file that includes a header of a library or part it may not use. The BEFORE targets link
# only once the check has passed. Objects of a unity build that would batch files of different libraries or parts
# are batched apart (see tessaroll_layering_batches).
function(tessaroll_layering_check)
  cmake_parse_arguments(ARG "" "LAYERS;CHECKER" "BEFORE" ${ARGN})
  set(dir ${PROJECT_BINARY_DIR}/layering)
  tessaroll_write_declared_dependencies(${dir}/declared.cmake)

  set(folders)
  foreach(layer IN LISTS TESSAROLL_LAYERS)
    list(APPEND folders ${TESSAROLL_LAYER_${layer}_FOLDERS})
  endforeach()
  set(targets)
  tessaroll_compiled_targets(candidates)
  foreach(target IN LISTS candidates)
    # The libraries of the table, and the other targets made in a library's folder (its programs).
    if(target IN_LIST TESSAROLL_LAYERS)
      list(APPEND targets ${target})
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source_dir})
    foreach(folder IN LISTS folders)
      string(FIND "${relative}/" "${folder}/" position)
      if(position EQUAL 0)
        list(APPEND targets ${target})
        break()
      endif()
    endforeach()
  endforeach()

  set(objects)
  set(listed)
  foreach(target IN LISTS targets)
    tessaroll_layering_batches(${target})
    list(APPEND objects "$<TARGET_OBJECTS:${target}>")
    string(APPEND listed "$<JOIN:$<TARGET_OBJECTS:${target}>,\n>\n")
  endforeach()
  file(GENERATE OUTPUT ${dir}/objects.txt CONTENT "${listed}")
  tessaroll_layering_files(${dir} "${targets}" files)
  list(JOIN files "\n" listed)
  file(GENERATE OUTPUT ${dir}/files.txt CONTENT "${listed}\n")

  set(checker ${ARG_CHECKER})
  if(NOT checker)
    add_executable(tessaroll_layering_check ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/layering_check.cpp)
    set(checker tessaroll_layering_check)
  endif()
  if(CMAKE_GENERATOR MATCHES "Ninja")
    # Ninja keeps what the compiler reports in its log and removes the dependency files.
    set(source --ninja-log ${CMAKE_BINARY_DIR}/.ninja_deps)
  else()
    set(source --depfiles)
  endif()

  add_custom_command(OUTPUT ${dir}/rules.txt
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DLAYERS=${ARG_LAYERS} -DDECLARED=${dir}/declared.cmake
            -DRULES=${dir}/rules.txt -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layers.cmake
    DEPENDS ${ARG_LAYERS} ${dir}/declared.cmake ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layers.cmake
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Layering.cmake
    COMMENT "Checking the libraries and their declared dependencies against the layering table"
    VERBATIM)
  add_custom_command(OUTPUT ${dir}/checked
    COMMAND ${checker} --rules ${dir}/rules.txt --objects ${dir}/objects.txt --files ${dir}/files.txt ${source}
            --build-dir ${CMAKE_BINARY_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/checked
    DEPENDS ${checker} ${dir}/rules.txt ${dir}/objects.txt ${dir}/files.txt ${objects} ${files}
    COMMENT "Checking what the libraries' files include against the layering table"
    VERBATIM)
  add_custom_target(layering ALL DEPENDS ${dir}/checked)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    # The check waits for the objects only, so a target that links after it makes no cycle.
    foreach(target IN LISTS ARG_BEFORE)
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/checked)
    endforeach()
  else()
    # Other generators order only whole targets.
    add_dependencies(layering ${targets})
  endif()
endfunction()

# tessaroll_compiled_targets(<out>)
# Sets <out> to every target of the project that compiles sources (libraries and programs), folder by folder.
function(tessaroll_compiled_targets out)
  set(targets)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirectories})
    get_property(candidates DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS candidates)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        list(APPEND targets ${target})
      endif()
    endforeach()
  endwhile()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# tessaroll_language_flags(<language> <compiler> <flags>)
# Sets <compiler> to the compiler of <language> (C or CXX; the C++ compiler where the project has no C compiler)
# and <flags> to the flags every object of the language gets from the build type and the language standard: what
# the build's own runs of the compiler on a single file start from.
function(tessaroll_language_flags language compiler_out flags_out)
  set(compiler ${CMAKE_CXX_COMPILER})
  set(flags)
  if(CMAKE_${language}_COMPILER)
    set(compiler ${CMAKE_${language}_COMPILER})
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_${language}_FLAGS} ${CMAKE_${language}_FLAGS_${config}}")
    set(standard ${CMAKE_${language}_STANDARD})
    if(standard)
      if(CMAKE_${language}_EXTENSIONS OR NOT DEFINED CMAKE_${language}_EXTENSIONS)
        list(APPEND flags ${CMAKE_${language}${standard}_EXTENSION_COMPILE_OPTION})
      else()
        list(APPEND flags ${CMAKE_${language}${standard}_STANDARD_COMPILE_OPTION})
      endif()
    endif()
  endif()
  set(${compiler_out} ${compiler} PARENT_SCOPE)
  set(${flags_out} ${flags} PARENT_SCOPE)
endfunction()

# tessaroll_layering_files(<dir> <targets> <out>)
# Judges every file of every library as that library's, whoever includes it: for each file, a step of the build
# runs the compiler's preprocessor on the file alone (-M: it lists what it opens, and compiles nothing), with the
# flags of the target that compiles it (a header: its library's), once with NDEBUG defined and once without, so
# that an include only one side of an #ifdef NDEBUG reads is seen whichever the build compiles. A source that a
# target compiles is run on the other side only: its object shows the build's own. Each step's output is a stamp
# under <dir>/files, with the compiler's list of what it opened beside it (<stamp>.d); a step runs again only when
# one of those files changed. Sets <out> to the stamps.
function(tessaroll_layering_files dir targets out)
  # Each step is the one run of the compiler, which also makes the stamp (the empty output of -M's -o). Its
  # dependency file names the stamp as the build does (from the build folder, where the step runs) and every file
  # by its full path, as the build reads it without a rewrite of its paths (CMP0116, which would add a run of
  # CMake to each step).
  cmake_policy(PUSH)
  cmake_policy(SET CMP0116 OLD)
  foreach(language C CXX)
    tessaroll_language_flags(${language} compiler_${language} flags_${language})
  endforeach()
  # The side of NDEBUG the build compiles its objects on.
  set(built_side without)
  if("-DNDEBUG" IN_LIST flags_CXX)
    set(built_side with)
  endif()
  # The target that compiles each source (the first that lists it).
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR ${source_dir})
      string(MAKE_C_IDENTIFIER "${path}" key)
      if(NOT DEFINED compiled_by_${key})
        set(compiled_by_${key} ${target})
      endif()
    endforeach()
  endforeach()
  # Every file of a library that is built, with the library whose folder is the longest that holds it.
  set(files)
  foreach(layer IN LISTS TESSAROLL_LAYERS)
    if(NOT TARGET ${layer})
      continue()
    endif()
    foreach(folder IN LISTS TESSAROLL_LAYER_${layer}_FOLDERS)
      set(patterns)
      foreach(extension h hh hpp hxx inl inc ipp tcc c cc cpp cxx)
        list(APPEND patterns "${PROJECT_SOURCE_DIR}/${folder}/*.${extension}")
      endforeach()
      file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false ${patterns})
      string(LENGTH "${folder}" length)
      foreach(file IN LISTS found)
        string(MAKE_C_IDENTIFIER "${file}" key)
        if(NOT DEFINED owner_length_${key} OR length GREATER owner_length_${key})
          set(owner_length_${key} ${length})
          set(owner_${key} ${layer})
          list(APPEND files "${file}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(stamps)
  foreach(file IN LISTS files)
    string(MAKE_C_IDENTIFIER "${file}" key)
    set(target ${owner_${key}})
    set(sides with without)
    if(DEFINED compiled_by_${key})
      set(target ${compiled_by_${key}})
      list(REMOVE_ITEM sides ${built_side})
    endif()
    set(language CXX)
    set(kind c++)
    if(file MATCHES "\\.c$")
      set(language C)
      set(kind c)
    endif()
    set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
    foreach(side IN LISTS sides)
      set(stamp ${dir}/files/${relative}.${side}-NDEBUG)
      file(RELATIVE_PATH stamp_name ${CMAKE_BINARY_DIR} ${stamp})
      set(ndebug -DNDEBUG)
      if(side STREQUAL "without")
        set(ndebug -UNDEBUG)
      endif()
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${compiler_${language}} ${flags_${language}} "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>"
                "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>" "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>"
                ${ndebug} -M -MF ${stamp}.d -MT ${stamp_name} -o ${stamp} -x ${kind} ${file}
        DEPFILE ${stamp}.d
        DEPENDS ${file}
        COMMENT "Layering: what ${relative} includes ${side} NDEBUG"
        COMMAND_EXPAND_LISTS
        VERBATIM)
      list(APPEND stamps ${stamp})
      # What a source opens on its own serves the check of its target's batches as well (tessaroll_alone_check).
      if(DEFINED compiled_by_${key})
        set_property(GLOBAL PROPERTY TESSAROLL_FILE_STAMP_${target}_${key} ${stamp})
      endif()
    endforeach()
  endforeach()
  cmake_policy(POP)
  set(${out} ${stamps} PARENT_SCOPE)
endfunction()

# tessaroll_layering_batches(<target>)
# In a unity build, a batch's dependencies list a header once, for the first file that opens it, so a
# file whose include an earlier file of its batch made first would be judged by that file's rules. When
# the target's files belong to more than one library or part, its batches keep to one of them each (of
# the target's batch size at most).
function(tessaroll_layering_batches target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(keys)
  set(grouped)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR ${source_dir})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    set(key "other")
    set(best 0)
    foreach(layer IN LISTS TESSAROLL_LAYERS)
      set(candidates)
      foreach(folder IN LISTS TESSAROLL_LAYER_${layer}_FOLDERS)
        list(APPEND candidates "${layer}|${folder}")
      endforeach()
      foreach(part IN LISTS TESSAROLL_LAYER_${layer}_PARTS)
        foreach(folder IN LISTS TESSAROLL_PART_${layer}_${part}_FOLDERS)
          list(APPEND candidates "${layer}_${part}|${folder}")
        endforeach()
      endforeach()
      foreach(candidate IN LISTS candidates)
        string(REPLACE "|" ";" candidate "${candidate}")
        list(GET candidate 0 name)
        list(GET candidate 1 folder)
        string(LENGTH "${folder}" length)
        string(FIND "${relative}/" "${folder}/" position)
        # At equal length the part wins: it is listed after its library.
        if(position EQUAL 0 AND NOT length LESS best)
          set(key ${name})
          set(best ${length})
        endif()
      endforeach()
    endforeach()
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
      list(APPEND keys ${key})
    endif()
    set(batch 0)
    if(size GREATER 0)
      math(EXPR batch "${count_${key}} / ${size}")
    endif()
    math(EXPR count_${key} "${count_${key}} + 1")
    list(APPEND grouped "${source}|${key}_${batch}")
  endforeach()
  list(LENGTH keys key_count)
  if(key_count LESS 2)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY UNITY_BUILD_MODE GROUP)
  foreach(entry IN LISTS grouped)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 group)
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${group})
  endforeach()
endfunction()
