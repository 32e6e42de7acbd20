# kestrum_add_plugin_test(NAME SOURCES... PLUGINS targets...)
# A GoogleTest program that hosts feature libraries as the agent does: it links
# the agent's logging facility and global objects and exports them, and
# gets each plugin's file as KESTRUM_<PLUGIN>_LIBRARY. Created once the whole
# tree is configured, because the agent's targets may come later; skipped when
# the agent's logging facility is not part of the build.
include_guard(GLOBAL)

function(kestrum_add_plugin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PLUGINS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL
    _kestrum_add_plugin_test \"${name}\" \"${ARG_SOURCES}\" \"${ARG_PLUGINS}\" \"${CMAKE_CURRENT_SOURCE_DIR}\")")
endfunction()

function(_kestrum_add_plugin_test name sources plugins source_dir)
  if(NOT KESTRUM_BUILD_TESTS)
    return()
  endif()
  if(NOT TARGET kestrum_logging OR NOT TARGET kestrum_host_globals)
    message(STATUS "${name} skipped: the agent's logging facility is not part of this build")
    return()
  endif()
  _kestrum_plugin_host()
  kestrum_add_gtest(${name} SOURCES ${sources} LIBS kestrum_plugin_host)
  _kestrum_plugin_program(${name} "${plugins}" ${source_dir})
endfunction()

# The test host library, made once.
function(_kestrum_plugin_host)
  if(TARGET kestrum_plugin_host)
    return()
  endif()
  set(host ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/plugin_host)
  add_library(kestrum_plugin_host STATIC ${host}/plugin_host.cpp)
  target_include_directories(kestrum_plugin_host PUBLIC ${host})
  target_compile_definitions(kestrum_plugin_host PRIVATE KESTRUM_PLUGIN_FIXTURES="${host}/fixtures")
  # Both link as whole archives, so the host exports every symbol a library imports.
  target_link_libraries(kestrum_plugin_host PUBLIC kestrum_abi kestrum_logging kestrum_host_globals
                        ${CMAKE_DL_LIBS})
endfunction()

# A program that dlopens `plugins`: exports its symbols, knows each plugin's file.
function(_kestrum_plugin_program name plugins source_dir)
  target_link_libraries(${name} PRIVATE kestrum_plugin_host)
  target_include_directories(${name} PRIVATE ${source_dir})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  foreach(plugin IN LISTS plugins)
    string(TOUPPER ${plugin} upper)
    target_compile_definitions(${name} PRIVATE KESTRUM_${upper}_LIBRARY="$<TARGET_FILE:${plugin}>")
    add_dependencies(${name} ${plugin})
  endforeach()
endfunction()

# kestrum_add_plugin_fuzzer(NAME SOURCES... PLUGINS targets... CORPUS folder)
# A fuzz target (LLVMFuzzerTestOneInput) hosting feature libraries. With
# KESTRUM_FUZZ on a Clang build it is a libFuzzer program (run it with the
# corpus folder); otherwise it replays the corpus as one CTest test.
option(KESTRUM_FUZZ "Build the fuzz targets with libFuzzer (Clang only)" OFF)

function(kestrum_add_plugin_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;PLUGINS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL
    _kestrum_add_plugin_fuzzer \"${name}\" \"${ARG_SOURCES}\" \"${ARG_PLUGINS}\"
    \"${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}\" \"${CMAKE_CURRENT_SOURCE_DIR}\")")
endfunction()

function(_kestrum_add_plugin_fuzzer name sources plugins corpus source_dir)
  if(NOT KESTRUM_BUILD_TESTS OR NOT TARGET kestrum_logging OR NOT TARGET kestrum_host_globals)
    return()
  endif()
  _kestrum_plugin_host()
  if(KESTRUM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${sources})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    foreach(plugin IN LISTS plugins)
      target_compile_options(${plugin} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
  else()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE kestrum_fuzz_replay)
    add_test(NAME ${name}_corpus COMMAND ${name} ${corpus})
  endif()
  _kestrum_plugin_program(${name} "${plugins}" ${source_dir})
endfunction()
