# The layering of the libraries: which library may use which. cmake/layers.cmake holds the table; the
# build reads it here, and cmake/check_layers.cmake (the test layering_check) reads it to check every
# #include and every library's declared dependencies against it. Usable in project and script mode.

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
