# kestrum_add_plugin_test(NAME SOURCES... PLUGINS targets...)
# A GoogleTest program that hosts feature libraries as the agent does: it links
# the agent's logging facility and global objects whole and exports them, and
# gets each plugin's file as KESTRUM_<PLUGIN>_LIBRARY. Created once the whole
# tree is configured, because the agent's targets may come later; skipped when
# the agent's logging facility is not part of the build.
include_guard(GLOBAL)

function(kestrum_add_plugin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PLUGINS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL
    _kestrum_add_plugin_test \"${name}\" \"${ARG_SOURCES}\" \"${ARG_PLUGINS}\")")
endfunction()

function(_kestrum_add_plugin_test name sources plugins)
  if(NOT KESTRUM_BUILD_TESTS)
    return()
  endif()
  if(NOT TARGET kestrum_logging OR NOT TARGET kestrum_host_globals)
    message(STATUS "${name} skipped: the agent's logging facility is not part of this build")
    return()
  endif()
  set(host ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/plugin_host)
  if(NOT TARGET kestrum_plugin_host)
    add_library(kestrum_plugin_host STATIC ${host}/plugin_host.cpp)
    target_include_directories(kestrum_plugin_host PUBLIC ${host})
    target_compile_definitions(kestrum_plugin_host PRIVATE KESTRUM_PLUGIN_FIXTURES="${host}/fixtures")
    target_link_libraries(kestrum_plugin_host PUBLIC kestrum_abi ${CMAKE_DL_LIBS}
      "$<LINK_LIBRARY:WHOLE_ARCHIVE,kestrum_logging>"
      "$<LINK_LIBRARY:WHOLE_ARCHIVE,kestrum_host_globals>")
  endif()
  kestrum_add_gtest(${name} SOURCES ${sources} LIBS kestrum_plugin_host)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  foreach(plugin IN LISTS plugins)
    string(TOUPPER ${plugin} upper)
    target_compile_definitions(${name} PRIVATE KESTRUM_${upper}_LIBRARY="$<TARGET_FILE:${plugin}>")
    add_dependencies(${name} ${plugin})
  endforeach()
endfunction()
