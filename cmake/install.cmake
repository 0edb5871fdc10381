# Installation of the Linux library and its development files:
#   lib/libTarvelColorMatch.so.1.0.0, .so.1 (the SONAME) and .so
#   include/TarvelColorMatch.h
#   lib/cmake/TarvelColorMatch/  find_package(TarvelColorMatch) gives the
#                                imported target TarvelColorMatch::TarvelColorMatch
#   lib/pkgconfig/tarvelcolormatch.pc
#   bin/tcmatch                  when the command-line tool is part of the build
#   bin/tarvel-printer-app       the printer application (tools/printer-app),
#                                its man page and profile tables
include(CMakePackageConfigHelpers)

set(TCM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TarvelColorMatch)
set(TCM_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS TarvelColorMatch EXPORT TarvelColorMatchTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/TarvelColorMatch.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

install(EXPORT TarvelColorMatchTargets
  NAMESPACE TarvelColorMatch::
  DESTINATION ${TCM_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TarvelColorMatchConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarvelColorMatchConfig.cmake
  INSTALL_DESTINATION ${TCM_CMAKE_DIR})
# A host asking for 1.x gets any 1.y: the SONAME changes with the major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarvelColorMatchConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarvelColorMatchConfig.cmake
  ${PROJECT_BINARY_DIR}/TarvelColorMatchConfigVersion.cmake
  DESTINATION ${TCM_CMAKE_DIR} COMPONENT Development)

# The .pc file finds the prefix from its own place, so the installed tree can
# be moved (cmake --install --prefix, a package's staging directory).
file(RELATIVE_PATH TCM_PC_TO_PREFIX /prefix/${TCM_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" TCM_PC_TO_PREFIX "${TCM_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvelcolormatch.pc.in
  ${PROJECT_BINARY_DIR}/tarvelcolormatch.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvelcolormatch.pc
  DESTINATION ${TCM_PKGCONFIG_DIR} COMPONENT Development)

# The command-line tool, built in tools/ when its sources are there.
if(TARGET tcmatch)
  install(TARGETS tcmatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  set(TCM_HAS_TCMATCH 1 CACHE INTERNAL "The build has the tcmatch tool")
else()
  set(TCM_HAS_TCMATCH 0 CACHE INTERNAL "The build has the tcmatch tool")
endif()

# Run paths. An installed program finds the installed library through a run
# path relative to itself ($ORIGIN/../lib for bin/tcmatch), so that an
# installation into any prefix runs where it lies, with no LD_LIBRARY_PATH
# (CUPS gives its filters none). Installed where the loader looks anyway
# (the package's /usr, or --prefix /usr), the programs carry no run path, as
# Debian wants: that is decided at install time, from the prefix given then.
set(TCM_INSTALLED_PROGRAMS "")
foreach(program tcmatch tarvel-printer-app rastertotarvel pdftotarvel imagetotarvel)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(program STREQUAL tcmatch OR program STREQUAL tarvel-printer-app)
    set(destination ${CMAKE_INSTALL_BINDIR})
  else()
    set(destination ${TCM_CUPS_SERVERBIN}/filter)
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(run_path "${CMAKE_INSTALL_LIBDIR}")
  elseif(IS_ABSOLUTE "${destination}")
    # Outside the prefix, the program cannot find the library relative to
    # itself: the library folder of the prefix configured.
    set(run_path "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH to_lib /prefix/${destination} /prefix/${CMAKE_INSTALL_LIBDIR})
    string(REGEX REPLACE "/$" "" to_lib "${to_lib}")
    set(run_path "$ORIGIN/${to_lib}")
  endif()
  set_target_properties(${program} PROPERTIES INSTALL_RPATH "${run_path}")
  list(APPEND TCM_INSTALLED_PROGRAMS "${destination}/$<TARGET_FILE_NAME:${program}>")
endforeach()
# The loader's own library folders.
set(TCM_SYSTEM_LIBDIRS ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES})
if(CMAKE_LIBRARY_ARCHITECTURE)
  list(APPEND TCM_SYSTEM_LIBDIRS /lib/${CMAKE_LIBRARY_ARCHITECTURE}
    /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
install(CODE "set(TCM_RUN_PATH_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
set(TCM_RUN_PATH_SYSTEM_LIBDIRS [[${TCM_SYSTEM_LIBDIRS}]])
set(TCM_RUN_PATH_PROGRAMS [[${TCM_INSTALLED_PROGRAMS}]])" COMPONENT Runtime)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/remove_run_paths.cmake COMPONENT Runtime)

# make package: one Debian package with all of the above.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelcolormatch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TarvelColorMatch developers")
set(CPACK_PACKAGE_CONTACT "TarvelColorMatch developers <tarvelcolormatch@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Colour matching library for photo printer drivers")
set(CPACK_PACKAGE_DESCRIPTION
  "ICC profiles in, a colour world built for one rendering intent, 8-bit
matching of interleaved and planar pixel data, the printer's ESC 'Z' '3'
lookup-table block and tone curves. Contains the shared library, its C
header, and its CMake and pkg-config files")
if(TARGET tcmatch)
  string(APPEND CPACK_PACKAGE_DESCRIPTION ", and the tcmatch command-line tool")
endif()
if(TARGET tarvel-printer-app)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "; tarvel-printer-app, a printer application (IPP Everywhere) for the
RGB and CMYK photo printers of the demo")
endif()
string(APPEND CPACK_PACKAGE_DESCRIPTION ".")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file and the ldconfig trigger for the shared library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
include(CPack)
