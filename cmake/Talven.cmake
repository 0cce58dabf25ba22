# talven_library(name SOURCES ... DEPS ...): a subsystem's static library. Public headers are
# included as "<subsystem>/<file>.h" from src/; a subsystem's private/ folder is its own.
function(talven_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  # Engine libraries (src/ outside src/platform) may not call the host or a platform library.
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT where MATCHES "^\\.\\." AND NOT where MATCHES "^platform")
    talven_check_platform_calls(${name})
  endif()
endfunction()

# A check target for `name` that fails the build when its archive calls a forbidden function.
# Every program and test that links engine libraries depends on the checks (talven_checked).
function(talven_check_platform_calls name)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.platform_calls_checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${name}> -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckPlatformCalls.cmake
    DEPENDS ${name} ${PROJECT_SOURCE_DIR}/cmake/CheckPlatformCalls.cmake
    COMMENT "Checking ${name} for platform calls"
    VERBATIM)
  add_custom_target(${name}_platform_calls ALL DEPENDS ${stamp})
  set_property(GLOBAL APPEND PROPERTY TALVEN_PLATFORM_CHECKS ${name}_platform_calls)
endfunction()

# Makes `target` wait for every platform-call check, so building it fails where a check fails.
function(talven_checked target)
  get_property(checks GLOBAL PROPERTY TALVEN_PLATFORM_CHECKS)
  if(checks)
    add_dependencies(${target} ${checks})
  endif()
endfunction()

# talven_test(name SOURCES ... DEPS ...): one GoogleTest program, its cases registered with CTest.
# Tests find the built programs through TALVEN_BUILD_DIR.
function(talven_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
                                             ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TALVEN_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                             TALVEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Checks registered so far (the libraries of src/ come before the tests).
  talven_checked(${name})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# talven_bench(name SOURCES ... DEPS ...): one Google Benchmark program.
function(talven_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
                                             ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE TALVEN_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                             TALVEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
