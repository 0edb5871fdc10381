# Two builds of the Windows DLL, from two copies of the sources at different
# paths into different build directories, must give the same bytes, and so
# must the import libraries and the SDK zip (both with the same
# SOURCE_DATE_EPOCH). The copies are made from the files of the source tree
# (no version control needed), without its build trees.
#
# cmake -DSOURCE=DIR -DWORK=DIR -DTOOLCHAIN=mingw-ARCH.cmake -DEPOCH=SECONDS
#       -DVERSION=X.Y.Z -DARCH=win32|win64 -P check_reproducible.cmake
foreach(v SOURCE WORK TOOLCHAIN EPOCH VERSION ARCH)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_reproducible.cmake needs -D${v}=...")
  endif()
endforeach()

# Everything at the top of the source tree but build trees, packages and
# version control.
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/* ${SOURCE}/.[!.]*)
list(FILTER entries EXCLUDE REGEX "^(build.*|dist|out|\\.git)$")

include(ProcessorCount)
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
else()
  ProcessorCount(jobs)
  if(jobs EQUAL 0)
    set(jobs 2)
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})

file(REMOVE_RECURSE ${WORK})
set(trees a/src second-copy/sources)
foreach(tree ${trees})
  set(copy ${WORK}/${tree})
  file(MAKE_DIRECTORY ${copy})
  foreach(entry ${entries})
    file(COPY ${SOURCE}/${entry} DESTINATION ${copy})
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${copy}/build
      -DCMAKE_TOOLCHAIN_FILE=${copy}/cmake/${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
      -DTCM_WERROR=ON -DTCM_BUILD_TOOLS=OFF -DTCM_BUILD_BENCH=OFF -DTCM_BUILD_TESTS=OFF
    OUTPUT_FILE ${WORK}/configure.log ERROR_FILE ${WORK}/configure.log
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ ${WORK}/configure.log log)
    message(FATAL_ERROR "configuring ${copy} failed:\n${log}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${copy}/build -j ${jobs} --target tcm_windows_sdk
    OUTPUT_FILE ${WORK}/build.log ERROR_FILE ${WORK}/build.log
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ ${WORK}/build.log log)
    message(FATAL_ERROR "building ${copy} failed:\n${log}")
  endif()
endforeach()

set(failed 0)
foreach(f bin/TarvelColorMatch.dll sdk/lib/TarvelColorMatch.lib sdk/lib/libTarvelColorMatch.dll.a
    TarvelColorMatch-${VERSION}-${ARCH}.zip)
  set(first ${WORK}/a/src/build/${f})
  set(second ${WORK}/second-copy/sources/build/${f})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first} ${second}
    RESULT_VARIABLE status)
  file(SHA256 ${first} sum)
  if(status EQUAL 0)
    message(STATUS "${sum}  ${f}")
  else()
    message(SEND_ERROR "FAILED: ${f} differs between the two builds")
    set(failed 1)
  endif()
endforeach()
if(NOT failed)
  message(STATUS "${ARCH}: the DLL, import libraries and SDK zip are the same bytes from two trees")
endif()
