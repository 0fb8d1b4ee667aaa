# Run by CPack on the staging tree before the packages are made, as Debian's
# own packages have their files:
# - every static archive loses its debug information and the sections that
#   only name the compiler, and its members' time stamps and owners are
#   zeroed (deterministic archives);
# - every program, stripped by CPack already, loses those sections too.
if(NOT CPACK_FIXLOG_DEBIAN_PACKAGE)
  message(FATAL_ERROR "The Debian packages are made from a build of the package preset:\n"
                      "  cmake --preset package && cmake --build --preset package && "
                      "cpack --preset deb")
endif()

function(fixlog_stage_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()

set(fixlog_unneeded --remove-section=.comment --remove-section=.note)
file(GLOB_RECURSE fixlog_archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(archive IN LISTS fixlog_archives)
  fixlog_stage_run(strip --strip-debug --enable-deterministic-archives ${fixlog_unneeded} "${archive}")
endforeach()
file(GLOB_RECURSE fixlog_files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS fixlog_files)
  if(file MATCHES "/bin/[^/]+$")
    fixlog_stage_run(objcopy ${fixlog_unneeded} "${file}")
  endif()
endforeach()
