# The Debian packages (cpack -G DEB in a build of the `package` preset, or
# `cpack --preset deb`), one per install component:
#
#   fixlog         (tools) the programs fixlog_agent, loggen and logview, the
#                  message catalogs, the manual pages and the shell completion
#   libfixlog-dev  (dev) the static archives, the headers, the CMake package
#                  and fixlog.pc; it needs nothing of fixlog (the catalogs
#                  are read only when a program asks for a text)
#
# The programs and archives go without their debug information (CPack's
# own -dbgsym split writes a package that dpkg and lintian refuse: its
# md5sums name the staging tree's absolute paths).
#
# Each package carries copyright (machine-readable format) and changelog.gz
# under share/doc/<package>/ when the build has the Debian layout
# (FIXLOG_DEBIAN_PACKAGE, cmake/FixlogModules.cmake). The version has no
# Debian revision: these are native packages, so the changelog is
# changelog.gz.

if(FIXLOG_DEBIAN_PACKAGE)
  set(fixlog_debian_dir ${PROJECT_BINARY_DIR}/debian)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${fixlog_debian_dir}/changelog @ONLY)
  add_custom_command(OUTPUT ${fixlog_debian_dir}/changelog.gz
    COMMAND gzip -9n -k -f ${fixlog_debian_dir}/changelog
    DEPENDS ${fixlog_debian_dir}/changelog VERBATIM)
  add_custom_target(fixlog_debian_changelog ALL DEPENDS ${fixlog_debian_dir}/changelog.gz)
  foreach(pair "tools;fixlog" "dev;libfixlog-dev")
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${fixlog_debian_dir}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME fixlog)
set(CPACK_PACKAGE_VENDOR "fixlog")
set(CPACK_PACKAGE_CONTACT "fixlog maintainers <maintainers@users.noreply.c-seed-904da143.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description begins with its own summary line; CPack puts
# the package summary before a component's description unless the summary
# is its own default, which it is given here for that reason.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Owner and group root, modes 0755 / 0644 whatever the build tree's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The run-time libraries of the programs (libc6, libstdc++6, libgcc-s1) as
# dpkg-shlibdeps finds them, with their versions; libfixlog-dev holds no
# program, so it depends on nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack strips the programs; the archives lose their debug information, and
# both the compiler's notes, in the staging tree
# (cmake/FixlogDebianStage.cmake).
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/FixlogDebianStage.cmake)
# Packages of another layout (/usr/local, lib/, manual pages not gzipped, no
# copyright) are refused there.
set(CPACK_FIXLOG_DEBIAN_PACKAGE ${FIXLOG_DEBIAN_PACKAGE})

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME fixlog)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "merge tool and viewer for the event logs of distributed load tests
fixlog_agent merges the per-user event logs and data files that the virtual
users of one agent host leave after a load test into the agent's log, data
file and index.
.
logview shows the event tree of a log, its events as JSON Lines, summaries of
counts, failures and durations, and an HTML report, and checks that a log or
a merge is sound. loggen writes sample agent directories.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libfixlog-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS fixlog)
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "event-log library of fixlog (static, C++17)
The library that reads, writes and searches the event logs of distributed
load tests: single log files, multi-file logs of several agents, their BLOB
records and the message catalogs of the event texts.
.
This package holds the static archives, the headers (<fixlog/fixlog.h> and
the headers it includes), a CMake package (find_package(fixlog)) and
fixlog.pc for pkg-config.")
include(CPack)
