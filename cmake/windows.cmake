# The Windows DLL and its SDK, for 32-bit x86 (mingw-i686.cmake) and x86-64
# (mingw-x86_64.cmake):
#   bin/TarvelColorMatch.dll       32 exports at ordinals 1 to 32, a version
#                                  resource, no link time stamp
#   sdk/lib/TarvelColorMatch.lib   import library for Microsoft's linker
#   sdk/lib/libTarvelColorMatch.dll.a  import library for MinGW
#   sdk/lib/TarvelColorMatch.def   the module definition both are made from
#   TarvelColorMatch-VERSION-win32.zip / -win64.zip  (target tcm_windows_sdk)
enable_language(RC)

# The build's programs (tests, benchmarks) run under Wine, in a prefix of
# this build tree.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TCM_WINE wine)
  if(TCM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${PROJECT_BINARY_DIR}/wineprefix)
  endif()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TCM_WINDOWS_ARCH win64)
  set(TCM_WINDOWS_ARCH_TEXT "64-bit")
  set(TCM_DLLTOOL_MACHINE i386:x86-64)
else()
  set(TCM_WINDOWS_ARCH win32)
  set(TCM_WINDOWS_ARCH_TEXT "32-bit")
  set(TCM_DLLTOOL_MACHINE i386)
endif()

