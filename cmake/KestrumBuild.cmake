# Compiler settings and small helpers shared by every native target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra)

if(KESTRUM_SANITIZE)
  # The sanitizer build exists to run tests: -Og (the optimisations that keep
  # code debuggable; a Beast or GoogleTest file compiles in some 60 % of its
  # -O1 time) and line-only debug information keep its compile time down
  # without hiding reports.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Og -g1 -DNDEBUG" CACHE STRING "" FORCE)
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-Og -g1 -DNDEBUG" CACHE STRING "" FORCE)
  # Any report fails the run: UBSan does not recover, ASan stops at the first error.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# WebSocket++ 0.8.2 does not compile as C++20; targets that include it use C++17.
function(kestrum_use_cxx17 target)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 17)
endfunction()

# kestrum_add_gtest(NAME SOURCES... [LIBS libs...] [ENV var=value...] [LOCK resource])
# One GoogleTest executable; each test case becomes its own CTest test. LOCK:
# its cases never run at the same time as each other (they share something of
# the machine, such as a process name looked up machine-wide).
function(kestrum_add_gtest name)
  if(NOT KESTRUM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # An empty value would be lost on the way and shift the next property into it.
  set(properties)
  if(ARG_ENV)
    list(APPEND properties ENVIRONMENT "${ARG_ENV}")
  endif()
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
endfunction()

# kestrum_feature_library(target MAP version-script EXPORTS names...)
# A feature library the agent loads, linked with `version-script` so that it
# exports exactly EXPORTS (a test checks the list): the helpers and static
# libraries it carries stay its own. The agent's symbols it uses stay
# undefined and bind at load time.
function(kestrum_feature_library target)
  cmake_parse_arguments(ARG "" "MAP" "EXPORTS" ${ARGN})
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${ARG_MAP})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${ARG_MAP}")
  if(KESTRUM_BUILD_TESTS)
    list(JOIN ARG_EXPORTS "," expected)
    add_test(NAME ${target}_exports
             COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}>
                     -DEXPECTED=${expected} -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()
