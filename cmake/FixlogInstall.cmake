# Install rules of the whole project: the library modules (made by
# fixlog_module, which installs each one), the programs, the manual pages,
# the exported CMake package, fixlog.pc and the Debian package (CPack).
#
# Included once every folder has been added (deferred from the top
# CMakeLists.txt), so that it sees every module and program, including those
# whose folders are added after the line that includes it.
include(CMakePackageConfigHelpers)

# --- The umbrella target: every module -----------------------------------------

get_property(fixlog_modules GLOBAL PROPERTY FIXLOG_MODULES)
get_target_property(fixlog_umbrella_links loglib INTERFACE_LINK_LIBRARIES)
if(NOT fixlog_umbrella_links)
  set(fixlog_umbrella_links "")
endif()
# A library that the umbrella links but that was not made by fixlog_module()
# is not installed; it stays linked inside the build only, so that the
# exported package never names a target it does not hold.
set(fixlog_umbrella_exported "")
foreach(link IN LISTS fixlog_umbrella_links)
  if(TARGET ${link} AND NOT link IN_LIST fixlog_modules)
    message(WARNING "loglib links ${link}, which is not made with fixlog_module(): "
                    "it is not installed, and the installed fixlog::loglib goes without it")
    list(APPEND fixlog_umbrella_exported "$<BUILD_INTERFACE:${link}>")
  else()
    list(APPEND fixlog_umbrella_exported "${link}")
  endif()
endforeach()
foreach(module IN LISTS fixlog_modules)
  if(NOT module IN_LIST fixlog_umbrella_links)
    list(APPEND fixlog_umbrella_exported ${module})
  endif()
endforeach()
set_property(TARGET loglib PROPERTY INTERFACE_LINK_LIBRARIES "${fixlog_umbrella_exported}")
install(TARGETS loglib EXPORT fixlogTargets)

# --- Programs and their manual pages ---------------------------------------------

set(fixlog_programs fixlog_agent loggen)
set(fixlog_man_pages fixlog_agent)
if(TARGET logview)
  list(APPEND fixlog_programs logview)
  list(APPEND fixlog_man_pages logview)
endif()
install(TARGETS ${fixlog_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pages are kept as man(7) sources; the build fills in the version. The
# logview page is made even before logview exists, so that it can be checked.
foreach(page fixlog_agent logview)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()
foreach(page IN LISTS fixlog_man_pages)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# --- Message catalogs ------------------------------------------------------------
#
# The build tree is a catalog home of its own: gencat writes the catalogs into
# <build>/msg/<language>/ (the event texts by the target event_catalog), where
# logview finds them through KOVA_KVHOME. Every catalog there is installed
# under share/fixlog/msg/, the home of an installed logview. Catalogs made
# elsewhere are installed with fixlog_catalog().

if(TARGET event_catalog)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/msg/ DESTINATION ${FIXLOG_INSTALL_KVHOME}/msg
    FILES_MATCHING PATTERN "KOVA_*.dat")
endif()

# --- find_package(fixlog CONFIG) ---------------------------------------------------

set(fixlog_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/fixlog)
install(EXPORT fixlogTargets NAMESPACE fixlog:: DESTINATION ${fixlog_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/fixlogConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fixlogConfig.cmake
  INSTALL_DESTINATION ${fixlog_cmake_dir}
  PATH_VARS FIXLOG_INSTALL_KVHOME)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fixlogConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fixlogConfig.cmake ${PROJECT_BINARY_DIR}/fixlogConfigVersion.cmake
  DESTINATION ${fixlog_cmake_dir})

# --- fixlog.pc ---------------------------------------------------------------------
#
# Links every module's archive inside one group: the modules refer to each
# other both ways (event and logfile), and a group lets the linker resolve
# that without a hand-kept order. The prefix is the one installed into
# (`cmake --install --prefix` included), so the file is written at install
# time from a template made here.

set(FIXLOG_PC_LIBS "")
set(fixlog_modules_top_first ${fixlog_modules})
list(REVERSE fixlog_modules_top_first)
foreach(module IN LISTS fixlog_modules_top_first)
  get_target_property(type ${module} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    get_target_property(archive ${module} OUTPUT_NAME)
    string(APPEND FIXLOG_PC_LIBS " -l${archive}")
  endif()
endforeach()
set(FIXLOG_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/fixlog.pc.in ${PROJECT_BINARY_DIR}/fixlog.pc.in @ONLY)
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/fixlog.pc.in\" \"${PROJECT_BINARY_DIR}/fixlog.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/fixlog.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# --- Debian package: cpack -G DEB ---------------------------------------------------

set(CPACK_PACKAGE_NAME fixlog)
set(CPACK_PACKAGE_VENDOR "fixlog")
set(CPACK_PACKAGE_CONTACT "fixlog maintainers <fixlog@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "event logs of distributed load tests: the agent merge tool and its library")
set(CPACK_PACKAGE_DESCRIPTION
  "fixlog_agent merges the per-user event logs and data files of one agent host after a load test into the agent's log, data file and index. The package also holds logview and loggen (looking into logs, making sample agent directories), the event-log library (static archives, headers, a CMake package and fixlog.pc), its message catalogs and the manual pages.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The programs' run-time libraries (libc6, libstdc++6, libgcc-s1) as
# dpkg-shlibdeps finds them, with their versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