# Two builds from clean trees give the same DLL bytes: no time stamp in the
# PE header, no build paths in the code.
set(TCM_PREFIX_MAPS -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
target_compile_options(tcm_objects PRIVATE ${TCM_PREFIX_MAPS})
target_compile_options(TarvelColorMatch PRIVATE ${TCM_PREFIX_MAPS})
target_link_options(TarvelColorMatch PRIVATE -Wl,--no-insert-timestamp)

# The export list. src/api/TarvelColorMatch.def is the 32-bit one: plain names
# caller-cleans, twins the stdcall functions (NAME_@BYTES) exported
# undecorated. On x86-64 there is one calling convention: each twin is
# exported as an alias of its plain function, at the same ordinal as on
# 32-bit x86.
set(TCM_DEF_32 ${PROJECT_SOURCE_DIR}/src/api/TarvelColorMatch.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TCM_DEF_32})
file(READ ${TCM_DEF_32} TCM_DEF_TEXT)
string(REGEX REPLACE "(^|\n);[^\n]*" "" TCM_DEF_TEXT "${TCM_DEF_TEXT}")
string(REGEX REPLACE "^\n+" "" TCM_DEF_TEXT "${TCM_DEF_TEXT}")
set(TCM_DEF_LINE "(SDKCM[A-Za-z0-9]+)_ = SDKCM[A-Za-z0-9]+_@([0-9]+) @([0-9]+)")
if(TCM_WINDOWS_ARCH STREQUAL win64)
  string(REGEX REPLACE "${TCM_DEF_LINE}" "\\1_ = \\1 @\\3" TCM_LINK_DEF_TEXT "${TCM_DEF_TEXT}")
  set(TCM_LINK_DEF ${PROJECT_BINARY_DIR}/TarvelColorMatch-link.def)
  file(CONFIGURE OUTPUT ${TCM_LINK_DEF} CONTENT
"; Exports of the 64-bit TarvelColorMatch.dll, made from src/api/TarvelColorMatch.def:
; the same names at the same ordinals, each twin an alias of its plain function.
${TCM_LINK_DEF_TEXT}" @ONLY)
  string(REGEX REPLACE "${TCM_DEF_LINE}" "\\1_ @\\3" TCM_IMPORT_DEF_TEXT "${TCM_DEF_TEXT}")
  set(TCM_IMPORT_DEF_NOTE
"; Exports of the 64-bit TarvelColorMatch.dll (ordinals 1 to 32). On x86-64 there
; is one calling convention: both names of a pair are the same function.")
else()
  set(TCM_LINK_DEF ${TCM_DEF_32})
  # Hosts compiled with the header refer to the twins by their stdcall names
  # (_NAME_@BYTES, with Microsoft's compiler as with MinGW's); the import
  # libraries are made with the @BYTES killed from the imported name, so they
  # bind those references to the undecorated exports.
  string(REGEX REPLACE "${TCM_DEF_LINE}" "\\1_@\\2 @\\3" TCM_IMPORT_DEF_TEXT "${TCM_DEF_TEXT}")
  set(TCM_IMPORT_DEF_NOTE
"; Exports of the 32-bit TarvelColorMatch.dll (ordinals 1 to 32): each function
; under its plain name (__cdecl) and under the name with a trailing underscore
; (__stdcall, the bytes its arguments take after the @). The DLL exports every
; name undecorated: make import libraries from this file with the @BYTES
; killed from the imported names, e.g.
;   llvm-dlltool -m i386 -k -d TarvelColorMatch.def -l TarvelColorMatch.lib
;   i686-w64-mingw32-dlltool -k -d TarvelColorMatch.def -l libTarvelColorMatch.dll.a")
endif()
target_sources(TarvelColorMatch PRIVATE ${TCM_LINK_DEF})
set_target_properties(TarvelColorMatch PROPERTIES LINK_DEPENDS ${TCM_LINK_DEF})

set(TCM_SDK_DIR ${PROJECT_BINARY_DIR}/sdk)
set(TCM_IMPORT_DEF ${TCM_SDK_DIR}/lib/TarvelColorMatch.def)
file(CONFIGURE OUTPUT ${TCM_IMPORT_DEF} CONTENT "${TCM_IMPORT_DEF_NOTE}
${TCM_IMPORT_DEF_TEXT}" @ONLY)

# The version resource.
configure_file(${CMAKE_CURRENT_LIST_DIR}/TarvelColorMatch.rc.in
  ${PROJECT_BINARY_DIR}/TarvelColorMatch.rc @ONLY)
target_sources(TarvelColorMatch PRIVATE ${PROJECT_BINARY_DIR}/TarvelColorMatch.rc)

# Import libraries: Microsoft's format (short import members, as link.exe
# and lld-link read them) by llvm-dlltool, MinGW's by binutils' dlltool.
find_program(TCM_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
string(REGEX REPLACE "gcc(-[a-z0-9]+)?$" "dlltool" TCM_GNU_DLLTOOL_NAME
  "${CMAKE_C_COMPILER}")
find_program(TCM_GNU_DLLTOOL NAMES ${TCM_GNU_DLLTOOL_NAME} REQUIRED)
set(TCM_MSVC_IMPORT_LIB ${TCM_SDK_DIR}/lib/TarvelColorMatch.lib)
set(TCM_MINGW_IMPORT_LIB ${TCM_SDK_DIR}/lib/libTarvelColorMatch.dll.a)
add_custom_command(
  OUTPUT ${TCM_MSVC_IMPORT_LIB} ${TCM_MINGW_IMPORT_LIB}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TCM_MSVC_IMPORT_LIB} ${TCM_MINGW_IMPORT_LIB}
  COMMAND ${TCM_LLVM_DLLTOOL} -m ${TCM_DLLTOOL_MACHINE} -k -D TarvelColorMatch.dll
    -d ${TCM_IMPORT_DEF} -l ${TCM_MSVC_IMPORT_LIB}
  # Run where the library goes: dlltool names the archive's members after
  # the path it is given, which must not carry the build directory.
  COMMAND ${TCM_GNU_DLLTOOL} -k -D TarvelColorMatch.dll -d TarvelColorMatch.def
    -l libTarvelColorMatch.dll.a
  WORKING_DIRECTORY ${TCM_SDK_DIR}/lib
  DEPENDS ${TCM_IMPORT_DEF}
  COMMENT "Import libraries of TarvelColorMatch.dll (${TCM_WINDOWS_ARCH})"
  VERBATIM)
add_custom_target(tcm_import_libs ALL
  DEPENDS ${TCM_MSVC_IMPORT_LIB} ${TCM_MINGW_IMPORT_LIB})


# The SDK package: bin/ the DLL, lib/ both import libraries and the .def,
# include/ the header, LINKING.txt. Its times come from SOURCE_DATE_EPOCH
# (else the last commit's time), so a rebuild gives the same zip.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TCM_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE TCM_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE TCM_GIT_RESULT)
  if(NOT TCM_GIT_RESULT EQUAL 0 OR NOT TCM_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(TCM_SOURCE_DATE_EPOCH 1767225600)  # 2026-01-01
  endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/LINKING.txt.in ${TCM_SDK_DIR}/LINKING.txt @ONLY)
set(TCM_SDK_ZIP ${PROJECT_BINARY_DIR}/TarvelColorMatch-${PROJECT_VERSION}-${TCM_WINDOWS_ARCH}.zip)
add_custom_command(
  OUTPUT ${TCM_SDK_ZIP}
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/sdk_zip.sh ${TCM_SDK_ZIP} ${TCM_SDK_DIR}/stage
    ${TCM_SOURCE_DATE_EPOCH} $<TARGET_FILE:TarvelColorMatch> ${TCM_SDK_DIR}/lib
    ${PROJECT_SOURCE_DIR}/include/TarvelColorMatch.h ${TCM_SDK_DIR}/LINKING.txt
  DEPENDS TarvelColorMatch ${TCM_MSVC_IMPORT_LIB} ${TCM_MINGW_IMPORT_LIB} ${TCM_IMPORT_DEF}
    ${PROJECT_SOURCE_DIR}/include/TarvelColorMatch.h ${TCM_SDK_DIR}/LINKING.txt
    ${CMAKE_CURRENT_LIST_DIR}/sdk_zip.sh
  COMMENT "SDK package ${TCM_SDK_ZIP}"
  VERBATIM)
add_custom_target(tcm_windows_sdk ALL DEPENDS ${TCM_SDK_ZIP})
