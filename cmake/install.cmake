# What `cmake --install` (and `make install`) puts where people look for it: the watcher in bin/,
# its manual page, the plug-in it loads, and the stand-in frameworks (headers, shared libraries with
# sonames, pkg-config files, a CMake package) for programs written against Apple's FSEvents API.
include(GNUInstallDirs)

set(FSEVENTS_STANDINS_VERSION 1.0.0)
set(FSEVENTS_STANDINS_SOVERSION 1)
# The headers keep Apple's names (CoreServices/FSEvents.h, Availability.h), so they live in a
# folder of their own that the pkg-config files name, beside whatever else is installed.
set(FSEVENTS_STANDINS_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/fsevents-standins)
# The plug-in is loaded by the watcher, never linked by a program: it is kept apart from the libraries.
set(FSEVENTS_PLUGIN_INSTALLDIR ${CMAKE_INSTALL_LIBDIR}/fsevents-watch)
set(FSEVENTS_STANDIN_LIBRARIES CoreFoundation CoreServices Foundation)

set_target_properties(${FSEVENTS_STANDIN_LIBRARIES} PROPERTIES
  VERSION ${FSEVENTS_STANDINS_VERSION} SOVERSION ${FSEVENTS_STANDINS_SOVERSION} INSTALL_RPATH "$ORIGIN")
file(RELATIVE_PATH plugin_to_libraries /${FSEVENTS_PLUGIN_INSTALLDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(FSEvents PROPERTIES INSTALL_RPATH "$ORIGIN/${plugin_to_libraries}")
file(RELATIVE_PATH bin_to_libraries /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(fsevents-watch PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_libraries}")
# Where the installed watcher finds the installed plug-in, from its own folder.
file(RELATIVE_PATH bin_to_plugin /${CMAKE_INSTALL_BINDIR} /${FSEVENTS_PLUGIN_INSTALLDIR}/libFSEvents.so)
target_compile_definitions(fsevents-watch PRIVATE FSEVENTS_PLUGIN_BESIDE="${bin_to_plugin}")

install(TARGETS fsevents-watch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS FSEvents LIBRARY DESTINATION ${FSEVENTS_PLUGIN_INSTALLDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/fsevents-watch.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS ${FSEVENTS_STANDIN_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The whole public tree, whatever headers it holds; standin/ is the stand-ins' own and tests' only.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/ DESTINATION ${FSEVENTS_STANDINS_INCLUDEDIR}
        PATTERN standin EXCLUDE)

file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
foreach(library IN LISTS FSEVENTS_STANDIN_LIBRARIES)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/${library}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${library}.pc
                 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${library}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

include(CMakePackageConfigHelpers)
set(FSEVENTS_CMAKE_INSTALLDIR ${CMAKE_INSTALL_LIBDIR}/cmake/FSEventsStandIns)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/FSEventsStandInsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/FSEventsStandInsConfig.cmake
  INSTALL_DESTINATION ${FSEVENTS_CMAKE_INSTALLDIR}
  PATH_VARS FSEVENTS_STANDINS_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/FSEventsStandInsConfigVersion.cmake
  VERSION ${FSEVENTS_STANDINS_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/FSEventsStandInsConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/FSEventsStandInsConfigVersion.cmake
        DESTINATION ${FSEVENTS_CMAKE_INSTALLDIR})
