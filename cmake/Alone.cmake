# The check that each file of a unity batch compiles on its own. In a batch a file sees what the files before it
# declared and included, so a file that does not include what it uses builds in its batch and stops a build file
# by file (TESSAROLL_UNITY_BUILD=OFF). Compiling every file on its own once more would cost as much again as the
# build; the check compiles only the files its reading of their text suspects (cmake/alone_check.cpp says how it
# reads them and what it does not see), and fails the build on one that does not compile on its own.

# tessaroll_alone_check([CHECKER <program>])
# Makes the build check the batches of every target compiled in batches, after the last target is declared. For
# each C and C++ source of such a target a step of the build runs the compiler's preprocessor on the source alone,
# with its target's flags and precompiled headers (-M: what it opens; a library's source has that step already,
# tessaroll_layering_files); the target `alone` (built by default) then runs the check (cmake/alone_check.cpp, or
# CHECKER when given) over the batches as compile_commands.json gives them. Needs the compile commands (Ninja or
# Makefiles, CMAKE_EXPORT_COMPILE_COMMANDS); without them there is no check.
function(tessaroll_alone_check)
  cmake_parse_arguments(ARG "" "CHECKER" "" ${ARGN})
  if(NOT CMAKE_EXPORT_COMPILE_COMMANDS OR NOT CMAKE_GENERATOR MATCHES "Ninja|Makefiles")
    return()
  endif()
  # As in tessaroll_layering_files: each step's dependency file names every file by its full path.
  cmake_policy(PUSH)
  cmake_policy(SET CMP0116 OLD)
  set(dir ${PROJECT_BINARY_DIR}/alone)
  foreach(language C CXX)
    tessaroll_language_flags(${language} compiler_${language} flags_${language})
  endforeach()

  set(targets)
  tessaroll_compiled_targets(candidates)
  foreach(target IN LISTS candidates)
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity)
      list(APPEND targets ${target})
    endif()
  endforeach()

  set(checked_targets)
  set(objects)
  set(listed_objects)
  set(listed_sources)
  set(stamps)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    # The sources a batch may hold: C and C++ files, not kept out of the batches.
    set(batched_C)
    set(batched_CXX)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR ${source_dir})
      get_source_file_property(skip "${path}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(skip OR NOT EXISTS "${path}")
        continue()
      endif()
      if(path MATCHES "\\.c$")
        list(APPEND batched_C "${path}")
      else()
        list(APPEND batched_CXX "${path}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES batched_C)
    list(REMOVE_DUPLICATES batched_CXX)
    # The headers a precompiled header of the target (its own, or the one it reuses) opens before each source.
    get_target_property(pch_target ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT pch_target)
      set(pch_target ${target})
    endif()
    get_target_property(pch_headers ${pch_target} PRECOMPILE_HEADERS)
    if(NOT pch_headers)
      set(pch_headers)
    endif()
    set(pch_includes)
    foreach(header IN LISTS pch_headers)
      string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" header "${header}")
      list(APPEND pch_includes -include ${header})
    endforeach()
    set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    set(checked FALSE)
    foreach(language C CXX)
      list(LENGTH batched_${language} count)
      if(count LESS 2)
        continue()  # no batch of two files
      endif()
      set(checked TRUE)
      set(kind c++)
      if(language STREQUAL "C")
        set(kind c)
      endif()
      foreach(path IN LISTS batched_${language})
        string(MAKE_C_IDENTIFIER "${path}" key)
        get_property(stamp GLOBAL PROPERTY TESSAROLL_FILE_STAMP_${target}_${key})
        if(NOT stamp)
          file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
          if(relative MATCHES "^\\.\\./")
            file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${path})
            set(relative "build/${relative}")
          endif()
          set(stamp ${dir}/files/${target}/${relative})
          file(RELATIVE_PATH stamp_name ${CMAKE_BINARY_DIR} ${stamp})
          add_custom_command(OUTPUT ${stamp}
            COMMAND ${compiler_${language}} ${flags_${language}} "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>"
                    "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
                    "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>" ${pch_includes}
                    -M -MF ${stamp}.d -MT ${stamp_name} -o ${stamp} -x ${kind} ${path}
            DEPFILE ${stamp}.d
            DEPENDS ${path}
            COMMENT "Alone: what ${relative} opens in ${target}"
            COMMAND_EXPAND_LISTS
            VERBATIM)
        endif()
        list(APPEND stamps ${stamp})
        string(APPEND listed_sources "${target}\t${path}\t${stamp}.d\n")
      endforeach()
    endforeach()
    if(checked)
      list(APPEND checked_targets ${target})
      list(APPEND objects "$<TARGET_OBJECTS:${target}>")
      string(APPEND listed_objects "${target}\t$<JOIN:$<TARGET_OBJECTS:${target}>,\n${target}\t>\n")
    endif()
  endforeach()
  cmake_policy(POP)
  if(NOT checked_targets)
    return()
  endif()
  file(GENERATE OUTPUT ${dir}/objects.txt CONTENT "${listed_objects}")
  file(GENERATE OUTPUT ${dir}/sources.txt CONTENT "${listed_sources}")

  set(checker ${ARG_CHECKER})
  if(NOT checker)
    add_executable(tessaroll_alone_check ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/alone_check.cpp)
    set(checker tessaroll_alone_check)
  endif()
  add_custom_command(OUTPUT ${dir}/checked
    COMMAND ${checker} --commands ${CMAKE_BINARY_DIR}/compile_commands.json --objects ${dir}/objects.txt
            --sources ${dir}/sources.txt --build-dir ${CMAKE_BINARY_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/checked
    DEPENDS ${checker} ${dir}/objects.txt ${dir}/sources.txt ${objects} ${stamps}
    COMMENT "Checking that each file of a batch compiles on its own"
    VERBATIM)
  add_custom_target(alone ALL DEPENDS ${dir}/checked)
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    # Other generators order only whole targets.
    add_dependencies(alone ${checked_targets})
  endif()
endfunction()
