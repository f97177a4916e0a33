# write_if_changed(<path> <text>): writes <text> to <path> unless it holds it already, so that a build of the
# small projects the layering and batch checks' tests write remakes only what a case changed.
function(write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
