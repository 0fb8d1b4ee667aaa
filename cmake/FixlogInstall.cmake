# Install rules of the whole project: the library modules (made by
# fixlog_module, which installs each one), the programs, the manual pages,
# the exported CMake package, fixlog.pc and the Debian packages (CPack,
# cmake/FixlogDebian.cmake).
#
# Two install components, one Debian package each: `tools` (fixlog: the
# programs, the message catalogs, the manual pages, the shell completion) and
# `dev` (libfixlog-dev: the archives, the headers, the CMake package and
# fixlog.pc). Every install() here names its component.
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
# <fixlog/fixlog.h>, the one header to start from, is found under the
# include directory itself; the headers it includes under include/fixlog/.
target_include_directories(loglib INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS loglib EXPORT fixlogTargets COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/fixlog/fixlog.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fixlog COMPONENT dev)

# --- Programs and their manual pages ---------------------------------------------

set(fixlog_programs fixlog_agent loggen)
set(fixlog_man_pages fixlog_agent loggen)
if(TARGET logview)
  list(APPEND fixlog_programs logview)
  list(APPEND fixlog_man_pages logview)
endif()
install(TARGETS ${fixlog_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# The pages are kept as man(7) sources; the build fills in the version. The
# logview page is made even before logview exists, so that it can be checked.
# In the Debian layout they are installed gzipped (gzip -9n: no name, no
# time stamp, so the same page gives the same bytes).
foreach(page fixlog_agent loggen logview)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()
foreach(page IN LISTS fixlog_man_pages)
  set(page_file ${PROJECT_BINARY_DIR}/man/${page}.1)
  if(FIXLOG_DEBIAN_PACKAGE)
    add_custom_command(OUTPUT ${page_file}.gz
      COMMAND gzip -9n -k -f ${page_file}
      DEPENDS ${page_file} VERBATIM)
    list(APPEND fixlog_gzipped_pages ${page_file}.gz)
    set(page_file ${page_file}.gz)
  endif()
  install(FILES ${page_file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endforeach()
if(fixlog_gzipped_pages)
  add_custom_target(fixlog_man_pages_gz ALL DEPENDS ${fixlog_gzipped_pages})
endif()

# --- Shell completion --------------------------------------------------------------
#
# Where bash-completion and zsh look for them: bash loads
# share/bash-completion/completions/<program> on the first completion of
# <program>; zsh reads share/zsh/vendor-completions/_<program> through fpath.

foreach(program IN LISTS fixlog_programs)
  if(program STREQUAL "fixlog_agent")
    continue()  # one argument, a number: nothing to complete
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/completion/bash/${program}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/zsh/_${program}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT tools)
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
    COMPONENT tools FILES_MATCHING PATTERN "KOVA_*.dat")
endif()

# --- find_package(fixlog CONFIG) ---------------------------------------------------

set(fixlog_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/fixlog)
install(EXPORT fixlogTargets NAMESPACE fixlog:: DESTINATION ${fixlog_cmake_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/fixlogConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fixlogConfig.cmake
  INSTALL_DESTINATION ${fixlog_cmake_dir}
  PATH_VARS FIXLOG_INSTALL_KVHOME)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fixlogConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fixlogConfig.cmake ${PROJECT_BINARY_DIR}/fixlogConfigVersion.cmake
  DESTINATION ${fixlog_cmake_dir} COMPONENT dev)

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
install(CODE "configure_file(\"${PROJECT_BINARY_DIR}/fixlog.pc.in\" \"${PROJECT_BINARY_DIR}/fixlog.pc\" @ONLY)"
  COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/fixlog.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# --- Debian packages: cpack -G DEB --------------------------------------------------

include(${PROJECT_SOURCE_DIR}/cmake/FixlogDebian.cmake)
