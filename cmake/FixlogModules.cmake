# FIXLOG_DEBIAN_PACKAGE: the install tree laid out as a Debian package is
# (the `package` preset): prefix /usr, the libraries in the multiarch
# directory (lib/x86_64-linux-gnu), the manual pages gzipped, copyright and
# changelog under share/doc/<package>/. Decided before GNUInstallDirs, which
# takes an already set CMAKE_INSTALL_LIBDIR as it is.
option(FIXLOG_DEBIAN_PACKAGE "Lay the install tree out as the Debian packages have it" OFF)
if(FIXLOG_DEBIAN_PACKAGE)
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "FIXLOG_DEBIAN_PACKAGE needs CMAKE_INSTALL_PREFIX=/usr, not ${CMAKE_INSTALL_PREFIX}")
  endif()
  set(fixlog_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
  if(NOT fixlog_multiarch)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
      OUTPUT_VARIABLE fixlog_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT fixlog_multiarch)
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
      OUTPUT_VARIABLE fixlog_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT fixlog_multiarch)
    message(FATAL_ERROR "FIXLOG_DEBIAN_PACKAGE: the multiarch triplet of the compiler is unknown")
  endif()
  set(CMAKE_INSTALL_LIBDIR "lib/${fixlog_multiarch}" CACHE PATH "Object code libraries (multiarch)")
endif()
include(GNUInstallDirs)

# fixlog_module(<target> [DEPS <targets>...])
#
# One library target per source folder: every .cpp in the calling folder is
# compiled into <target>; a folder without sources yields a header-only
# target. Folders stay independent, so one module builds while another is
# still being written.
#
# Every module is also part of the installed library: its archive goes to
# the library directory as libfixlog_<name>.a (<name> is the target without
# a leading "loglib_"), its headers to include/fixlog/<folder>/ (the same
# include paths as inside the project, under one prefix directory), and the
# target to the exported package as fixlog::<target>. The umbrella target
# `loglib` links every module (cmake/FixlogInstall.cmake), so a new folder
# needs nothing beyond its fixlog_module() call. Archives and headers are
# the install component `dev` (the package libfixlog-dev); the headers are
# listed in the global property FIXLOG_PUBLIC_HEADERS, whose every entry
# must compile on its own (tests/headers/).
#
# The project's shared compile options (fixlog_options: warnings as errors,
# the source root as include directory) hold inside the build only; an
# installed module carries just its include directory and C++17.
function(fixlog_module target)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC $<BUILD_INTERFACE:fixlog_options> ${M_DEPS})
    target_include_directories(${target} PUBLIC
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/fixlog>)
    target_compile_features(${target} PUBLIC cxx_std_17)
    string(REGEX REPLACE "^loglib_" "" short_name ${target})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME fixlog_${short_name})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE $<BUILD_INTERFACE:fixlog_options> ${M_DEPS})
    target_include_directories(${target} INTERFACE
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/fixlog>)
    target_compile_features(${target} INTERFACE cxx_std_17)
  endif()

  install(TARGETS ${target} EXPORT fixlogTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(headers)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fixlog/${folder} COMPONENT dev)
    set_property(GLOBAL APPEND PROPERTY FIXLOG_PUBLIC_HEADERS ${headers})
  endif()
  set_property(GLOBAL APPEND PROPERTY FIXLOG_MODULES ${target})
endfunction()

# fixlog_catalog(<file> [LANGUAGE <language>])
#
# Installs a message catalog file built by the project (gencat output named
# "KOVA_<base name>.dat") under the installed catalog home, in the folder of
# its language ("C" when none is given): share/fixlog/msg/<language>/. A
# program that sets KOVA_KVHOME to share/fixlog of its prefix finds it there.
# The catalog's target, when it has one, must be part of `all`.
set(FIXLOG_INSTALL_KVHOME ${CMAKE_INSTALL_DATADIR}/fixlog)
function(fixlog_catalog file)
  cmake_parse_arguments(C "" "LANGUAGE" "" ${ARGN})
  if(NOT C_LANGUAGE)
    set(C_LANGUAGE C)
  endif()
  install(FILES ${file} DESTINATION ${FIXLOG_INSTALL_KVHOME}/msg/${C_LANGUAGE} COMPONENT tools)
endfunction()
