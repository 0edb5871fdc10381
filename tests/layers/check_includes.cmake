# The layers of src/, lowest first: a file may include headers of its own
# layer and of the layers below it, never of one above; and the two kinds of
# world, specified/ and precise/, are siblings on one level: neither includes
# the other, both include core/ and what lies below it. Every folder of src/
# must be listed here.
#
#   cmake -DSOURCE_DIR=<source tree> -P check_includes.cmake
set(layers api profile core specified precise exports)
# The rank of each layer; siblings share one.
set(rank_api 0)
set(rank_profile 1)
set(rank_core 2)
set(rank_specified 3)
set(rank_precise 3)
set(rank_exports 4)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src
  ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(violations "")
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" layer "${source}")
  list(FIND layers "${layer}" known)
  if(known LESS 0)
    list(APPEND violations "src/${source}: in ${layer}/, which is no layer")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes
    REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^/\"]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^/\"]+)/.*$" "\\1" target "${line}")
    list(FIND layers "${target}" targetKnown)
    if(targetKnown LESS 0)
      continue()
    endif()
    string(STRIP "${line}" line)
    if(rank_${target} GREATER rank_${layer})
      list(APPEND violations "src/${source}: ${line} (${layer} is below ${target})")
    elseif(rank_${target} EQUAL rank_${layer} AND NOT target STREQUAL layer)
      list(APPEND violations "src/${source}: ${line} (${layer} and ${target} are siblings)")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that break the layers:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of src/ include only their own layer and those below it")
