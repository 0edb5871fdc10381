# The layers of src/, lowest first: a file may include headers of its own
# layer and of the layers below it, never of one above. Folders not listed
# here are not checked.
#
#   cmake -DSOURCE_DIR=<source tree> -P check_includes.cmake
set(layers api profile readers world match printer)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src
  ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(violations "")
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" layer "${source}")
  list(FIND layers "${layer}" rank)
  if(rank LESS 0)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes
    REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^/\"]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^/\"]+)/.*$" "\\1" target "${line}")
    list(FIND layers "${target}" targetRank)
    if(targetRank GREATER rank)
      string(STRIP "${line}" line)
      list(APPEND violations "src/${source}: ${line} (${layer} is below ${target})")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that point up the layers:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of src/ include only their own layer and those below it")
