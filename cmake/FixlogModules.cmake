# fixlog_module(<target> [DEPS <targets>...])
#
# One library target per source folder: every .cpp in the calling folder is
# compiled into <target>; a folder without sources yields a header-only
# target. Folders stay independent, so one module builds while another is
# still being written.
function(fixlog_module target)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC fixlog_options ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE fixlog_options ${M_DEPS})
  endif()
endfunction()
