# Run by CPack on the staging tree before the packages are made, as Debian's
# own packages have their files:
# - every static archive loses its debug information and the sections that
#   only name the compiler, and its members' time stamps and owners are
#   zeroed (deterministic archives);
# - every program loses those sections too (its debug information is split
#   off into the -dbgsym package afterwards).
file(GLOB_RECURSE fixlog_archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
file(GLOB_RECURSE fixlog_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(file IN LISTS fixlog_archives fixlog_programs)
  if(file IN_LIST fixlog_archives)
    set(command strip --strip-debug --enable-deterministic-archives)
  else()
    set(command objcopy)
  endif()
  execute_process(COMMAND ${command} --remove-section=.comment --remove-section=.note "${file}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${command} failed on ${file}")
  endif()
endforeach()
